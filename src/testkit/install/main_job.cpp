#include "testkit/install/main_job.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "sim/playeranim/names.h"
#include "testkit/anim_encoder.h"
#include "testkit/clipmap/map_fixture.h"
#include "testkit/content/player_models.h"
#include "testkit/gfxworld/brush_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/gfxworld/light_grid.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/install/caravan.h"
#include "testkit/install/selftest_sounds.h"
#include "testkit/install/showcase_content.h"
#include "testkit/install/game_scripts.h"
#include "testkit/install/minimal_server.h"
#include "testkit/install/perk_content.h"
#include "testkit/install/ruins_sd.h"
#include "testkit/install/frontend_content.h"
#include "testkit/sound_aliases.h"
#include "testkit/weapon/weapon_records.h"
#include "util/check.h"
#include "util/siphash.h"

namespace testkit {
namespace {

constexpr float kWallThickness = 16;
constexpr std::string_view kWorldName = "maps/mp/mp_tiny.d3dbsp";

// Key types of the fields the entity text uses; the rest are strings.
constexpr std::string_view kEntityKeys = "vector origin\nvector angles\nint spawnflags\nfloat radius\n";

constexpr std::string_view kDefaultConfig = R"(// The synthetic install's server defaults: our team deathmatch on mp_tiny.
set g_gametype war
set sv_mapRotation "gametype war map mp_tiny"
set sv_maxclients 24
set sv_fps 20
set scr_war_scorelimit 50
set scr_war_timelimit 10
// The client's keys; the server skips these lines.
bind w "+forward"
bind s "+back"
bind a "+moveleft"
bind d "+moveright"
bind space "+gostand"
bind c "togglecrouch"
bind ctrl "toggleprone"
bind shift "+breath_sprint"
bind mouse1 "+attack"
bind mouse2 "+toggleads_throw"
bind r "+usereload"
bind tab "+scores"
bind escape "togglemenu"
bind g "+frag"
bind q "+smoke"
bind f "+activate"
bind v "+melee"
bind z "+talk"
bind n "+actionslot 1"
bind 4 "+actionslot 4"
bind 5 "+actionslot 3"
bind b "mp_QuickMessage"
bind pause "toggle cl_paused"
)";

constexpr std::string_view kLanguageConfig = "set loc_language 0\n";

// The sound bank's channels: name, priority, 3d, unrestricted, nopause, max voices.
constexpr std::string_view kChannels = R"(# Our own channels for the synthetic install.
ui,5,,unrestricted,nopause,4
weapon,8,3d,,,16
ambient,2,3d,unrestricted,,8
menu,5,,unrestricted,nopause,4
bulletimpact,4,3d,,,8
music,2,,unrestricted,,2
body,6,3d,,,16
spare7,1,,,,4
spare8,1,,,,4
spare9,1,,,,4
spare10,1,,,,4
spare11,1,,,,4
spare12,1,,,,4
spare13,1,,,,4
spare14,1,,,,4
spare15,1,,,,4
spare16,1,,,,4
spare17,1,,,,4
spare18,1,,,,4
spare19,1,,,,4
spare20,1,,,,4
spare21,1,,,,4
spare22,1,,,,4
spare23,1,,,,4
spare24,1,,,,4
spare25,1,,,,4
spare26,1,,,,4
spare27,1,,,,4
spare28,1,,,,4
spare29,1,,,,4
spare30,1,,,,4
spare31,1,,,,4
spare32,1,,,,4
)";
constexpr std::uint32_t kUiChannel = 0, kWeaponChannel = 1, kAmbientChannel = 2;
constexpr std::uint32_t kLooping = 1;

// Bullets pass through thin wood and plaster; stone and metal stop them.
constexpr std::string_view kPenetration =
    "\\small_wood\\8\\medium_wood\\12\\large_wood\\16\\small_plaster\\6\\medium_plaster\\10\\large_plaster\\14";

// The helicopter reward flies with this definition: turns its gun 60° either side, 20° up and 60° down.
constexpr std::string_view kHeliVehicle =
    "VEHICLEFILE\\accel\\10\\turretWeapon\\heli_gun_mp\\turretRotRate\\90\\turretHorizSpanLeft\\60\\"
    "turretHorizSpanRight\\60\\turretVertSpanUp\\20\\turretVertSpanDown\\60";

using assets::zone::weapon_roles::StateTime;
constexpr std::int32_t kShortFuseMs = 1500;
// A rifle bullet to the head does half as much again.
constexpr std::uint8_t kHeadLocation = 2;
constexpr float kRifleHeadDamage = 1.5f;

// Every body animation the server poses players with lasts a second and holds the body at its stance's
// height; nothing else moves, so a pose is the model standing, crouched or prone.
constexpr std::uint16_t kPlayerAnimFrames = 30;
constexpr float kPlayerAnimRate = 30;

void player_body(ZoneBuilder& zone) {
  zone.model_with_boxes(std::string(kPlayerBody), player_body_bones())
      .model_with_boxes(std::string(kPlayerHead), player_head_bones());
  const std::uint16_t root = zone.name(kPlayerBodyRoot);
  for (const std::string_view name : sim::playeranim::kAnimNames) {
    if (!name.starts_with("pb_")) continue;
    const BoneTrack track{.name = root,
                          .translation = BoneTrack::Translation::Constant,
                          .translations = {{0, 0, -player_anim_drop(name)}}};
    ZoneWriter::XAnimParts anim = encode_animation(std::string(name), kPlayerAnimFrames, {track});
    anim.rate_values = {kPlayerAnimRate, kPlayerAnimRate / kPlayerAnimFrames};
    zone.anim(std::move(anim));
  }
}

std::string vector_text(const Vec3& v) { return fmt::format("{} {} {}", v[0], v[1], v[2]); }

constexpr Vec3 kSunColor{1.0f, 0.95f, 0.85f};
// Towards the sun: high, from +x +y.
constexpr Vec3 kSunDirection = kTinySunDirection;
constexpr Vec3 kLampOrigin{0, 0, kTinyHeight - 32};
// Reaches the room's far corners.
constexpr float kLampRadius = 1200;
// Over the ramp's platform, shining down.
constexpr Vec3 kSpotOrigin = kTinySpotOrigin;
constexpr Vec3 kSpotColor{1.0f, 0.9f, 0.7f};
constexpr float kSpotRadius = 400;
constexpr float kSpotCosOuter = 0.70710678f;  // 45 degrees
constexpr float kSpotCosInner = 0.8660254f;   // 30 degrees

// The look: a light haze, a soft glow and a warm film.
constexpr std::string_view kArtScript = R"(// The look of mp_tiny, set when the map starts.
main()
{
	setexpfog(500, 3000, 0.5, 0.6, 0.7, 0);
}
)";
constexpr std::string_view kTinyVision = R"(r_glow "1"
r_glowRadius0 "4"
r_glowBloomCutoff "0.6"
r_glowBloomDesaturation "0.2"
r_glowBloomIntensity0 "0.5"
r_glowSkyBleedIntensity0 "0.3"
r_filmEnable "1"
r_filmContrast "1.2"
r_filmBrightness "0.05"
r_filmDesaturation "0.1"
r_filmInvert "0"
r_filmLightTint "1.1 1.05 0.85"
r_filmDarkTint "0.7 0.85 1"
)";
constexpr std::string_view kDefaultVision = R"(r_glow "0"
r_filmEnable "0"
)";

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A light's values in the order the renderer takes them: colour, direction, origin, radius, the cosines
// of the outer and inner cone.
template <std::size_t N>
std::array<std::uint32_t, N> light_values(const Vec3& color, const Vec3& direction, const Vec3& origin,
                                          float radius, float cos_outer, float cos_inner) {
  static_assert(N >= 12);
  std::array<std::uint32_t, N> values{};
  for (std::size_t k = 0; k < 3; ++k) {
    values[k] = bits(color[k]);
    values[3 + k] = bits(direction[k]);
    values[6 + k] = bits(origin[k]);
  }
  values[9] = bits(radius);
  values[10] = bits(cos_outer);
  values[11] = bits(cos_inner);
  return values;
}

// Whether the box lies wholly within a light's reach.
bool within(const Vec3& origin, float radius, const Vec3& mins, const Vec3& maxs) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (mins[k] < origin[k] - radius || maxs[k] > origin[k] + radius) return false;
  }
  return true;
}

// Whether a light of that reach touches the box.
bool reaches(const Vec3& origin, float radius, const Vec3& mins, const Vec3& maxs) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (mins[k] > origin[k] + radius || maxs[k] < origin[k] - radius) return false;
  }
  return true;
}

// The two halves of the room on either side of x = 0 are the render world's cells, each seeing the other
// through a portal over the room's whole cross-section. The plane tree puts a point in its half. Each cell's
// box tree is a root over its half with two leaves: the surfaces that reach into the half (the floor,
// ceiling and side walls belong to both) and a static model standing in it. Each half has its reflection
// probe; one lightmap serves every surface; the sky is a cube image.
void split_into_halves(GfxWorldZone& world, const ZoneWriter::Ref<ZoneWriter::Material>& model_material) {
  using Node = GfxWorldZone::Node;
  const float x = kTinyHalfLength, y = kTinyHalfWidth;
  const std::array<Vec3, 4> opening{{{0, -y, 0}, {0, y, 0}, {0, y, kTinyHeight}, {0, -y, kTinyHeight}}};
  world.planes = {{.normal = {1, 0, 0}, .dist = 0, .kind = 0}};
  // Inner node of plane 0 (two cells, so 2 + 1 + 0), the far side at + 3; x >= 0 is cell 1, else cell 0.
  world.nodes = {3, 3, 2, 1};
  world.probes = {{.origin = {-x / 2, 0, kTinyHeight / 2}, .image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "*reflection_probe1", .map_type = 5})},
                  {.origin = {x / 2, 0, kTinyHeight / 2}, .image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "*reflection_probe2", .map_type = 5})}};
  world.lightmaps = {{.primary = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "*lightmap0_primary", .width = 512, .height = 512}),
                      .secondary = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "*lightmap0_secondary", .width = 512, .height = 512})}};
  world.sky_image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "mp_tiny_sky", .map_type = 5});
  world.sky_sampler = 0x62;

  std::array<std::vector<std::uint16_t>, 2> lists;
  for (std::uint16_t s = 0; s < world.vis.surfaces.size(); ++s) {
    GfxWorldZone::Surface& surface = world.vis.surfaces[s];
    if (surface.mins[0] < 0) lists[0].push_back(s);
    if (surface.maxs[0] > 0) lists[1].push_back(s);
    surface.lightmap_index = 0;
    surface.reflection_probe_index = surface.mins[0] + surface.maxs[0] < 0 ? 0 : 1;
  }
  world.vis.sorted_surfaces.clear();
  world.cells.clear();
  for (std::uint16_t c = 0; c < 2; ++c) {
    const float sign = c == 0 ? -1.0f : 1.0f;
    const Vec3 model_origin{sign * (x - 384), 0, 0};
    ZoneWriter::XModel model = model_of(fmt::format("mp_tiny_barrel{}", c), {ZoneWriter::Bone{}}, {-16, -16, 0}, {16, 16, 40});
    // One box on the model's one bone, lit from the grid at the centre of its bounds.
    const auto box = box_vertices(model.mins, model.maxs);
    model.surfaces = {rigid_surface(box, box_triangles(), {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(box.size())}})};
    model.materials = {model_material};
    model.lods[0] = {.surf_count = 1, .surf_index = 0};
    world.vis.draws.push_back({.origin = model_origin,
                               .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                               .scale = 1,
                               .model = ZoneWriter::Ref<ZoneWriter::XModel>::of(std::move(model)),
                               .reflection_probe_index = static_cast<std::uint8_t>(c),
                               .primary_light_index = static_cast<std::uint8_t>(kTinyLampLight)});
    Vec3 mins = world.mins, maxs = world.maxs;
    (c == 0 ? maxs : mins)[0] = 0;
    const std::uint16_t first = static_cast<std::uint16_t>(world.vis.sorted_surfaces.size());
    world.vis.sorted_surfaces.insert(world.vis.sorted_surfaces.end(), lists[c].begin(), lists[c].end());
    GfxWorldZone::Cell cell;
    for (std::size_t k = 0; k < 3; ++k) {
      cell.values[k] = std::bit_cast<std::uint32_t>(mins[k]);
      cell.values[k + 3] = std::bit_cast<std::uint32_t>(maxs[k]);
    }
    const Vec3 model_mins{model_origin[0] - 16, -16, 0}, model_maxs{model_origin[0] + 16, 16, 40};
    GfxWorldZone::ModelEntry lighting{};
    for (std::size_t k = 0; k < 3; ++k) {
      lighting.values[k] = std::bit_cast<std::uint32_t>(model_mins[k]);
      lighting.values[k + 3] = std::bit_cast<std::uint32_t>(model_maxs[k]);
    }
    world.vis.entries.push_back(lighting);
    cell.nodes = {Node{.mins = mins, .maxs = maxs, .child_count = 2, .child_offset = 44},
                  Node{.mins = mins, .maxs = maxs, .surface_count = static_cast<std::uint16_t>(lists[c].size()), .first_surface = first},
                  Node{.mins = model_mins, .maxs = model_maxs, .index_list = {c}}};
    GfxWorldZone::Portal portal{.target_cell = c == 0 ? 1u : 0u};
    portal.vertices.assign(opening.begin(), opening.end());
    cell.portals = {portal};
    cell.bytes = {static_cast<std::uint8_t>(c)};
    world.cells.push_back(std::move(cell));
  }
}

// The clip map's brushes drawn, the sun, and `surface_light` (mp_tiny's lamp) lighting every surface, or with
// `spot_lit` the spot light those wholly within its reach. The render materials are the zone's entries from
// `first_material` on, in clip material order.
GfxWorldZone room_render_world(const assets::zone::Clipmap& clip_map, const ZoneWriter& zw, std::size_t first_material,
                               std::string_view map, std::uint32_t surface_light, bool spot_lit = false) {
  std::vector<ZoneWriter::Ref<ZoneWriter::Material>> materials;
  for (std::size_t i = 0; i < clip_map.materials->size(); ++i) {
    materials.push_back(ZoneWriter::Ref<ZoneWriter::Material>::at(zw.entry_slot(first_material + i).word()));
  }
  GfxWorldZone world = brush_world(clip_map, materials, static_cast<std::uint8_t>(surface_light));
  world.name = fmt::format("maps/mp/{}.d3dbsp", map);
  world.base_name = std::string(map);
  world.primary_light_count = static_cast<std::uint32_t>(tiny_lights().size());
  world.sun_light_index = kTinySunLight;
  world.sun_light = GfxWorldZone::Light{.kind = 1, .values = light_values<14>(kSunColor, kSunDirection, {}, 0, 0, 0)};
  world.sun_vector = kSunDirection;
  world.sun_name = std::string(map);
  // Ambient, its colour, the diffuse fraction, the sun's strength, its colour and diffuse colour, the
  // flag, the direction.
  std::size_t at = 0;
  const auto put = [&](std::initializer_list<float> values) {
    for (const float v : values) world.sun_words[at++] = bits(v);
  };
  put({0.25f, 0.6f, 0.65f, 0.7f, 0.5f, 1.2f});
  put({kSunColor[0], kSunColor[1], kSunColor[2], kSunColor[0], kSunColor[1], kSunColor[2]});
  world.sun_words[at++] = 1;
  put({kSunDirection[0], kSunDirection[1], kSunDirection[2]});
  ORVIK_CHECK(at == world.sun_words.size(), "mp_tiny: every sun word written");
  split_into_halves(world, materials.front());
  world.grid = tiny_light_grid(kTinySunLight, kTinyLampLight, {-kTinyHalfLength, -kTinyHalfWidth, 0},
                               {kTinyHalfLength, kTinyHalfWidth, kTinyHeight});
  // The sun gathers its surfaces by their flag; the lamp lists them all, the spot those under it.
  world.light_index_lists.resize(world.primary_light_count);
  for (std::uint16_t s = 0; s < world.vis.surfaces.size(); ++s) {
    world.light_index_lists[kTinyLampLight].surfaces.push_back(s);
    auto& surface = world.vis.surfaces[s];
    if (reaches(kSpotOrigin, kSpotRadius, surface.mins, surface.maxs)) {
      world.light_index_lists[kTinySpotLight].surfaces.push_back(s);
    }
    if (spot_lit && within(kSpotOrigin, kSpotRadius, surface.mins, surface.maxs)) {
      surface.primary_light_index = static_cast<std::uint8_t>(kTinySpotLight);
    }
  }
  for (std::uint16_t m = 0; m < world.vis.draws.size(); ++m) {
    world.light_index_lists[kTinyLampLight].models.push_back(m);
  }
  return world;
}

}  // namespace

std::vector<ZoneWriter::WorldLight> tiny_lights() {
  std::vector<ZoneWriter::WorldLight> lights(4);
  lights[kTinySunLight] = {.kind = 1, .values = light_values<15>(kSunColor, kSunDirection, {}, 0, 0, 0)};
  lights[kTinyLampLight] = {.kind = 2, .values = light_values<15>({1, 1, 1}, {0, 0, -1}, kLampOrigin, kLampRadius, 0, 0)};
  // May cast a spot shadow; its definition is the map zone's light definition. A map's spot holds its axis:
  // from what it lights back up to it.
  lights[kTinySpotLight] = {.kind = 3, .flag = 1, .byte2 = 2,
                            .values = light_values<15>(kSpotColor, {0, 0, 1}, kSpotOrigin, kSpotRadius, kSpotCosOuter, kSpotCosInner),
                            .name = std::string(kTinySpotDef)};
  return lights;
}

std::array<TinySpawn, 8> tiny_spawns(std::string_view team) {
  const bool allies = team == "allies";
  std::array<TinySpawn, 8> spawns{};
  for (std::size_t i = 0; i < spawns.size(); ++i) {
    const float y = -336.0f + 96.0f * static_cast<float>(i);
    spawns[i] = {{allies ? -896.0f : 896.0f, y, 0.0f}, allies ? 0.0f : 180.0f};
  }
  return spawns;
}

namespace {

// The walled room of mp_tiny's footprint, `height` high, with or without its roof.
void walled_room(ClipMapBuilder& b, float height, std::uint16_t floor, std::uint16_t wall, bool roofed = true) {
  constexpr float x = kTinyHalfLength, y = kTinyHalfWidth, t = kWallThickness;
  b.box({-x - t, -y - t, -t}, {x + t, y + t, 0}, floor);
  if (roofed) b.box({-x - t, -y - t, height}, {x + t, y + t, height + t}, wall);
  b.box({-x - t, -y - t, 0}, {-x, y + t, height}, wall);
  b.box({x, -y - t, 0}, {x + t, y + t, height}, wall);
  b.box({-x, -y - t, 0}, {x, -y, height}, wall);
  b.box({-x, y, 0}, {x, y + t, height}, wall);
}

ClipMapBuilder tiny_room(bool roofed) {
  ClipMapBuilder b;
  const std::uint16_t floor = b.material("mp_tiny_floor", kSurfaceConcrete, kContentsSolid);
  const std::uint16_t wall = b.material("mp_tiny_wall", surface_type(2), kContentsSolid);
  const std::uint16_t crate = b.material("mp_tiny_crate", kSurfaceWood, kContentsSolid);
  const std::uint16_t metal = b.material("mp_tiny_metal", kSurfaceMetal, kContentsSolid);
  walled_room(b, kTinyHeight, floor, wall, roofed);

  // Cover: two crates to crouch behind and two low walls to shoot over.
  b.box({-560, -240, 0}, {-496, -176, 56}, crate);
  b.box({496, 176, 0}, {560, 240, 56}, crate);
  b.box({-48, -336, 0}, {48, -320, 40}, metal);
  b.box({-48, 320, 0}, {48, 336, 40}, metal);

  b.box(kTinyStepMins, kTinyStepMaxs, floor);

  // The ramp is a box cut by its sloping top; the platform it leads onto continues at its height.
  const float run = kTinyRampEndX - kTinyRampStartX;
  const float length = std::sqrt(run * run + kTinyRampHeight * kTinyRampHeight);
  const Vec3 normal{-kTinyRampHeight / length, 0, run / length};
  b.brush({kTinyRampStartX, kTinyRampMinY, 0}, {kTinyRampEndX, kTinyRampMaxY, kTinyRampHeight}, floor,
          {{normal, normal[0] * kTinyRampStartX, floor}});
  b.box({kTinyRampEndX, kTinyRampMinY, 0}, {kTinyRampEndX + 128, kTinyRampMaxY, kTinyRampHeight}, floor);
  return b;
}

}  // namespace

ClipMapBuilder tiny_map_geometry() { return tiny_room(true); }

ClipMapBuilder courtyard_map_geometry() {
  ClipMapBuilder b = tiny_room(false);
  const std::uint16_t stone = b.material("mp_courtyard_stone", surface_type(2), kContentsSolid);
  b.box(kCourtyardWallMins, kCourtyardWallMaxs, stone);
  b.box(kCourtyardSpotCasterMins, kCourtyardSpotCasterMaxs, stone);
  return b;
}

ClipMapBuilder ruins_map_geometry() {
  // Open to the sky: what looks for floor from above the map finds the room's.
  ClipMapBuilder b = tiny_room(false);
  const std::uint16_t stone = b.material("mp_ruins_stone", surface_type(2), kContentsSolid);
  const std::uint16_t ledge = b.material("mp_ruins_ledge", kSurfaceMantleOn | kSurfaceConcrete, kContentsSolid | kContentsMantle);
  constexpr float w = kRuinsWallHalf, l = kRuinsWallHalfLength;
  b.box({-l, -w, 0}, {l, w, kRuinsWallHeight}, stone);
  b.split_visibility(1, 0);
  b.box(kRuinsLedgeMins, kRuinsLedgeMaxs, ledge);
  return b;
}

ClipMapBuilder freighter_map_geometry() {
  ClipMapBuilder b;
  const std::uint16_t floor = b.material("mp_freighter_deck", kSurfaceMetal, kContentsSolid);
  const std::uint16_t hull = b.material("mp_freighter_hull", kSurfaceMetal, kContentsSolid);
  walled_room(b, kFreighterHeight, floor, hull);
  b.brush_model({b.box(kFreighterDeckMins, kFreighterDeckMaxs, floor)});
  return b;
}

std::string freighter_map_entities() {
  std::string text = tiny_map_entities();
  text += "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n\"targetname\" \"deck\"\n}\n";
  return text;
}

std::string tiny_map_entities() {
  std::string text = fmt::format("{{\n\"classname\" \"worldspawn\"\n\"message\" \"{}\"\n}}\n", kTinyMap);
  for (const std::string_view team : {"allies", "axis"}) {
    for (const TinySpawn& spawn : tiny_spawns(team)) {
      text += fmt::format(
          "{{\n\"origin\" \"{}\"\n\"angles\" \"0 {} 0\"\n\"targetname\" \"{}\"\n\"classname\" \"mp_tdm_spawn\"\n}}\n",
          vector_text(spawn.origin), spawn.yaw, team);
    }
  }
  text += fmt::format("{{\n\"origin\" \"{}\"\n\"angles\" \"30 0 0\"\n\"classname\" \"mp_global_intermission\"\n}}\n",
                      vector_text(kTinyIntermission));
  // The compass map's corners (maps/mp/_compass.gsc stretches compass_map_<map> between them).
  for (const Vec3& corner : {Vec3{-kTinyHalfLength, kTinyHalfWidth, 0}, Vec3{kTinyHalfLength, -kTinyHalfWidth, 0}}) {
    text += fmt::format("{{\n\"origin\" \"{}\"\n\"targetname\" \"minimap_corner\"\n\"classname\" \"script_origin\"\n}}\n",
                        vector_text(corner));
  }
  return text;
}

SyntheticInstall main_job_install() {
  SyntheticInstall install;
  install.main_files = {{"default_mp.cfg", std::string(kDefaultConfig)}, {"language.cfg", std::string(kLanguageConfig)}};
  for (const std::string_view zone : kBaseZones) install.zone(zone);

  ZoneBuilder& code = install.zone("code_post_gfx_mp");
  code.material("$default").material("white");
  // The sound channels and the menu click live in the zone that both the front end's and a map's sound
  // loaders read.
  code.raw_file("soundaliases/channels.def", std::string(kChannels));
  code.sound(alias_list("ui_click", {{.name = "ui_click",
                                      .sound = loaded_file(tone_sound("ui/click.wav", 1'760, 441)),
                                      .values = {.flags = kUiChannel << 8}}}));
  add_post_materials(code);
  code.entry(ZoneWriter::kLightDef, [](ZoneWriter& zw) {
    zw.light_def({.name = "light_dynamic", .image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "light_dynamic_falloff"}), .image_byte = 1});
  });

  ZoneBuilder& common = install.zone("common_mp");
  common.raw_file("editor/keys.txt", std::string(kEntityKeys));
  common.raw_file("info/bullet_penetration_mp", std::string(kPenetration));
  // The five stock classes (war.gsc's classMap names them).
  common.string_table("mp/test_classes.csv", 4, 6,
                      {"class", "primary", "secondary", "grenade",                             //
                       "CLASS_ASSAULT", "m16_gl_mp", "beretta_mp", "frag_grenade_mp",          //
                       "CLASS_SPECOPS", "mp5_mp", "pistol_mp", "frag_grenade_short_mp",        //
                       "CLASS_HEAVYGUNNER", "ak47_mp", "beretta_mp", "frag_grenade_mp",        //
                       "CLASS_DEMOLITIONS", "rifle_mp", "pistol_mp", "frag_grenade_mp",        //
                       "CLASS_SNIPER", "rifle_mp", "pistol_mp", "frag_grenade_short_mp"});
  common.weapon(rifle("rifle_mp").rifle_bullets().location_damage(kHeadLocation, kRifleHeadDamage).record());
  common.weapon(pistol("pistol_mp").record());
  // Also the view-model tour's grenade, with a gun, hands and view animations.
  add_view_model_weapon(common, tour_grenade());
  // The grenade a dying player lets go: its own fuse, shorter than a thrown one's.
  common.weapon(grenade("frag_grenade_short_mp").time(StateTime::Fuse, kShortFuseMs).record());
  common.weapon(pistol("defaultweapon_mp").record());
  // The killstreak rewards a player selects from action slot 4 (our _hardpoints.gsc calls them in).
  for (const std::string_view reward : {"radar_mp", "airstrike_mp", "helicopter_mp"}) common.weapon(pistol(reward).record());
  // The helicopter reward's vehicle: its definition, its model with the barrel and muzzle its turret aims and
  // fires from, and the gun (a rifle's bullets).
  common.raw_file("vehicles/test_heli_mp", std::string(kHeliVehicle));
  common.model_with_boxes("vehicle_test_heli", {{.name = "tag_origin"},
                                                {.name = "tag_barrel", .parent = 0, .offset = {100, 0, -20}},
                                                {.name = "tag_flash", .parent = 0, .offset = {140, 0, -20}}});
  common.weapon(rifle("heli_gun_mp").rifle_bullets().record());
  perk_content(common);
  // The icons the game scripts precache (the menus are the front end's): the server knows only what its
  // own zones hold.
  constexpr std::string_view kScriptIcons[] = {"waypoint_bomb", "compass_waypoint_captureneutral", "hud_flag_neutral"};
  add_icons(common, kScriptIcons);
  for (const GameScript& script : game_scripts()) common.raw_file(std::string(script.path), std::string(script.text));
  common.raw_file("vision/default.vision", std::string(kDefaultVision));
  // The climbs of the movement code, so that the live movement parameters carry them.
  mantle_animations(common);
  // The stock player body and head the server poses, traces and times every player with.
  player_body(common);
  add_showcase_content(common);
  // Two rifle shots that fall off with distance and a looping room tone, on the channels of code_post_gfx_mp.
  const AliasValues shot{.distance_min = 200, .distance_max = 4'000, .flags = kWeaponChannel << 8};
  const auto shot_curve = falloff_curve("rifle_falloff", {{0, 1}, {0.3f, 0.6f}, {1, 0}});
  common.sound(alias_list("weap_rifle_fire",
                          {{.name = "weap_rifle_fire", .sound = loaded_file(tone_sound("weapons/rifle_a.wav", 220, 2'205)),
                            .values = shot, .curve = shot_curve},
                           {.name = "weap_rifle_fire", .sound = loaded_file(tone_sound("weapons/rifle_b.wav", 247, 2'205)),
                            .values = shot, .curve = shot_curve}}));
  common.sound(alias_list("amb_room", {{.name = "amb_room",
                                        .sound = loaded_file(tone_sound("ambient/room.wav", 110, 4'410, 22'050, 2)),
                                        .values = {.distance_max = 3'000, .flags = kLooping | kAmbientChannel << 8},
                                        .speakers = speaker_map("room_speakers", {{0, 0.7f, 0}, {1, 0.7f, 0}},
                                                                {{0, 1, 0}, {1, 0, 1}})}}));

  ZoneBuilder& map = install.zone(kTinyMap);
  // One render material per clip material, ahead of the render world, which names them by the address of
  // their list entries.
  const std::shared_ptr<const assets::zone::Clipmap> clip_map =
      clip_map_with_entities(tiny_map_geometry(), tiny_map_entities());
  const std::size_t first_material = map.size();
  for (const assets::zone::ClipMaterial& material : *clip_map->materials) map.world_material(material.name);
  map.clip_map(*clip_map);
  map.entry(ZoneWriter::kComWorld, [](ZoneWriter& zw) {
    zw.com_world({.name = std::string(kWorldName), .active = 1, .lights = tiny_lights()});
  });
  map.entry(ZoneWriter::kGameWorldMp, [](ZoneWriter& zw) { zw.game_world_mp(kWorldName); });
  map.entry(kGfxWorld, [clip_map, first_material](ZoneWriter& zw) {
    emit_gfx_world(zw, room_render_world(*clip_map, zw, first_material, kTinyMap, kTinyLampLight));
  });
  map.entry(ZoneWriter::kLightDef, [](ZoneWriter& zw) {
    zw.light_def({.name = std::string(kTinySpotDef), .image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "mp_tiny_spot_cookie"}), .image_byte = 1});
  });
  map.raw_file(fmt::format("maps/createart/{}_art.gsc", kTinyMap), std::string(kArtScript));
  map.raw_file(fmt::format("vision/{}.vision", kTinyMap), std::string(kTinyVision));
  // Two more maps for the server alone (the driver's script stages play one and rotate over both): the same
  // room with its spawns, no render world.
  const auto server_map = [&](std::string_view name, const assets::zone::Clipmap& geometry) {
    ZoneBuilder& room = install.zone(name);
    room.clip_map(geometry);
    const std::string world_name = fmt::format("maps/mp/{}.d3dbsp", name);
    room.entry(ZoneWriter::kComWorld, [world_name](ZoneWriter& zw) { zw.com_world({.name = world_name, .active = 1, .lights = tiny_lights()}); });
    room.entry(ZoneWriter::kGameWorldMp, [world_name](ZoneWriter& zw) { zw.game_world_mp(world_name); });
  };
  for (const std::string_view name : kRoomMaps) {
    if (name == "mp_ruins") {
      server_map(name, *ruins_clip_map());
    } else {
      server_map(name, *clip_map);
    }
  }
  server_map("mp_freighter", *clip_map_with_entities(freighter_map_geometry(), freighter_map_entities()));
  add_caravan(install);
  add_selftest_sounds(install);
  add_frontend(install);
  return install;
}

std::shared_ptr<const assets::zone::Clipmap> ruins_clip_map() {
  ClipMapBuilder ruins = ruins_map_geometry();
  const SdTriggers sd = add_sd_triggers(ruins);
  const SabTriggers sab = add_sab_triggers(ruins);
  return clip_map_with_entities(ruins, tiny_map_entities() + sd_entities(sd) + sab_entities(sab));
}

void synthetic_install(const std::filesystem::path& dir) { main_job_install().write(dir); }

void add_courtyard(SyntheticInstall& install) {
  ZoneBuilder& map = install.zone(kCourtyardMap);
  const std::shared_ptr<const assets::zone::Clipmap> clip_map =
      clip_map_with_entities(courtyard_map_geometry(), tiny_map_entities());
  const std::size_t first_material = map.size();
  for (const assets::zone::ClipMaterial& material : *clip_map->materials) map.world_material(material.name);
  map.clip_map(*clip_map);
  const std::string world_name = fmt::format("maps/mp/{}.d3dbsp", kCourtyardMap);
  map.entry(ZoneWriter::kComWorld, [world_name](ZoneWriter& zw) {
    zw.com_world({.name = world_name, .active = 1, .lights = tiny_lights()});
  });
  map.entry(ZoneWriter::kGameWorldMp, [world_name](ZoneWriter& zw) { zw.game_world_mp(world_name); });
  map.entry(kGfxWorld, [clip_map, first_material](ZoneWriter& zw) {
    emit_gfx_world(zw, room_render_world(*clip_map, zw, first_material, kCourtyardMap, kTinySunLight, true));
  });
  map.entry(ZoneWriter::kLightDef, [](ZoneWriter& zw) {
    zw.light_def({.name = std::string(kTinySpotDef), .image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "mp_tiny_spot_cookie"}), .image_byte = 1});
  });
}

void add_tiny_copy(SyntheticInstall& install) {
  install.zones.insert_or_assign(std::string(kTinyCopyMap), install.zones.at(std::string(kTinyMap)));
}

std::uint64_t synthetic_install_stamp() {
  std::vector<std::uint8_t> all;
  for (const InstallFile& file : main_job_install().files()) {
    all.insert(all.end(), file.path.begin(), file.path.end());
    all.push_back(0);
    const std::uint64_t size = file.bytes.size();
    for (int i = 0; i < 8; ++i) all.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    all.insert(all.end(), file.bytes.begin(), file.bytes.end());
  }
  return util::siphash_2_4({}, all);
}

}  // namespace testkit
