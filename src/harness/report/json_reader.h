// The strict JSON reader under the driver's records (stage reports, the client's run report, the display-mode
// listing): one JSON document, or one JSON value already parsed, is turned into a stream of events that record
// readers take one at a time, in document order, the way a hand-written parser would. Keys may come in any
// order and unknown ones are skipped with their values; a known key given twice, a missing required key, a
// value of the wrong kind or range, anything after the document and nesting deeper than 128 levels are
// refused with a text that says which, ending in " at line {} column {}" for a document.
//
// A document is read by the JSON library's SAX parser, whose tree would keep only one of two equal keys; a
// reader meets the first fault in document order, so a wrong value before a syntax error is what it reports.
//
//   constexpr std::array<FieldRule<Mode>, 1> kModeFields = {{
//       {"width", true, [](Cursor& c, Mode& m) { return read_u32(c).transform([&](std::uint32_t v) { m.width = v; }); }},
//   }};
//   auto mode = read_document<Mode>(text, [](Cursor& c) -> Read<Mode> {
//     Mode m;
//     if (auto read = read_record(c, "struct Mode", kModeFields, m); !read) return std::unexpected(read.error());
//     return m;
//   });
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace harness::json {

// Where a fault was found: the count of bytes of the document read up to and including the byte that
// showed it. Values read from a parsed JSON value have no place.
inline constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

struct Fault {
  std::string message;
  std::size_t at = kNoPlace;
};

template <class T>
using Read = std::expected<T, Fault>;

enum class Token : std::uint8_t {
  Null,
  Bool,
  Negative,  // an integer below zero
  Unsigned,  // an integer from zero up
  Float,     // a number with a fraction or an exponent, or an integer beyond 64 bits
  String,
  Key,
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
};

struct Event {
  Token token = Token::Null;
  bool boolean = false;
  std::int64_t negative = 0;
  std::uint64_t unsigned_number = 0;
  double number = 0;
  std::string text{};  // String and Key
  std::size_t at = kNoPlace;
};

// The events of one document or value, taken in order. Recording stops at the first syntax error, at
// nesting beyond the limit or, for a document, at anything after its one value; a reader that reaches
// that point gets the fault. The events take memory in proportion to the document, as its tree would:
// callers bound the size of what they read.
class Cursor {
 public:
  static Cursor of_text(std::string_view text);
  static Cursor of_value(const nlohmann::json& value);

  // The next event, or the fault that ended the recording before it.
  Read<const Event*> next();
  Read<const Event*> peek();
  // Passes over one whole value (the next event and, for an array or object, all of it).
  Read<void> skip_value();
  // After the one top-level value: what followed it ("trailing characters" for a document).
  Read<void> finish() const;

  // The fault's message with the document place ("… at line 3 column 14"); the bare message for a value.
  std::string text_of(const Fault& fault) const;

 private:
  std::string_view text_;
  bool is_document_ = false;
  std::vector<Event> events_;
  std::size_t next_ = 0;
  std::optional<Fault> stop_;
};

// serde-style words for what a value was, as faults quote it: "null", "boolean `true`", "integer `-1`",
// "floating point `12.0`", "string \"x\"", "map", "sequence".
std::string unexpected(const Event& event);

Fault invalid_type(const Event& event, std::string_view expected);
Fault invalid_value(const Event& event, std::string_view expected);
Fault missing_field(const Event& at, std::string_view key);
Fault duplicate_field(const Event& at, std::string_view key);
Fault unknown_variant(const Event& at, std::string_view word, std::span<const std::string_view> variants);

// Typed values. A float place reads any number (integers as floats); with `null_is_nan` it also reads
// null, as NaN, so that a report whose writer met a NaN reads back. Unsigned places take only integers from
// zero that fit, i32 only integers that fit.
Read<std::string> read_string(Cursor& cursor);
Read<bool> read_bool(Cursor& cursor);
Read<std::uint64_t> read_u64(Cursor& cursor);
Read<std::uint32_t> read_u32(Cursor& cursor);
Read<std::int32_t> read_i32(Cursor& cursor);
enum class NullIs : std::uint8_t { Refused, NaN };
Read<double> read_f64(Cursor& cursor, NullIs null = NullIs::Refused);
// Any value at all, null included; an object that repeats a key keeps the last value.
Read<nlohmann::json> read_any(Cursor& cursor);

// True, with the null taken, when the next value is null.
Read<bool> take_null(Cursor& cursor);

// An array: calls `element(cursor)` once per element, `expected` naming the array in a fault.
template <class Element>
Read<void> read_array(Cursor& cursor, Element&& element, std::string_view expected = "a sequence") {
  auto first = cursor.next();
  if (!first) return std::unexpected(std::move(first.error()));
  if ((*first)->token != Token::BeginArray) return std::unexpected(invalid_type(**first, expected));
  for (;;) {
    auto peeked = cursor.peek();
    if (!peeked) return std::unexpected(std::move(peeked.error()));
    if ((*peeked)->token == Token::EndArray) {
      (void)cursor.next();
      return {};
    }
    if (auto read = element(cursor); !read) return read;
  }
}

// An object read as a map: calls `entry(key, cursor)` once per member, in document order.
template <class Entry>
Read<void> read_map(Cursor& cursor, Entry&& entry) {
  auto first = cursor.next();
  if (!first) return std::unexpected(std::move(first.error()));
  if ((*first)->token != Token::BeginObject) return std::unexpected(invalid_type(**first, "a map"));
  for (;;) {
    auto key = cursor.next();
    if (!key) return std::unexpected(std::move(key.error()));
    if ((*key)->token == Token::EndObject) return {};
    if (auto read = entry((*key)->text, cursor); !read) return read;
  }
}

// One field of a record: its key, whether a document must hold it, and how its value is read into the
// record. The table's order is the record's declared order: missing keys are reported in it.
template <class Record>
struct FieldRule {
  std::string_view key;
  bool required = false;
  Read<void> (*read)(Cursor&, Record&) = nullptr;
};

// A record from an object: keys in any order, unknown keys skipped, a repeated known key refused, the
// required ones checked after the last key. Fields that are absent keep what `record` held.
template <class Record, std::size_t N>
Read<void> read_record(Cursor& cursor, std::string_view expected, const std::array<FieldRule<Record>, N>& fields,
                       Record& record) {
  auto first = cursor.next();
  if (!first) return std::unexpected(std::move(first.error()));
  if ((*first)->token != Token::BeginObject) return std::unexpected(invalid_type(**first, expected));
  std::array<bool, N> seen{};
  for (;;) {
    auto key = cursor.next();
    if (!key) return std::unexpected(std::move(key.error()));
    const Event& at = **key;
    if (at.token == Token::EndObject) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return std::unexpected(missing_field(at, fields[i].key));
      }
      return {};
    }
    std::size_t index = 0;
    while (index < fields.size() && fields[index].key != at.text) ++index;
    if (index == fields.size()) {
      if (auto skipped = cursor.skip_value(); !skipped) return skipped;
      continue;
    }
    if (seen[index]) return std::unexpected(duplicate_field(at, fields[index].key));
    seen[index] = true;
    if (auto read = fields[index].read(cursor, record); !read) return read;
  }
}

// Reading by the type of the place: each overload reads one value of its type. A record type adds its own
// overload beside its field table; a field then names only its key and its member.
Read<std::string> read_as(Cursor& cursor, std::type_identity<std::string>);
Read<bool> read_as(Cursor& cursor, std::type_identity<bool>);
Read<std::uint64_t> read_as(Cursor& cursor, std::type_identity<std::uint64_t>);
Read<std::uint32_t> read_as(Cursor& cursor, std::type_identity<std::uint32_t>);
Read<std::int32_t> read_as(Cursor& cursor, std::type_identity<std::int32_t>);
Read<double> read_as(Cursor& cursor, std::type_identity<double>);
Read<nlohmann::json> read_as(Cursor& cursor, std::type_identity<nlohmann::json>);
// Exactly three numbers: fewer are "invalid length", a fourth is "trailing characters".
Read<std::array<double, 3>> read_as(Cursor& cursor, std::type_identity<std::array<double, 3>>);

// Null reads as none.
template <class T>
Read<std::optional<T>> read_as(Cursor& cursor, std::type_identity<std::optional<T>>) {
  auto is_null = take_null(cursor);
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<T>();
  auto value = read_as(cursor, std::type_identity<T>{});
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

template <class T>
Read<std::vector<T>> read_as(Cursor& cursor, std::type_identity<std::vector<T>>) {
  std::vector<T> values;
  auto read = read_array(cursor, [&](Cursor& c) -> Read<void> {
    auto value = read_as(c, std::type_identity<T>{});
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return values;
}

template <class Member>
struct MemberOf;
template <class Record, class T>
struct MemberOf<T Record::*> {
  using RecordType = Record;
  using Type = T;
};

// The rule of a field read by the type of its member.
template <auto Member>
constexpr FieldRule<typename MemberOf<decltype(Member)>::RecordType> field(std::string_view key, bool required) {
  using Record = typename MemberOf<decltype(Member)>::RecordType;
  using Type = typename MemberOf<decltype(Member)>::Type;
  return {key, required, [](Cursor& cursor, Record& record) -> Read<void> {
            auto value = read_as(cursor, std::type_identity<Type>{});
            if (!value) return std::unexpected(std::move(value.error()));
            record.*Member = std::move(*value);
            return {};
          }};
}

// One document or one value read whole by `read`, which takes the top-level value from the cursor.
template <class T, class Reader>
util::Result<T> read_document(std::string_view text, Reader&& read) {
  Cursor cursor = Cursor::of_text(text);
  Read<T> value = read(cursor);
  if (!value) return util::fail(cursor.text_of(value.error()));
  if (auto end = cursor.finish(); !end) return util::fail(cursor.text_of(end.error()));
  return std::move(*value);
}

template <class T, class Reader>
util::Result<T> read_value(const nlohmann::json& json, Reader&& read) {
  Cursor cursor = Cursor::of_value(json);
  Read<T> value = read(cursor);
  if (!value) return util::fail(cursor.text_of(value.error()));
  return std::move(*value);
}

}  // namespace harness::json
