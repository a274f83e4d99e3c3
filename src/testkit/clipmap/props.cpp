#include "testkit/clipmap/props.h"

#include <algorithm>
#include <utility>

#include "assets/zone/effect.h"
#include "assets/zone/material.h"

namespace testkit {
namespace z = assets::zone;

std::shared_ptr<const z::PhysPreset> prop_preset(const PropPresetSpec& spec) {
  auto p = std::make_shared<z::PhysPreset>();
  p->name = std::make_shared<const std::string>(spec.name);
  p->mass = spec.mass;
  p->bounce = spec.bounce;
  p->friction = spec.friction;
  p->bullet_force_scale = spec.bullet_force_scale;
  p->explosive_force_scale = spec.explosive_force_scale;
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
  m->materials = std::make_shared<const std::vector<std::shared_ptr<const z::Material>>>(
      std::vector<std::shared_ptr<const z::Material>>{material});
  if (spec.cylinder) {
    z::PhysGeom geom;
    geom.kind = 0;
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
  const auto model = prop_model({.name = "piece",
                                 .mins = {-4, -4, -4},
                                 .maxs = {4, 4, 4},
                                 .preset = prop_preset({.name = "piece", .mass = 2}),
                                 .surface = kSurfaceWood,
                                 .cylinder = false});
  std::vector<z::ModelPiece> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back({model, {8.0f * static_cast<float>(i), 0, 16}});
  auto pieces = std::make_shared<z::XModelPieces>();
  pieces->name = std::make_shared<const std::string>("crate_pieces");
  pieces->pieces = std::make_shared<const std::vector<z::ModelPiece>>(std::move(list));
  return pieces;
}

PropLists prop_lists(std::vector<z::DynamicEntityDef> first, std::vector<z::DynamicEntityDef> second) {
  return {std::make_shared<const std::vector<z::DynamicEntityDef>>(std::move(first)),
          std::make_shared<const std::vector<z::DynamicEntityDef>>(std::move(second))};
}

PropLists box_room_props() {
  auto effect = std::make_shared<z::FxEffectDef>();
  effect->name = std::make_shared<const std::string>("fx/crate_break");
  return prop_lists({prop_def(prop_model({.name = "crate"}), {-128, 0, 0}),
                     prop_def(prop_model({.name = "barrel", .cylinder = true}), {128, 0, 0})},
                    {prop_def(prop_model({.name = "breakable"}), {0, 128, 0},
                              {.health = kBreakableHealth, .kind = 2, .destroy_fx = effect,
                               .destroy_pieces = prop_pieces(2)})});
}

}  // namespace testkit
