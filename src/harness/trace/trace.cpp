/*
 * Turns log callbacks into timeline entries and writes them out as JSON. TraceCapture asks the
 * recorder whether an event or a span's start is accepted; an event is appended at once, while a
 * span waits in open_ until its close supplies the duration. write_trace sorts the recorder's list
 * and builds the text under the recorder's lock, then writes the file after releasing it. The
 * capture's own lock and the recorder's are not held together, so the callbacks cannot deadlock on
 * the pair.
 */
#include "harness/trace/trace.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "platform/descriptor.h"

namespace harness {
namespace {

std::atomic<std::uint64_t> next_thread_number{1};

std::map<std::string, std::string, std::less<>> args_of(std::span<const logging::Field> fields) {
  std::map<std::string, std::string, std::less<>> args;
  for (const logging::Field& field : fields) {
    // A span is named by its own name and an event by its message: a field of that name is not an argument.
    if (field.name == "message") continue;
    std::string text;
    logging::append_debug(text, field.value);
    // When a field name comes twice, the later value wins.
    args.insert_or_assign(std::string(field.name), std::move(text));
  }
  return args;
}

class TraceCapture final : public logging::Consumer {
 public:
  explicit TraceCapture(std::shared_ptr<TraceRecorder> recorder) : recorder_(std::move(recorder)) {}

  void on_event(const logging::Event& event) override {
    const std::chrono::nanoseconds now = recorder_->clock().now();
    // Asked first so that a refused event costs no text building. append tests the cap again,
    // because another thread may take the last place between the two calls.
    if (!recorder_->accepts(now)) return;
    recorder_->append({.kind = TraceKind::Instant,
                       .dur = 0,
                       .name = std::string(event.message()),
                       .ts = trace::microseconds(now - recorder_->start()),
                       .tid = trace::thread_number(),
                       .args = args_of(event.fields())});
  }

  void on_span_open(const logging::SpanInfo& span) override {
    const std::chrono::nanoseconds now = recorder_->clock().now();
    if (!recorder_->accepts(now)) return;
    // The fields become text now, since the close callback brings just the id and the name.
    Open open{.opened = now, .args = args_of(span.fields)};
    const std::lock_guard hold(lock_);
    open_.insert_or_assign(span.id, std::move(open));
  }

  // The window is not tested again: a span opened at 29 s and closed at 40 s is recorded with its
  // full 11 s, though append drops it if the list is full by then. The thread number is that of
  // the closing thread. An id that was refused at its opening is not in open_ and is passed over.
  void on_span_close(std::uint64_t id, std::string_view name) override {
    Open open;
    {
      const std::lock_guard hold(lock_);
      const auto kept = open_.find(id);
      if (kept == open_.end()) return;
      open = std::move(kept->second);
      open_.erase(kept);
    }
    const std::chrono::nanoseconds now = recorder_->clock().now();
    recorder_->append({.kind = TraceKind::Complete,
                       .dur = trace::microseconds(now - open.opened),
                       .name = std::string(name),
                       .ts = trace::microseconds(open.opened - recorder_->start()),
                       .tid = trace::thread_number(),
                       .args = std::move(open.args)});
  }

 private:
  struct Open {
    std::chrono::nanoseconds opened{};
    std::map<std::string, std::string, std::less<>> args;
  };
  std::shared_ptr<TraceRecorder> recorder_;
  std::mutex lock_;
  std::unordered_map<std::uint64_t, Open> open_;  // spans opened inside the window, by id
};

}  // namespace

TraceRecorder::TraceRecorder(std::chrono::nanoseconds window, std::size_t cap, const platform::Clock& clock)
    : clock_(clock), start_(clock.now()), window_(window), cap_(cap) {}

std::shared_ptr<TraceRecorder> TraceRecorder::make(std::chrono::nanoseconds window, std::size_t cap,
                                                   const platform::Clock& clock) {
  return std::make_shared<TraceRecorder>(window, cap, clock);
}

bool TraceRecorder::accepts(std::chrono::nanoseconds instant) const {
  // The edge lies outside: with a 30 s window, 29.9 s after the start passes and 30 s does not.
  if (instant - start_ >= window_) return false;
  const std::lock_guard hold(lock_);
  return events_.size() < cap_;
}

std::size_t TraceRecorder::event_count() const {
  const std::lock_guard hold(lock_);
  return events_.size();
}

void TraceRecorder::append(TraceEvent event) {
  const std::lock_guard hold(lock_);
  if (events_.size() < cap_) events_.push_back(std::move(event));
}

std::vector<TraceEvent> TraceRecorder::events() const {
  const std::lock_guard hold(lock_);
  return events_;
}

// The new order stays in the list, so events() shows it afterwards. Sorting is needed because
// spans are appended when they close, not when they start. The callback must not call a recorder
// method that takes the lock, as the mutex is not recursive.
void TraceRecorder::with_sorted(const std::function<void(const std::vector<TraceEvent>&)>& use) {
  const std::lock_guard hold(lock_);
  std::ranges::stable_sort(events_, {}, &TraceEvent::ts);
  use(events_);
}

namespace trace {

std::uint64_t microseconds(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(duration);
  return static_cast<std::uint64_t>(seconds.count()) * 1'000'000u +
         static_cast<std::uint64_t>((duration - seconds).count()) / 1'000u;
}

std::uint64_t thread_number() {
  // Set once per thread, at its first call; fetch_add returns the old count, so the first thread
  // gets 1. The counter is shared by all recorders in the process.
  thread_local const std::uint64_t number = next_thread_number.fetch_add(1);
  return number;
}

std::shared_ptr<logging::Consumer> make_capture(std::shared_ptr<TraceRecorder> recorder) {
  return std::make_shared<TraceCapture>(std::move(recorder));
}

nlohmann::json event_json(const TraceEvent& event) {
  // Made as an object so that an event without fields prints {} and not null.
  nlohmann::json args = nlohmann::json::object();
  for (const auto& [name, text] : event.args) args[name] = text;
  nlohmann::json json = {{"name", event.name}, {"cat", "orvik"}, {"pid", 1},
                         {"tid", event.tid},   {"ts", event.ts},    {"args", std::move(args)}};
  if (event.kind == TraceKind::Complete) {
    json["ph"] = "X";
    json["dur"] = event.dur;
  } else {
    json["ph"] = "i";
    json["s"] = "t";
  }
  return json;
}

std::expected<void, std::error_code> write_trace(TraceRecorder& recorder, const std::filesystem::path& path) {
  std::string text;
  recorder.with_sorted([&](const std::vector<TraceEvent>& events) {
    nlohmann::json list = nlohmann::json::array();
    for (const TraceEvent& event : events) list.push_back(event_json(event));
    // nlohmann's objects keep their keys in byte order, which is the order the file promises.
    const nlohmann::json top = {{"traceEvents", std::move(list)}, {"displayTimeUnit", "ms"}};
    // Compact, with valid UTF-8 left as it is; invalid bytes become U+FFFD, where dump would by
    // default throw.
    text = top.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  });
  const platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // Folders are not created: a missing one ends here with the error from open.
  if (!file) return std::unexpected(std::error_code(errno, std::system_category()));
  return platform::write_all(file.get(), text, platform::Sink::File);
}

}  // namespace trace
}  // namespace harness
