// A map's entities arrive as one text: blocks in braces, each a list of quoted key/value pairs. The
// server's map start spawns one entity per block, and the spawn points (which the server's bots and the
// client read alike) come from the same blocks, so every reader parses with the one tokenizer here. The
// text comes with the map, which may have been downloaded: whatever it holds, reading it never fails
// except with an error value.
//
//   const auto entities = content::parse_entity_string(text);
//   if (entities) for (const content::SpawnPairs& pairs : *entities) content::spawn_var(pairs, "classname");
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/cm/vec3.h"

namespace assets::zone {
struct Clipmap;
}

namespace content {

// One entity's pairs in file order; keys may repeat and nothing is merged.
using SpawnPairs = std::vector<std::pair<std::string, std::string>>;
using SpawnVars = std::vector<SpawnPairs>;

// The next token, the cursor moved past it; none when the text is used up or a quoted token is not
// closed (the cursor then stays where the quote began).
std::optional<std::string_view> next_entity_token(std::string_view& cursor);

std::expected<SpawnVars, std::string> parse_entity_string(std::string_view bytes);

// The value of the first pair whose key matches ignoring ASCII case.
std::optional<std::string_view> spawn_var(const SpawnPairs& pairs, std::string_view key);

// A spawn entity of the map: its classname folded to lower case and its origin.
struct SpawnPoint {
  std::string classname;
  sim::Vec3 origin{};
};

// The map's spawn points: entities whose classname (lower-cased) starts with "mp_" and contains "spawn"
// or is "mp_global_intermission", with an origin of three finite numbers; in entity order. A text that
// does not parse gives none.
std::vector<SpawnPoint> collect_spawn_points(std::string_view entity_string);

// The clip map's entity text up to its terminating NUL; none when the map carries no entity record.
std::optional<std::string_view> map_entity_text(const assets::zone::Clipmap& clip_map);

}  // namespace content
