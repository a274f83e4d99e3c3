/*
 * Describes the install's room maps and writes them into their zones. Each map is gathered into a
 * RoomMap holding its collision geometry, props, models, look and lights, and add_room_map turns
 * that into zone entries, materials first because the render world refers back to them by
 * position. The clip map's material names also steer the drawing: they decide which surfaces
 * become water or cast shadows only. add_maps drives it all: the room maps, then the caravan and
 * courtyard, then the effect files of every installed map, and last the arena texts.
 */
#include "testkit/install/maps.h"

#include <algorithm>

#include <utility>

#include <fmt/format.h>

#include "testkit/clipmap/map_fixture.h"
#include "testkit/clipmap/props.h"
#include "testkit/gfxworld/gfx_world_zone.h"
#include "testkit/install/caravan.h"
#include "testkit/install/fx_content.h"
#include "testkit/install/map_effects.h"
#include "testkit/water/water_spectrum.h"

namespace testkit {
namespace {

// The rooms' look: a faint glow, the film off.
constexpr std::string_view kRoomVision = R"(r_glow "1"
r_glowRadius0 "2"
r_glowBloomCutoff "0.8"
r_glowBloomIntensity0 "0.2"
r_filmEnable "0"
)";
// mp_ruins' own look, far from the default and night visions in its glow and film numbers: a strong bloom
// and a warm, contrasting film.
constexpr std::string_view kRuinsVision = R"(r_glow "1"
r_glowRadius0 "6"
r_glowBloomCutoff "0.5"
r_glowBloomDesaturation "0.3"
r_glowBloomIntensity0 "0.8"
r_glowSkyBleedIntensity0 "0.4"
r_filmEnable "1"
r_filmContrast "1.35"
r_filmBrightness "0.08"
r_filmDesaturation "0.25"
r_filmInvert "0"
r_filmLightTint "1.15 1.05 0.8"
r_filmDarkTint "0.75 0.8 1"
)";

// A texture slot of water: its semantic, and the name hash the water pass samples it by.
constexpr std::uint8_t kWaterSemantic = 11;
constexpr std::uint32_t kWaterSlotHash = 0x1d3f7a2bu;
// A material's camera region that keeps it out of the camera's draw: shadow casters only.
constexpr std::uint8_t kCameraRegionShadowOnly = 3;

// Builds a new clip map on each call, so the maps that use this room do not share one object.
std::shared_ptr<const assets::zone::Clipmap> open_room() {
  return clip_map_with_entities(courtyard_map_geometry(), tiny_map_entities());
}

// Works on a copy because the source is shared as const. The given lists replace the copy's prop
// definitions outright; they are not appended to them.
std::shared_ptr<const assets::zone::Clipmap> with_props(const assets::zone::Clipmap& map, PropLists lists) {
  auto out = std::make_shared<assets::zone::Clipmap>(map);
  out->dyn_entity_defs = std::move(lists);
  return out;
}

// Each spec is read twice, once for the collision model and once for the drawn one, so a change to
// its bounds moves both together.
PropModelSpec hit_prop() { return {.name = "mp_ruins_hitprop", .mins = {-12, -12, 0}, .maxs = {12, 12, 32}}; }
PropModelSpec tyre_prop() { return {.name = "mp_ruins_tyre", .mins = {-14, -14, 0}, .maxs = {14, 14, 20}, .cylinder = true}; }

// What a prop leads to, its model drawn as a box of its bounds.
ClipMapZoneRefs::DynEntity drawn_prop(const PropModelSpec& spec, std::string destroy_fx = {}, std::string pieces_name = {},
                                      std::size_t pieces = 0) {
  ClipMapZoneRefs::DynEntity e = prop_refs(spec, std::move(destroy_fx), std::move(pieces_name), pieces);
  // Edits a copy of the record and puts it back as a new reference below. prop_refs must have
  // supplied a record here, since it is dereferenced directly. What the box does not replace stays
  // as prop_refs set it.
  ZoneWriter::XModel model = *e.model.record;
  ZoneWriter::XModel box = box_model(spec.name, spec.mins, spec.maxs, ZoneWriter::Ref<ZoneWriter::Material>::of(world_material(spec.name)));
  // Surfaces, materials and LODs are taken from the same box, so they describe one mesh; replacing
  // only some of them would mix two models. A cylinder prop such as the tyre is drawn as a box
  // too.
  model.surfaces = std::move(box.surfaces);
  model.materials = std::move(box.materials);
  model.lods = box.lods;
  e.model = ZoneWriter::Ref<ZoneWriter::XModel>::of(std::move(model));
  return e;
}
PropModelSpec marsh_prop() { return {.name = "mp_marsh_crate", .mins = {-16, -16, 0}, .maxs = {16, 16, 32}}; }

RoomMap ruins() {
  RoomMap map{.name = "mp_ruins",
              .clip_map = with_props(*ruins_clip_map(), prop_lists({prop_def(prop_model(hit_prop()), kRuinsHitPropOrigin),
                                                                    prop_def(prop_model(tyre_prop()), kRuinsTyreOrigin)})),
              .models = {{.name = "fx_selftest_crate", .origin = kFxCrateOrigin, .mins = kFxCrateMins, .maxs = kFxCrateMaxs}},
              .vision = std::string(kRuinsVision)};
  // Index 0 goes with the first list given to prop_lists, and the order inside it follows that
  // list: hit prop, then tyre. Reordering one side alone would pair a prop with the other's model.
  map.clip_refs.dyn_entities[0] = {drawn_prop(hit_prop()), drawn_prop(tyre_prop())};
  return map;
}

// One wave across the pool's grid, travelling a radian a second: its height image keeps a steady spread and
// moves every texel.
ZoneWriter::Water orchard_water() {
  const WaterWave wave{.row_frequency = 3, .column_frequency = 5, .amplitude = 1, .angular_frequency = 1};
  // At one radian a second the wave repeats after 2π, about 6.3 seconds.
  return water_of_waves(64, 64, std::span(&wave, 1)).zone_water();
}

RoomMap orchard() {
  ClipMapBuilder b = courtyard_map_geometry();
  // add_room_map recognises the pool by this exact name, the map's name followed by "_water".
  // Renaming it would leave the pool with an ordinary world material.
  b.box(kOrchardPoolMins, kOrchardPoolMaxs, b.material("mp_orchard_water", 0, kContentsSolid));
  b.box(kOrchardCanopyMins, kOrchardCanopyMaxs, b.material("mp_orchard_canopy_leaves", 0, kContentsFoliage));
  b.box(kOrchardShadowCardMins, kOrchardShadowCardMaxs,
        b.material(fmt::format("mp_orchard_{}_leaves", kShadowOnlyWord), 0, kContentsFoliage));
  return {.name = "mp_orchard", .clip_map = clip_map_with_entities(b, tiny_map_entities()), .water = orchard_water()};
}

RoomMap marsh() {
  auto broken = std::make_shared<assets::zone::FxEffectDef>();
  broken->name = std::make_shared<const std::string>(kMarshPropDestroyFx);
  // The crate's definition carries its own break effect and two pieces, for the collision side of
  // the zone.
  const assets::zone::DynamicEntityDef crate =
      prop_def(prop_model(marsh_prop()), kMarshPropOrigin,
               {.health = kMarshPropHealth, .kind = 2, .destroy_fx = std::move(broken), .destroy_pieces = prop_pieces(2)});
  RoomMap map{.name = "mp_marsh", .clip_map = with_props(*open_room(), prop_lists({}, {crate}))};
  // The crate is in the second prop list, hence index 1. The effect name and the count of 2 repeat
  // what its definition holds and should change with it.
  map.clip_refs.dyn_entities[1] = {drawn_prop(marsh_prop(), std::string(kMarshPropDestroyFx), "mp_marsh_crate_pieces", 2)};
  return map;
}

}  // namespace

// Doubled braces are fmt's escape for a single one. The haze that add_room_map falls back to
// passes 800, 4000 and the colour 0.55, 0.6, 0.68 as the first five arguments.
std::string fog_art_script(std::string_view map, float start, float end, const Vec3& colour) {
  return fmt::format("// The look of {}, set when the map starts.\nmain()\n{{\n\tsetexpfog({}, {}, {}, {}, {}, 0);\n}}\n", map,
                     start, end, colour[0], colour[1], colour[2]);
}

// The values go between quotes as they are, so none of them may contain a double quote.
std::string arena_text(const InstalledMap& map) {
  return fmt::format("{{\n  map \"{}\"\n  longname \"{}\"\n  gametype \"{}\"\n}}\n", map.name, map.longname, map.gametypes);
}

// Needs a clip map with a material list, as both are dereferenced without a test. The zone may
// already hold entries: add_maps puts the car model into mp_ruins first, which is why the starting
// position is read from the zone and not taken as zero.
void add_room_map(ZoneBuilder& zone, const RoomMap& map) {
  // One render material per clip material, ahead of the render world, which names them by the address of
  // their list entries.
  const std::size_t first_material = zone.size();
  const std::string water_material = fmt::format("{}_water", map.name);
  // Each material must add exactly one entry, in list order, so that material i stands at
  // first_material + i. Skipping one, or adding a second entry in between, would shift the
  // materials of every later surface in the render world.
  for (const assets::zone::ClipMaterial& material : *map.clip_map->materials) {
    // The word may stand anywhere in the name, and this test comes before the water one, so a
    // material that should be seen by the camera must not contain it.
    if (material.name.find(kShadowOnlyWord) != std::string::npos) {
      // Drawn into the shadow maps only, never into the camera's picture.
      zone.entry(ZoneWriter::kMaterial, [name = material.name](ZoneWriter& zw) {
        ZoneWriter::Material drawn = world_material(name);
        drawn.camera_region = kCameraRegionShadowOnly;
        zw.material(drawn);
      });
      continue;
    }
    // Water needs both the map's water data and the matching name; with either missing the
    // material is drawn as an ordinary one.
    if (!map.water || material.name != water_material) {
      zone.world_material(material.name);
      continue;
    }
    zone.entry(ZoneWriter::kMaterial, [name = material.name, water = *map.water](ZoneWriter& zw) {
      ZoneWriter::Material drawn = world_material(name);
      // The water goes in as one more texture after those world_material set up, which stay as
      // they were.
      drawn.textures.push_back({.name_hash = kWaterSlotHash, .semantic = kWaterSemantic, .water = ZoneWriter::Ref<ZoneWriter::Water>::of(water)});
      zw.material(drawn);
    });
  }
  // The lambda holds its own reference to the clip map and a copy of the refs, so it does not
  // depend on the caller's RoomMap staying alive.
  zone.entry(kClipMapMp, [clip = map.clip_map, refs = map.clip_refs](ZoneWriter& zw) { emit_clip_map(zw, *clip, refs); });
  const std::string world_name = fmt::format("maps/mp/{}.d3dbsp", map.name);
  zone.entry(ZoneWriter::kComWorld, [world_name, lights = room_lights(map.lights)](ZoneWriter& zw) {
    zw.com_world({.name = world_name, .active = 1, .lights = lights});
  });
  zone.entry(ZoneWriter::kGameWorldMp, [world_name](ZoneWriter& zw) { zw.game_world_mp(world_name); });
  // The render world is derived from the same clip map as the collision entry, and first_material
  // tells it where the material entries begin, so this must stay after the loop above.
  zone.entry(kGfxWorld, [map, first_material](ZoneWriter& zw) {
    emit_gfx_world(zw, room_render_world(*map.clip_map, zw, first_material, map.name, map.surface_light, map.spot_lit,
                                         map.models, map.lights));
  });
  zone.entry(ZoneWriter::kLightDef, [](ZoneWriter& zw) {
    zw.light_def({.name = std::string(kTinySpotDef), .image = ZoneWriter::Ref<ZoneWriter::Image>::of({.name = "mp_tiny_spot_cookie"}), .image_byte = 1});
  });
  // Without looks a map still has all its world entries; only the art script and vision file are
  // left out.
  if (!map.looks) return;
  // The rooms' look without one of their own: a light haze.
  zone.raw_file(fmt::format("maps/createart/{}_art.gsc", map.name),
                map.art.empty() ? fog_art_script(map.name, 800, 4000, {0.55f, 0.6f, 0.68f}) : map.art);
  zone.raw_file(fmt::format("vision/{}.vision", map.name), map.vision.empty() ? std::string(kRoomVision) : map.vision);
}

ClipMapBuilder plaza_map_geometry() {
  ClipMapBuilder b;
  const std::uint16_t paving = b.material("mp_plaza_paving", kSurfaceConcrete, kContentsSolid);
  const std::uint16_t wall = b.material("mp_plaza_wall", surface_type(2), kContentsSolid);
  const std::uint16_t stone = b.material("mp_plaza_stone", surface_type(2), kContentsSolid);
  walled_room(b, kTinyHeight, paving, wall, false);
  b.box(kPlazaPlinthMins, kPlazaPlinthMaxs, stone);
  // The two signs give four pillars, mirrored across both axes and standing on z = 0.
  for (const float sx : {-1.0f, 1.0f}) {
    for (const float sy : {-1.0f, 1.0f}) {
      const float px = sx * kPlazaPillarX, py = sy * kPlazaPillarY, r = kPlazaPillarHalf;
      b.box({px - r, py - r, 0}, {px + r, py + r, kPlazaPillarHeight}, stone);
    }
  }
  return b;
}

// Any team other than "allies" gets the far side. The rows stand at y = -448 and y = 448 and face
// each other, with yaw 90 looking along +y and 270 along -y.
std::array<TinySpawn, 8> plaza_spawns(std::string_view team) {
  const bool allies = team == "allies";
  std::array<TinySpawn, 8> spawns{};
  for (std::size_t i = 0; i < spawns.size(); ++i) {
    // Runs from -672 to -672 + 7 * 192 = 672, so the row of eight is centred on x = 0.
    const float x = -672.0f + 192.0f * static_cast<float>(i);
    spawns[i] = {{x, allies ? -448.0f : 448.0f, 0.0f}, allies ? 90.0f : 270.0f};
  }
  return spawns;
}

std::string plaza_map_entities() {
  std::string text = "{\n\"classname\" \"worldspawn\"\n\"message\" \"mp_plaza\"\n}\n";
  // The team name serves both to pick the row and as each spawn's targetname, giving 16 spawns in
  // all.
  for (const std::string_view team : {"allies", "axis"}) {
    for (const TinySpawn& spawn : plaza_spawns(team)) {
      text += fmt::format(
          "{{\n\"origin\" \"{} {} {}\"\n\"angles\" \"0 {} 0\"\n\"targetname\" \"{}\"\n\"classname\" \"mp_tdm_spawn\"\n}}\n",
          spawn.origin[0], spawn.origin[1], spawn.origin[2], spawn.yaw, team);
    }
  }
  // The camera looks along +y and down at the middle of the square: from 320 units away and 160
  // up, the slope to the origin is about 27 degrees, close to the pitch of 25.
  text += "{\n\"origin\" \"0 -320 160\"\n\"angles\" \"25 90 0\"\n\"classname\" \"mp_global_intermission\"\n}\n";
  // The square keeps mp_tiny's footprint, and so its compass picture.
  return text + minimap_corner_entities(kTinyFloorArea);
}

void add_maps(SyntheticInstall& install) {
  ZoneBuilder& ruins_zone = install.zone("mp_ruins");
  // Added ahead of the room, so it comes before mp_ruins' materials in the zone.
  ruins_zone.model(box_model(std::string(kRuinsCarModel), kRuinsCarMins, kRuinsCarMaxs,
                             ZoneWriter::Ref<ZoneWriter::Material>::of(world_material("mp_ruins_car"))));
  add_room_map(ruins_zone, ruins());
  add_room_map(install.zone("mp_marsh"), marsh());
  add_room_map(install.zone("mp_orchard"), orchard());
  // The courtyard with an opening passed in, unlike open_room, which builds it without one.
  add_room_map(install.zone("mp_yard"),
               {.name = "mp_yard",
                .clip_map = clip_map_with_entities(courtyard_map_geometry(&kFlythroughOpening), tiny_map_entities())});
  for (const std::string_view name : {"mp_ruins_snow", "mp_tenement"}) {
    add_room_map(install.zone(name), {.name = name, .clip_map = open_room()});
  }
  add_room_map(install.zone("mp_freighter"),
               {.name = "mp_freighter",
                .clip_map = clip_map_with_entities(freighter_map_geometry(), freighter_map_entities()),
                .surface_light = kTinyLampLight});
  add_room_map(install.zone("mp_plaza"), {.name = "mp_plaza",
                                          .clip_map = clip_map_with_entities(plaza_map_geometry(), plaza_map_entities()),
                                          .models = {},
                                          .lights = kPlazaLights});
  add_room_map(install.zone("mp_junction"),
               {.name = "mp_junction",
                .clip_map = clip_map_with_entities(tiny_map_geometry(), tiny_map_entities()),
                .surface_light = kTinyLampLight});
  add_caravan(install);
  add_courtyard(install);
  // Asks for zones by names already used above and relies on getting those same zones back, so the
  // effects join the map's other entries.
  for (const MapAmbience& ambience : kMapAmbience) add_map_effects(install.zone(ambience.map), ambience);
  // A map without ambience still has its two effect files, each placing nothing, as every map's zone does.
  for (const InstalledMap& map : kInstalledMaps) {
    // Names must match exactly. An ambience entry whose map name differs from the installed one
    // would leave that map with the empty files.
    if (std::ranges::any_of(kMapAmbience, [&](const MapAmbience& a) { return a.map == map.name; })) continue;
    add_no_map_effects(install.zone(map.name), map.name);
  }
  ZoneBuilder& ui = install.zone("ui_mp");
  // The arena texts go into the ui_mp zone, one for each installed map, and not into the maps' own
  // zones.
  for (const InstalledMap& map : kInstalledMaps) ui.raw_file(fmt::format("mp/{}.arena", map.name), arena_text(map));
}

}  // namespace testkit
