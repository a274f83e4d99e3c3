#include "testkit/install/main_job.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "testkit/clipmap/map_fixture.h"
#include "testkit/content/player_models.h"
#include "testkit/gfxworld/brush_world.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/gfxworld/light_grid.h"
#include "testkit/gfxworld/model_surfaces.h"
#include "testkit/install/bodies.h"
#include "testkit/install/caravan.h"
#include "testkit/install/selftest_sounds.h"
#include "testkit/install/showcase_content.h"
#include "testkit/install/game_scripts.h"
#include "testkit/install/maps.h"
#include "testkit/install/minimal_server.h"
#include "testkit/install/perk_content.h"
#include "testkit/install/ruins_sd.h"
#include "testkit/install/frontend_content.h"
#include "testkit/install/textures.h"
#include "testkit/install/weapons_content.h"
#include "testkit/sound_aliases.h"
#include "testkit/weapon/weapon_records.h"
#include "util/check.h"
#include "util/siphash.h"

namespace testkit {
namespace {

constexpr float kWallThickness = kTinyWallThickness;

// Key types of the fields the entity text uses; the rest are strings.
constexpr std::string_view kEntityKeys = "vector origin\nvector angles\nint spawnflags\nfloat radius\n";

constexpr std::string_view kDefaultConfig = R"(// The synthetic install's server defaults: our team deathmatch, mp_ruins and mp_tiny in turn.
set g_gametype war
set sv_mapRotation "gametype war map mp_ruins gametype war map mp_tiny"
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

void player_body(ZoneBuilder& zone) {
  zone.model_with_boxes(std::string(kPlayerBody), player_body_bones())
      .model_with_boxes(std::string(kPlayerHead), player_head_bones());
  add_body_animations(zone);
}

std::string vector_text(const Vec3& v) { return fmt::format("{} {} {}", v[0], v[1], v[2]); }

constexpr Vec3 kSunColor{1.0f, 0.95f, 0.85f};
// Towards the sun: high, from +x +y.
constexpr Vec3 kSunDirection = kTinySunDirection;
// Reaches the room's far corners.
// Over the ramp's platform, shining down.
constexpr float kSpotCosOuter = 0.70710678f;  // 45 degrees
constexpr float kSpotCosInner = 0.8660254f;   // 30 degrees

// The look: a light haze (the art script's fog), a soft glow and a warm film.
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

// The room's inside height: mp_tiny's, or a taller room's under its roof.
float room_height(const GfxWorldZone& world) {
  return world.maxs[2] > kTinyHeight + kWallThickness ? world.maxs[2] - kWallThickness : kTinyHeight;
}

// The two halves of the room on either side of x = 0 are the render world's cells, each seeing the other
// through a portal over the room's whole cross-section. The plane tree puts a point in its half. Each cell's
// box tree is a root over its half with a leaf of the surfaces that reach into the half (the floor, ceiling
// and side walls belong to both) and a leaf for each static model standing in it. Each half has its
// reflection probe; one lightmap serves every surface; the sky is a cube image.
void split_into_halves(GfxWorldZone& world, const ZoneWriter::Ref<ZoneWriter::Material>& model_material,
                       std::span<const RoomModel> models) {
  using Node = GfxWorldZone::Node;
  const float x = kTinyHalfLength, y = kTinyHalfWidth, top = room_height(world);
  const std::array<Vec3, 4> opening{{{0, -y, 0}, {0, y, 0}, {0, y, top}, {0, -y, top}}};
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
    // The brush models' surfaces, past the static ones, are drawn where their entities stand: no cell's.
    if (s < world.vis.static_surface_count && surface.mins[0] < 0) lists[0].push_back(s);
    if (s < world.vis.static_surface_count && surface.maxs[0] > 0) lists[1].push_back(s);
    surface.lightmap_index = 0;
    surface.reflection_probe_index = surface.mins[0] + surface.maxs[0] < 0 ? 0 : 1;
  }
  world.vis.sorted_surfaces.clear();
  world.cells.clear();
  const auto cell_of = [](const RoomModel& m) -> std::uint16_t { return m.origin[0] < 0 ? 0 : 1; };
  std::array<std::vector<Node>, 2> model_leaves;
  for (std::uint16_t m = 0; m < models.size(); ++m) {
    const RoomModel& placed = models[m];
    const std::uint16_t c = cell_of(placed);
    ZoneWriter::XModel model = box_model(placed.name, placed.mins, placed.maxs, model_material);
    world.vis.draws.push_back({.origin = placed.origin,
                               .axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                               .scale = 1,
                               .model = ZoneWriter::Ref<ZoneWriter::XModel>::of(std::move(model)),
                               .reflection_probe_index = static_cast<std::uint8_t>(c),
                               .primary_light_index = static_cast<std::uint8_t>(placed.primary_light)});
    Vec3 model_mins, model_maxs;
    GfxWorldZone::ModelEntry lighting{};
    for (std::size_t k = 0; k < 3; ++k) {
      model_mins[k] = placed.origin[k] + placed.mins[k];
      model_maxs[k] = placed.origin[k] + placed.maxs[k];
      lighting.values[k] = std::bit_cast<std::uint32_t>(model_mins[k]);
      lighting.values[k + 3] = std::bit_cast<std::uint32_t>(model_maxs[k]);
    }
    world.vis.entries.push_back(lighting);
    model_leaves[c].push_back(Node{.mins = model_mins, .maxs = model_maxs, .index_list = {m}});
  }
  for (std::uint16_t c = 0; c < 2; ++c) {
    Vec3 mins = world.mins, maxs = world.maxs;
    (c == 0 ? maxs : mins)[0] = 0;
    const std::uint16_t first = static_cast<std::uint16_t>(world.vis.sorted_surfaces.size());
    world.vis.sorted_surfaces.insert(world.vis.sorted_surfaces.end(), lists[c].begin(), lists[c].end());
    GfxWorldZone::Cell cell;
    for (std::size_t k = 0; k < 3; ++k) {
      cell.values[k] = std::bit_cast<std::uint32_t>(mins[k]);
      cell.values[k + 3] = std::bit_cast<std::uint32_t>(maxs[k]);
    }
    cell.nodes = {Node{.mins = mins, .maxs = maxs, .child_count = static_cast<std::uint16_t>(1 + model_leaves[c].size()), .child_offset = 44},
                  Node{.mins = mins, .maxs = maxs, .surface_count = static_cast<std::uint16_t>(lists[c].size()), .first_surface = first}};
    cell.nodes.insert(cell.nodes.end(), model_leaves[c].begin(), model_leaves[c].end());
    GfxWorldZone::Portal portal{.target_cell = c == 0 ? 1u : 0u};
    portal.vertices.assign(opening.begin(), opening.end());
    cell.portals = {portal};
    cell.bytes = {static_cast<std::uint8_t>(c)};
    world.cells.push_back(std::move(cell));
  }
}

}  // namespace

ZoneWriter::XModel box_model(std::string name, const Vec3& mins, const Vec3& maxs,
                             ZoneWriter::Ref<ZoneWriter::Material> material) {
  ZoneWriter::XModel model = model_of(std::move(name), {ZoneWriter::Bone{}}, mins, maxs);
  // One box on the model's one bone, lit from the grid at the centre of its bounds.
  const auto box = box_vertices(model.mins, model.maxs);
  model.surfaces = {rigid_surface(box, box_triangles(), {{.bone_offset = 0, .vert_count = static_cast<std::uint16_t>(box.size())}})};
  model.materials = {std::move(material)};
  model.lods[0] = {.surf_count = 1, .surf_index = 0};
  return model;
}

std::vector<RoomModel> tiny_barrels() {
  std::vector<RoomModel> barrels;
  for (int c = 0; c < 2; ++c) {
    const float sign = c == 0 ? -1.0f : 1.0f;
    barrels.push_back({.name = fmt::format("mp_tiny_barrel{}", c), .origin = {sign * (kTinyHalfLength - 384), 0, 0},
                       .mins = {-16, -16, 0}, .maxs = {16, 16, 40}});
  }
  return barrels;
}

GfxWorldZone room_render_world(const assets::zone::Clipmap& clip_map, const ZoneWriter& zw, std::size_t first_material,
                               std::string_view map, std::uint32_t surface_light, bool spot_lit,
                               std::span<const RoomModel> models, const RoomLights& lights) {
  std::vector<ZoneWriter::Ref<ZoneWriter::Material>> materials;
  for (std::size_t i = 0; i < clip_map.materials->size(); ++i) {
    materials.push_back(ZoneWriter::Ref<ZoneWriter::Material>::at(zw.entry_slot(first_material + i).word()));
  }
  // Only what stops a player, and foliage, is drawn: trigger volumes and player clips stay unseen.
  assets::zone::Clipmap solid = clip_map;
  auto solid_brushes = std::make_shared<std::vector<assets::zone::ClipBrush>>();
  for (const assets::zone::ClipBrush& brush : *clip_map.brushes) {
    if ((brush.contents & (kContentsSolid | kContentsFoliage)) != 0) solid_brushes->push_back(brush);
  }
  solid.brushes = std::move(solid_brushes);
  GfxWorldZone world = brush_world(solid, materials, static_cast<std::uint8_t>(surface_light));
  world.name = fmt::format("maps/mp/{}.d3dbsp", map);
  world.base_name = std::string(map);
  world.primary_light_count = static_cast<std::uint32_t>(room_lights(lights).size());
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
  ORVIK_CHECK(at == world.sun_words.size(), "room map: every sun word written");
  split_into_halves(world, materials.front(), models);
  world.grid = tiny_light_grid(kTinySunLight, kTinyLampLight, {-kTinyHalfLength, -kTinyHalfWidth, 0},
                               {kTinyHalfLength, kTinyHalfWidth, room_height(world)});
  // The sun gathers its surfaces by their flag; the lamp lists them all, the spot those under it.
  world.light_index_lists.resize(world.primary_light_count);
  for (std::uint16_t s = 0; s < world.vis.surfaces.size(); ++s) {
    world.light_index_lists[kTinyLampLight].surfaces.push_back(s);
    auto& surface = world.vis.surfaces[s];
    if (reaches(lights.spot_origin, lights.spot_radius, surface.mins, surface.maxs)) {
      world.light_index_lists[kTinySpotLight].surfaces.push_back(s);
    }
    if (spot_lit && within(lights.spot_origin, lights.spot_radius, surface.mins, surface.maxs)) {
      surface.primary_light_index = static_cast<std::uint8_t>(kTinySpotLight);
    }
  }
  for (std::uint16_t m = 0; m < world.vis.draws.size(); ++m) {
    world.light_index_lists[kTinyLampLight].models.push_back(m);
  }
  return world;
}

std::vector<ZoneWriter::WorldLight> tiny_lights() { return room_lights({}); }

std::vector<ZoneWriter::WorldLight> room_lights(const RoomLights& room) {
  std::vector<ZoneWriter::WorldLight> lights(4);
  lights[kTinySunLight] = {.kind = 1, .values = light_values<15>(kSunColor, kSunDirection, {}, 0, 0, 0)};
  lights[kTinyLampLight] = {.kind = 2, .values = light_values<15>(room.lamp_color, {0, 0, -1}, room.lamp_origin, room.lamp_radius, 0, 0)};
  // May cast a spot shadow; its definition is the map zone's light definition. A map's spot holds its axis:
  // from what it lights back up to it.
  lights[kTinySpotLight] = {.kind = 3, .flag = 1, .byte2 = 2,
                            .values = light_values<15>(room.spot_color, {0, 0, 1}, room.spot_origin, room.spot_radius, kSpotCosOuter, kSpotCosInner),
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

void walled_room(ClipMapBuilder& b, float height, std::uint16_t floor, std::uint16_t wall, bool roofed,
                 const FloorArea* opening) {
  constexpr float x = kTinyHalfLength, y = kTinyHalfWidth, t = kWallThickness;
  if (opening == nullptr) {
    b.box({-x - t, -y - t, -t}, {x + t, y + t, 0}, floor);
  } else {
    // The floor around the opening; in it only a player clip, which nothing draws.
    const FloorArea& o = *opening;
    b.box({-x - t, -y - t, -t}, {o.min_x, y + t, 0}, floor);
    b.box({o.max_x, -y - t, -t}, {x + t, y + t, 0}, floor);
    b.box({o.min_x, -y - t, -t}, {o.max_x, o.min_y, 0}, floor);
    b.box({o.min_x, o.max_y, -t}, {o.max_x, y + t, 0}, floor);
    b.box({o.min_x, o.min_y, -t}, {o.max_x, o.max_y, 0}, b.material("room_opening_clip", 0, kContentsPlayerClip));
  }
  if (roofed) b.box({-x - t, -y - t, height}, {x + t, y + t, height + t}, wall);
  b.box({-x - t, -y - t, 0}, {-x, y + t, height}, wall);
  b.box({x, -y - t, 0}, {x + t, y + t, height}, wall);
  b.box({-x, -y - t, 0}, {x, -y, height}, wall);
  b.box({-x, y, 0}, {x, y + t, height}, wall);
}

namespace {

ClipMapBuilder tiny_room(bool roofed, const FloorArea* opening = nullptr) {
  ClipMapBuilder b;
  const std::uint16_t floor = b.material("mp_tiny_floor", kSurfaceConcrete, kContentsSolid);
  const std::uint16_t wall = b.material("mp_tiny_wall", surface_type(2), kContentsSolid);
  const std::uint16_t crate = b.material("mp_tiny_crate", kSurfaceWood, kContentsSolid);
  const std::uint16_t metal = b.material("mp_tiny_metal", kSurfaceMetal, kContentsSolid);
  walled_room(b, kTinyHeight, floor, wall, roofed, opening);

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

ClipMapBuilder courtyard_map_geometry(const FloorArea* opening) {
  ClipMapBuilder b = tiny_room(false, opening);
  const std::uint16_t stone = b.material("mp_courtyard_stone", surface_type(2), kContentsSolid);
  b.box(kCourtyardWallMins, kCourtyardWallMaxs, stone);
  b.box(kCourtyardSpotCasterMins, kCourtyardSpotCasterMaxs, stone);
  return b;
}

ClipMapBuilder ruins_map_geometry() {
  // Open to the sky: what looks for floor from above the map finds the room's, but at the flythrough's
  // opening.
  ClipMapBuilder b = tiny_room(false, &kFlythroughOpening);
  const std::uint16_t stone = b.material("mp_ruins_stone", surface_type(2), kContentsSolid);
  const std::uint16_t ledge = b.material("mp_ruins_ledge", kSurfaceMantleOn | kSurfaceConcrete, kContentsSolid | kContentsMantle);
  constexpr float w = kRuinsWallHalf, l = kRuinsWallHalfLength;
  b.box({-l, -w, 0}, {l, w, kRuinsWallHeight}, stone);
  b.split_visibility(1, 0);
  b.box(kRuinsLedgeMins, kRuinsLedgeMaxs, ledge);
  b.box({-kRuinsBandFar, -kTinyHalfWidth, 0}, {-kRuinsBandNear, kTinyHalfWidth, kRuinsBandRise}, stone);
  b.box({kRuinsBandNear, -kTinyHalfWidth, 0}, {kRuinsBandFar, kTinyHalfWidth, kRuinsBandRise}, stone);
  const Vec3 &lo = kRuinsAnnexMins, &hi = kRuinsAnnexMaxs;
  constexpr float t = kWallThickness, floor = kRuinsAnnexFloor;
  b.box(lo, {hi[0], hi[1], floor}, stone);
  b.box({lo[0], lo[1], floor}, {lo[0] + t, hi[1], hi[2]}, stone);
  b.box({hi[0] - t, lo[1], floor}, {hi[0], hi[1], hi[2]}, stone);
  b.box({lo[0] + t, lo[1], floor}, {hi[0] - t, lo[1] + t, hi[2]}, stone);
  b.box({lo[0] + t, hi[1] - t, floor}, {hi[0] - t, hi[1], hi[2]}, stone);
  // The sunlit wall: a plastered block whose face leans back towards the sun.
  const std::uint16_t plaster = b.material("mp_ruins_sunlit_plaster", surface_type(2), kContentsSolid);
  b.brush(kRuinsSunlitWallMins, kRuinsSunlitWallMaxs, plaster,
          {{kRuinsSunlitWallNormal, kRuinsSunlitWallNormal[0] * kRuinsSunlitWallMaxs[0], plaster}});
  return b;
}

ClipMapBuilder freighter_map_geometry() {
  ClipMapBuilder b;
  const std::uint16_t floor = b.material("mp_freighter_deck", kSurfaceMetal, kContentsSolid);
  const std::uint16_t hull = b.material("mp_freighter_hull", kSurfaceMetal, kContentsSolid);
  walled_room(b, kFreighterHeight, floor, hull);
  // The cargo: two rows of containers, stacked two high, along the long walls, clear of the spawns and the deck.
  const std::uint16_t cargo = b.material("mp_freighter_container", kSurfaceMetal, kContentsSolid);
  for (int i = 0; i < kFreighterContainersPerRow; ++i) {
    const float x = -720.0f + 128.0f * static_cast<float>(i);
    for (const float z : {0.0f, 96.0f}) {
      b.box({x, kTinyHalfWidth - 88, z}, {x + 96, kTinyHalfWidth - 24, z + 96}, cargo);
      b.box({x, -kTinyHalfWidth + 24, z}, {x + 96, -kTinyHalfWidth + 88, z + 96}, cargo);
    }
  }
  b.brush_model({b.box(kFreighterDeckMins, kFreighterDeckMaxs, floor)});
  return b;
}

std::string freighter_map_entities() {
  std::string text = tiny_map_entities();
  text += "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n\"targetname\" \"deck\"\n}\n";
  return text;
}

std::vector<FloorArea> minimap_floors(std::string_view map) {
  if (map != "mp_ruins") return {kTinyFloorArea};
  return {kTinyFloorArea, {kRuinsAnnexMins[0], kRuinsAnnexMins[1], kRuinsAnnexMaxs[0], kRuinsAnnexMaxs[1]}};
}

FloorArea minimap_bounds(std::span<const FloorArea> floors) {
  ORVIK_CHECK(!floors.empty(), "a minimap without a floor");
  FloorArea bounds = floors.front();
  for (const FloorArea& f : floors) {
    bounds = {std::min(bounds.min_x, f.min_x), std::min(bounds.min_y, f.min_y), std::max(bounds.max_x, f.max_x),
              std::max(bounds.max_y, f.max_y)};
  }
  return bounds;
}

std::string minimap_corner_entities(const FloorArea& minimap) {
  // maps/mp/_compass.gsc stretches compass_map_<map> between them.
  std::string text;
  for (const Vec3& corner : {Vec3{minimap.min_x, minimap.max_y, 0}, Vec3{minimap.max_x, minimap.min_y, 0}}) {
    text += fmt::format("{{\n\"origin\" \"{}\"\n\"targetname\" \"minimap_corner\"\n\"classname\" \"script_origin\"\n}}\n",
                        vector_text(corner));
  }
  return text;
}

std::string tiny_map_entities(const FloorArea& minimap) {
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
  return text + minimap_corner_entities(minimap);
}

SyntheticInstall main_job_install() { return main_job_install(FxContentFaults{}); }

SyntheticInstall main_job_install(const FxContentFaults& effect_faults) {
  SyntheticInstall install;
  install.main_files = {{"default_mp.cfg", std::string(kDefaultConfig)}, {"language.cfg", std::string(kLanguageConfig)}};
  for (const std::string_view zone : kBaseZones) install.zone(zone);

  ZoneBuilder& code = install.zone("code_post_gfx_mp");
  // The sun's sprite and flare (r_sunsprite_shader, r_sunflare_shader) are drawn on every map.
  code.material("$default").material("white").material("sun").material("sun_flare");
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
  // The five stock classes (war.gsc's classMap names them), with the equipment of action slot 3 and the smoke
  // off-hand. Spec Ops cooks the frag of the full fuse: a player who cooks the short one has it in hand for about
  // a second and a half, too short to watch the crosshair grow on a slow client.
  common.string_table("mp/test_classes.csv", 6, 6,
                      {"class", "primary", "secondary", "grenade", "equipment", "special",                          //
                       "CLASS_ASSAULT", "m16_gl_mp", "beretta_mp", "frag_grenade_mp", "", "smoke_grenade_mp",      //
                       "CLASS_SPECOPS", "mp5_mp", "pistol_mp", "frag_grenade_mp", "c4_mp", "",                     //
                       "CLASS_HEAVYGUNNER", "ak47_mp", "beretta_mp", "frag_grenade_mp", "", "",                    //
                       "CLASS_DEMOLITIONS", "rifle_mp", "pistol_mp", "frag_grenade_mp", "", "",                    //
                       "CLASS_SNIPER", "rifle_mp", "pistol_mp", "frag_grenade_short_mp", "", ""});
  add_holdable_weapon(common, rifle("rifle_mp").rifle_bullets().location_damage(kHeadLocation, kRifleHeadDamage));
  add_holdable_weapon(common, pistol("pistol_mp"));
  // The grenade a dying player lets go, and the one a sniper (a bot too) throws: its own fuse,
  // shorter than a thrown frag's, and the frag's cue as it goes off, so that no grenade bursts unheard.
  add_holdable_weapon(common, grenade("frag_grenade_short_mp")
                                  .time(StateTime::Fuse, kShortFuseMs)
                                  .sound(WeaponRecord::Sound::Explosion, kFragExplosionSound)
                                  .reticle(kGrenadeReticle, "", kGrenadeReticleSize, 0, 0, true));
  add_holdable_weapon(common, pistol("defaultweapon_mp"));
  // The killstreak rewards a player selects from action slot 4 (our _hardpoints.gsc calls them in).
  for (const std::string_view reward : {"radar_mp", "airstrike_mp", "helicopter_mp"}) add_holdable_weapon(common, pistol(reward));
  // The helicopter reward's vehicle: its definition, its model with the barrel and muzzle its turret aims and
  // fires from, and the gun (a rifle's bullets).
  common.raw_file("vehicles/test_heli_mp", std::string(kHeliVehicle));
  common.model_with_boxes("vehicle_test_heli", {{.name = "tag_origin"},
                                                {.name = "tag_barrel", .parent = 0, .offset = {100, 0, -20}},
                                                {.name = "tag_flash", .parent = 0, .offset = {140, 0, -20}}});
  // The rotor loop every drawn helicopter is posed with: its rotors sit still, but a helicopter without the
  // loop is drawn unposed and warned about.
  common.anim(common.moving_anim("bh_rotors", 30, {0, 0, 0}, {0, 0, 0}, 30, {}, true));
  common.weapon(rifle("heli_gun_mp").rifle_bullets().impact(kBulletImpactRow).record());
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
  // The stock weapons and their effects, then the showcase rifle with the flashes and shells among them.
  add_showcase_content(common, add_weapons_content(install, effect_faults));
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

  add_room_map(install.zone(kTinyMap), {.name = kTinyMap,
                                        .clip_map = clip_map_with_entities(tiny_map_geometry(), tiny_map_entities()),
                                        .surface_light = kTinyLampLight,
                                        .art = fog_art_script(kTinyMap, 500, 3000, {0.5f, 0.6f, 0.7f}),
                                        .vision = std::string(kTinyVision)});
  add_maps(install);
  add_selftest_sounds(install);
  add_frontend(install);
  add_texture_images(install);
  return install;
}

std::shared_ptr<const assets::zone::Clipmap> ruins_clip_map() {
  ClipMapBuilder ruins = ruins_map_geometry();
  const SdTriggers sd = add_sd_triggers(ruins);
  const SabTriggers sab = add_sab_triggers(ruins);
  const std::string koth = fmt::format("{{\n\"classname\" \"script_origin\"\n\"origin\" \"{}\"\n\"targetname\" \"koth_zone\"\n}}\n",
                                       vector_text(kRuinsKothZone));
  const std::string car = fmt::format("{{\n\"classname\" \"script_model\"\n\"model\" \"{}\"\n\"origin\" \"{}\"\n}}\n",
                                      kRuinsCarModel, vector_text(kRuinsCarOrigin));
  // The compass picture takes in the annex beside the room.
  const std::string entities = tiny_map_entities(minimap_bounds(minimap_floors("mp_ruins")));
  return clip_map_with_entities(ruins, entities + sd_entities(sd) + sab_entities(sab) + koth + car);
}

void synthetic_install(const std::filesystem::path& dir) { main_job_install().write(dir); }

void add_courtyard(SyntheticInstall& install) {
  // Written anew, so a test may add it to an install that has it.
  install.zones.erase(std::string(kCourtyardMap));
  add_room_map(install.zone(kCourtyardMap), {.name = kCourtyardMap,
                                             .clip_map = clip_map_with_entities(courtyard_map_geometry(), tiny_map_entities()),
                                             .spot_lit = true,
                                             .looks = false});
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
