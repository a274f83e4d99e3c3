// The drawn maps of the synthetic install, all our own rooms on mp_tiny's footprint, each zone holding its
// clip map, com and game worlds, render world (room_render_world), mp_tiny's spot light definition, art
// script and vision file; and the arenas (ui_mp's "mp/<map>.arena") that list each map's game types:
//   mp_ruins       the network stages' room open to the sky (wall, ledge, Search and Destroy's and
//                  Sabotage's volumes) with the effects self-test's crate; the default map
//   mp_yard, mp_orchard, mp_marsh, mp_ruins_snow, mp_tenement
//                  the room open to the sky with mp_courtyard's stone wall
//   mp_freighter   the taller room with its deck "*1"
//   mp_caravan     the room with its turret (caravan.h)
//   mp_plaza       an open square of its own: a plinth in the middle, four pillars, the teams' spawns at
//                  its north and south ends
//   mp_junction    mp_tiny's room, for the audio self-test
//   mp_courtyard   the shadow pictures' room
// and the ambient maps' placed fire, rain and snow with their loop sounds (map_effects.h).
//
//   testkit::add_maps(install);   // main_job_install() does it
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/clipmap.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/install/main_job.h"
#include "testkit/install/synthetic_install.h"

namespace testkit {

// One map as the install's map table and its arena name it: the map, its display name, its game types.
struct InstalledMap {
  std::string_view name;
  std::string_view longname;
  std::string_view gametypes;  // blank-separated, as the arena lists them
};
inline constexpr std::array<InstalledMap, 12> kInstalledMaps = {{
    {"mp_ruins", "Ruins", "koth dm dom sd sab war"},
    {"mp_tiny", "Tiny", "dm dom sd war"},
    {"mp_yard", "Yard", "dm dom sd war"},
    {"mp_freighter", "Freighter", "dm dom war"},
    {"mp_caravan", "Caravan", "dm dom war"},
    {"mp_orchard", "Orchard", "dm dom war"},
    {"mp_marsh", "Marsh", "dm dom war"},
    {"mp_ruins_snow", "Winter Ruins", "dm dom war"},
    {"mp_tenement", "Winter Tenement", "dm dom war"},
    {"mp_plaza", "Plaza", "dm dom war"},
    {"mp_junction", "Junction", "dm dom war"},
    {"mp_courtyard", "Courtyard", "dm dom war"},
}};
// The arena file of one map.
std::string arena_text(const InstalledMap& map);

// An art script that sets the map's exponential fog from `start` to `end` units in that colour.
std::string fog_art_script(std::string_view map, float start, float end, const Vec3& colour);

// What a drawn room map's zone holds beyond its name.
struct RoomMap {
  std::string_view name;
  std::shared_ptr<const assets::zone::Clipmap> clip_map;
  ClipMapZoneRefs clip_refs{};                  // what its dynamic entities lead to
  std::optional<ZoneWriter::Water> water{};     // the water of its clip material "<map>_water"
  std::uint32_t surface_light = kTinySunLight;  // every surface's primary light
  bool spot_lit = false;                        // the spot light's own surfaces its instead
  std::vector<RoomModel> models = tiny_barrels();
  std::string art;     // the art script (empty: a light haze, fog_art_script)
  std::string vision;  // the vision file (empty: the rooms' look)
  bool looks = true;   // false: neither, so the map draws with the default fog and vision
  RoomLights lights{};
};
// Appends the map's entries to its zone.
void add_room_map(ZoneBuilder& zone, const RoomMap& map);

// mp_ruins' struck prop: a crate with a physics preset on the middle of the wall's top, the room's middle
// (the first dynamic entity list). The bots' shots, which push props, run between players on the floor and
// pass below it, so a stopped crate stays stopped while they fight. mp_marsh's breakable: a destructible
// crate (kind 2) of kMarshPropHealth with a destroy effect and two pieces (the second list).
inline constexpr Vec3 kRuinsHitPropOrigin{0, 0, kRuinsWallHeight};
// The annex's tyre, a dynamic prop on its floor ahead of the annex pose (the first list, after the struck prop):
// from that pose's eye about 21 degrees left and 16 to 23 below, where the garage stage looks for it.
inline constexpr Vec3 kRuinsTyreOrigin{66, 2228, kRuinsAnnexFloor};
inline constexpr Vec3 kMarshPropOrigin{0, 200, 0};
inline constexpr std::int32_t kMarshPropHealth = 60;
inline constexpr std::string_view kMarshPropDestroyFx = "props/mp_marsh_crate_break";
// mp_orchard's pool: a shallow basin of water in the floor of its east half, its surface moving waves.
inline constexpr Vec3 kOrchardPoolMins{200, -400, -8};
inline constexpr Vec3 kOrchardPoolMaxs{600, -200, 2};
// mp_orchard's foliage (brushes of foliage contents, drawn but never in a player's way): a canopy of
// alpha-tested leaf cards over [kOrchardCanopyMins, kOrchardCanopyMaxs], standing before the west wall and
// facing east into the sun, in the upper middle of the flythrough's picture at 60 s (its camera then stands
// at the room's west end looking west), and a card that only casts a shadow over [kOrchardShadowCardMins,
// kOrchardShadowCardMaxs], low in that picture, which the camera never draws (its material's name holds
// "shadow_only").
inline constexpr Vec3 kOrchardCanopyMins{-1000, 60, 70};
inline constexpr Vec3 kOrchardCanopyMaxs{-998, 420, 230};
inline constexpr Vec3 kOrchardShadowCardMins{-762, 100, 0};
inline constexpr Vec3 kOrchardShadowCardMaxs{-760, 380, 48};
inline constexpr std::string_view kShadowOnlyWord = "shadow_only";

// mp_plaza's inside: mp_tiny's footprint, open to the sky; the plinth and the four pillars.
inline constexpr Vec3 kPlazaPlinthMins{-96, -96, 0};
inline constexpr Vec3 kPlazaPlinthMaxs{96, 96, 48};
inline constexpr float kPlazaPillarX = 512, kPlazaPillarY = 288, kPlazaPillarHalf = 24, kPlazaPillarHeight = 192;
// mp_plaza's own lights: a warm lamp high over the plinth reaching the whole square, and the spot straight
// over the plinth.
inline constexpr RoomLights kPlazaLights{.lamp_origin = {0, 0, 240},
                                         .lamp_color = {1.0f, 0.85f, 0.6f},
                                         .lamp_radius = 1300,
                                         .spot_origin = {0, 0, 224},
                                         .spot_color = {0.8f, 0.9f, 1.0f},
                                         .spot_radius = 300};
ClipMapBuilder plaza_map_geometry();
// Eight team spawns at each end, allies at y < 0 facing north (+y), axis at y > 0 facing south.
std::array<TinySpawn, 8> plaza_spawns(std::string_view team);
std::string plaza_map_entities();

// Every drawn map but mp_tiny, and every map's arena.
void add_maps(SyntheticInstall& install);

}  // namespace testkit
