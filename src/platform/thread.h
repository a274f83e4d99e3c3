// A named thread whose internal failures reach its owner. The body runs on a std::jthread; an
// InternalFailure (or any other exception) that escapes it is caught on that thread and handed to
// whoever joins, as text: "the listen server's thread panicked: <report>" is the joiner's to write.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace platform {

// The processors the calling thread may run on: its CPU affinity mask where the system gives one (a process
// started under `taskset -c 0-3` counts 4, where std::thread::hardware_concurrency counts the machine's),
// else the machine's count; 0 when neither is known.
unsigned usable_processors();
// The machine's logical processors, whatever the calling thread may run on: for what describes the machine
// (its settings class, a crash dump's system record, the kernel's per-processor counters), never for how many
// workers to start. 0 when the system cannot tell.
unsigned machine_processors();

class Thread {
 public:
  Thread() = default;
  Thread(std::string name, std::function<void(std::stop_token)> body);
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();  // requests stop and joins; a failure nobody asked for is dropped

  const std::string& name() const { return name_; }
  bool joinable() const { return thread_.joinable(); }
  void request_stop() { thread_.request_stop(); }

  // Waits for the body to end. The error is the failure report of a body that ended by failing.
  std::expected<void, std::string> join();

 private:
  std::string name_;
  std::shared_ptr<std::string> failure_;  // written by the thread before it ends, read after join
  std::jthread thread_;
};

}  // namespace platform
