// What every builtin handler reads its arguments with, and the text forms of script values. Readers take
// the call and a 0-based index and give the value or the error text the thread dies with; they never
// convert strings to numbers or numbers to strings, and strings and arrays are borrowed from the argument.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assets/zone/xanim.h"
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

namespace detail {
// The reader's error for argument `index` when it is missing or not of the wanted kind ("an int" ...).
[[gnu::cold]] std::unexpected<std::string> param_error(const BuiltinCall& call, std::size_t index,
                                                       std::string_view wanted);
}  // namespace detail

// The readers every handler calls take their common case inline; only a failure leaves it.
inline Param<std::int32_t> param_int(const BuiltinCall& call, std::size_t index) {
  if (index < call.args.size() && call.args[index].kind() == gsc::ValueKind::Int) [[likely]] {
    return call.args[index].as_int();
  }
  return detail::param_error(call, index, "an int");
}

// An int is converted.
inline Param<float> param_float(const BuiltinCall& call, std::size_t index) {
  if (index < call.args.size()) [[likely]] {
    const gsc::Value& v = call.args[index];
    if (v.kind() == gsc::ValueKind::Float) return v.as_float();
    if (v.kind() == gsc::ValueKind::Int) return static_cast<float>(v.as_int());
  }
  return detail::param_error(call, index, "a float");
}

inline Param<std::string_view> param_string(const BuiltinCall& call, std::size_t index) {
  if (index < call.args.size() && call.args[index].kind() == gsc::ValueKind::String) [[likely]] {
    return call.args[index].text().view();
  }
  return detail::param_error(call, index, "a string");
}

inline Param<gsc::Vec3> param_vector(const BuiltinCall& call, std::size_t index) {
  if (index < call.args.size() && call.args[index].kind() == gsc::ValueKind::Vector) [[likely]] {
    return call.args[index].as_vector();
  }
  return detail::param_error(call, index, "a vector");
}

// A script vector as the game's three floats.
inline std::array<float, 3> to_floats(const gsc::Vec3& v) { return {v.x, v.y, v.z}; }

Param<const gsc::ScriptArray*> param_array(const BuiltinCall& call, std::size_t index);
Param<EntityRef> param_entity(const BuiltinCall& call, std::size_t index);
// Undefined gives EntityRef{} (kind none).
Param<EntityRef> param_entity_opt(const BuiltinCall& call, std::size_t index);
// The loaded animation an animation value names, the map's zones first: "type <name> is not an anim",
// "animation '<anim>' is not loaded".
Param<std::shared_ptr<const assets::zone::XAnimParts>> param_animation(const Server& server, const BuiltinCall& call,
                                                                      std::size_t index);

// The angles an effect plays at, from an optional forward vector argument at `index` and an optional up
// vector after it: straight up (270, 0, 0) without them. `effect` is the effect's name for the error texts;
// none when the effect index names no loaded effect.
Param<gsc::Vec3> param_fx_orientation(const BuiltinCall& call, std::size_t index, std::optional<std::string_view> effect);

// "undefined", "int", "float", "string", "localized string", "vector", "array", "entity" (object of an
// entity kind), "object", "function", "animation", "animtree", "reference".
std::string_view value_type_name(const gsc::Value& value);

std::string value_to_text(const gsc::Value& value);
void append_value_text(std::string& out, const gsc::Value& value);

// The text without any of the three characters (walked as UTF-8; ill-formed bytes are kept as they are).
std::string strip_chars(std::string_view text, char32_t a, char32_t b, char32_t c);

// The number of a live entity object of a game-entity-like class (0 to 3) at `index`; none for anything else.
std::optional<std::uint16_t> live_entity_number(const BuiltinCall& call, std::size_t index);

// The self check of the entity methods: a game entity in use, else "not an entity".
Param<std::uint16_t> self_entity(const Server& server, std::uint16_t self, std::uint8_t kind);
namespace player {
// The check that starts every player method: the self's client number, "not an entity" or
// "entity <n> is not a player".
Param<std::uint16_t> self_client(const Server& server, std::uint16_t self, std::uint8_t kind);
}  // namespace player

// Appends a line to the server's pending console output.
void queue_print(Server& server, std::string_view line);

}  // namespace server::script
