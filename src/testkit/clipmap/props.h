// Dynamic entities for the box room, built in memory: presets, prop models (a box, a cylinder, small
// pieces) and the definitions that place them, as the collision map's two definition lists carry them. The
// props tests and benchmarks spawn from these:
//
//   const auto lists = testkit::box_room_props();
//   props::Props props = props::spawn_dynents(lists);
//   auto zone = testkit::clip_map_zone(testkit::box_room_with_props(), testkit::box_room_prop_refs());
//   auto crate = testkit::prop_def(testkit::prop_model({.mins = {-8, -8, 0}, .maxs = {8, 8, 16}}), {0, 0, 0});
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/zone/clipmap.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/clipmap/clipmap_zone.h"
#include "testkit/zone_writer.h"

namespace testkit {

struct PropPresetSpec {
  std::string name = "crate";
  float mass = 10;
  float bounce = 0.2f;
  float friction = 0.6f;
  float bullet_force_scale = 1;
  float explosive_force_scale = 1;
  std::string sound_prefix = "physics_wood";  // empty: none
  float pieces_spread_fraction = 0.5f;
  float pieces_upward_velocity = 100;
};
std::shared_ptr<const assets::zone::PhysPreset> prop_preset(const PropPresetSpec& spec = {});

struct PropModelSpec {
  std::string name = "prop";
  Vec3 mins{-16, -16, 0};
  Vec3 maxs{16, 16, 32};
  std::shared_ptr<const assets::zone::PhysPreset> preset = prop_preset();
  std::uint32_t surface = kSurfaceWood;  // the first material's surface flags
  bool cylinder = false;  // one upright cylinder geometry filling the box instead of the box's corners
};
std::shared_ptr<const assets::zone::XModel> prop_model(const PropModelSpec& spec = {});

struct PropDefSpec {
  std::array<float, 4> quat{0, 0, 0, 1};
  std::int32_t health = 0;
  std::uint32_t kind = 0;  // 2: destructible
  std::shared_ptr<const assets::zone::FxEffectDef> destroy_fx{};
  std::shared_ptr<const assets::zone::XModelPieces> destroy_pieces{};
};
// A definition with the model's mass properties: centre of mass at the box centre, unit moments.
assets::zone::DynamicEntityDef prop_def(std::shared_ptr<const assets::zone::XModel> model, const Vec3& origin,
                                        const PropDefSpec& spec = {});

// What the zone writer writes for a definition of prop_model(spec): the model record with its preset and,
// when named, an inline destroy effect of that name and a list of `pieces` small pieces under its own name.
ClipMapZoneRefs::DynEntity prop_refs(const PropModelSpec& spec, std::string destroy_fx = {}, std::string pieces_name = {},
                                     std::size_t pieces = 0);

// `count` pieces of a small box model with a preset, offset along x.
std::shared_ptr<const assets::zone::XModelPieces> prop_pieces(std::size_t count);

using PropLists = std::array<assets::zone::SharedArray<assets::zone::DynamicEntityDef>, 2>;
PropLists prop_lists(std::vector<assets::zone::DynamicEntityDef> first,
                     std::vector<assets::zone::DynamicEntityDef> second = {});

// On the box room's floor: in the first list a crate at (-128, 0, 0) and a barrel (cylinder) at (128, 0, 0);
// in the second a destructible crate of health 25 at (0, 128, 0) with a destroy effect "fx/crate_break" and
// two pieces.
inline constexpr std::int32_t kBreakableHealth = 25;
PropLists box_room_props();

// The same props as the zone writer writes them: the box room with box_room_props() in its definition
// lists, and what the definitions lead to. The written models carry no materials (their surface type reads
// back as 0) and no bones.
assets::zone::Clipmap box_room_with_props();
ClipMapZoneRefs box_room_prop_refs();

}  // namespace testkit
