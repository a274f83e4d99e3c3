/*
 * Runs a body on a std::jthread of its own and carries what escapes it back to the joiner as text.
 * That text sits in a string shared by the Thread and the running lambda, written before the
 * thread ends and read after the join, so it needs no lock.
 */
#include "platform/thread.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <exception>
#include <utility>

#include "platform/thread_name.h"

namespace platform {

unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return machine_processors();
}

unsigned machine_processors() { return std::thread::hardware_concurrency(); }

Thread::Thread(std::string name, std::function<void(std::stop_token)> body)
    : name_(std::move(name)), failure_(std::make_shared<std::string>()) {
  // The lambda holds its own name and failure pointer, not `this`, so the Thread may be moved
  // while its body runs.
  thread_ = std::jthread([name = name_, failure = failure_, body = std::move(body)](std::stop_token stop) {
    set_thread_name(name);
    try {
      body(stop);
    } catch (const std::exception& e) {
      *failure = e.what();
      // join() takes an empty string for success.
      if (failure->empty()) *failure = "unknown failure";
    } catch (...) {
      *failure = "unknown failure";
    }
  });
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    name_ = std::move(other.name_);
    failure_ = std::move(other.failure_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Thread::~Thread() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

std::expected<void, std::string> Thread::join() {
  if (thread_.joinable()) thread_.join();
  // `failure_` is null in a default-constructed or moved-from Thread, whose join succeeds at once.
  if (failure_ && !failure_->empty()) return std::unexpected(*failure_);
  return {};
}

}  // namespace platform
