// The stage child's timeline. Every span and log event that passes the child's log filter is also
// recorded here, through a log layer: a span as one timed bar, an event as an instant mark, each stamped
// with the number of the thread that produced it. After the stage the timeline is written as trace.json in
// the Trace Event Format, which trace viewers open directly. Recording is bounded: nothing that begins
// `window` or later after the recorder was made, and at most `cap` entries.
//
//   auto recorder = TraceRecorder::make(std::chrono::seconds(30), 200'000);
//   logging::init({.extra_layers = {trace::make_capture(recorder)}, ...});
//   ... the stage runs ...
//   if (recorder->event_count() > 0) auto written = trace::write_trace(*recorder, dir / "trace.json");
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/consumer.h"
#include "platform/clock.h"

namespace harness {

enum class TraceKind : std::uint8_t { Complete, Instant };

struct TraceEvent {
  TraceKind kind = TraceKind::Instant;
  std::uint64_t dur = 0;  // microseconds; Complete only
  std::string name;       // the span's name or the event's message
  std::uint64_t ts = 0;   // microseconds since the recorder was made
  std::uint64_t tid = 0;  // the recording thread's number
  std::map<std::string, std::string, std::less<>> args;  // field name to its debug text
  bool operator==(const TraceEvent&) const = default;
};

inline constexpr std::chrono::seconds kTraceWindow{30};
inline constexpr std::size_t kTraceCap = 200'000;

class TraceRecorder {
 public:
  static std::shared_ptr<TraceRecorder> make(std::chrono::nanoseconds window, std::size_t cap,
                                             const platform::Clock& clock = platform::system_clock());

  // True when `instant` lies less than the window after the start and the list is not yet full.
  bool accepts(std::chrono::nanoseconds instant) const;
  std::size_t event_count() const;
  // Appended unless the list is full.
  void append(TraceEvent event);

  const platform::Clock& clock() const { return clock_; }
  std::chrono::nanoseconds start() const { return start_; }
  // The events as they stand, in list order.
  std::vector<TraceEvent> events() const;
  // Sorts the list by start, stably, and hands it to `use` under the lock.
  void with_sorted(const std::function<void(const std::vector<TraceEvent>&)>& use);

  TraceRecorder(std::chrono::nanoseconds window, std::size_t cap, const platform::Clock& clock);

 private:
  const platform::Clock& clock_;
  const std::chrono::nanoseconds start_;
  const std::chrono::nanoseconds window_;
  const std::size_t cap_;
  mutable std::mutex lock_;
  std::vector<TraceEvent> events_;
};

namespace trace {

// Microseconds of a duration: whole seconds × 1,000,000 plus nanoseconds / 1,000.
std::uint64_t microseconds(std::chrono::nanoseconds duration);

// This thread's number: given the first time the thread records anything, from 1 upwards process-wide.
std::uint64_t thread_number();

// The log layer that records into the recorder.
std::shared_ptr<logging::Consumer> make_capture(std::shared_ptr<TraceRecorder> recorder);

// One entry of the file: name, cat, pid, tid, ts, args and either ph "X" with dur or ph "i" with s "t".
nlohmann::json event_json(const TraceEvent& event);

// {"displayTimeUnit":"ms","traceEvents":[…]} in compact form, the entries sorted by start, written to the
// path (created or replaced).
std::expected<void, std::error_code> write_trace(TraceRecorder& recorder, const std::filesystem::path& path);

}  // namespace trace
}  // namespace harness
