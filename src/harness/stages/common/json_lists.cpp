/*
 * Reads members out of JSON whose shape isn't certain, and writes JSON values as debug text. The
 * readers check a value's kind before taking it and fall back to false, none, 0 or "null". One
 * rule, whole_count, decides what a count is, and the other count readers build on it. The debug
 * text grows in a single string that append_debug passes down as it descends into arrays and
 * objects, with debug_number writing the floats.
 */
#include "harness/stages/common/json_lists.h"

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/text/text.h"
#include "util/decimal.h"

namespace harness::stages {

namespace {

// A missing or non-boolean member fails for both flags, so is_false is not the opposite of
// is_true: for {} both return false.
bool is_flag(const nlohmann::json& object, std::string_view name, bool flag) {
  const nlohmann::json* value = member(object, name);
  return value != nullptr && value->is_boolean() && value->get<bool>() == flag;
}

}  // namespace

bool is_true(const nlohmann::json& object, std::string_view name) { return is_flag(object, name, true); }
bool is_false(const nlohmann::json& object, std::string_view name) { return is_flag(object, name, false); }

std::optional<std::uint64_t> whole_count(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned goes first because is_number_integer also holds for unsigned values:
  // 18446744073709551615 read as a signed number would come out as -1 and be refused.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::uint64_t count_or_zero(const nlohmann::json* value) { return whole_count(value).value_or(0); }

bool is_positive_count(const nlohmann::json* value) { return count_or_zero(value) > 0; }

std::uint64_t ping_frame_count(const nlohmann::json& reply) {
  const nlohmann::json* frames = member(reply, "frames");
  // Presence decides, not validity: {"frames": "x", "frame": 9} gives 0, since "frame" is read
  // only when "frames" is missing.
  return count_or_zero(frames != nullptr ? frames : member(reply, "frame"));
}

std::string member_text(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* value = member(object, name);
  return value == nullptr ? "null" : devctrl::protocol::to_text(*value);
}

const nlohmann::json* first_step_named(const nlohmann::json& steps, std::string_view name) {
  if (!steps.is_array()) return nullptr;
  for (const nlohmann::json& step : steps) {
    const nlohmann::json* text = member(step, "step");
    // The result points into `steps`, so it lasts only as long as that list stays alive and
    // unchanged.
    if (text != nullptr && text->is_string() && text->get_ref<const std::string&>() == name) return &step;
  }
  return nullptr;
}

namespace {

void append_debug(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: out += "Null"; return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case nlohmann::json::value_t::number_integer: out += fmt::format("Number({})", value.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: out += fmt::format("Number({})", value.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: out += fmt::format("Number({})", debug_number(value.get<double>())); return;
    case nlohmann::json::value_t::string:
      out += "String(";
      append_quoted(out, value.get_ref<const std::string&>());
      out += ')';
      return;
    case nlohmann::json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& entry : value) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, entry);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      out += "Object {";
      bool first = true;
      // The library's default object keeps its keys sorted, so the text doesn't depend on
      // insertion order.
      for (const auto& [key, entry] : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, key);
        out += ": ";
        append_debug(out, entry);
      }
      out += '}';
      return;
    }
    // Binary and discarded values end up here.
    default: out += "Null"; return;
  }
}

}  // namespace

std::string debug_number(double value) {
  std::string number = util::shortest_double(value);
  // "NaN" and "inf" carry letters of their own; every other text without a point or an exponent is whole.
  if (number.find_first_of(".ean") == std::string::npos) number += ".0";
  return number;
}

std::string debug_text(const nlohmann::json& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

}  // namespace harness::stages
