/*
 * Makes the same props in two forms: in-memory definitions that point to shared presets, models
 * and pieces, and the records the zone writer needs for what those definitions lead to. room_props
 * is the common source for the box room, and box_room_props and box_room_prop_refs each walk it in
 * the same order, so entry i of a definition list belongs to entry i of the matching refs list.
 * The record side copies presets and cylinder geometry from the in-memory objects, which keeps the
 * two forms equal. A change to one form usually needs its counterpart in the other.
 */
#include "testkit/clipmap/props.h"

#include <algorithm>
#include <utility>

#include "assets/zone/effect.h"
#include "assets/zone/material.h"

namespace testkit {
namespace z = assets::zone;

namespace {
// Declared early because prop_pieces uses both before their definitions further down. The two
// unnamed blocks are one namespace within this source, so the definitions match these
// declarations.
PropModelSpec piece_spec();
Vec3 piece_offset(std::size_t i);
}  // namespace

std::shared_ptr<const z::PhysPreset> prop_preset(const PropPresetSpec& spec) {
  auto p = std::make_shared<z::PhysPreset>();
  p->name = std::make_shared<const std::string>(spec.name);
  p->mass = spec.mass;
  p->bounce = spec.bounce;
  p->friction = spec.friction;
  p->bullet_force_scale = spec.bullet_force_scale;
  p->explosive_force_scale = spec.explosive_force_scale;
  // With an empty prefix the pointer is left unset, and preset_record turns that back into an
  // empty string.
  if (!spec.sound_prefix.empty()) p->snd_alias_prefix = std::make_shared<const std::string>(spec.sound_prefix);
  p->pieces_spread_fraction = spec.pieces_spread_fraction;
  p->pieces_upward_velocity = spec.pieces_upward_velocity;
  return p;
}

std::shared_ptr<const z::XModel> prop_model(const PropModelSpec& spec) {
  auto m = std::make_shared<z::XModel>();
  m->name = std::make_shared<const std::string>(spec.name);
  m->mins = spec.mins;
  m->maxs = spec.maxs;
  m->phys_preset = spec.preset;
  auto material = std::make_shared<z::Material>();
  material->name = std::make_shared<const std::string>(spec.name + "_mtl");
  material->surface_type_bits = spec.surface;
  // The list holds exactly one material, named after the model, so "crate" gives "crate_mtl". It
  // alone carries the surface flags.
  m->materials = std::make_shared<const std::vector<std::shared_ptr<const z::Material>>>(
      std::vector<std::shared_ptr<const z::Material>>{material});
  if (spec.cylinder) {
    z::PhysGeom geom;
    geom.kind = 0;
    // The first row points up z, so half_lengths[0] is half the height along that axis and
    // half_lengths[1] is the radius. The narrower of the x and y widths sets the radius, which
    // keeps the cylinder inside the box. The default box of (-16, -16, 0) to (16, 16, 32) gives
    // offset (0, 0, 16), half height 16 and radius 16; narrowing y to 20 units would give radius
    // 10.
    geom.orientation = {z::Vec3f{0, 0, 1}, z::Vec3f{1, 0, 0}, z::Vec3f{0, 1, 0}};
    for (std::size_t i = 0; i < 3; ++i) geom.offset[i] = (spec.mins[i] + spec.maxs[i]) / 2;
    geom.half_lengths = {(spec.maxs[2] - spec.mins[2]) / 2,
                         std::min(spec.maxs[0] - spec.mins[0], spec.maxs[1] - spec.mins[1]) / 2, 0};
    auto list = std::make_shared<z::PhysGeomList>();
    list->geoms = std::make_shared<const std::vector<z::PhysGeom>>(std::vector<z::PhysGeom>{geom});
    list->center_of_mass = geom.offset;
    list->moments_of_inertia = {1, 1, 1};
    m->phys_geoms = std::move(list);
  }
  return m;
}

z::DynamicEntityDef prop_def(std::shared_ptr<const z::XModel> model, const Vec3& origin, const PropDefSpec& spec) {
  z::DynamicEntityDef def;
  // The centre is read before the model pointer is moved into the definition below, and the preset
  // is then read through def.model because the parameter is empty by that time. The model must not
  // be null. The centre is in the model's own space, (0, 0, 16) for the default box, and does not
  // include the origin.
  for (std::size_t i = 0; i < 3; ++i) def.center_of_mass[i] = (model->mins[i] + model->maxs[i]) / 2;
  def.model = std::move(model);
  def.phys_preset = def.model->phys_preset;
  def.destroy_fx = spec.destroy_fx;
  def.destroy_pieces = spec.destroy_pieces;
  def.kind = spec.kind;
  def.quat = spec.quat;
  def.origin = origin;
  def.health = spec.health;
  def.moments_of_inertia = {1, 1, 1};
  return def;
}

std::shared_ptr<const z::XModelPieces> prop_pieces(std::size_t count) {
  // One model is shared by the whole list, so the pieces differ only in their offsets. A count of
  // 0 gives an empty list, not a null one.
  const auto model = prop_model(piece_spec());
  std::vector<z::ModelPiece> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back({model, piece_offset(i)});
  auto pieces = std::make_shared<z::XModelPieces>();
  pieces->name = std::make_shared<const std::string>("crate_pieces");
  pieces->pieces = std::make_shared<const std::vector<z::ModelPiece>>(std::move(list));
  return pieces;
}

// Both entries are non-null even when an argument is empty, so the default second list is an empty
// array rather than a missing one.
PropLists prop_lists(std::vector<z::DynamicEntityDef> first, std::vector<z::DynamicEntityDef> second) {
  return {std::make_shared<const std::vector<z::DynamicEntityDef>>(std::move(first)),
          std::make_shared<const std::vector<z::DynamicEntityDef>>(std::move(second))};
}

namespace {

using W = ZoneWriter;

// The one description of the box room's props that both forms are made from.
struct RoomProp {
  PropModelSpec model;
  Vec3 origin;
  std::int32_t health = 0;
  std::uint32_t kind = 0;
  bool breaks = false;  // the destroy effect and two pieces
};

constexpr std::size_t kRoomPieces = 2;

// The outer index is the definition list, and both users read entries 0 and 1, so there must be
// two inner lists even if one is empty. The order within a list decides the index that ties a
// definition to its refs.
std::vector<std::vector<RoomProp>> room_props() {
  return {{{.model = {.name = "crate"}, .origin = {-128, 0, 0}},
           {.model = {.name = "barrel", .cylinder = true}, .origin = {128, 0, 0}}},
          {{.model = {.name = "breakable"}, .origin = {0, 128, 0}, .health = kBreakableHealth, .kind = 2,
            .breaks = true}}};
}

PropModelSpec piece_spec() {
  return {.name = "piece",
          .mins = {-4, -4, -4},
          .maxs = {4, 4, 4},
          .preset = prop_preset({.name = "piece", .mass = 2}),
          .surface = kSurfaceWood,
          .cylinder = false};
}

// Spacing equals the piece's width of 8, so neighbours touch without overlapping: piece 0 spans x
// from -4 to 4 and piece 1 from 4 to 12, both centred at z = 16.
Vec3 piece_offset(std::size_t i) { return {8.0f * static_cast<float>(i), 0, 16}; }

// The preset must have a name, which is dereferenced without a check; only the sound prefix may be
// null.
W::PhysPreset preset_record(const z::PhysPreset& p) {
  return {.name = *p.name,
          .kind = p.kind,
          .mass = p.mass,
          .bounce = p.bounce,
          .friction = p.friction,
          .bullet_force_scale = p.bullet_force_scale,
          .explosive_force_scale = p.explosive_force_scale,
          .snd_alias_prefix = p.snd_alias_prefix ? *p.snd_alias_prefix : std::string{},
          .pieces_spread_fraction = p.pieces_spread_fraction,
          .pieces_upward_velocity = p.pieces_upward_velocity,
          .temp_default_to_cylinder = 0};
}

// Carries over the name, bounds, preset and optional cylinder. The surface flags in the spec are
// not passed on.
W::XModel model_record(const PropModelSpec& spec) {
  W::XModel m = model_of(spec.name, {{}}, spec.mins, spec.maxs);
  if (spec.preset) m.phys_preset = W::Ref<W::PhysPreset>::of(preset_record(*spec.preset));
  if (spec.cylinder) {
    // The whole in-memory model is built just to copy its geometry, so the cylinder's dimensions
    // are worked out in one place.
    const auto memory = prop_model(spec);
    const z::PhysGeom& g = (*memory->phys_geoms->geoms)[0];
    W::PhysGeom geom;
    geom.kind = g.kind;
    for (std::size_t r = 0; r < 3; ++r) {
      // Flattens the matrix row by row: row 1, column 2 lands at index 5.
      for (std::size_t c = 0; c < 3; ++c) geom.orientation[3 * r + c] = g.orientation[r][c];
    }
    geom.offset = g.offset;
    geom.half_lengths = g.half_lengths;
    m.phys_geoms = W::Ref<W::PhysGeomList>::of({.geoms = {geom},
                                                .center_of_mass = memory->phys_geoms->center_of_mass,
                                                .moments_of_inertia = memory->phys_geoms->moments_of_inertia,
                                                .products_of_inertia = {}});
  }
  return m;
}

}  // namespace

PropLists box_room_props() {
  // A single effect object serves each breaking prop, while the pieces list is built anew for each
  // one.
  auto effect = std::make_shared<z::FxEffectDef>();
  effect->name = std::make_shared<const std::string>("fx/crate_break");
  PropLists lists;
  const auto specs = room_props();
  for (std::size_t k = 0; k < 2; ++k) {
    std::vector<z::DynamicEntityDef> defs;
    for (const RoomProp& p : specs[k]) {
      PropDefSpec def{.health = p.health, .kind = p.kind};
      if (p.breaks) {
        def.destroy_fx = effect;
        def.destroy_pieces = prop_pieces(kRoomPieces);
      }
      defs.push_back(prop_def(prop_model(p.model), p.origin, def));
    }
    lists[k] = std::make_shared<const std::vector<z::DynamicEntityDef>>(std::move(defs));
  }
  return lists;
}

z::Clipmap box_room_with_props() {
  z::Clipmap map = box_room().build();
  map.dyn_entity_defs = box_room_props();
  return map;
}

ClipMapZoneRefs::DynEntity prop_refs(const PropModelSpec& spec, std::string destroy_fx, std::string pieces_name,
                                     std::size_t pieces) {
  ClipMapZoneRefs::DynEntity e;
  e.model = W::Ref<W::XModel>::of(model_record(spec));
  // The preset is recorded here as well as inside the model record, as prop_def also sets the
  // definition's own preset from its model.
  if (spec.preset) e.phys_preset = W::Ref<W::PhysPreset>::of(preset_record(*spec.preset));
  // The effect's name switches on both parts: without it, pieces_name and pieces are ignored. With
  // it, a pieces list is made even when pieces is 0.
  if (!destroy_fx.empty()) {
    e.destroy_fx = W::Ref<W::Effect>::of({.name = std::move(destroy_fx)});
    ClipMapZoneRefs::Pieces list{std::move(pieces_name), {}};
    for (std::size_t i = 0; i < pieces; ++i) {
      list.pieces.push_back({W::Ref<W::XModel>::of(model_record(piece_spec())), piece_offset(i)});
    }
    e.destroy_pieces = W::Ref<ClipMapZoneRefs::Pieces>::of(std::move(list));
  }
  return e;
}

ClipMapZoneRefs box_room_prop_refs() {
  ClipMapZoneRefs refs;
  const auto specs = room_props();
  for (std::size_t k = 0; k < 2; ++k) {
    for (const RoomProp& p : specs[k]) {
      // The effect and list names repeat the literals in box_room_props and prop_pieces, and must
      // change together with them for both forms to agree.
      refs.dyn_entities[k].push_back(p.breaks ? prop_refs(p.model, "fx/crate_break", "crate_pieces", kRoomPieces) : prop_refs(p.model));
    }
  }
  return refs;
}

}  // namespace testkit
