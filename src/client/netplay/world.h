// The world presentation step: once a frame's snapshot and entity events are known, the view shakes, the
// pushes on props and ragdolls, the effects, the projectiles in flight with their models and loop sounds,
// the queued and surface sounds, the developer test effects and the laser beams, in a fixed order. It
// returns what the renderer needs and keeps the maxima the statistics report reads.
//
//   const netplay::PresentedWorld shown = netplay::present_world(netplay, services, dt, now, client, events,
//                                                                view_origin, view_angles);
//
// The effects, props, ragdolls, sound and look belong to their own modules; the step reaches them through
// `WorldServices`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "client/events/events.h"
#include "client/netplay/frame.h"
#include "client/netplay/model_draw.h"
#include "client/netplay/netplay.h"
#include "sim/cm/trace_world.h"

namespace netplay {

// What the effects are told before anything else each frame.
struct EffectSettings {
  std::array<float, 4> tuning{};
  float range = 0;
  // The marks, blood and brass switches: the frame tuning block's third to fifth, each also off while the
  // client's setting (fx_marks, cg_blood, cg_brass) is.
  std::array<bool, 3> flags{};
  std::uint16_t local_client = 0;
  bool map_effects_enabled = true;
  bool view_model = false;  // the frame has a view model
  bool blood_limit = false;  // cg_bloodLimit
  std::int32_t blood_limit_ms = 0;  // cg_bloodLimitMsec
};

struct MissileTrail {
  Vec3 position{};
  Vec3 velocity{};
  std::uint16_t entity = 0;
  std::uint16_t weapon = 0;
};

// What the props handed back after a step.
struct PropStep {
  std::vector<events::EntityEvent> events;
  std::vector<Vec3> destroyed;  // where each destroyed prop stood
};

// What the effects' pools hold this frame.
struct EffectCounts {
  std::size_t looped_alive = 0;
  std::size_t second_alive = 0;
  std::array<std::size_t, 4> draws_and_pools{};
};

struct PresentedWorld {
  std::vector<PartInstance> effect_draws;
  std::vector<PartInstance> beam_quads;
  std::vector<PartInstance> beam_lights;
  std::vector<ModelDraw> model_draws;
  Vec3 shake{};
};

class WorldServices {
 public:
  virtual ~WorldServices() = default;
  // The effects.
  virtual void effect_settings(const EffectSettings& settings) = 0;
  virtual void handle_event(const events::EntityEvent& event) = 0;
  virtual void play_effect_at(std::string_view name, const Vec3& origin, float yaw, float pitch) = 0;
  virtual void update_missile_trails(std::span<const MissileTrail> trails) = 0;
  virtual void follow_model(std::uint16_t entity, const ModelDraw& draw) = 0;
  virtual void persistent_smoke(std::span<const net::EntityState> entities, std::int32_t now) = 0;
  virtual void apply_map_fx(std::span<const net::EntityState> entities, MapEffectBook& book, const Vec3& view_origin,
                            std::int32_t now) = 0;
  virtual void flush_pending(std::int32_t now) = 0;
  virtual void update_effects(std::int32_t now, const sim::cm::TraceWorld& world) = 0;
  virtual std::vector<SurfaceSound> take_impact_sounds() = 0;
  virtual void spawn_named(std::string_view name, const Vec3& origin) = 0;
  virtual void collect_draws(const Vec3& view_origin, const Vec3& view_angles, PresentedWorld& out) = 0;
  virtual EffectCounts effect_counts() = 0;
  // The props and ragdolls.
  virtual void props_event(const events::EntityEvent& event, const sim::cm::TraceWorld& world) = 0;
  virtual PropStep advance_props(float seconds) = 0;
  virtual void ragdoll_event(const events::EntityEvent& event, std::uint32_t simulating_limit) = 0;
  // The sound.
  virtual std::optional<std::string_view> projectile_sound(const assets::zone::ZoneWeaponDef& weapon) = 0;
  virtual bool loop_playing(std::uint16_t entity) = 0;
  virtual bool sound_ready() = 0;
  virtual void move_entity_sounds(std::uint16_t entity, const Vec3& position) = 0;
  virtual void play_alias(std::string_view alias, std::optional<std::uint16_t> entity, const Vec3& position,
                          float volume) = 0;
  virtual void stop_loops_except(std::span<const std::uint16_t> kept) = 0;
  virtual void impact_sounds(std::span<const events::EntityEvent> events) = 0;
  virtual void play_surface_sound(const SurfaceSound& sound) = 0;
  // The look.
  virtual void laser_beams(std::span<const Beam> beams, const MaterialRef& material, PresentedWorld& out) = 0;
  virtual void laser_lights(std::span<const Beam> beams, const MaterialRef& material, PresentedWorld& out) = 0;
};

inline constexpr std::int32_t kFxDemoRepeatMs = 1500;
inline constexpr std::size_t kSurfaceSoundLimit = 32;
inline constexpr float kBeamRange = 1500.0f;
inline constexpr std::int32_t kBeamMask = 0x2806831;
inline constexpr std::int32_t kBeamMarkContents = 0x2004000;

PresentedWorld present_world(Netplay& netplay, WorldServices& services, float frame_time, std::int32_t now,
                             std::uint16_t local_client, std::span<const events::EntityEvent> events,
                             const Vec3& view_origin, const Vec3& view_angles);

}  // namespace netplay
