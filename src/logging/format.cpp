/*
 * Renders an event as one line of text: time, level, open spans, target, message and fields. Event
 * does this on demand and keeps the result, so several consumers of one event share the work.
 * masked_line() builds on line(): it makes the text valid UTF-8, masks secrets in it, and copies
 * only if one of these changed something.
 */
#include <ctime>

#include <fmt/format.h>

#include "logging/consumer.h"
#include "logging/redact.h"
#include "util/utf8.h"

namespace logging {
namespace {

// Padded to five characters so that what follows lines up. Indexed by Level, so the order must
// match it.
constexpr std::string_view kLabels[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};

// 0xc2 leads the UTF-8 form of the C1 controls U+0080 to U+009F, which are escaped like the C0 ones.
bool needs_escape(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\xc2';
}

bool is_c1_control(std::string_view text, std::size_t at) {
  return text[at] == '\xc2' && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9f;
}

// Copies stretches without special characters in one go and stops only at bytes that needs_escape
// reports.
void append_escaped(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && !needs_escape(text[run])) ++run;
    out.append(text.substr(i, run - i));
    if (run == text.size()) break;
    const char c = text[run];
    i = run + 1;
    if (c == '\xc2') {
      if (is_c1_control(text, run)) {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                       static_cast<unsigned>(static_cast<unsigned char>(text[run + 1])));
        i = run + 2;
      } else {
        // Some other character led by 0xc2, or a cut one at the end of the text. The byte is kept,
        // and what follows is handled as ordinary text.
        out += c;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
  }
  out += '"';
}

// Writes text without quotes or escapes. append_debug therefore takes Text values out first, and
// only Display reaches this point from there.
void append_number_or_flag(std::string& out, const Value& value) {
  auto to = std::back_inserter(out);
  switch (value.kind()) {
    case Value::Kind::None: out += "none"; break;
    case Value::Kind::Int: {
      const fmt::format_int digits(value.as_int());
      out.append(digits.data(), digits.size());
      break;
    }
    case Value::Kind::Uint: {
      const fmt::format_int digits(value.as_uint());
      out.append(digits.data(), digits.size());
      break;
    }
    case Value::Kind::Float: fmt::format_to(to, "{}", value.as_float()); break;
    case Value::Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
    case Value::Kind::Text:
    case Value::Kind::Display: out += value.text(); break;
  }
}

// Formatting the date is the costly part of a line and changes once a second; each thread keeps its last.
void append_time(std::string& out, std::chrono::system_clock::time_point time) {
  thread_local std::int64_t cached_second = -1;
  // Holds the 19 characters up to the seconds. format_to_n adds no terminating zero, so the array
  // is always read with an explicit length.
  thread_local char cached[20];
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  std::int64_t second = micros / 1'000'000;
  std::int64_t micro = micros % 1'000'000;
  // Division rounds toward zero, so times before 1970 leave a negative rest. At -1500000
  // microseconds it gives -1 and -500000, corrected here to second -2 and micro 500000.
  if (micro < 0) {
    micro += 1'000'000;
    --second;
  }
  if (second != cached_second) {
    const std::time_t t = static_cast<std::time_t>(second);
    std::tm tm{};
    gmtime_r(&t, &tm);
    fmt::format_to_n(cached, sizeof cached, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    cached_second = second;
  }
  char fraction[9] = {'.', '0', '0', '0', '0', '0', '0', 'Z', 0};
  // Fills the six digits from the right, so leading zeros stay: 9 becomes .000009Z.
  for (int digit = 6; digit >= 1; --digit, micro /= 10) fraction[digit] = static_cast<char>('0' + micro % 10);
  out.append(cached, 19);
  out.append(fraction, 8);
}

}  // namespace

std::string_view level_name(Level level) {
  const std::string_view label = kLabels[static_cast<int>(level)];
  return label.substr(label.find_first_not_of(' '));
}

void append_debug(std::string& out, const Value& value) {
  if (value.kind() == Value::Kind::Text) {
    append_escaped(out, value.text());
  } else {
    append_number_or_flag(out, value);
  }
}

void append_plain(std::string& out, const Value& value) { append_number_or_flag(out, value); }

// The result points either into `text` or into `scratch`, so both must outlive it. `scratch` is
// written only when the text is invalid.
std::string_view to_valid_utf8(std::string_view text, std::string& scratch) {
  if (util::is_valid_utf8(text)) return text;
  scratch = util::lossy_utf8(text);
  return scratch;
}

void format_line(std::string& out, const Event& event) {
  append_time(out, event.time());
  out += ' ';
  out += kLabels[static_cast<int>(event.level())];
  out += ' ';
  if (!event.spans().empty()) {
    out += event.spans();
    out += ' ';
  }
  out += event.target();
  out += ": ";
  out += event.message();
  // The separator after the target already ends in a space, so with an empty message the first
  // field needs none: "server::netsv: a=1 b=2".
  bool first = event.message().empty();
  for (const Field& field : event.fields()) {
    if (!first) out += ' ';
    first = false;
    out += field.name;
    out += '=';
    append_debug(out, field.value);
  }
  out += '\n';
}

// A caller may lend a buffer to save an allocation per event; dispatch lends the thread's line to
// the outermost event only. Without one the event writes to its own buffer.
Event::Event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields,
             std::chrono::system_clock::time_point time, std::string_view spans, std::string* line_buffer)
    : level_(level),
      target_(target),
      message_(message),
      fields_(fields),
      time_(time),
      spans_(spans),
      buffer_(line_buffer != nullptr ? line_buffer : &own_buffer_) {}

// The view is good only while the buffer lives and no other event writes to it.
std::string_view Event::line() const {
  if (!formatted_) {
    buffer_->clear();
    format_line(*buffer_, *this);
    formatted_ = true;
  }
  return *buffer_;
}

std::string_view Event::masked_line() const {
  if (!masked_) {
    std::string scratch;
    const std::string_view text = to_valid_utf8(line(), scratch);
    // The line end is not part of the text to mask: a value that runs to the end of the text (a key inside
    // the last quoted field) would otherwise take the line feed with it and glue the next line onto this one.
    const std::string_view body = text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
    const Redacted redacted = redact(body);
    if (redacted.is_masked()) {
      masked_copy_ = redacted.text();
      // Puts back the line feed that was held out of the masking, if there was one.
      masked_copy_.append(text.substr(body.size()));
      masked_view_ = masked_copy_;
    } else if (text.data() == scratch.data()) {
      // The repaired text sits in a local string. It moves into the event, and the view is taken
      // from its new place, since `text` ends with this block.
      masked_copy_ = std::move(scratch);
      masked_view_ = masked_copy_;
    } else {
      // Nothing changed, so the view is that of line() itself, without a copy.
      masked_view_ = text;
    }
    masked_ = true;
  }
  return masked_view_;
}

}  // namespace logging
