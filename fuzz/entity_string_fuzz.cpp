// A map's entity string as the map start spawns it, with the install's key types. The input is the text of
// editor/keys.txt, a NUL, and the entity string (maps can be downloaded). Parsing fails only with one of
// its three texts; a parsed string written out again with every token quoted parses back to the same
// entities, and every value converts to a script value of its key's type. The spawn scan keeps only
// entities the parser gave. The client's line scan for placed models gives each name once, none empty and
// none a brush model.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <set>

#include "client/loader/preload.h"
#include "content/entity_string.h"
#include "gsc/value.h"
#include "input.h"
#include "server/core/entity_string.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

std::string quoted(const server::game::SpawnVars& entities) {
  std::string text;
  for (const server::game::SpawnPairs& pairs : entities) {
    text += "{\n";
    for (const auto& [key, value] : pairs) text += "\"" + key + "\" \"" + value + "\"\n";
    text += "}\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::as_text(std::span(data, size)), '\0', 2);
  const std::string_view keys = parts.size() == 2 ? parts[0] : std::string_view();
  const std::string_view text = parts.back();
  const std::vector<std::string> placed = loader::placed_model_names(text);
  require(std::set<std::string>(placed.begin(), placed.end()).size() == placed.size());
  for (const std::string& name : placed) require(!name.empty() && !name.starts_with('*') && text.find(name) != std::string_view::npos);
  const server::game::FieldTypes types = server::game::parse_field_types(keys);
  const auto entities = server::game::parse_entity_string(text);
  if (!entities) {
    const std::string& error = entities.error();
    require(error == "entity string ends inside an entity" || error == "entity string ends after a key" ||
            error.starts_with("expected { in entity string, found "));
    require(content::collect_spawn_points(text).empty());
    return 0;
  }
  const auto again = server::game::parse_entity_string(quoted(*entities));
  require(again && *again == *entities);
  for (const server::game::SpawnPairs& pairs : *entities) {
    for (const auto& [key, value] : pairs) {
      const server::game::SpawnFieldType type = server::game::field_type(types, key);
      const gsc::Value converted = server::game::spawn_var_value(type, value);
      switch (type) {
        case server::game::SpawnFieldType::Int: require(converted.kind() == gsc::ValueKind::Int); break;
        case server::game::SpawnFieldType::Float: require(converted.kind() == gsc::ValueKind::Float); break;
        case server::game::SpawnFieldType::Vector: require(converted.kind() == gsc::ValueKind::Vector); break;
        case server::game::SpawnFieldType::String: require(converted.kind() == gsc::ValueKind::String); break;
      }
    }
    (void)server::game::spawn_var(pairs, "classname");
  }
  require(content::collect_spawn_points(text).size() <= entities->size());
  return 0;
}
