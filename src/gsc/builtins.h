// The builtin vocabulary the compiler binds calls against: builtin functions and builtin methods as two
// name lists whose positions are the ids, with lookup maps, the developer-only sets and the class of
// object each method acts on. The script host binds its handlers to the same ids by name when it loads a
// program; a copy of the registry travels inside every compiled program so both sides see the same lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/string_hash.h"

namespace gsc {

// Lookups go by string_view without building a std::string.
using BuiltinIdMap = util::StringMap<std::uint16_t>;

// Method classes: the kind of object a method acts on.
enum class MethodClass : std::uint8_t { Player = 0, ScriptMover = 1, HudElement = 2, Helicopter = 3, Entity = 4 };

struct BuiltinNames {
  std::vector<std::string> function_names;  // function id -> lower-case name
  std::vector<std::string> method_names;    // method id -> lower-case name
  std::vector<std::uint8_t> method_class;   // method id -> MethodClass number
  BuiltinIdMap function_ids;
  BuiltinIdMap method_ids;
  std::unordered_set<std::uint16_t> developer_functions;
  std::unordered_set<std::uint16_t> developer_methods;
};

namespace builtins {

// Ids are u16 operands in the bytecode.
inline constexpr std::size_t kMaxBuiltins = 65536;

// The registry of the game's builtin functions and methods, in the fixed order that gives their ids.
BuiltinNames standard_names();

struct Registration {
  std::uint16_t id;
  bool added;  // false when the name was there already; `id` is then the existing one
};
// Adds a name (folded to lower case) to one list and its map. More than 65536 names of one kind is an
// internal failure.
Registration register_name(std::vector<std::string>& names, BuiltinIdMap& ids, std::string_view name);

// Byte-exact lookups; callers pass lower-case names (script identifiers arrive folded).
std::optional<std::uint16_t> function_id(const BuiltinNames& registry, std::string_view name);
std::optional<std::uint16_t> method_id(const BuiltinNames& registry, std::string_view name);

// Fold the name and mark it developer-only; names that are not registered are ignored.
void mark_developer_function(BuiltinNames& registry, std::string_view name);
void mark_developer_method(BuiltinNames& registry, std::string_view name);

bool is_developer_function(const BuiltinNames& registry, std::uint16_t id);
bool is_developer_method(const BuiltinNames& registry, std::uint16_t id);

}  // namespace builtins
}  // namespace gsc
