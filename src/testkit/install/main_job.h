// The main job's install: a playable synthetic game with no content of the real one. mp_tiny is a walled
// room of 2,048 × 1,024 units with cover, an 18-unit step and a walkable ramp, its entities (sixteen team
// spawns, eight at each end, and the intermission point) inside its clip map; its render world draws the
// clip map's brushes with a render material per clip material in two cells (the room's halves, a portal
// between them, a plane tree), with a static model in each half (a box on one bone), a sky, a lightmap and
// a reflection probe per half, a light grid over the room (test kit light_grid.h), and its com world lists the lights the render world counts (the sun, a lamp and a spot light);
// the map zone also holds the spot's light definition, the map's art script (its fog) and vision file,
// code_post_gfx_mp a light definition, the sound channels ("soundaliases/channels.def", 33 of them) and the
// menu click alias, the audio self-test's sounds (selftest_sounds.h) in code_post_gfx_mp and localized_common_mp, and common_mp vision/default.vision; common_mp holds our own weapons, the class table, the stats table
// and weapons of custom classes (perk_content.h), the killstreak rewards, the penetration table, our team deathmatch scripts (game/,
// compiled in), the stock player body and head (the test kit's player models), the showcase's team bodies, heads and
// weapon (showcase_content.h), the body animations (bodies.h), the stock weapons and their
// effects (weapons_content.h), and a few aliases of our own tones (rifle shots, a room loop); main/zq_00.zqd
// holds the images (textures.h);
// every other map is drawn too (maps.h: mp_ruins, the network stages' room open to the sky with a wall
// splitting the visibility, a mantle ledge, Search and Destroy's volumes of ruins_sd.h and Sabotage's;
// mp_freighter, a taller room with a solid script_brushmodel deck ("*1"); mp_caravan (caravan.h) with a
// stock turret; and the others), each with its arena in ui_mp;
// ui_mp holds the front end of frontend_content.h (fonts, pictures, menus, tables), so a client opens a readable main menu;
// main/zq_00.zqd sets war on mp_ruins then mp_tiny as the rotation and 24 client slots. The server runs it with `+map mp_tiny`:
//
//   testkit::synthetic_install(dir);   // what scripts/make-test-install writes
//   testkit::SyntheticInstall install = testkit::main_job_install();   // to add to before writing
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <span>

#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/install/fx_content.h"
#include "testkit/install/synthetic_install.h"

namespace testkit {

inline constexpr std::string_view kTinyMap = "mp_tiny";
// The room's inside: x in [-kTinyHalfLength, kTinyHalfLength], y in [-kTinyHalfWidth, kTinyHalfWidth],
// z in [0, kTinyHeight].
inline constexpr float kTinyHalfLength = 1024;
inline constexpr float kTinyHalfWidth = 512;
inline constexpr float kTinyHeight = 256;
// The 18-unit step: a platform over [kTinyStepMins, kTinyStepMaxs].
inline constexpr Vec3 kTinyStepMins{-320, 160, 0};
inline constexpr Vec3 kTinyStepMaxs{-192, 400, 18};
// The ramp climbs along +x from x = kTinyRampStartX to kTinyRampEndX, up to kTinyRampHeight, onto a
// platform of that height; across y in [kTinyRampMinY, kTinyRampMaxY].
inline constexpr float kTinyRampStartX = 192;
inline constexpr float kTinyRampEndX = 448;
inline constexpr float kTinyRampHeight = 64;
inline constexpr float kTinyRampMinY = -400;
inline constexpr float kTinyRampMaxY = -272;

// The team spawns of one end: origin, yaw.
struct TinySpawn {
  Vec3 origin;
  float yaw;
};
std::array<TinySpawn, 8> tiny_spawns(std::string_view team);  // "allies" (x < 0) or "axis" (x > 0)
inline constexpr Vec3 kTinyIntermission{0, 0, 128};

// The walled room of mp_tiny's footprint, `height` high inside, with or without its roof (kTinyWallThickness
// thick).
inline constexpr float kTinyWallThickness = 16;
struct FloorArea;
// With an opening, the floor leaves that rectangle to a player clip that nothing draws: looked into, it
// shows what lies under the map, nothing.
void walled_room(ClipMapBuilder& b, float height, std::uint16_t floor, std::uint16_t wall, bool roofed = true,
                 const FloorArea* opening = nullptr);
ClipMapBuilder tiny_map_geometry();
// mp_ruins: mp_tiny's room open to the sky, with a wall along y = 0 (kRuinsWallHalf thick either side) over x
// in [-kRuinsWallHalfLength, kRuinsWallHalfLength], too high to climb but below the intermission point that
// the team-less watch from, the clusters wholly on either side of y = 0 not seeing
// each other (the room's ends, where the spawns are, see both sides), and a ledge over [kRuinsLedgeMins,
// kRuinsLedgeMaxs] whose faces carry the mantle surface.
inline constexpr float kRuinsWallHalf = 8;
inline constexpr float kRuinsWallHalfLength = 700;
inline constexpr float kRuinsWallHeight = 96;
inline constexpr Vec3 kRuinsLedgeMins{-620, -460, 0};
inline constexpr Vec3 kRuinsLedgeMaxs{-560, -380, 48};
// Across the room's whole width at each end, between the spawns and the wall's end, a band of floor one
// step (kRuinsBandRise) higher over x in ±[kRuinsBandNear, kRuinsBandFar]: a walk from one end towards the
// other steps up onto it and down off it, so that a match's player climbs steps in every life and the
// camera's step smoothing shows even at a low frame rate. Clear of the wall, and one brush a side, so that
// the zone stays smaller than mp_freighter's.
inline constexpr float kRuinsBandNear = 704;
inline constexpr float kRuinsBandFar = 784;
inline constexpr float kRuinsBandRise = 8;
// North of the room, apart from it, the annex: a yard open to the sky over [kRuinsAnnexMins, kRuinsAnnexMaxs]
// (x > 0, in the render world's east cell), its floor's top at kRuinsAnnexFloor, walled on its four sides
// (kTinyWallThickness thick, inside the box), the west wall's face at x = kRuinsAnnexMins[0] + the thickness.
inline constexpr Vec3 kRuinsAnnexMins{24, 1950, 248.5f};
inline constexpr Vec3 kRuinsAnnexMaxs{616, 2500, 456.5f};
inline constexpr float kRuinsAnnexFloor = 264.5f;
// In the annex: the garage car, a script model standing on its floor, its length along y, its roof above the
// annex pose's eye (so that it stands in the garage stage's picture region above the horizon).
inline constexpr std::string_view kRuinsCarModel = "vehicle_80s_sedan1_green_destructible_mp";
inline constexpr Vec3 kRuinsCarOrigin{58, 2112.5f, 309.125f};
inline constexpr Vec3 kRuinsCarMins{-38, -95, kRuinsAnnexFloor - kRuinsCarOrigin[2]};
inline constexpr Vec3 kRuinsCarMaxs{38, 95, 36};
// Where the flythrough looks at 120 s on mp_ruins and mp_yard (their camera's path follows mp_tiny's spawns):
// an opening in the floor just ahead of it, nothing drawn behind; and on mp_ruins, up and to its right, a
// sunlit wall: a plastered block over [kRuinsSunlitWallMins, kRuinsSunlitWallMaxs] cut by a face of normal
// kRuinsSunlitWallNormal through its lower east edge, leaning back towards the sun.
ClipMapBuilder ruins_map_geometry();
// King of the hill's zone on mp_ruins: open floor north of the wall, clear of the Search and Destroy volumes.
inline constexpr Vec3 kRuinsKothZone{0, 300, 0};
// mp_ruins' clip map as its zone holds it: the geometry with mp_tiny's entities (the minimap corners around
// the room and the annex), the volumes of Search and Destroy and of Sabotage, king of the hill's zone (a script_origin "koth_zone") and the garage car (a
// script_model).
std::shared_ptr<const assets::zone::Clipmap> ruins_clip_map();
// mp_freighter: mp_tiny's footprint kFreighterHeight high, two rows of kFreighterContainersPerRow containers
// (96 units high, stacked two high) along its long walls, and the deck: brush model 1 over [kFreighterDeckMins,
// kFreighterDeckMaxs], named "*1" by a script_brushmodel of the entity text.
inline constexpr int kFreighterContainersPerRow = 12;
inline constexpr float kFreighterHeight = 512;
inline constexpr Vec3 kFreighterDeckMins{-64, -64, 0};
inline constexpr Vec3 kFreighterDeckMaxs{64, 64, 16};
ClipMapBuilder freighter_map_geometry();
std::string freighter_map_entities();
// The primary lights, as the com world lists them and the render world counts them: none, the sun (the
// render world's sun light), a lamp under the ceiling, the primary light of every surface and static model,
// and a spot light over the ramp's platform that may cast a shadow, with a light definition of its own.
inline constexpr std::uint32_t kTinySunLight = 1;
inline constexpr std::uint32_t kTinyLampLight = 2;
inline constexpr std::uint32_t kTinySpotLight = 3;
inline constexpr std::string_view kTinySpotDef = "mp_tiny_spot";
std::vector<ZoneWriter::WorldLight> tiny_lights();
// A static model of a room map's render world: a box on one bone, standing at its origin.
struct RoomModel {
  std::string name;
  Vec3 origin{}, mins{}, maxs{};
  std::uint32_t primary_light = kTinyLampLight;
};
// A model of one box on one bone drawn with the material: the room maps' static models, props and script
// models.
ZoneWriter::XModel box_model(std::string name, const Vec3& mins, const Vec3& maxs,
                             ZoneWriter::Ref<ZoneWriter::Material> material);
// mp_tiny's two barrels, one in each half of the room.
std::vector<RoomModel> tiny_barrels();
// A floor seen from above: the world rectangle [min_x, max_x] x [min_y, max_y] a compass picture shows.
struct FloorArea {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
inline constexpr FloorArea kTinyFloorArea{-kTinyHalfLength, -kTinyHalfWidth, kTinyHalfLength, kTinyHalfWidth};
inline constexpr FloorArea kFlythroughOpening{440, 120, 610, 260};
inline constexpr Vec3 kRuinsSunlitWallMins{300, 360, 0};
inline constexpr Vec3 kRuinsSunlitWallMaxs{485, 440, 140};
inline constexpr Vec3 kRuinsSunlitWallNormal{0.6f, 0, 0.8f};
// The floors a map's compass picture compass_map_<map> shows: the room's on every map, on mp_ruins its annex's
// too.
std::vector<FloorArea> minimap_floors(std::string_view map);
// The rectangle around the floors: the map's two minimap_corner points, which the scripts stretch the picture
// between.
FloorArea minimap_bounds(std::span<const FloorArea> floors);
// worldspawn, the sixteen mp_tdm_spawn points (targetname "allies" or "axis"), mp_global_intermission and
// the compass map's two corners (script_origin, targetname "minimap_corner") at the minimap's opposite corners.
std::string tiny_map_entities(const FloorArea& minimap = kTinyFloorArea);
// The two minimap_corner points at the rectangle's opposite corners.
std::string minimap_corner_entities(const FloorArea& minimap);

// The install, as the builder holds it; with its effects broken as `effect_faults` says.
SyntheticInstall main_job_install();
SyntheticInstall main_job_install(const FxContentFaults& effect_faults);
// A second map a client can draw, for level changes: mp_tiny's zone under another name (its art script and
// vision keep mp_tiny's names, so it draws with the default fog and vision).
inline constexpr std::string_view kTinyCopyMap = "mp_tiny_b";
void add_tiny_copy(SyntheticInstall& install);
// A map drawn in the sun, for the shadow pictures: mp_tiny's room without its roof, with a stone wall
// standing in its west half and a stone block hanging under mp_tiny's spot light; the surfaces wholly within
// the spot's reach (the ramp, its platform, the block) lit by the spot, every other by the sun; mp_tiny's
// lights and spawns; the default fog and vision. Not in the main install: added by the tests that draw it.
inline constexpr std::string_view kCourtyardMap = "mp_courtyard";
inline constexpr Vec3 kCourtyardWallMins{-700, -100, 0};
inline constexpr Vec3 kCourtyardWallMaxs{-684, 100, 160};
inline constexpr Vec3 kCourtyardSpotCasterMins{496, -352, 150};
inline constexpr Vec3 kCourtyardSpotCasterMaxs{528, -320, 166};
// mp_tiny's spot light: over the ramp's platform (its top at kTinyRampHeight), shining straight down.
inline constexpr Vec3 kTinySpotOrigin{kTinyRampEndX + 64, (kTinyRampMinY + kTinyRampMaxY) / 2, kTinyHeight - 16};
// Towards mp_tiny's and mp_courtyard's sun.
inline constexpr Vec3 kTinySunDirection{0.3094264f, 0.20628427f, 0.92827916f};
// A room map's lamp and spot light (mp_tiny's by default): where they stand, their colours and reaches. The
// primary lights of a room map are tiny_lights()' four slots with these values.
struct RoomLights {
  Vec3 lamp_origin{0, 0, kTinyHeight - 32};
  Vec3 lamp_color{1, 1, 1};
  float lamp_radius = 1200;  // mp_tiny's reaches the room's far corners
  Vec3 spot_origin = kTinySpotOrigin;
  Vec3 spot_color{1.0f, 0.9f, 0.7f};
  float spot_radius = 400;
};
std::vector<ZoneWriter::WorldLight> room_lights(const RoomLights& lights);
// The render world of a map on mp_tiny's footprint: its clip map's solid and foliage brushes drawn (trigger volumes stay
// unseen) with the zone's render materials from `first_material` on, in clip material order; the sun, and
// `surface_light` (the lamp or the sun) lighting every surface, or with `spot_lit` the spot light those
// wholly within its reach; the room's halves as two cells; the models; mp_tiny's light grid over the room.
GfxWorldZone room_render_world(const assets::zone::Clipmap& clip_map, const ZoneWriter& zw, std::size_t first_material,
                               std::string_view map, std::uint32_t surface_light, bool spot_lit,
                               std::span<const RoomModel> models, const RoomLights& lights = {});
ClipMapBuilder courtyard_map_geometry(const FloorArea* opening = nullptr);
void add_courtyard(SyntheticInstall& install);
// Writes main_job_install() into the folder (made when missing).
void synthetic_install(const std::filesystem::path& dir);
// A digest of every byte synthetic_install writes: the version stamp of the install.
std::uint64_t synthetic_install_stamp();

}  // namespace testkit
