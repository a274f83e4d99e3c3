// The control channel's line protocol: a driver writes one JSON object per line (a request with "cmd",
// "id" and the command's own members) and reads one JSON object per line back (a reply with "id", "ok",
// "error" on failure and the result's members). Request handlers read their arguments with the typed
// getters here and build replies with make_reply; the channel writes them with write_reply.
//
// JSON values keep the form a number was read or made in (non-negative integer, negative integer,
// floating point) and numbers of different forms are never equal: 3 is not 3.0. Use json_equal, not
// the library's operator==, wherever that matters. Objects keep their members in byte order of their
// names and are written in that order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace devctrl {

using Json = nlohmann::json;

// A float of a report: widened to a double, or null when it is not finite (JSON has no such numbers).
Json json_number(double value);
// The same for a 32-bit float of a report, widened first: every report writes its floats through this one
// rule, so a NaN or an infinity never reaches a document as a number.
Json finite_or_null(float value);

// Builds an object member by member, each value moved in. Documents that a pending wait rebuilds every
// pass are built this way: nlohmann's initializer lists copy each member once more. A key given twice keeps
// its first value.
class ObjectBuilder {
 public:
  ObjectBuilder() : json_(Json::value_t::object), members_(*json_.get_ptr<Json::object_t*>()) {}
  template <class T>
  ObjectBuilder& add(std::string_view key, T&& value) {
    members_.emplace(std::string(key), Json(std::forward<T>(value)));
    return *this;
  }
  Json take() { return std::move(json_); }

 private:
  Json json_;
  Json::object_t& members_;
};

struct ControlRequest {
  std::string cmd;          // "cmd" with A to Z lowered, every other byte unchanged
  Json id;                  // "id" of any type; null when absent
  Json args = Json::object();  // every other member of the line
  std::uint64_t conn = 0;   // the connection the line arrived on
  std::uint64_t seq = 0;    // the channel's running request number
};

struct ControlReply {
  std::optional<std::string> error;  // only on failure
  Json id;
  Json members = Json::object();
  bool ok = false;

  // The reply with one member added, or replaced when it is there already.
  ControlReply with_texts(std::string_view name, std::span<const std::string> texts) &&;
  ControlReply with_value(std::string_view name, Json value) &&;
  ControlReply with_flag(std::string_view name, bool flag) &&;
};

enum class RequestErrorKind { NotJson, NoCmd };

// Why a line is no request. There is no request, so its reply carries "id" null.
struct RequestError {
  RequestErrorKind kind;
  std::string detail;  // the JSON reader's description of the fault
  std::string text() const;
};

namespace protocol {

// Nesting deeper than this is refused while parsing, so that nothing later recurses without bound.
inline constexpr std::size_t kMaxDepth = 128;

// The byte offset of the first bracket of the text that opens one level too many, or nothing: a check
// before a parse that would take any depth.
std::optional<std::size_t> too_deep_at(std::string_view text);

std::expected<ControlRequest, RequestError> parse_request(std::string_view line, std::uint64_t conn, std::uint64_t seq);

// Any JSON value in the text (a reply line, for the driver), nested at most kMaxDepth deep; the reader's
// description of the fault when it is no JSON.
std::expected<Json, std::string> parse_value(std::string_view text);

std::optional<std::string> request_str(const ControlRequest& request, std::string_view name);
std::optional<bool> request_bool(const ControlRequest& request, std::string_view name);
// Only a number written as a non-negative integer: 3.0, 1e2, -1 and "3" give nothing.
std::optional<std::uint64_t> request_u64(const ControlRequest& request, std::string_view name);
// A number of any form, rounded to 32-bit floating point; strings give nothing.
std::optional<float> request_f64(const ControlRequest& request, std::string_view name);
// A number of any form, or a string that reads as a decimal number (see read_decimal).
std::optional<double> request_number(const ControlRequest& request, std::string_view name);
std::optional<Json> request_value(const ControlRequest& request, std::string_view name);

// A result that is an object gives the reply's members; any other value goes under "value".
ControlReply make_reply(const Json& id, const std::expected<Json, std::string>& result);

// The reply as one line of compact JSON, without a line end.
std::string write_reply(const ControlReply& reply);

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string join_lines(std::span<const std::string> lines);

// JSON equality that keeps the three number forms apart.
bool json_equal(const Json& a, const Json& b);

// Compact JSON text; text that is not UTF-8 is written with replacement characters, never refused.
std::string to_text(const Json& value);

// A decimal number in text, after trimming white space: optional sign, digits with an optional fraction
// and exponent, or the words inf, infinity and nan in any letter case.
std::optional<double> read_decimal(std::string_view text);
// The same number grammar on the text as it is: a blank anywhere makes it no number.
std::optional<double> read_decimal_word(std::string_view text);

}  // namespace protocol
}  // namespace devctrl
