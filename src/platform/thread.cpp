#include "platform/thread.h"

#include <exception>
#include <utility>

#include "platform/thread_name.h"

namespace platform {

Thread::Thread(std::string name, std::function<void(std::stop_token)> body)
    : name_(std::move(name)), failure_(std::make_shared<std::string>()) {
  thread_ = std::jthread([name = name_, failure = failure_, body = std::move(body)](std::stop_token stop) {
    set_thread_name(name);
    try {
      body(stop);
    } catch (const std::exception& e) {
      *failure = e.what();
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
  if (failure_ && !failure_->empty()) return std::unexpected(*failure_);
  return {};
}

}  // namespace platform
