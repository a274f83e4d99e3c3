// Crash dumps of stage children, written from outside the dying process. The driver runs one dump server
// for a whole suite, listening on a local socket in the run's own scratch folder; each stage child connects
// to it and attaches an in-process handler. When the child dies of a fault (segmentation, bus, illegal
// instruction, arithmetic, trap, abort) the handler sends its registers and waits, at most 5 s, while the
// server reads the child's stack and mapped modules and writes "crash.dmp" in the minidump layout into the
// folder registered for that child; then the child dies of its signal as it would have. A dump is written
// only for the process the watchdog registered: any other peer is refused.
//
//   auto server = crash::start_server(scratch_dir);           // or the reason crash capture is off
//   (*server)->expect_child(stage_dir, child.pid());
//   ... the child runs ...
//   (*server)->clear_child();
//   crash::stop_server(**server);
//
// In the child:
//   auto link = crash::connect(socket_path);
//   if (link) attached = crash::attach_handler(std::move(*link));
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/descriptor.h"
#include "platform/thread.h"

namespace harness {

class CrashServer {
 public:
  struct Shared {
    std::mutex lock;
    std::filesystem::path stage_dir;  // where the next dump goes
    std::optional<pid_t> child;       // the only process whose dump is served
  };

  CrashServer(std::string socket_path, std::shared_ptr<Shared> shared, platform::Fd wake, platform::Thread thread);
  CrashServer(const CrashServer&) = delete;
  CrashServer& operator=(const CrashServer&) = delete;
  ~CrashServer();

  const std::string& socket_path() const { return socket_path_; }
  // Dumps now go to this folder, and only for this process.
  void expect_child(std::filesystem::path stage_dir, pid_t pid);
  // No dump is served until the next child is registered.
  void clear_child();
  void stop();

 private:
  std::string socket_path_;
  std::shared_ptr<Shared> shared_;
  platform::Fd wake_;
  platform::Thread thread_;
  bool stopped_ = false;
};

namespace crash {

inline constexpr std::string_view kDumpFile = "crash.dmp";

// Listens on "{folder}/dump-{pid}.sock" and serves dumps on the thread "minidump-server"; the error's
// text when the socket or the thread cannot be made. The folder should be one only this user can enter.
std::expected<std::unique_ptr<CrashServer>, std::string> start_server(const std::filesystem::path& folder);
// Ends the server's thread and removes the socket file.
void stop_server(CrashServer& server);

// Opens "crash.dmp" in the folder registered now, for writing (created or replaced).
std::expected<platform::Fd, std::error_code> create_dump_file(CrashServer::Shared& shared);
// Logs a failed write; a written dump needs nothing more.
void dump_written(const std::expected<void, std::string>& written);

// The child's side: a connection to the server, then the handler on it until detached.
std::expected<platform::Fd, std::string> connect(const std::string& socket_path);
std::expected<void, std::string> attach_handler(platform::Fd connection);
void detach_handler();

}  // namespace crash
}  // namespace harness
