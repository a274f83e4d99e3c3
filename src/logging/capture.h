// Capturing the events one thread emits while an operation runs, for self-tests and driver stages that
// check what the engine logged. During the capture the thread's events go only to the capture, unfiltered
// (every level), and deduplicated call sites count afresh; other threads log as usual. Secrets are masked
// in the captured message and field values, since captures end up in reports.
//
//   auto events = logging::capture_events([&] { run_effects_probe(); });
//   for (const auto& e : events) if (e.level == logging::Level::Warn && e.field("alias")) ...
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "logging/dedup.h"
#include "logging/log.h"

namespace logging {

class Consumer;

struct CapturedEvent {
  Level level;
  std::string target;
  std::string message;  // empty when the event has none
  // Every other field in the event's order: text values unchanged (no quotes), numbers and booleans plainly.
  std::vector<std::pair<std::string, std::string>> fields;

  // The value of the first field of that name (the message is not among the fields).
  std::optional<std::string_view> field(std::string_view name) const;
};

struct CaptureBuffer {
  std::mutex lock;
  std::vector<CapturedEvent> events;
};

// The buffer's events, leaving it empty.
std::vector<CapturedEvent> take_captured(CaptureBuffer& buffer);

// Makes a fresh capture the calling thread's only logging destination from construction until finish() or
// destruction, whichever comes first; prefer capture_events.
class CaptureScope {
 public:
  CaptureScope();
  ~CaptureScope();
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

  // Gives the thread its previous destination back and returns what was captured.
  std::vector<CapturedEvent> finish();

 private:
  struct Recorder;
  std::shared_ptr<CaptureBuffer> buffer_;
  std::unique_ptr<Recorder> recorder_;
  Consumer* previous_;
  bool finished_ = false;
};

// Runs the operation with the thread's events captured and returns them in the order emitted; an operation
// that returns a value gives the pair (its result, the events).
template <class Op>
auto capture_events(Op&& op) {
  CaptureScope capture;
  if constexpr (std::is_void_v<std::invoke_result_t<Op&>>) {
    dedup::run_scope(op);
    return capture.finish();
  } else {
    auto result = dedup::run_scope(op);
    auto events = capture.finish();
    return std::pair<decltype(result), std::vector<CapturedEvent>>(std::move(result), std::move(events));
  }
}

}  // namespace logging
