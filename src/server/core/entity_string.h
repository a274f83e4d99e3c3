// A map's entities arrive as one text: blocks in braces, each a list of quoted key/value pairs. The map
// start spawns one entity per block and the bots' spawn-point scan reads the same blocks, so both parse
// with the one tokenizer here. Each value becomes a script field whose type comes from the install's
// editor/keys.txt.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gsc/value.h"
#include "util/ascii.h"

namespace server::game {

// One entity's pairs in file order; keys may repeat and nothing is merged.
using SpawnPairs = std::vector<std::pair<std::string, std::string>>;
using SpawnVars = std::vector<SpawnPairs>;

enum class SpawnFieldType : std::uint8_t { String = 0, Vector = 1, Float = 2, Int = 3 };

// Keys stored folded to ASCII lower case and found ignoring case; a key that is missing is a string.
using FieldTypes = std::unordered_map<std::string, SpawnFieldType, util::IHash, util::IEqual>;

// The next token, the cursor moved past it; none when the text is used up or a quoted token is not
// closed (the cursor then stays where the quote began).
std::optional<std::string_view> next_entity_token(std::string_view& cursor);

std::expected<SpawnVars, std::string> parse_entity_string(std::string_view bytes);
FieldTypes parse_field_types(std::string_view bytes);
SpawnFieldType field_type(const FieldTypes& types, std::string_view key);

gsc::Value spawn_var_value(SpawnFieldType type, std::string_view text);
// The value of the first pair whose key matches ignoring ASCII case.
std::optional<std::string_view> spawn_var(const SpawnPairs& pairs, std::string_view key);

}  // namespace server::game
