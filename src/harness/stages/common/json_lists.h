// Reading the members of the JSON items that the stage checks sift: a member that may be missing, a flag
// that counts only as the boolean itself, and a member quoted in JSON notation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/control/json_member.h"

namespace harness::stages {

using control::member;
using control::member_or_null;

// Whether the member is the boolean `flag` (a text "true" or a 1 is neither).
bool is_true(const nlohmann::json& object, std::string_view name);
bool is_false(const nlohmann::json& object, std::string_view name);

// A count: a non-negative integer, whichever kind the JSON value holds it as (a parsed one is unsigned, one
// built in code may be signed); none for a negative, fractional, text or missing value.
std::optional<std::uint64_t> whole_count(const nlohmann::json* value);
// The count, 0 when the value holds none.
std::uint64_t count_or_zero(const nlohmann::json* value);
// A count above 0.
bool is_positive_count(const nlohmann::json* value);

// The frames a ping reply counts: its "frames", else its "frame" (what orvik's control host answers), as a
// count; 0 when neither holds one.
std::uint64_t ping_frame_count(const nlohmann::json& reply);

// The member as compact JSON text; "null" when it is missing.
std::string member_text(const nlohmann::json& object, std::string_view name);

// The first step record of a run's list whose "step" member is the text `name` (bytes compared exactly);
// none when `steps` is no array or no record is named so.
const nlohmann::json* first_step_named(const nlohmann::json& steps, std::string_view name);

// The value in debug notation: Null, Bool(true), Number(3) or Number(3.0) for a float, String("text"),
// Array [..] and Object {"key": ..} with their entries separated by ", "; texts and keys quoted as
// append_quoted does ("a\"b\\", a control byte as \u{1}). The one debug notation of the driver's texts.
std::string debug_text(const nlohmann::json& value);

// A float as debug notation writes it: its shortest digits, always with a fraction or an exponent ("3.0",
// "0.5", "1e21"); "NaN", "inf" and "-inf" as they are.
std::string debug_number(double value);

}  // namespace harness::stages
