// What every builtin handler reads its arguments with, and the text forms of script values. Readers take
// the call and a 0-based index and give the value or the error text the thread dies with; they never
// convert strings to numbers or numbers to strings, and strings and arrays are borrowed from the argument.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gsc/value.h"
#include "server/script/registry.h"

namespace server {
struct Server;
}

namespace server::script {

template <class T>
using Param = std::expected<T, std::string>;

// An entity-like script object: kind 0 game entity, 1 HUD element (numbered from 2048), 2 and 3 others.
struct EntityRef {
  static constexpr std::uint8_t kNone = 255;
  std::uint16_t number = 0;
  std::uint8_t kind = kNone;
  bool is_none() const { return kind == kNone; }
  bool operator==(const EntityRef&) const = default;
};

// A reader's failure as a handler's result: the thread dies with the reader's text.
template <class T>
std::unexpected<std::string> fail(const Param<T>& param) {
  return std::unexpected(param.error());
}

// "parameter <n> does not exist", n counted from 1.
std::string missing_parameter(std::size_t index);

Param<std::int32_t> param_int(const BuiltinCall& call, std::size_t index);
Param<float> param_float(const BuiltinCall& call, std::size_t index);  // an int is converted
Param<std::string_view> param_string(const BuiltinCall& call, std::size_t index);
Param<gsc::Vec3> param_vector(const BuiltinCall& call, std::size_t index);
Param<const gsc::ScriptArray*> param_array(const BuiltinCall& call, std::size_t index);
Param<EntityRef> param_entity(const BuiltinCall& call, std::size_t index);
// Undefined gives EntityRef{} (kind none).
Param<EntityRef> param_entity_opt(const BuiltinCall& call, std::size_t index);

// "undefined", "int", "float", "string", "localized string", "vector", "array", "entity" (object of an
// entity kind), "object", "function", "animation", "animtree", "reference".
std::string_view value_type_name(const gsc::Value& value);

// Six significant digits; no exponent for decades -5 to 5; "NaN".
std::string format_float(float value);
std::string value_to_text(const gsc::Value& value);
void append_value_text(std::string& out, const gsc::Value& value);

// The text without any of the three characters (walked as UTF-8; ill-formed bytes are kept as they are).
std::string strip_chars(std::string_view text, char32_t a, char32_t b, char32_t c);

// The name a connecting player is shown by: control characters and colour codes dropped, no leading
// blanks, blank runs of at most three, at most 15 characters, "UnnamedPlayer" when nothing is left. The
// bytes are read as UTF-8 with ill-formed sequences as U+FFFD.
std::string clean_player_name(std::string_view name);

// Appends a line to the server's pending console output.
void queue_print(Server& server, std::string_view line);

}  // namespace server::script
