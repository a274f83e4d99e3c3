// Effects as the fastfile holds them: an effect is a list of element definitions, each with sampled
// velocity and visual-state curves, its visuals (materials, models, sound or effect names, decal material
// pairs), collision bounds, the names of follow-up effects and an optional trail. An impact table maps
// what a shot hits to effects: twelve rows of 29 surface effects and 4 flesh effects. Every value is held
// as read; what it means when an effect plays is the effects system's concern. Shared, reference-counted
// and never changed after loading.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "assets/zone/array.h"
#include "assets/zone/db.h"
#include "assets/zone/plane.h"
#include "assets/zone/stream.h"

namespace assets::zone {

struct Material;
struct XModel;

// A value with its spread.
template <class T>
struct Range {
  T base{};
  T amplitude{};
};

struct VelFrame {
  Range<Vec3f> velocity;
  Range<Vec3f> total_delta;
};

struct VelSample {
  VelFrame local;
  VelFrame world;
};

struct VisState {
  std::array<std::uint8_t, 4> color{};
  float rotation_delta = 0;
  float rotation_total = 0;
  std::array<float, 2> size{};
  float scale = 0;
};

struct VisSample {
  VisState base;
  VisState amplitude;
};

struct DecalMaterials {
  std::array<std::shared_ptr<const Material>, 2> materials{};
};

// The visuals of an element, by its type. The lists hold as many values as the element's visual count.
struct FxNoVisuals {};
struct FxMaterials {
  SharedArray<std::shared_ptr<const Material>> list;
};
struct FxModels {
  SharedArray<std::shared_ptr<const XModel>> list;
};
struct FxSounds {
  SharedArray<SharedText> list;
};
struct FxEffects {
  SharedArray<SharedText> list;
};
struct FxDecals {
  SharedArray<DecalMaterials> list;
};
using FxVisuals = std::variant<FxNoVisuals, FxMaterials, FxModels, FxSounds, FxEffects, FxDecals>;

using TrailVertex = std::array<float, 5>;

struct FxTrailDef {
  std::int32_t scroll_time_msec = 0;
  std::int32_t repeat_dist = 0;
  std::int32_t split_dist = 0;
  SharedArray<TrailVertex> verts = zone_stream::empty_array<TrailVertex>();
  SharedArray<std::uint16_t> indices = zone_stream::empty_array<std::uint16_t>();
};

struct FxElemDef {
  std::int32_t flags = 0;
  std::array<std::int32_t, 2> spawn{};
  Range<float> spawn_range;
  Range<float> fade_in_range;
  Range<float> fade_out_range;
  float spawn_frustum_cull_radius = 0;
  Range<std::int32_t> spawn_delay_msec;
  Range<std::int32_t> life_span_msec;
  std::array<Range<float>, 3> spawn_origin{};
  Range<float> spawn_offset_radius;
  Range<float> spawn_offset_height;
  std::array<Range<float>, 3> spawn_angles{};
  std::array<Range<float>, 3> angular_velocity{};
  Range<float> initial_rotation;
  Range<float> gravity;
  Range<float> reflection_factor;
  std::array<std::uint8_t, 6> atlas{};
  std::int16_t atlas_entry_count = 0;
  std::uint8_t elem_type = 0;
  SharedArray<VelSample> vel_samples = zone_stream::empty_array<VelSample>();
  SharedArray<VisSample> vis_samples = zone_stream::empty_array<VisSample>();
  FxVisuals visuals;
  Vec3f coll_mins{};
  Vec3f coll_maxs{};
  SharedText effect_on_impact;
  SharedText effect_on_death;
  SharedText effect_emitted;
  Range<float> emit_dist;
  Range<float> emit_dist_variance;
  std::shared_ptr<const FxTrailDef> trail;
  std::uint8_t sort_order = 0;
  std::uint8_t lighting_frac = 0;
  bool use_item_clip = false;
};

struct FxEffectDef {
  SharedText name;
  std::int32_t flags = 0;
  std::int32_t total_size = 0;
  std::int32_t msec_looping_life = 0;
  std::uint32_t looping_count = 0;
  std::uint32_t one_shot_count = 0;
  std::uint32_t emission_count = 0;
  SharedArray<FxElemDef> elems = zone_stream::empty_array<FxElemDef>();
};

inline constexpr std::size_t kImpactSurfaceEffects = 29;
inline constexpr std::size_t kImpactFleshEffects = 4;
inline constexpr std::size_t kImpactRows = 12;

struct ImpactFxEntry {
  // One per surface type, 0 to 28.
  std::array<std::shared_ptr<const FxEffectDef>, kImpactSurfaceEffects> surface_effects{};
  std::array<std::shared_ptr<const FxEffectDef>, kImpactFleshEffects> flesh_effects{};
};

struct ImpactFx {
  SharedText name;
  // Twelve rows, or none when the table word is null.
  SharedArray<ImpactFxEntry> table = zone_stream::empty_array<ImpactFxEntry>();
};

template <>
struct db::DbKind<FxEffectDef> {
  static constexpr DbTable kTable = DbTable::Effects;
  static SharedText name(const FxEffectDef& effect) { return effect.name; }
  static std::shared_ptr<const FxEffectDef> make_named(const FxEffectDef& fallback, SharedText name) {
    return db::renamed(fallback, std::move(name));
  }
};

namespace zone_stream {

inline constexpr std::uint32_t kFxEffectDefHeaderSize = 32;
inline constexpr std::uint32_t kFxElemDefSize = 252;
inline constexpr std::uint32_t kFxTrailDefSize = 28;
inline constexpr std::uint32_t kImpactFxHeaderSize = 8;
inline constexpr std::uint32_t kImpactFxEntrySize = 132;

// An effect in the asset form; `alias` is the address of the pointer field read, when the caller has one
// (impact rows, model pieces and dynamic entities pass it, the asset list and weapons do not).
ZoneResult<std::shared_ptr<const FxEffectDef>> read_fx_ref(ZoneStream& stream, std::optional<Addr> alias,
                                                          ZonePointer pointer, std::uint32_t alignment = 4,
                                                          std::uint32_t header_size = kFxEffectDefHeaderSize);
// The asset-list entry of type 25.
ZoneResult<std::shared_ptr<const FxEffectDef>> read_fx_asset(ZoneStream& stream, ZonePointer pointer,
                                                            std::uint32_t header_size = kFxEffectDefHeaderSize);

// The body of an effect from its placed header, Virtual current.
ZoneResult<FxEffectDef> read_effect_def(ZoneStream& stream, RecordCursor& header);
// One element from a cursor over its 252 placed bytes; its pointed-to data follows in the stream.
ZoneResult<FxElemDef> read_elem_def(ZoneStream& stream, RecordCursor& element);
// The visuals of an element; `field` is the address of its visuals field.
ZoneResult<FxVisuals> read_elem_visuals(ZoneStream& stream, std::uint8_t elem_type, std::uint8_t visual_count,
                                        ZonePointer visuals, std::optional<Addr> field);
// A trail in the plain sub-record form.
ZoneResult<std::shared_ptr<const FxTrailDef>> read_trail_def_ref(ZoneStream& stream, ZonePointer pointer);

VelFrame read_vel_frame(RecordCursor& cursor);
VisState read_vis_state(RecordCursor& cursor);
Range<float> read_range(RecordCursor& cursor);

// An impact table in the asset form, without a caller alias.
ZoneResult<std::shared_ptr<const ImpactFx>> read_impactfx_ref(ZoneStream& stream, ZonePointer pointer,
                                                             std::uint32_t alignment = 4,
                                                             std::uint32_t header_size = kImpactFxHeaderSize);
// The asset-list entry of type 26.
ZoneResult<std::shared_ptr<const ImpactFx>> read_impactfx_asset(ZoneStream& stream, ZonePointer pointer,
                                                               std::uint32_t header_size = kImpactFxHeaderSize);

}  // namespace zone_stream
}  // namespace assets::zone
