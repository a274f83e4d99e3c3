// Effect definitions built in code for the tests of the effect system and everything above it (HUD,
// visuals, self-tests): one description gives both the in-memory definition and the zone writer's record,
// so a test can read the same effect back from a written zone.
//
//   fx::testing::ElemSpec smoke{.type = fx::testing::kSprite, .life = {500, 0}};
//   auto def = fx::testing::make_def({.name = "smoke", .one_shot = {smoke}});
//   auto library = fx::testing::make_library({def});
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/zone/effect.h"
#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/source.h"
#include "fx/system.h"
#include "testkit/zone_writer.h"

namespace fx::testing {

using assets::zone::Range;
using testkit::ZoneWriter;

// These values go unchanged into elem_type. visuals_of and zone_elem pick the kind of visuals by
// them, and the types without a constant here (1, 2, 4 and 9) appear there as bare numbers or
// inside a range test.
inline constexpr std::uint8_t kSprite = 0;
inline constexpr std::uint8_t kTrail = 3;
inline constexpr std::uint8_t kModel = 5;
inline constexpr std::uint8_t kSound = 8;
inline constexpr std::uint8_t kRunner = 10;

// One visual key (the first of the velocity and visual samples).
struct KeySpec {
  // Floats 0 to 11 are the local frame and 12 to 23 the world frame. Each frame holds two ranges
  // of six floats, a base x, y, z followed by an amplitude x, y, z. make_elem unpacks this order,
  // and zone_elem passes the array on as it stands.
  std::array<float, 24> velocity{};
  // As stored: blue, green, red, alpha.
  std::array<std::uint8_t, 4> color{};
  // Color, size and scale fill only the base state of the single visual sample; its amplitude
  // keeps the defaults. A test that needs an amplitude or a rotation has to give a whole sample in
  // ElemSpec::vis.
  std::array<float, 2> size{};
  float scale = 0;
};

struct TrailSpec {
  std::int32_t scroll_time_msec = 0, repeat_dist = 0, split_dist = 0;
  // Each vertex is five floats. The default indices 0 and 1 refer to the two default vertices, so
  // a test that replaces one list must keep the other in step.
  std::vector<std::array<float, 5>> verts{{0, 1, 0, 1, 0}, {0, -1, 0, -1, 1}};
  std::vector<std::uint16_t> indices{0, 1};
};

// Tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks them. A new field needs a default here and a line in both make_elem and
// zone_elem, or the in-memory and the written effect will differ.
struct ElemSpec {
  std::uint8_t type = kSprite;
  std::uint32_t flags = 0;
  // One-shot: count base and amplitude; looping: interval and count.
  std::array<std::int32_t, 2> spawn{1, 0};
  Range<float> spawn_range{};
  float cull_radius = 0;
  Range<std::int32_t> delay{};
  // Base first, then amplitude: {250, 0} gives a life of exactly 250 ms, with no random part.
  Range<std::int32_t> life{1000, 0};
  std::array<Range<float>, 3> origin{};
  Range<float> offset_radius{}, offset_height{};
  Range<float> gravity{};
  // Material names for types 0 to 4 (a trail needs one), alias names for 8, effect names for 10.
  std::vector<std::string> visuals{};
  // effect_on_impact, effect_on_death, effect_emitted.
  std::array<std::optional<std::string>, 3> effects{};
  // Carried over whenever it is set, whatever the type is. Choosing kTrail does not create one, so
  // a trail element must set this itself.
  std::optional<TrailSpec> trail{};
  std::array<std::uint8_t, 6> atlas{};
  // The two lists below replace it separately: with only `vel` set, the color, size and scale
  // given here are still used.
  KeySpec key{};
  std::uint8_t lighting_frac = 0;
  // Whole key lists, replacing `key` when not empty.
  std::vector<assets::zone::VisSample> vis{};
  std::vector<assets::zone::VelSample> vel{};
  Range<float> reflection{};
  std::array<float, 3> coll_mins{}, coll_maxs{};
  bool item_clip = false;
  Range<float> emit_dist{}, emit_variance{};
  Range<float> fade_in{}, fade_out{};
  std::array<Range<float>, 3> angles{}, spin{};
  Range<float> initial_rotation{};
  std::int16_t atlas_count = 0;
  std::uint8_t sort_order = 0;
  // Visuals of types 5 and 9 (null entries are unresolved ones); only the in-memory builder (make_elem)
  // carries them, as the zone writer's models and decals are records of their own.
  std::vector<std::shared_ptr<const assets::zone::XModel>> models{};
  std::vector<assets::zone::DecalMaterials> decals{};
};

// The three lists end up in one element array in the order looping, one_shot, emitted, and only
// the counts tell where each run ends.
struct EffectSpec {
  std::string name{};
  std::int32_t looping_life = 0;
  std::vector<ElemSpec> looping{}, one_shot{}, emitted{};
};

// An absent value gives null, but a present empty string gives a non-null pointer to an empty
// text. A plain std::string may be passed too: it converts to a temporary optional, and the result
// owns its own copy.
inline assets::zone::SharedText text(const std::optional<std::string>& s) {
  return s ? std::make_shared<const std::string>(*s) : nullptr;
}

// Only the name is set. Each call makes a new object, so two elements naming the same material
// hold different pointers and should be compared by name.
inline std::shared_ptr<const assets::zone::Material> material(const std::string& name) {
  auto m = std::make_shared<assets::zone::Material>();
  m->name = std::make_shared<const std::string>(name);
  return m;
}

// Picks the one visuals alternative that belongs to the type and ignores the spec's other lists.
// For example, names in `visuals` have no effect on a model element, which reads `models`. A type
// above 10 gets FxNoVisuals.
inline assets::zone::FxVisuals visuals_of(const ElemSpec& e) {
  namespace z = assets::zone;
  // Shared by sounds and runners. Unlike in the material list below, an empty name stays a
  // non-null empty text here.
  const auto names = [&] {
    auto list = std::make_shared<std::vector<z::SharedText>>();
    for (const auto& n : e.visuals) list->push_back(text(n));
    return list;
  };
  switch (e.type) {
    case 0: case 1: case 2: case 3: case 4: {
      auto list = std::make_shared<std::vector<std::shared_ptr<const z::Material>>>();
      // An empty name stands for a material that did not resolve.
      for (const auto& n : e.visuals) list->push_back(n.empty() ? nullptr : material(n));
      return z::FxMaterials{list};
    }
    case kModel:
      // The vector is copied but the models in it are shared, so a test can compare the pointers
      // it passed in with those the effect system uses.
      return z::FxModels{std::make_shared<const std::vector<std::shared_ptr<const z::XModel>>>(e.models)};
    case kSound:
      return z::FxSounds{names()};
    case 9:
      return z::FxDecals{std::make_shared<const std::vector<z::DecalMaterials>>(e.decals)};
    case kRunner:
      return z::FxEffects{names()};
    default:
      return z::FxNoVisuals{};
  }
}

inline assets::zone::FxElemDef make_elem(const ElemSpec& e) {
  namespace z = assets::zone;
  z::FxElemDef d;
  // The cast keeps the bit pattern, so a spec can give flags as plain hex: 0x80000000 is stored as
  // the lowest negative 32-bit value.
  d.flags = static_cast<std::int32_t>(e.flags);
  d.spawn = e.spawn;
  d.spawn_range = e.spawn_range;
  d.spawn_frustum_cull_radius = e.cull_radius;
  d.spawn_delay_msec = e.delay;
  d.life_span_msec = e.life;
  d.spawn_origin = e.origin;
  d.spawn_offset_radius = e.offset_radius;
  d.spawn_offset_height = e.offset_height;
  d.gravity = e.gravity;
  d.atlas = e.atlas;
  d.elem_type = e.type;
  z::VelSample vel;
  // Reads six floats from `at`: three for the base, three for the amplitude. The last call,
  // range3(18), reads 18 to 23 and so ends exactly at the array's end.
  const auto range3 = [&](std::size_t at) {
    return Range<z::Vec3f>{{e.key.velocity[at], e.key.velocity[at + 1], e.key.velocity[at + 2]},
                           {e.key.velocity[at + 3], e.key.velocity[at + 4], e.key.velocity[at + 5]}};
  };
  vel.local = {range3(0), range3(6)};
  vel.world = {range3(12), range3(18)};
  // One sample is always made from `key`, so an element built without key lists still has one
  // velocity and one visual sample.
  d.vel_samples = std::make_shared<const std::vector<z::VelSample>>(1, vel);
  z::VisSample vis;
  vis.base.color = e.key.color;
  vis.base.size = e.key.size;
  vis.base.scale = e.key.scale;
  d.vis_samples = std::make_shared<const std::vector<z::VisSample>>(1, vis);
  d.visuals = visuals_of(e);
  d.effect_on_impact = text(e.effects[0]);
  d.effect_on_death = text(e.effects[1]);
  d.effect_emitted = text(e.effects[2]);
  if (e.trail) {
    auto t = std::make_shared<z::FxTrailDef>();
    t->scroll_time_msec = e.trail->scroll_time_msec;
    t->repeat_dist = e.trail->repeat_dist;
    t->split_dist = e.trail->split_dist;
    // Copied through an iterator pair because the spec keeps plain float arrays, and each one has
    // to become a TrailVertex.
    t->verts = std::make_shared<const std::vector<z::TrailVertex>>(e.trail->verts.begin(), e.trail->verts.end());
    t->indices = std::make_shared<const std::vector<std::uint16_t>>(e.trail->indices);
    d.trail = t;
  }
  d.lighting_frac = e.lighting_frac;
  // These must come after the samples built from `key`, since they overwrite them. An empty list
  // leaves the single sample in place.
  if (!e.vis.empty()) d.vis_samples = std::make_shared<const std::vector<z::VisSample>>(e.vis);
  if (!e.vel.empty()) d.vel_samples = std::make_shared<const std::vector<z::VelSample>>(e.vel);
  d.reflection_factor = e.reflection;
  d.coll_mins = e.coll_mins;
  d.coll_maxs = e.coll_maxs;
  d.use_item_clip = e.item_clip;
  d.emit_dist = e.emit_dist;
  d.emit_dist_variance = e.emit_variance;
  d.fade_in_range = e.fade_in;
  d.fade_out_range = e.fade_out;
  d.spawn_angles = e.angles;
  d.angular_velocity = e.spin;
  d.initial_rotation = e.initial_rotation;
  d.atlas_entry_count = e.atlas_count;
  d.sort_order = e.sort_order;
  return d;
}

// An empty name leaves the definition's name unset, and library_insert then adds no entry for it;
// such a definition can still be spawned directly by its reference.
inline EffectDefRef make_def(const EffectSpec& spec) {
  auto def = std::make_shared<FxEffectDef>();
  if (!spec.name.empty()) def->name = std::make_shared<const std::string>(spec.name);
  def->msec_looping_life = spec.looping_life;
  def->looping_count = static_cast<std::uint32_t>(spec.looping.size());
  def->one_shot_count = static_cast<std::uint32_t>(spec.one_shot.size());
  def->emission_count = static_cast<std::uint32_t>(spec.emitted.size());
  auto elems = std::make_shared<std::vector<assets::zone::FxElemDef>>();
  // The order must match the three counts above. With two looping elements and one one-shot,
  // indices 0 and 1 are looping and index 2 is the one-shot.
  for (const auto* run : {&spec.looping, &spec.one_shot, &spec.emitted}) {
    for (const ElemSpec& e : *run) elems->push_back(make_elem(e));
  }
  def->elems = elems;
  return def;
}

// The counterpart of make_elem for the zone writer, whose record packs many ranges into flat
// arrays. The indices used here are the layout, so a wrong one silently puts a value into another
// field.
inline ZoneWriter::FxElem zone_elem(const ElemSpec& e) {
  ZoneWriter::FxElem w;
  w.flags = static_cast<std::int32_t>(e.flags);
  w.spawn = e.spawn;
  // spawn_and_fade holds three base and amplitude pairs: the spawn range at 0, the fade in at 2
  // and the fade out at 4, the last two filled further down.
  w.spawn_and_fade[0] = e.spawn_range.base;
  w.spawn_and_fade[1] = e.spawn_range.amplitude;
  w.spawn_frustum_cull_radius = e.cull_radius;
  w.msec = {e.delay.base, e.delay.amplitude, e.life.base, e.life.amplitude};
  // motion is filled in pairs: origin at 0 to 5, offset radius at 6, offset height at 8, angles at
  // 10 to 15, spin at 16 to 21, then initial rotation at 22, gravity at 24 and reflection at 26.
  for (std::size_t i = 0; i < 3; ++i) {
    w.motion[2 * i] = e.origin[i].base;
    w.motion[2 * i + 1] = e.origin[i].amplitude;
  }
  w.motion[6] = e.offset_radius.base;
  w.motion[7] = e.offset_radius.amplitude;
  w.motion[8] = e.offset_height.base;
  w.motion[9] = e.offset_height.amplitude;
  const auto put = [&](std::size_t at, const Range<float>& r) {
    w.motion[at] = r.base;
    w.motion[at + 1] = r.amplitude;
  };
  // For i = 2 the angles go to 14 and 15 and the spin to 20 and 21, so the two blocks meet without
  // overlapping.
  for (std::size_t i = 0; i < 3; ++i) {
    put(10 + 2 * i, e.angles[i]);
    put(16 + 2 * i, e.spin[i]);
  }
  put(22, e.initial_rotation);
  put(24, e.gravity);
  put(26, e.reflection);
  w.spawn_and_fade[2] = e.fade_in.base;
  w.spawn_and_fade[3] = e.fade_in.amplitude;
  w.spawn_and_fade[4] = e.fade_out.base;
  w.spawn_and_fade[5] = e.fade_out.amplitude;
  w.atlas = e.atlas;
  w.atlas_entry_count = e.atlas_count;
  w.elem_type = e.type;
  w.vel_samples = {e.key.velocity};
  w.vis_samples = {ZoneWriter::FxVisSample{.base = {.color = e.key.color, .size = e.key.size, .scale = e.key.scale}}};
  if (!e.vel.empty()) {
    w.vel_samples.clear();
    for (const assets::zone::VelSample& v : e.vel) {
      ZoneWriter::FxVelSample out{};
      // `at` runs on through all the loops: 2 frames, 2 ranges, base and amplitude, 3 floats each,
      // 24 in all. The nesting gives the same order as KeySpec::velocity.
      std::size_t at = 0;
      for (const auto* frame : {&v.local, &v.world}) {
        for (const auto* r : {&frame->velocity, &frame->total_delta}) {
          for (const auto& part : {r->base, r->amplitude}) {
            for (float x : part) out[at++] = x;
          }
        }
      }
      w.vel_samples.push_back(out);
    }
  }
  if (!e.vis.empty()) {
    w.vis_samples.clear();
    // The reader's and the writer's states are separate types, so the fields are copied one by
    // one; a field added to both must be added here too.
    const auto state = [](const assets::zone::VisState& v) {
      return ZoneWriter::FxVisState{.color = v.color, .rotation_delta = v.rotation_delta,
                                    .rotation_total = v.rotation_total, .size = v.size, .scale = v.scale};
    };
    for (const assets::zone::VisSample& v : e.vis) w.vis_samples.push_back({state(v.base), state(v.amplitude)});
  }
  w.coll_mins = {e.coll_mins[0], e.coll_mins[1], e.coll_mins[2]};
  w.coll_maxs = {e.coll_maxs[0], e.coll_maxs[1], e.coll_maxs[2]};
  w.emit = {e.emit_dist.base, e.emit_dist.amplitude, e.emit_variance.base, e.emit_variance.amplitude};
  w.sort_order = e.sort_order;
  w.use_item_clip = e.item_clip ? 1 : 0;
  // Types 0 to 4 write materials, sounds and runners write names, and other types write no
  // visuals. An empty name is passed on as it is; only visuals_of turns one into a null material.
  if (e.type <= 4) {
    for (const auto& n : e.visuals) {
      w.materials.push_back(ZoneWriter::Ref<ZoneWriter::Material>::of(
          {.name = n, .textures_word = 0, .constants_word = 0, .state_bits_word = 0}));
    }
  } else if (e.type == kSound || e.type == kRunner) {
    for (const auto& n : e.visuals) w.names.push_back(n);
  }
  w.effect_names = e.effects;
  if (e.trail) {
    w.trail = ZoneWriter::Ref<ZoneWriter::FxTrail>::of({.scroll_time_msec = e.trail->scroll_time_msec,
                                                         .repeat_dist = e.trail->repeat_dist,
                                                         .split_dist = e.trail->split_dist,
                                                         .verts = e.trail->verts,
                                                         .indices = e.trail->indices});
  }
  w.lighting_frac = e.lighting_frac;
  return w;
}

inline ZoneWriter::Effect zone_effect(const EffectSpec& spec) {
  ZoneWriter::Effect w{.name = spec.name, .msec_looping_life = spec.looping_life};
  // The same order of runs as in make_def, so an element has the same index in the built
  // definition and in the one read back.
  for (const auto* run : {&spec.looping, &spec.one_shot, &spec.emitted}) {
    for (const ElemSpec& e : *run) w.elems.push_back(zone_elem(e));
  }
  w.counts = std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(spec.looping.size()),
                                          static_cast<std::uint32_t>(spec.one_shot.size()),
                                          static_cast<std::uint32_t>(spec.emitted.size())};
  return w;
}

// The effect written into a zone by the zone writer and read back by the fastfile reader; null (with the
// reader's error added to the test's failures) when it does not read.
inline EffectDefRef read_back(const EffectSpec& spec) {
  namespace z = assets::zone;
  // Accepts assets of every type with their data but declines nested ones; the callback below
  // picks out the effect.
  struct KeepAll final : z::AssetFilter {
    bool wants(z::AssetType) const override { return true; }
    bool keep_data() const override { return true; }
    bool wants_nested(z::AssetType) const override { return false; }
  };
  ZoneWriter zw;
  zw.begin({}, {ZoneWriter::kFx});
  zw.effect(zone_effect(spec));
  auto zone = z::load_fastfile(std::make_unique<z::MemorySource>(testkit::make_fastfile(zw.body())));
  if (!zone) {
    // ADD_FAILURE records the error without leaving the function, so the return is needed to keep
    // the failed result from being dereferenced below.
    ADD_FAILURE() << zone.error().text();
    return nullptr;
  }
  EffectDefRef def;
  const auto summary = z::decode_assets(std::move(*zone), KeepAll(), [&](z::ZoneAsset asset) {
    // get gives null for an asset of another type, which is skipped. Were there several effects,
    // the last would win.
    if (auto effect = asset.get<FxEffectDef>()) def = std::move(effect);
  });
  if (!summary) ADD_FAILURE() << summary.error().text();
  return def;
}

// Damaged definitions that once froze a frame, for the tests of the mends and as the fuzz target's seeds.
// A one-shot element whose count saturates at 2^31 - 1.
inline ElemSpec saturated_one_shot() { return {.spawn = {std::numeric_limits<std::int32_t>::max(), 1000}}; }

// A runner naming `name` `wide` times.
inline ElemSpec runner_of(const std::string& name, std::size_t wide, std::int32_t life) {
  // Repeats the name `wide` times as separate visuals; a `wide` of 0 gives a runner with none.
  return {.type = kRunner, .life = {life, 0}, .visuals = std::vector<std::string>(wide, name)};
}

// Runner levels "level0" to "level<deep - 1>", each naming the next level `wide` times, and "level<deep>", a
// sprite living 500 ms: the length walk over them took time exponential in `wide` before it remembered each
// effect it had walked.
inline std::vector<EffectSpec> runner_levels(std::size_t wide, int deep) {
  std::vector<EffectSpec> levels;
  // With `wide` 3 and `deep` 2, level0 names level1 three times and level1 names level2 three
  // times, so 3 * 3 = 9 paths reach the sprite through only three definitions. A `deep` of 0 gives
  // just the sprite, named level0.
  for (int level = 0; level < deep; ++level) {
    levels.push_back({.name = "level" + std::to_string(level),
                      .one_shot = {runner_of("level" + std::to_string(level + 1), wide, 10 + level)}});
  }
  levels.push_back({.name = "level" + std::to_string(deep), .one_shot = {{.life = {500, 0}}}});
  return levels;
}

// Inserts in the order given, so of two names that differ only in ASCII case the later definition
// stays. A runner finds its effects by name, so those it names must be in the library too.
inline std::shared_ptr<FxLibrary> make_library(std::initializer_list<EffectDefRef> defs) {
  auto library = std::make_shared<FxLibrary>();
  for (const auto& def : defs) library_insert(*library, def);
  return library;
}

}  // namespace fx::testing
