// The smallest map a server starts: the box room as its clip map, with an entity text of a worldspawn, a
// spawn point and one script_struct; editor/keys.txt; and the few game scripts a start looks up
// (codescripts/struct, the callback set-up, the "war" game type and the hardpoints), each of which prints
// one line through iprintln when it runs, so that a test sees the start-up calls and their order. The
// install side holds the two configuration files the construction executes.
//
//   testkit::MapFixture map = testkit::map_fixture("mp_ruins");
//   content.map_files = map.map_files;      // maps/mp/mp_ruins.gsc
//   content.common_files = map.common_files;
//   content.clip_map = map.clip_map;
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/zone/clipmap.h"
#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {

using RawFile = std::pair<std::string, std::string>;  // path, bytes

struct MapFixture {
  std::string name;
  std::shared_ptr<const assets::zone::Clipmap> clip_map;
  std::string entity_string;
  std::vector<RawFile> map_files;     // the map's zone: its own script
  std::vector<RawFile> common_files;  // the common zones: editor/keys.txt and the game type's scripts
};

// The lines the fixture's scripts print, in the order a start runs them.
inline constexpr std::string_view kInitStructsLine = "initstructs";
inline constexpr std::string_view kCreateStructLine = "createstruct";
inline constexpr std::string_view kWarMainLine = "war main";
inline constexpr std::string_view kMapMainLine = "map main";
inline constexpr std::string_view kStartGameTypeLine = "start game type";

MapFixture map_fixture(std::string_view name = "mp_ruins");

// The builder's clip map holding the entity text as a zone does, NUL-terminated; none: no entity text.
std::shared_ptr<const assets::zone::Clipmap> clip_map_with_entities(const ClipMapBuilder& builder,
                                                                    std::optional<std::string_view> entities);

// default_mp.cfg and language.cfg as the install's main folder holds them.
std::vector<RawFile> stock_configs();

}  // namespace testkit
