// What an event consumer sees. The process-wide logging stack hands every event that passed the filter to
// each consumer in turn (the standard-error writer, the log file writer, the console sink, a program's extra
// consumers); a consumer takes what it needs from the event: its parts, or the written line, which is
// formatted once per event however many consumers ask for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"

namespace logging {

class Event {
 public:
  // `spans` is the rendered chain of the spans open on the emitting thread ("frame{n=3}:load:"), empty
  // outside spans. The line is formatted into `line_buffer` when given (a reused per-thread buffer),
  // else into storage of the event's own.
  Event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields,
        std::chrono::system_clock::time_point time, std::string_view spans = {},
        std::string* line_buffer = nullptr);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  Level level() const { return level_; }
  std::string_view target() const { return target_; }
  std::string_view message() const { return message_; }
  std::span<const Field> fields() const { return fields_; }
  std::chrono::system_clock::time_point time() const { return time_; }
  std::string_view spans() const { return spans_; }

  // The written line, LF-terminated: UTC time with microseconds, the level right-aligned, the open spans,
  // the target, the message and the fields (text values quoted and escaped).
  std::string_view line() const;
  // The line as valid UTF-8 with secrets masked: exactly what the writers put out.
  std::string_view masked_line() const;

 private:
  Level level_;
  std::string_view target_;
  std::string_view message_;
  std::span<const Field> fields_;
  std::chrono::system_clock::time_point time_;
  std::string_view spans_;
  std::string* buffer_;
  mutable std::string own_buffer_;
  mutable bool formatted_ = false;
  mutable bool masked_ = false;
  mutable std::string_view masked_view_;
  mutable std::string masked_copy_;
};

struct SpanInfo {
  std::uint64_t id;  // unique in the process
  std::string_view name;
  std::span<const Field> fields;  // as given when the span was opened; valid only during the call
};

class Consumer {
 public:
  virtual ~Consumer() = default;
  virtual void on_event(const Event& event) = 0;
  virtual void on_span_open(const SpanInfo& /*span*/) {}
  virtual void on_span_close(std::uint64_t /*id*/, std::string_view /*name*/) {}
};

using ConsumerList = std::vector<std::shared_ptr<Consumer>>;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// A value as the written line shows it: text between double quotes with quotes, backslashes and control
// characters escaped; display text plain; numbers and booleans plainly; nothing as none.
void append_debug(std::string& out, const Value& value);
// As append_debug, but a text value unchanged, without quotes (console lines, captured events).
void append_plain(std::string& out, const Value& value);

// The text unchanged when it is valid UTF-8, else a copy in `scratch` with each invalid sequence replaced by
// U+FFFD.
std::string_view to_valid_utf8(std::string_view text, std::string& scratch);

// Appends the written line of an event (see Event::line).
void format_line(std::string& out, const Event& event);

}  // namespace logging
