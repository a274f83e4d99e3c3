/*
 * Turns one line of text into a request and a reply back into one line of text, with
 * nlohmann::json as reader and writer. parse_request leaves the reading to parse_value, where a
 * bracket count refuses deep nesting before the library's parser runs and library exceptions
 * become error strings. The typed getters share one lookup in args and give an empty optional for
 * a missing or unsuitable member. On the way back make_reply builds the reply, the with_ methods
 * may add members, and write_reply puts it into text. No state is kept between calls.
 */
#include "devctrl/protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "util/ascii.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace devctrl {

// The null goes into the value itself, so comparisons see it too: json_equal finds two nulls
// equal, while a NaN would differ even from itself.
Json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

Json finite_or_null(float value) { return json_number(static_cast<double>(value)); }

// The detail matters for NotJson; a NoCmd error is built with an empty one. The return after the
// switch covers a kind outside the enumerators.
std::string RequestError::text() const {
  switch (kind) {
    case RequestErrorKind::NotJson: return "the request is not JSON: " + detail;
    case RequestErrorKind::NoCmd: return "the request has no cmd";
  }
  return detail;
}

// Starts from an explicit empty array, so an empty span gives [] and not null.
ControlReply ControlReply::with_texts(std::string_view name, std::span<const std::string> texts) && {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return std::move(*this).with_value(name, std::move(list));
}

// Needs an rvalue: members is changed in place and the whole reply is then moved into the returned
// value. Calls chain without copying the reply, and the object they were called on is left moved
// from.
ControlReply ControlReply::with_value(std::string_view name, Json value) && {
  members[std::string(name)] = std::move(value);
  return std::move(*this);
}

ControlReply ControlReply::with_flag(std::string_view name, bool flag) && {
  return std::move(*this).with_value(name, Json(flag));
}

}  // namespace devctrl

namespace devctrl::protocol {
namespace {

enum class NumberForm { NonNegative, Negative, Float };

// Expects a number, since anything else would come out as Float. The unsigned test has to come
// first: is_number_integer holds for unsigned values too, and 2^63 read as std::int64_t would look
// negative. A 3 stored as signed and a 3 stored as unsigned both end up as NonNegative.
NumberForm number_form(const Json& v) {
  if (v.is_number_unsigned()) return NumberForm::NonNegative;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 ? NumberForm::NonNegative : NumberForm::Negative;
  return NumberForm::Float;
}

// The four bytes JSON allows as white space between tokens, so parse_request skips the same
// leading bytes as the parser did.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Words for the message of parse_request. The library's signed, unsigned and floating types all
// fall to the default.
std::string_view type_word(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a number";
  }
}

// The library's message without its own bracketed code in front.
std::string reader_message(const nlohmann::json::exception& e) {
  // For "[json.exception.out_of_range.406] number overflow parsing '1e400'" the part after the
  // bracket and blank is kept; a message of another shape passes unchanged. The result is a copy
  // because what() points into the exception.
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Where the reader gave up, for the faults whose own message does not say (a number beyond the range
// of 64-bit floating point): the line is read once more, building nothing, to find the place.
class FaultFinder final : public nlohmann::json_sax<Json> {
 public:
  std::size_t position = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // The other handlers return true to read on; this one keeps the number of bytes read so far and
  // returns false to stop.
  bool parse_error(std::size_t at, const std::string&, const nlohmann::json::exception&) override {
    position = at;
    return false;
  }
};

// Row and column count from 1, and the column is that of the last byte read. With [ and an LF
// before 1e400], the reader stops at position 7 and the LF is at offset 1, which gives row 2 and
// column 7 - 1 - 1 = 5.
std::string located_message(std::string_view line, const nlohmann::json::exception& e) {
  FaultFinder finder;
  Json::sax_parse(line.begin(), line.end(), &finder);
  const std::string_view before = line.substr(0, std::min(finder.position, line.size()));
  const auto last_lf = before.rfind('\n');
  const std::size_t row = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column = last_lf == std::string_view::npos ? before.size() : before.size() - last_lf - 1;
  return fmt::format("{} at line {}, column {}", reader_message(e), row, column);
}

// The pointer aims into request.args, so it must not outlive the request. Null means the name is
// absent; a member whose value is JSON null still gives a pointer.
const Json* member(const ControlRequest& request, std::string_view name) {
  const auto it = request.args.find(name);
  return it == request.args.end() ? nullptr : &*it;
}

}  // namespace

// Counts brackets without matching their kinds, which is left to the parser.
std::optional<std::size_t> too_deep_at(std::string_view line) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      // An escape takes the next byte with it, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test above keeps a stray closing bracket from wrapping the unsigned count.
      --depth;
    }
  }
  return std::nullopt;
}

std::expected<Json, std::string> parse_value(std::string_view text) {
  // Offsets count from 0 and columns from 1: of 200 opening brackets the one at offset 128 is the
  // 129th level, reported as column 129.
  if (const auto at = too_deep_at(text)) {
    return std::unexpected(fmt::format("recursion limit exceeded at line 1, column {}", *at + 1));
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // parse_error has to be caught before its base class. Its message names the line and column
    // already; other faults, such as out_of_range for 1e400, get their place from a second read.
    return std::unexpected(reader_message(e));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(located_message(text, e));
  }
}

std::expected<ControlRequest, RequestError> parse_request(std::string_view line, std::uint64_t conn, std::uint64_t seq) {
  using enum RequestErrorKind;
  auto parsed = parse_value(line);
  if (!parsed) return std::unexpected(RequestError{NotJson, std::move(parsed.error())});
  Json object = std::move(*parsed);
  if (!object.is_object()) {
    // Finds the first byte that is not white space, counted from 1: two blanks before a 5 give
    // column 3.
    std::size_t column = 1;
    while (column <= line.size() && is_json_space(line[column - 1])) ++column;
    return std::unexpected(
        RequestError{NotJson, fmt::format("expected an object, found {} at line 1, column {}", type_word(object), column)});
  }
  const auto cmd = object.find("cmd");
  if (cmd == object.end() || !cmd->is_string()) return std::unexpected(RequestError{NoCmd, {}});

  ControlRequest request;
  request.cmd = cmd->get<std::string>();
  for (char& c : request.cmd) c = util::to_lower(c);
  // The name was copied out first because this erase invalidates cmd. With id taken out as well,
  // args holds neither; an absent id leaves the request's default null.
  object.erase(cmd);
  if (const auto id = object.find("id"); id != object.end()) {
    request.id = std::move(*id);
    object.erase(id);
  }
  request.args = std::move(object);
  request.conn = conn;
  request.seq = seq;
  return request;
}

std::optional<std::string> request_str(const ControlRequest& request, std::string_view name) {
  const Json* v = member(request, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> request_bool(const ControlRequest& request, std::string_view name) {
  const Json* v = member(request, name);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::uint64_t> request_u64(const ControlRequest& request, std::string_view name) {
  const Json* v = member(request, name);
  // is_number_integer holds for signed and unsigned values alike, and number_form then drops the
  // negative ones. An integer too large for 64 bits was read as floating point and gives nothing.
  if (v == nullptr || !v->is_number_integer() || number_form(*v) != NumberForm::NonNegative) return std::nullopt;
  return v->is_number_unsigned() ? v->get<std::uint64_t>() : static_cast<std::uint64_t>(v->get<std::int64_t>());
}

std::optional<float> request_f64(const ControlRequest& request, std::string_view name) {
  const Json* v = member(request, name);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return static_cast<float>(v->get<double>());
}

std::optional<double> request_number(const ControlRequest& request, std::string_view name) {
  const Json* v = member(request, name);
  if (v == nullptr) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  // A string can bring in an infinity or a NaN, so a caller that needs a finite value has to check
  // for it.
  if (v->is_string()) return read_decimal(v->get_ref<const std::string&>());
  return std::nullopt;
}

// A member that is JSON null gives an optional holding null, unlike the empty optional of an
// absent name.
std::optional<Json> request_value(const ControlRequest& request, std::string_view name) {
  const Json* v = member(request, name);
  if (v == nullptr) return std::nullopt;
  return *v;
}

// members is an object on each path: after a failure it keeps its empty default, so with_value can
// still add to it.
ControlReply make_reply(const Json& id, const std::expected<Json, std::string>& result) {
  ControlReply reply;
  reply.id = id;
  if (!result) {
    reply.error = result.error();
    reply.ok = false;
  } else if (result->is_object()) {
    reply.members = *result;
    reply.ok = true;
  } else {
    reply.members = Json::object({{"value", *result}});
    reply.ok = true;
  }
  return reply;
}

std::string write_reply(const ControlReply& reply) {
  Json line = Json::object();
  line["id"] = reply.id;
  line["ok"] = reply.ok;
  if (reply.error) line["error"] = *reply.error;
  // Members go in last and overwrite: a result with its own id, ok or error replaces the one set
  // above.
  if (reply.members.is_object()) {
    for (const auto& [name, value] : reply.members.items()) line[name] = value;
  }
  return to_text(line);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) { return util::base64_encode(bytes); }

std::string join_lines(std::span<const std::string> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An LF stands between lines and none after the last, so an empty span and a single empty text
    // both give an empty string.
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

bool json_equal(const Json& a, const Json& b) {
  // Numbers are settled before the type test because equal integers may be stored as signed in one
  // value and unsigned in the other. Floats compare by value: 0.0 equals -0.0, and NaN equals
  // nothing.
  if (a.is_number() && b.is_number()) {
    const NumberForm form = number_form(a);
    if (form != number_form(b)) return false;
    switch (form) {
      case NumberForm::NonNegative: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
      case NumberForm::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
      case NumberForm::Float: return a.get<double>() == b.get<double>();
    }
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Objects are sorted maps, so equal ones show the same names in step and the first difference
    // settles it.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !json_equal(ia.value(), ib.value())) return false;
    }
    return true;
  }
  return a == b;
}

// -1 asks for no line breaks or indentation, and false leaves characters beyond ASCII unescaped.
// With the default strict handler, dump would throw on text that is not UTF-8.
std::string to_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<double> read_decimal(std::string_view text) {
  // The text comes from JSON strings, where a no-break space is as much white space as a blank.
  return read_decimal_word(util::trim_unicode(text));
}

// Checks the whole grammar by hand, then lets from_chars work out the value; from_chars alone
// would also accept nan(1), or the second sign of +-1. For -2.5e1 the sign is set aside, the scan
// counts two digits and passes the exponent, and the 25 is negated at the end.
std::optional<double> read_decimal_word(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (util::iequals(body, "inf") || util::iequals(body, "infinity")) {
    // front() is valid here because body is a non-empty part of text.
    return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  if (util::iequals(body, "nan")) return text.front() == '-' ? -std::nan("") : std::nan("");

  std::size_t i = 0;
  std::size_t digits = 0;
  auto is_digit = [&](std::size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '9'; };
  while (is_digit(i)) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (is_digit(i)) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "1." and ".5" pass, "." and "e5" do not.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (!is_digit(i)) return std::nullopt;
    while (is_digit(i)) ++i;
  }
  if (i != body.size()) return std::nullopt;

  // from_chars takes no leading '+'; the sign is put back afterwards.
  const bool negative = text.front() == '-';
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinity and too small zero, as a correctly rounded reader would give.
    const std::string copy(body);
    // from_chars reports 1e400 and 1e-400 with the same error and leaves value untouched, so
    // strtod tells them apart. It needs the copy because a string_view promises no terminating
    // null.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace devctrl::protocol
