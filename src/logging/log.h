// Structured logging: every event has a level, a target (the module path of the code that emits it,
// such as "server::netsv"), a message and named fields, and is emitted inside the spans open on its
// thread. A call site is one line:
//
//   logging::warn("server::netsv", "dropped packet", {{"reason", "frag-short"}, {"from", addr}});
//
// An event the filter rejects costs only the level and target check; the fields are views, so building
// them allocates nothing. Deduplicated call sites keep a static site and pass it and the occurrence's key
// first; the event is written at the 1st, 2nd, 4th, 8th ... occurrence of the key, with the field `seen`:
//
//   static logging::dedup::DedupSite site;
//   logging::warn(site, reason, "net::netchan", "dropped packet", {{"reason", reason}});
//
// Nothing is written before the program sets logging up (logging/setup.h).
//
// Beside it: filter expressions (filter.h), what a consumer sees of an event with its formatted line
// (consumer.h), the per-process log file (log_file.h), deduplication (dedup.h), the masking of secrets
// (redact.h), event capture (capture.h) and the console's print channels (channels.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/dedup.h"

namespace logging {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// A value written as plain text rather than quoted (names, addresses already in display form).
struct Display {
  std::string_view text;
};

// A field value: a view of text, a number, a boolean or nothing. It owns nothing, so it must not outlive
// the call it is passed to.
class Value {
 public:
  enum class Kind : std::uint8_t { None, Text, Display, Int, Uint, Float, Bool };

  constexpr Value() = default;
  constexpr Value(std::nullopt_t) {}
  constexpr Value(std::string_view s) : kind_(Kind::Text), text_(s) {}
  constexpr Value(const char* s) : kind_(Kind::Text), text_(s) {}
  Value(const std::string& s) : kind_(Kind::Text), text_(s) {}
  Value(const std::filesystem::path& p) : kind_(Kind::Text), text_(p.native()) {}
  constexpr Value(Display d) : kind_(Kind::Display), text_(d.text) {}
  constexpr Value(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
  template <std::signed_integral I>
  constexpr Value(I i) : kind_(Kind::Int), int_(i) {}
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  constexpr Value(U u) : kind_(Kind::Uint), uint_(u) {}
  constexpr Value(double d) : kind_(Kind::Float), float_(d) {}
  constexpr Value(float f) : kind_(Kind::Float), float_(f) {}
  template <class T>
  Value(const std::optional<T>& o) : Value(o ? Value(*o) : Value()) {}

  constexpr Kind kind() const { return kind_; }
  constexpr std::string_view text() const { return text_; }
  constexpr std::int64_t as_int() const { return int_; }
  constexpr std::uint64_t as_uint() const { return uint_; }
  constexpr double as_float() const { return float_; }
  constexpr bool as_bool() const { return int_ != 0; }

 private:
  Kind kind_ = Kind::None;
  std::string_view text_;
  union {
    std::int64_t int_ = 0;
    std::uint64_t uint_;
    double float_;
  };
};

struct Field {
  std::string_view name;
  Value value;
};

using Fields = std::initializer_list<Field>;

// True when an event of this level and target would pass the active filter.
bool enabled(Level level, std::string_view target);

// Writes the event to every consumer when it passes the filter. The helpers below check enabled() first,
// which lets the compiler skip building the field list of a rejected event; a message that is costly to
// build (fmt::format) is worth an enabled() check of its own at the call site.
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

// The deduplicated form: asks the site whether this occurrence of the key is written and writes it with
// `seen` right after the message, or the site's overflow event. Callers check enabled() first (the helpers
// below do), so that filtered events are not counted.
void emit_deduplicated(dedup::DedupSite& site, Level level, std::string_view key, std::string_view target,
                       std::string_view message, std::span<const Field> fields);

inline constexpr std::string_view kOverflowMessage =
    "too many distinct keys at this call site; the rest are counted together";

inline void log(Level level, std::string_view target, std::string_view message, Fields fields = {}) {
  if (enabled(level, target)) emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) { log(Level::Error, target, message, fields); }
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) { log(Level::Warn, target, message, fields); }
inline void info(std::string_view target, std::string_view message, Fields fields = {}) { log(Level::Info, target, message, fields); }
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) { log(Level::Debug, target, message, fields); }
inline void trace(std::string_view target, std::string_view message, Fields fields = {}) { log(Level::Trace, target, message, fields); }

inline void log(dedup::DedupSite& site, Level level, std::string_view key, std::string_view target,
                std::string_view message, Fields fields = {}) {
  if (enabled(level, target)) {
    emit_deduplicated(site, level, key, target, message, std::span<const Field>(fields.begin(), fields.size()));
  }
}
inline void error(dedup::DedupSite& site, std::string_view key, std::string_view target, std::string_view message, Fields fields = {}) { log(site, Level::Error, key, target, message, fields); }
inline void warn(dedup::DedupSite& site, std::string_view key, std::string_view target, std::string_view message, Fields fields = {}) { log(site, Level::Warn, key, target, message, fields); }
inline void info(dedup::DedupSite& site, std::string_view key, std::string_view target, std::string_view message, Fields fields = {}) { log(site, Level::Info, key, target, message, fields); }
inline void debug(dedup::DedupSite& site, std::string_view key, std::string_view target, std::string_view message, Fields fields = {}) { log(site, Level::Debug, key, target, message, fields); }
inline void trace(dedup::DedupSite& site, std::string_view key, std::string_view target, std::string_view message, Fields fields = {}) { log(site, Level::Trace, key, target, message, fields); }

// A named span, open on this thread from construction to destruction. Events emitted meanwhile carry it;
// its fields are rendered when it opens, so they may be temporaries.
class Span {
 public:
  explicit Span(std::string_view name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::uint64_t id_ = 0;  // 0 while nothing records spans
  std::uint32_t mark_ = 0;
  std::uint32_t name_size_ = 0;
};

}  // namespace logging
