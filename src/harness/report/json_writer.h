// JSON text as the driver writes its files: pretty-printed with two spaces of indent per level, one member
// or element a line, ": " after each key, {} and [] for empty containers, and no line end after the last
// brace. Members come in the value's own order: a record's declared order for an ordered value, byte order
// for a plain one. Floats are the shortest text that reads back to the same double, with ".0" after a whole
// number (250.0); a float that is not finite is written as null. Texts are escaped as JSON asks and pass
// other characters through as UTF-8; bytes that are not UTF-8 become U+FFFD, so writing never fails.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace harness::json {

std::string to_pretty_text(const nlohmann::json& value);
std::string to_pretty_text(const nlohmann::ordered_json& value);

// A finite double in its JSON form ("250.0", "0.1", "1e16"); "NaN", "inf" or "-inf" for the others, for
// messages only.
std::string float_text(double value);

// The double as a JSON value, null when it is not finite: what the text form would read back.
nlohmann::ordered_json float_value(double value);

}  // namespace harness::json
