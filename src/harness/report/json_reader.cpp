/*
 * Parses a JSON text, or walks a JSON value already in memory, into a flat list of events that
 * typed readers then consume through a Cursor. For text, an iterator counts the bytes the parser
 * has taken and a recorder stamps that count on the events, so a later type or range error can
 * still name its place. Parsing ends before reading begins: a fault in the text is kept in the
 * cursor and surfaces when the readers run out of events or when finish is called. Readers take
 * exactly one value and return either it or a Fault, which text_of turns into the final message.
 */
#include "harness/report/json_reader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/report/json_writer.h"
#include "util/check.h"
#include "util/escape.h"

namespace harness::json {
namespace {

using Json = nlohmann::json;

// The control channel refuses the same depth: one limit for every JSON text the system reads.
constexpr std::size_t kMaxDepth = devctrl::protocol::kMaxDepth;

// The four whitespace characters JSON allows; used to step over the gap before trailing
// characters.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Tells whether a byte could belong to a number. It does not check that a number is well formed,
// which is the parser's work.
bool is_number_byte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Hands the parser one byte at a time and keeps count of how many it has taken, so that every event
// knows where in the document it was found.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Copies share the counter through the pointer, so the count stays current whichever copy the
  // parser advances.
  CountingIterator(const char* base, const char* at, std::size_t* taken) : base_(base), at_(at), taken_(taken) {}
  reference operator*() const { return *at_; }
  // The count is worked out from the position and not added up. After the byte at index 0 is taken
  // it is 1, which is also that byte's column on the first line.
  CountingIterator& operator++() {
    ++at_;
    *taken_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Compares the position alone, which is enough to detect the end of the text.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* base_;
  const char* at_;
  std::size_t* taken_;
};

// The library's message without its bracketed code and its own place, which the reader gives in its form.
std::string parser_message(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    if (const auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

// Receives the parser's callbacks and appends them as events. A callback that returns false stops
// the parse. The byte count and the event list are held by reference, so both must outlive the
// recorder.
class Recorder final : public nlohmann::json_sax<Json> {
 public:
  Recorder(std::string_view text, const std::size_t& taken, std::vector<Event>& events)
      : text_(text), taken_(taken), events_(events) {}

  // Callable on an expiring recorder only, because it moves the fault out.
  std::optional<Fault> stop() && { return std::move(stop_); }

  // Literals and strings end on a byte the parser has just taken, so the count is already their
  // end; numbers need number_end instead.
  bool null() override { return scalar({.token = Token::Null}, taken_); }
  bool boolean(bool value) override { return scalar({.token = Token::Bool, .boolean = value}, taken_); }
  // Integers are sorted by sign here, so Token::Negative means below zero and the readers can tell
  // a bad sign from a wrong type.
  bool number_integer(number_integer_t value) override {
    // "-0" is the only integer the parser hands here that is not below zero.
    if (value >= 0) return scalar({.token = Token::Unsigned, .unsigned_number = static_cast<std::uint64_t>(value)}, number_end());
    return scalar({.token = Token::Negative, .negative = value}, number_end());
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar({.token = Token::Unsigned, .unsigned_number = value}, number_end());
  }
  // A number written with a fraction or exponent stays a float, so 12.0 is later refused as an
  // integer. The parser also reports integers too large for 64 bits this way.
  bool number_float(number_float_t value, const string_t&) override {
    return scalar({.token = Token::Float, .number = value}, number_end());
  }
  bool string(string_t& value) override { return scalar({.token = Token::String, .text = std::move(value)}, taken_); }
  bool binary(binary_t&) override { return true; }  // JSON text has none
  bool start_object(std::size_t) override { return open(Token::BeginObject); }
  // A key is not a value, so it is recorded without the end-of-document test that scalar makes.
  bool key(string_t& value) override {
    events_.push_back({.token = Token::Key, .text = std::move(value), .at = taken_});
    return true;
  }
  bool end_object() override { return close(Token::EndObject); }
  bool start_array(std::size_t) override { return open(Token::BeginArray); }
  bool end_array() override { return close(Token::EndArray); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) override {
    // For the text {} {} the value ends at 2, the scan skips the space at index 2 and stops at
    // index 3, and the fault is placed at 4, the column of the extra brace.
    if (top_done_) {
      // The parser asks for the end of the input after the one value; what it found instead is extra.
      std::size_t i = value_end_;
      while (i < text_.size() && is_json_space(text_[i])) ++i;
      stop_ = Fault{"trailing characters", std::min(i + 1, text_.size())};
    } else {
      // The parser's own count can run one past the text when it meets the end of input, so it is
      // capped at the size.
      stop_ = Fault{parser_message(e), std::min(position, text_.size())};
    }
    return false;
  }

 private:
  // The parser reads one byte past a number before it knows the number has ended.
  std::size_t number_end() const {
    // In 12} the parser has taken 3 bytes when it reports the number; the brace is no number byte,
    // so the end is 2. If the text stops after 12, the last byte taken is a digit and the count
    // stands.
    std::size_t at = taken_;
    if (at > 0 && at <= text_.size() && !is_number_byte(text_[at - 1])) --at;
    return at;
  }

  // At depth 0 the scalar is the whole document, so the value is complete at once.
  bool scalar(Event event, std::size_t at) {
    event.at = at;
    events_.push_back(std::move(event));
    if (depth_ == 0) done(at);
    return true;
  }

  bool open(Token token) {
    // Depth counts open containers, this one included. The refused bracket adds no event, so
    // readers take what came before it and then meet this fault.
    if (++depth_ > kMaxDepth) {
      stop_ = Fault{"recursion limit exceeded", taken_};
      return false;
    }
    events_.push_back({.token = token, .at = taken_});
    return true;
  }

  // Returning to depth 0 closes the outermost container and so completes the document.
  bool close(Token token) {
    --depth_;
    events_.push_back({.token = token, .at = taken_});
    if (depth_ == 0) done(taken_);
    return true;
  }

  // From here on a parse error means extra text after the value, and value_end_ is where the
  // search for it starts.
  void done(std::size_t at) {
    top_done_ = true;
    value_end_ = at;
  }

  std::string_view text_;
  // Refers to the counter the iterators write to, so reading it gives the parser's present
  // position.
  const std::size_t& taken_;
  std::vector<Event>& events_;
  std::size_t depth_ = 0;
  bool top_done_ = false;
  std::size_t value_end_ = 0;
  std::optional<Fault> stop_;
};

// The events of a parsed value, in the order its text would give them; false once it nests too deep.
bool walk(const Json& value, std::size_t depth, std::vector<Event>& events) {
  // These events are given no position, since there is no text to point into. The depth argument
  // is the number of containers around the value.
  switch (value.type()) {
    case Json::value_t::null: events.push_back({.token = Token::Null}); return true;
    case Json::value_t::boolean: events.push_back({.token = Token::Bool, .boolean = value.get<bool>()}); return true;
    case Json::value_t::number_integer: {
      // A signed JSON number may still be zero or above, for instance one built from an int. It is
      // recorded as Unsigned, the same as the recorder does, so both sources look alike to the
      // readers.
      const auto number = value.get<std::int64_t>();
      if (number >= 0) {
        events.push_back({.token = Token::Unsigned, .unsigned_number = static_cast<std::uint64_t>(number)});
      } else {
        events.push_back({.token = Token::Negative, .negative = number});
      }
      return true;
    }
    case Json::value_t::number_unsigned:
      events.push_back({.token = Token::Unsigned, .unsigned_number = value.get<std::uint64_t>()});
      return true;
    case Json::value_t::number_float: events.push_back({.token = Token::Float, .number = value.get<double>()}); return true;
    case Json::value_t::string: events.push_back({.token = Token::String, .text = value.get<std::string>()}); return true;
    case Json::value_t::object:
      // The same limit as for text. On false the events gathered so far remain, and the caller has
      // to record the fault.
      if (depth + 1 > kMaxDepth) return false;
      events.push_back({.token = Token::BeginObject});
      for (const auto& [key, member] : value.items()) {
        events.push_back({.token = Token::Key, .text = key});
        if (!walk(member, depth + 1, events)) return false;
      }
      events.push_back({.token = Token::EndObject});
      return true;
    // These leave the switch for the array code below: binary data becomes an array of its bytes,
    // and a discarded value an empty array.
    case Json::value_t::array:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  if (depth + 1 > kMaxDepth) return false;
  events.push_back({.token = Token::BeginArray});
  if (value.is_array()) {
    for (const Json& element : value) {
      if (!walk(element, depth + 1, events)) return false;
    }
  } else if (value.is_binary()) {
    for (const std::uint8_t byte : value.get_binary()) events.push_back({.token = Token::Unsigned, .unsigned_number = byte});
  }
  events.push_back({.token = Token::EndArray});
  return true;
}

Fault fault_at(const Event& event, std::string message) { return Fault{std::move(message), event.at}; }

}  // namespace

Cursor Cursor::of_text(std::string_view text) {
  Cursor cursor;
  // The text is kept as a view for text_of to count lines in, so it must outlive the cursor.
  cursor.text_ = text;
  cursor.is_document_ = true;
  std::size_t taken = 0;
  Recorder recorder(text, taken, cursor.events_);
  const CountingIterator first(text.data(), text.data(), &taken);
  const CountingIterator last(text.data(), text.data() + text.size(), &taken);
  // The result is not needed, because the recorder keeps the fault. The parser also demands the
  // end of input after the value, which is how trailing characters are found.
  Json::sax_parse(first, last, &recorder);
  cursor.stop_ = std::move(recorder).stop();
  return cursor;
}

// Keys and strings are copied into the events, so the value need not outlive the cursor. The fault
// is given no place.
Cursor Cursor::of_value(const nlohmann::json& value) {
  Cursor cursor;
  if (!walk(value, 0, cursor.events_)) cursor.stop_ = Fault{"recursion limit exceeded"};
  return cursor;
}

// Events recorded before a break in the text are still handed out, so a wrong type early in a
// document is reported ahead of a syntax error further on.
Read<const Event*> Cursor::peek() {
  if (next_ < events_.size()) return &events_[next_];
  // Readers take one whole value; only a document that broke off leaves them short of events.
  ORVIK_CHECK(stop_.has_value(), "a JSON reader asked for more than one value");
  // The fault is copied, so asking again gives the same answer.
  return std::unexpected(*stop_);
}

// Steps past the event only on success. The pointer stays good afterwards, because the event list
// does not change while it is read.
Read<const Event*> Cursor::next() {
  auto event = peek();
  if (event) ++next_;
  return event;
}

// Must be called at the start of a value. A scalar ends the loop after one event; for {"a": [1]}
// the depth goes 1, 2, 1, 0 and the loop ends with the closing brace.
Read<void> Cursor::skip_value() {
  std::size_t depth = 0;
  do {
    auto event = next();
    if (!event) return std::unexpected(std::move(event.error()));
    switch ((*event)->token) {
      case Token::BeginObject:
      case Token::BeginArray: ++depth; break;
      case Token::EndObject:
      case Token::EndArray: --depth; break;
      default: break;
    }
  } while (depth > 0);
  return {};
}

// Comes after the reader has succeeded. A fault can still be waiting then: trailing characters
// break the parse off after a complete value, so no reader has met them.
Read<void> Cursor::finish() const {
  ORVIK_CHECK(next_ == events_.size(), "a JSON reader left part of its value unread");
  if (stop_) return std::unexpected(*stop_);
  return {};
}

std::string Cursor::text_of(const Fault& fault) const {
  if (!is_document_ || fault.at == kNoPlace) return fault.message;
  const std::string_view before = text_.substr(0, std::min(fault.at, text_.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_lf = before.rfind('\n');
  const std::size_t column = last_lf == std::string_view::npos ? before.size() : before.size() - last_lf - 1;
  return fmt::format("{} at line {} column {}", fault.message, line, column);
}

// Names what was found, for the first half of an error message. Strings are escaped, so a line
// break in the data does not split the message.
std::string unexpected(const Event& event) {
  switch (event.token) {
    case Token::Null: return "null";
    case Token::Bool: return fmt::format("boolean `{}`", event.boolean);
    case Token::Negative: return fmt::format("integer `{}`", event.negative);
    case Token::Unsigned: return fmt::format("integer `{}`", event.unsigned_number);
    case Token::Float: return fmt::format("floating point `{}`", float_text(event.number));
    case Token::String:
    case Token::Key: {
      std::string quoted = "string \"";
      util::append_escaped(quoted, event.text);
      quoted += '"';
      return quoted;
    }
    case Token::BeginObject: return "map";
    case Token::BeginArray: return "sequence";
    case Token::EndObject:
    case Token::EndArray: break;
  }
  return "the end of a container";
}

// For a value of the wrong kind, such as text where a number belongs.
Fault invalid_type(const Event& event, std::string_view expected) {
  return fault_at(event, fmt::format("invalid type: {}, expected {}", unexpected(event), expected));
}

// For a value of the right kind that does not fit, such as -1 for a u32.
Fault invalid_value(const Event& event, std::string_view expected) {
  return fault_at(event, fmt::format("invalid value: {}, expected {}", unexpected(event), expected));
}

// There is no event for a key that is absent, so the caller chooses the one that gives the place.
Fault missing_field(const Event& at, std::string_view key) { return fault_at(at, fmt::format("missing field `{}`", key)); }

Fault duplicate_field(const Event& at, std::string_view key) {
  return fault_at(at, fmt::format("duplicate field `{}`", key));
}

// Lists the accepted words in the order given, for example: unknown variant `c`, expected one of
// `a`, `b`.
Fault unknown_variant(const Event& at, std::string_view word, std::span<const std::string_view> variants) {
  std::string expected = "one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i > 0) expected += ", ";
    fmt::format_to(std::back_inserter(expected), "`{}`", variants[i]);
  }
  return fault_at(at, fmt::format("unknown variant `{}`, expected {}", word, expected));
}

// The text is copied out, since the event belongs to the cursor and is const.
Read<std::string> read_string(Cursor& cursor) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  if ((*event)->token != Token::String) return std::unexpected(invalid_type(**event, "a string"));
  return (*event)->text;
}

Read<bool> read_bool(Cursor& cursor) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  if ((*event)->token != Token::Bool) return std::unexpected(invalid_type(**event, "a boolean"));
  return (*event)->boolean;
}

// A negative integer is an invalid value, but a float is an invalid type even without a fraction:
// 12.0 is not read as 12.
Read<std::uint64_t> read_u64(Cursor& cursor) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  if (e.token == Token::Unsigned) return e.unsigned_number;
  if (e.token == Token::Negative) return std::unexpected(invalid_value(e, "u64"));
  return std::unexpected(invalid_type(e, "u64"));
}

Read<std::uint32_t> read_u32(Cursor& cursor) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  // 4294967295 is the largest value accepted. The comparison is made in 64 bits before the cast,
  // so 4294967296 is refused and does not wrap to 0.
  if (e.token == Token::Unsigned && e.unsigned_number <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(e.unsigned_number);
  }
  if (e.token == Token::Unsigned || e.token == Token::Negative) return std::unexpected(invalid_value(e, "u32"));
  return std::unexpected(invalid_type(e, "u32"));
}

Read<std::int32_t> read_i32(Cursor& cursor) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  // Each sign has its own bound: 2147483647 is accepted above zero and -2147483648 below. Integers
  // past either bound reach the invalid value error further down.
  if (e.token == Token::Unsigned && e.unsigned_number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return static_cast<std::int32_t>(e.unsigned_number);
  }
  if (e.token == Token::Negative && e.negative >= std::numeric_limits<std::int32_t>::min()) {
    return static_cast<std::int32_t>(e.negative);
  }
  if (e.token == Token::Unsigned || e.token == Token::Negative) return std::unexpected(invalid_value(e, "i32"));
  return std::unexpected(invalid_type(e, "i32"));
}

// Integers are accepted as well; above 2^53 the nearest double is taken, so 9007199254740993 reads
// as 9007199254740992. Null gives NaN if the caller asks for that and is a type error otherwise.
Read<double> read_f64(Cursor& cursor, NullIs null) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  switch (e.token) {
    case Token::Unsigned: return static_cast<double>(e.unsigned_number);
    case Token::Negative: return static_cast<double>(e.negative);
    case Token::Float: return e.number;
    case Token::Null:
      if (null == NullIs::NaN) return std::numeric_limits<double>::quiet_NaN();
      break;
    default: break;
  }
  return std::unexpected(invalid_type(e, "f64"));
}

// Rebuilds a JSON value from its events by calling itself for elements and members. The recursion
// is bounded, because neither source of events nests deeper than kMaxDepth.
Read<nlohmann::json> read_any(Cursor& cursor) {
  auto event = cursor.next();
  if (!event) return std::unexpected(std::move(event.error()));
  const Event& e = **event;
  switch (e.token) {
    case Token::Null: return Json();
    case Token::Bool: return Json(e.boolean);
    case Token::Negative: return Json(e.negative);
    case Token::Unsigned: return Json(e.unsigned_number);
    case Token::Float: return Json(e.number);
    case Token::String:
    case Token::Key: return Json(e.text);
    case Token::BeginArray: {
      Json array = Json::array();
      for (;;) {
        // Looks without taking: unless the array ends here, this event starts the next element and
        // read_any has to find it.
        auto peeked = cursor.peek();
        if (!peeked) return std::unexpected(std::move(peeked.error()));
        if ((*peeked)->token == Token::EndArray) {
          (void)cursor.next();
          return array;
        }
        auto element = read_any(cursor);
        if (!element) return element;
        array.push_back(std::move(*element));
      }
    }
    case Token::BeginObject: {
      Json object = Json::object();
      for (;;) {
        // No peek is needed in an object, since the event is either its end or a key, and both are
        // consumed.
        auto key = cursor.next();
        if (!key) return std::unexpected(std::move(key.error()));
        if ((*key)->token == Token::EndObject) return object;
        const std::string name = (*key)->text;
        auto member = read_any(cursor);
        if (!member) return member;
        // A repeated key overwrites the earlier member, so {"a": 1, "a": 2} gives 2. The refusal
        // of duplicates applies to record fields, not to free-form values.
        object[name] = std::move(*member);
      }
    }
    case Token::EndObject:
    case Token::EndArray: break;
  }
  // Reached when the cursor stands at a closing bracket or brace, which means the caller took too
  // much or too little before.
  ORVIK_CHECK(false, "a JSON value began with the end of a container");
  return Json();
}

// These overloads tie a member's type to its reader, so a field rule need not name one.
// std::uint32_t, for instance, brings the 32-bit range check with it.
Read<std::string> read_as(Cursor& cursor, std::type_identity<std::string>) { return read_string(cursor); }
Read<bool> read_as(Cursor& cursor, std::type_identity<bool>) { return read_bool(cursor); }
Read<std::uint64_t> read_as(Cursor& cursor, std::type_identity<std::uint64_t>) { return read_u64(cursor); }
Read<std::uint32_t> read_as(Cursor& cursor, std::type_identity<std::uint32_t>) { return read_u32(cursor); }
Read<std::int32_t> read_as(Cursor& cursor, std::type_identity<std::int32_t>) { return read_i32(cursor); }
Read<double> read_as(Cursor& cursor, std::type_identity<double>) { return read_f64(cursor); }
Read<nlohmann::json> read_as(Cursor& cursor, std::type_identity<nlohmann::json>) { return read_any(cursor); }

// Accepts exactly three numbers. Too few are reported at the closing bracket, where the count is
// known: [1, 2] gives invalid length 2.
Read<std::array<double, 3>> read_as(Cursor& cursor, std::type_identity<std::array<double, 3>>) {
  constexpr std::string_view kExpected = "an array of length 3";
  auto first = cursor.next();
  if (!first) return std::unexpected(std::move(first.error()));
  if ((*first)->token != Token::BeginArray) return std::unexpected(invalid_type(**first, kExpected));
  std::array<double, 3> values{};
  // i is the number of elements read so far. The loop has no condition because it ends at the
  // closing bracket or on an error.
  for (std::size_t i = 0;; ++i) {
    auto peeked = cursor.peek();
    if (!peeked) return std::unexpected(std::move(peeked.error()));
    if ((*peeked)->token == Token::EndArray) {
      (void)cursor.next();
      if (i < values.size()) return std::unexpected(fault_at(**peeked, fmt::format("invalid length {}, expected {}", i, kExpected)));
      return values;
    }
    // A fourth element is refused before it is read, which also keeps the write below inside the
    // array.
    if (i == values.size()) return std::unexpected(fault_at(**peeked, "trailing characters"));
    auto number = read_f64(cursor);
    if (!number) return std::unexpected(std::move(number.error()));
    values[i] = *number;
  }
}

// True means a null was there and has been consumed. False leaves the cursor where it was, so the
// caller can read the value with its proper reader; a broken document gives the error instead of
// false.
Read<bool> take_null(Cursor& cursor) {
  auto peeked = cursor.peek();
  if (!peeked) return std::unexpected(std::move(peeked.error()));
  if ((*peeked)->token != Token::Null) return false;
  (void)cursor.next();
  return true;
}

}  // namespace harness::json
