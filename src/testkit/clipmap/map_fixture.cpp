/*
 * Assembles a minimal map in memory as plain values: script texts held as constants, an entity
 * text formatted around the map's name, and a clip map that carries the same entity text.
 * map_fixture puts these together and hands the entity text to clip_map_with_entities, which can
 * also be used alone with another builder. stock_configs stands apart and supplies the
 * configuration texts. Nothing is read from disk, so a given name gives the same texts on each
 * call.
 */
#include "testkit/clipmap/map_fixture.h"

#include <fmt/format.h>

#include "testkit/clipmap/clipmap_builder.h"

namespace testkit {
namespace {

// The raw literal ends at the first closing parenthesis directly followed by a double quote, so
// script text added here must not contain that pair. The printed words must equal the line
// constants in the header, which are separate copies.
constexpr std::string_view kStructScript = R"(initstructs()
{
	iprintln("initstructs");
	level.struct = [];
}

createstruct()
{
	iprintln("createstruct");
	struct = spawnstruct();
	level.struct[level.struct.size] = struct;
	return struct;
}
)";

constexpr std::string_view kCallbackScript = R"(CodeCallback_StartGameType()
{
	iprintln("start game type");
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}
)";

constexpr std::string_view kWarScript = R"(main()
{
	iprintln("war main");
	game["menu_team"] = "team_marinesopfor";
}
)";

constexpr std::string_view kHardpointsScript = R"(giveHardpointItem(hardpointType)
{
	return false;
}
)";

constexpr std::string_view kMapScript = R"(main()
{
	iprintln("map main");
}
)";

// Key types of the fields the entity text uses; the rest are strings.
constexpr std::string_view kEntityKeys = "vector origin\nvector angles\nint spawnflags\nfloat radius\n";

}  // namespace

MapFixture map_fixture(std::string_view name) {
  MapFixture map;
  map.name = std::string(name);
  // Doubled braces come out as single ones, and the lone pair takes the name, so "mp_ruins" gives
  // a worldspawn whose message is mp_ruins. The name goes in verbatim, without any quoting.
  map.entity_string = fmt::format(
      "{{\n\"classname\" \"worldspawn\"\n\"message\" \"{}\"\n}}\n"
      "{{\n\"origin\" \"0 0 0\"\n\"angles\" \"0 90 0\"\n\"classname\" \"mp_tdm_spawn\"\n}}\n"
      "{{\n\"classname\" \"script_struct\"\n\"targetname\" \"drop_point\"\n\"origin\" \"64 -32 8\"\n"
      "\"radius\" \"48\"\n}}\n",
      name);
  // The clip map takes its own copy with a terminator added, while entity_string here stays
  // without one.
  map.clip_map = clip_map_with_entities(box_room(), map.entity_string);
  map.map_files = {{fmt::format("maps/mp/{}.gsc", name), std::string(kMapScript)}};
  map.common_files = {
      {"editor/keys.txt", std::string(kEntityKeys)},
      {"codescripts/struct.gsc", std::string(kStructScript)},
      {"maps/mp/gametypes/_callbacksetup.gsc", std::string(kCallbackScript)},
      {"maps/mp/gametypes/war.gsc", std::string(kWarScript)},
      {"maps/mp/gametypes/_hardpoints.gsc", std::string(kHardpointsScript)},
  };
  return map;
}

std::shared_ptr<const assets::zone::Clipmap> clip_map_with_entities(const ClipMapBuilder& builder,
                                                                    std::optional<std::string_view> entities) {
  assets::zone::Clipmap map = builder.build();
  if (entities) {
    auto ents = std::make_shared<assets::zone::MapEnts>();
    ents->name = map.name;
    ents->entity_string.assign(entities->begin(), entities->end());
    // The terminator counts as an element, so the stored size is the text's length plus one, and a
    // present but empty text still gives one element.
    ents->entity_string.push_back(0);
    map.map_ents = std::move(ents);
  }
  return std::make_shared<const assets::zone::Clipmap>(std::move(map));
}

std::vector<RawFile> stock_configs() {
  return {
      {"default_mp.cfg", "set g_gametype war\nset sv_maxclients 8\nset sv_fps 20\n"},
      {"language.cfg", "set loc_language 0\n"},
  };
}

}  // namespace testkit
