// A map's entities as the map start spawns them: the blocks the shared entity-string parser reads
// (content/entity_string.h), each value becoming a script field whose type comes from the install's
// editor/keys.txt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "content/entity_string.h"
#include "gsc/value.h"
#include "util/ascii.h"

namespace server::game {

// The map start and the spawn code read the shared parser's blocks under these names.
using content::SpawnPairs;
using content::SpawnVars;
using content::parse_entity_string;
using content::spawn_var;

enum class SpawnFieldType : std::uint8_t { String = 0, Vector = 1, Float = 2, Int = 3 };

// Keys stored folded to ASCII lower case and found ignoring case; a key that is missing is a string.
using FieldTypes = std::unordered_map<std::string, SpawnFieldType, util::IHash, util::IEqual>;

FieldTypes parse_field_types(std::string_view bytes);
SpawnFieldType field_type(const FieldTypes& types, std::string_view key);

gsc::Value spawn_var_value(SpawnFieldType type, std::string_view text);

}  // namespace server::game
