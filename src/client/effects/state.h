// The client's effect layer for one loaded map: the effect pool with the map's definitions, the impact
// table, the effects that follow weapon tags and entity tags, tracers, the bullet impact log, the effects
// kept per entity (missile trails, map effects, persistent smoke), the names asked for and not found, and
// the counters the run report reads. The map's client game state owns one, copies the console settings in
// at the start of every frame and drives it in a fixed order:
//
//   effects::ClientEffects state = effects::new_effects(content, render_world);
//   effects::handle_event(...);  effects::update_missile_trails(...);  effects::apply_map_fx(...);
//   effects::update(state, now, world, world);
//
// Every spawn goes through the helpers here, so each effect started is counted under its kind. Nothing here
// fails: a missing definition, table or weapon starts nothing and, where said, logs a deduplicated event at
// "orvik::effects". Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/zone/effect.h"
#include "assets/zone/gfx_world.h"
#include "assets/zone/material.h"
#include "client/ambient/ambient.h"
#include "client/decal/decal.h"
#include "client/look/beams.h"
#include "content/registry.h"
#include "fx/draw.h"
#include "fx/system.h"
#include "render/skin/dynamic.h"

namespace effects {

inline constexpr std::string_view kTarget = "orvik::effects";

// Tag slots of a weapon's tag poses.
inline constexpr std::uint8_t kFlashTag = 0;  // "tag_flash"
inline constexpr std::uint8_t kBrassTag = 1;  // "tag_brass"
inline constexpr std::uint8_t kKnifeTag = 2;  // where knife hits attach
inline constexpr std::size_t kTagSlots = 3;

// The live tracers kept; a new one pushes out the oldest.
inline constexpr std::size_t kMaxTracers = 96;
// The impact log keeps the newest records and counts the older ones: a server that sends impacts without
// end must not grow the client's memory or its run report without bound.
inline constexpr std::size_t kImpactLogLimit = 1024;
// The same for the names asked for and not found, which servers feed.
inline constexpr std::size_t kMissingNamesLimit = 256;

// An effect that follows a weapon tag of an entity.
struct BoltedEffect {
  fx::Handle effect = 0;
  std::uint16_t entity = 0;
  std::uint8_t tag_slot = kFlashTag;
  bool operator==(const BoltedEffect&) const = default;
};

struct TagPlacement {
  std::uint32_t present = 0;  // 1 when the owner placed the tag this frame
  fx::FxPlacement placement{};
};

// One entity's weapon tags, one per slot.
struct TagRecord {
  std::array<TagPlacement, kTagSlots> slots{};
};

// An effect to bolt to a named tag of an entity's model, serviced once the model is drawn.
struct BoltRequest {
  std::string effect;
  std::string tag;
  std::uint16_t entity = 0;
  std::uint16_t model_index = 0;
  std::optional<fx::Handle> handle{};
  // Set by the draw side: whether the last drawn model was the one asked for, and whether the entity has
  // been drawn at all; the tag's world placement then, absent when that model lacks the tag.
  bool model_matched = false;
  bool drawn = false;
  std::optional<fx::FxPlacement> pose{};
  // Bit 8 of the entity's flags when the request first saw it: a change means the entity restarted.
  std::optional<std::uint32_t> flags_baseline{};
  std::optional<std::int32_t> wait_start{};
  // The first element followed and where it and the tag were when it was first seen, to measure drift.
  struct FirstRecord {
    bool present = false;
    fx::FxPlacement pose{};
    std::uint64_t serial = 0;
    std::int32_t time = 0;
    fx::Vec3 position{};
  } first{};
  bool has_last_pose = false;
  fx::FxPlacement last_pose{};
};

struct Tracer {
  fx::Vec3 start{};
  fx::Vec3 direction{};  // unit
  float length = 1;      // world units, at least 1
  std::int32_t start_time = 0;
};

// A shot that may show a tracer, made by a weapon fire event and turned into a tracer by the next update.
struct TracerShot {
  fx::Vec3 origin{};
  std::uint16_t shooter = 0;
  fx::Vec3 direction{};
};

struct ImpactRecord {
  std::uint32_t source = 0;
  std::int32_t time = 0;
  fx::Vec3 position{};
  std::uint32_t weapon = 0;  // low 16 bits: the weapon index
  std::uint8_t no_effect = 0;
  std::uint8_t flesh_column = 0;
  std::uint8_t blood = 0;
  std::uint8_t surface = 0;
  std::uint16_t entity = 0;  // the entity that carried the event
  std::uint16_t shooter = 0;
};

// A map effect entity's record.
struct MapFxSlot {
  std::optional<fx::Handle> handle;
  bool armed = false;
  std::int32_t trigger_time = 0;
  std::int32_t next_repeat = 0;
  std::uint32_t seen_generation = 0;
  std::uint8_t last_sequence = 0;
};

struct PersistentSmoke {
  fx::EffectDefRef def;
  fx::Handle handle = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
};

struct BoltStats {
  std::uint64_t resolved_frames = 0, stopped = 0, expired = 0, missing_tags = 0;
  float tag_displacement = 0, element_displacement = 0, follow_error = 0;
};

struct TracerSettings {
  float chance = 0.2f;               // cg_tracerchance
  float first_person_chance = 0.5f;  // cg_firstPersonTracerChance
  float scale = 1.0f;                // cg_tracerScale
  float scale_min_dist = 5000.0f;    // cg_tracerScaleMinDist
  float scale_dist_range = 25000.0f; // cg_tracerScaleDistRange
};

struct CameraProjection {
  bool known = false;
  float fov = 0;
  float aspect = 0;
};

// Working lists of the draw collection, kept between frames so that a steady frame allocates nothing.
struct DrawScratch {
  fx::FxDrawLists lists;
  std::vector<std::uint32_t> order;                          // a list's draws in sorted order
  std::vector<std::uint64_t> order_keys;                     // the sort's packed keys behind `order`
  std::vector<std::uint64_t> seen_decals;                    // the decal keys drawn this frame
  std::vector<std::vector<render::DynamicVertex>> spare;     // vertex lists of last frame's batches
  std::vector<look::TracerSegment> segments;
  decal::Scratch decal;
  std::uint64_t projections = 0;  // decals projected since the state was made
};

struct ClientEffects {
  // The looping demonstration effect.
  bool demo_live = false;
  fx::FxPlacement demo_placement{};
  fx::Handle demo_handle = 0;
  std::int32_t demo_start = 0;

  fx::FxSystem system;
  // The map's placed effects and loop sounds, from its effect scripts; empty unless map effects are on.
  ambient::AmbientEffects map_effects{};
  std::shared_ptr<const assets::zone::GfxWorld> render_world{};
  // The map zones' impact table, else the common zones'.
  std::shared_ptr<const assets::zone::ImpactFx> impact_table{};

  std::vector<BoltedEffect> bolted{};  // effects that follow weapon tags
  std::vector<BoltRequest> bolt_requests{};
  std::deque<Tracer> tracers{};  // oldest first, at most kMaxTracers
  std::vector<TracerShot> tracer_shots{};
  std::deque<ImpactRecord> impacts{};  // oldest first, at most kImpactLogLimit
  std::uint64_t impacts_dropped = 0;

  std::unordered_map<std::uint16_t, fx::Handle> missile_trails{};
  std::unordered_map<std::uint16_t, MapFxSlot> map_fx{};
  std::unordered_map<std::uint16_t, PersistentSmoke> persistent_smoke{};
  std::unordered_map<std::uint16_t, TagRecord> tags{};  // weapon tag poses of the other entities
  std::optional<TagRecord> local_tags{};                // the local player's view weapon
  std::int16_t local_client = -1;                       // none yet

  std::set<std::string, std::less<>> missing_names{};  // at most kMissingNamesLimit
  std::uint64_t missing_overflow = 0;
  std::map<std::string, std::uint64_t, std::less<>> spawn_counts{};
  std::uint64_t flesh_hits = 0;
  BoltStats bolt_stats{};
  std::shared_ptr<const assets::zone::Material> tracer_material{};
  std::map<std::string, std::uint64_t, std::less<>> effect_draw_counts{};
  // The map effect mapping's draw counts: only the names its loader put there are counted.
  std::map<std::string, std::uint64_t, std::less<>> map_effect_draws{};
  std::uint64_t persistent_smoke_draws = 0;
  // Projected decals by the serial of their element, dropped the first frame it no longer draws one.
  std::unordered_map<std::uint64_t, decal::DecalBatch> decal_cache{};
  DrawScratch draw_scratch{};
  CameraProjection camera{};

  std::int32_t now = 0;
  std::uint32_t map_fx_generation = 0;
  TracerSettings tracer{};
  bool blood_limit = false;          // cg_bloodLimit
  std::int32_t blood_limit_ms = 0;   // cg_bloodLimitMsec
  std::int32_t last_blood_time = -1;
  std::uint32_t random = 0x9E3779B9;
  bool marks = true;  // fx_marks
  bool blood = true;  // cg_blood
  bool brass = true;  // cg_brass
  // Set by an impact request on flesh, taken by the next impact spawn.
  bool flesh_flag = false;
};

// The definitions of the common zones, then the map's over them; the impact table of the map zones, else the
// common zones'.
ClientEffects new_effects(const content::ContentRegistry& content,
                          std::shared_ptr<const assets::zone::GfxWorld> render_world);
// A fresh state for the same render world; the old one and everything it started are dropped. With map
// effects the new state places the map's effects at once.
void rebuild(ClientEffects& state, const content::ContentRegistry& content, bool with_map_effects);
// Places the map's effects in the state's pool and keeps their mapping; its names' draws are counted from
// now on.
void load_map_effects(ClientEffects& state, const content::ContentRegistry& content);

// The same definition; a name that starts with a comma is a reference no loaded zone resolved, still used
// and reported once per name.
fx::EffectDefRef resolve_def(const fx::EffectDefRef& def);

void count_spawn(ClientEffects& state, std::string_view kind, std::uint64_t by = 1);
std::uint64_t spawn_count(const ClientEffects& state, std::string_view kind);
// Remembers a name asked for and not found; past the limit only the overflow count grows.
void add_missing(ClientEffects& state, std::string_view name);
// Appends to the impact log, dropping (and counting) the oldest record past the limit.
void record_impact(ClientEffects& state, const ImpactRecord& record);

void spawn_kind(ClientEffects& state, std::string_view kind, const fx::EffectDefRef& def,
                const fx::FxPlacement& placement);
void spawn_on_weapon(ClientEffects& state, std::string_view kind, const fx::EffectDefRef& def, std::uint16_t entity,
                     std::uint8_t tag, const fx::FxPlacement& placement, bool attach);
// Takes and clears the flesh flag first; without a definition nothing else happens.
void spawn_impact(ClientEffects& state, std::string_view kind, const fx::EffectDefRef& def, const fx::Vec3& origin,
                  const fx::Vec3& normal);

// The effect a script or map entity names by its index into the announced effect names (1 first).
fx::EffectDefRef script_effect_def(ClientEffects& state, std::span<const std::string> names, std::uint32_t index);

// The tag's block of the entity's poses (the view poses for the local client); absent without poses.
TagPlacement weapon_tag_pose(const ClientEffects& state, std::uint16_t entity, std::uint8_t tag);

nlohmann::json persistent_smoke_list(const ClientEffects& state);
std::size_t live_looped_count(const ClientEffects& state);

// The raw file of that name (map zones first), cut at its first zero byte, invalid UTF-8 replaced.
std::optional<std::string> raw_text(const content::ContentRegistry& content, std::string_view name);

}  // namespace effects
