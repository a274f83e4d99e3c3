// The ambient effects of the install's maps, all our own: each map's zone holds its looping effects (fire,
// rain or snow sprites), its effect mapping "maps/mp/<map>_fx.gsc" (loadfx of each key) and its createfx file
// "maps/createfx/<map>_fx.gsc" placing them, with loop sounds whose looping aliases (on the ambient
// channel) the zone holds too. The client reads both files' text; the server only compiles them, against
// the createfx helpers of our game scripts (maps/mp/_utility.gsc, maps/mp/_createfx.gsc).
//
//   testkit::add_map_effects(install.zone("mp_marsh"), testkit::kMapAmbience[0]);   // add_maps() does it
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "testkit/install/synthetic_install.h"
#include "testkit/zone_writer.h"

namespace testkit {

enum class Ambience : std::uint8_t { Fire, Rain, Snow };

// One map's placed effects: what falls or burns, the effect's path, where it stands, and whether loop
// sounds go with it.
struct MapAmbience {
  std::string_view map;
  Ambience kind;
  std::string_view effect;  // the effect's path, which names its kind
  std::array<ZoneWriter::Vec3, 2> origins;
  bool sounds;
};
inline constexpr std::array<MapAmbience, 6> kMapAmbience = {{
    {"mp_marsh", Ambience::Fire, "fire/mp_marsh_fire", {{{-500, 300, 0}, {500, -300, 0}}}, true},
    {"mp_orchard", Ambience::Rain, "weather/rain_mp_orchard", {{{-400, 0, 240}, {400, 0, 240}}}, true},
    {"mp_tenement", Ambience::Snow, "weather/snow_light_mp_tenement", {{{-400, 0, 240}, {400, 0, 240}}}, true},
    {"mp_ruins_snow", Ambience::Snow, "weather/snow_light_mp_ruins", {{{-400, -250, 240}, {400, 250, 240}}}, true},
    {"mp_ruins", Ambience::Fire, "fire/mp_ruins_fire", {{{-800, -300, 0}, {800, 300, 0}}}, true},
    {"mp_yard", Ambience::Fire, "fire/mp_yard_fire", {{{-400, 300, 0}, {400, -300, 0}}}, true},
}};

// The loop sound alias of a map's createfx file.
std::string ambience_alias(const MapAmbience& ambience);
// The mapping and createfx texts.
std::string effect_mapping_text(const MapAmbience& ambience);
std::string createfx_text(const MapAmbience& ambience);
// The effect, its two files and the loop sound, into the map's zone.
void add_map_effects(ZoneBuilder& zone, const MapAmbience& ambience);
// A map without ambience still has its two files, empty: the client looks for them on every map.
void add_no_map_effects(ZoneBuilder& zone, std::string_view map);

}  // namespace testkit
