/*
 * Presents one frame of the world: it hands events, missiles, props, sounds and beams to the
 * services and gathers the draws and the camera shake into a PresentedWorld. present_world() sets
 * the order: settings first, then events, effects, queued sounds, props and surface sounds, and
 * last the draws, so that what the earlier steps start can be seen in the same frame. The helpers
 * share the netplay's queues and empty those they take, so an entry is presented once. The peaks
 * in world_stats only grow here.
 */
#include "client/netplay/world.h"

#include <algorithm>
#include <cmath>

#include "logging/dedup.h"
#include "logging/log.h"
#include "net/view.h"
#include "sim/pm/shake.h"
#include "sim/weapon/table.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";
// Entities are sampled this far behind now, which leaves newer snapshots to interpolate towards.
constexpr std::int32_t kEntityDelayMs = 100;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTestImpactDistance = 64.0f;
constexpr std::uint8_t kFleshSurface = 7;
constexpr float kSurfaceProbe = 2.0f;
constexpr std::uint16_t kNoEntity = 1023;
constexpr std::int32_t kSurfaceMask = 1;
constexpr float kEyeDrop = 6.0f;
constexpr float kBeamShort = 0.5f;
// In seconds. A frame of 0.5 s moves the props by 0.1 s, so a hitch does not become one huge step.
constexpr float kLongestPropStep = 0.1f;
constexpr std::uint32_t kLow24 = 0xFFFFFF;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scaled(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }

// The direction of a yaw and an upward pitch, in radians.
Vec3 direction(float yaw, float elevation) {
  // The cosine of the elevation shortens the level part, so the result has length 1. An elevation
  // of 0 lies flat, and a positive one points up.
  const float ce = std::cos(elevation);
  return {std::cos(yaw) * ce, std::sin(yaw) * ce, std::sin(elevation)};
}

// The first 16-bit field of a weapon-fire payload, which tells a shaking shot.
std::optional<std::uint16_t> fire_field(const events::EntityEvent& event) {
  if (const auto* fire = std::get_if<events::WeaponFire>(&event)) return fire->weapon;
  if (const auto* turret = std::get_if<events::TurretFire>(&event)) return turret->index;
  return std::nullopt;
}

// Covers the same two event kinds as fire_field(). start_shakes() dereferences this result on the
// strength of that, so a kind added there needs a position here too.
std::optional<Vec3> fire_position(const events::EntityEvent& event) {
  if (const auto* fire = std::get_if<events::WeaponFire>(&event)) return fire->position;
  if (const auto* turret = std::get_if<events::TurretFire>(&event)) return turret->position;
  return std::nullopt;
}

void start_shakes(Netplay& netplay, std::int32_t now, const Vec3& listener,
                  std::span<const events::EntityEvent> events) {
  for (const events::EntityEvent& event : events) {
    if (const auto* earthquake = std::get_if<events::Earthquake>(&event)) {
      sim::pm::start_shake(netplay.shakes, now, listener, earthquake->scale, earthquake->duration_ms,
                           earthquake->position, earthquake->radius);
    } else if (fire_field(event) == 2) {
      // A weak, short shake in the same terms as an earthquake: scale 0.05, 100 ms, and a radius
      // of 100 around the shot.
      sim::pm::start_shake(netplay.shakes, now, listener, 0.05f, 100, *fire_position(event), 100.0f);
    }
  }
}

// A start time carried in 24 bits lies after `now` when the signed 24-bit difference is positive.
bool starts_later(std::uint32_t start24, std::int32_t now) {
  // The subtraction wraps within 24 bits, so the counter may roll over between the two times. A
  // start of 0x000010 against a now of 0xFFFFF0 differs by 0x20 and is later; a start of 100
  // against 150 gives 0xFFFFCE, which is -50. Equal times are not later. The answer holds while
  // the times are less than 2^23 ms apart, about 2.3 hours.
  const std::uint32_t difference = (start24 - static_cast<std::uint32_t>(now)) & kLow24;
  const std::int32_t signed_difference =
      (difference & 0x800000u) != 0 ? static_cast<std::int32_t>(difference) - 0x1000000 : static_cast<std::int32_t>(difference);
  return signed_difference > 0;
}

// Gathers the missiles first, since the trails are handed over as one list, and then goes through
// them for sound and model. The draws are returned apart, because present_world() adds them after
// the services' own.
void present_projectiles(Netplay& netplay, WorldServices& services, std::int32_t now,
                         std::span<const net::EntityState> entities, std::vector<ModelDraw>& projectile_draws) {
  std::vector<MissileTrail> trails;
  trails.reserve(entities.size());
  for (const net::EntityState& e : entities) {
    if (e.type != net::entity_type::kMissile) continue;
    trails.push_back({{e.origin[0], e.origin[1], e.origin[2]}, {e.velocity[0], e.velocity[1], e.velocity[2]},
                      e.number, e.weapon});
  }
  // Called even with an empty list, so the services also learn that no missile is left.
  services.update_missile_trails(trails);
  std::vector<std::uint16_t> looping;
  looping.reserve(trails.size());
  const bool ready = services.sound_ready();
  // Missiles in flight are mostly of a few weapons: each weapon is looked up once a frame.
  std::array<std::pair<std::uint16_t, std::shared_ptr<const assets::zone::ZoneWeaponDef>>, 8> looked_up{};
  std::size_t looked_up_count = 0;
  for (const MissileTrail& missile : trails) {
    netplay.projectiles_seen.insert({missile.entity, missile.weapon});  // not emplace: that makes a node first
    const std::string_view name = sim::weapon::weapon_table::weapon_name(netplay.weapons, missile.weapon);
    // The search stops at the filled part. The unused entries hold weapon 0 and would otherwise
    // pass for a known weapon 0 without data.
    const auto known = std::ranges::find(looked_up.begin(), looked_up.begin() + static_cast<std::ptrdiff_t>(looked_up_count),
                                         missile.weapon, &decltype(looked_up)::value_type::first);
    std::shared_ptr<const assets::zone::ZoneWeaponDef> def;
    if (known != looked_up.begin() + static_cast<std::ptrdiff_t>(looked_up_count)) {
      def = known->second;
    } else {
      def = content::find_weapon(netplay.content_registry, name);
      // A missing definition is stored as well, so the failed lookup is not repeated for that
      // weapon. Once the eight places are taken, further weapons are looked up for each missile.
      if (looked_up_count < looked_up.size()) looked_up[looked_up_count++] = {missile.weapon, def};
    }
    if (!def) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "projectile-weapon", kTarget, "projectile weapon data missing", {{"weapon", name}});
      continue;
    }
    if (const auto sound = services.projectile_sound(*def); sound && !sound->empty()) {
      // A running loop is moved along with the missile, and a new one is started just once. Both
      // cases enter the missile in looping, also while the sound is not ready, or
      // stop_loops_except() below would end the loop.
      if (services.loop_playing(missile.entity)) {
        if (ready) services.move_entity_sounds(missile.entity, missile.position);
      } else {
        services.play_alias(*sound, missile.entity, missile.position, 1.0f);
      }
      looping.push_back(missile.entity);
    }
    const auto& model = assets::zone::weapon_roles::projectile_model(def->refs);
    // A missile without a model has had its sound by now; it just gives no draw.
    if (!model) continue;
    // The trails were made from these same entities, so the number is found and the iterator needs
    // no test against the end.
    const auto it = std::ranges::find(entities, missile.entity, &net::EntityState::number);
    ModelDraw draw;
    draw.model = model;
    draw.origin = missile.position;
    draw.angles = {it->angles[0], it->angles[1], it->angles[2]};
    draw.second_position = draw.origin;
    services.follow_model(missile.entity, draw);
    // The low 24 bits of the flags carry the start time. A missile that has not started yet is
    // left out of the draws, though its sound and followed position are already handled.
    if (starts_later(it->flags & kLow24, now)) continue;
    projectile_draws.push_back(std::move(draw));
  }
  // Loops of missiles that are gone, or whose weapon data is missing, end here because they did
  // not get into the list.
  services.stop_loops_except(looping);
  netplay.world_stats.most_projectiles = std::max(netplay.world_stats.most_projectiles, trails.size());
}

void surface_sounds(Netplay& netplay, WorldServices& services) {
  std::vector<SurfaceSound> sounds = services.take_impact_sounds();
  for (SurfaceSound& sound : sounds) {
    // The probe runs through the impact point from 2 units before it to 2 units beyond. An impact
    // at x = 10 along +x is traced from 8 to 12, so a position slightly off the surface still
    // meets it.
    const Vec3 start = add(sound.position, scaled(sound.direction, -kSurfaceProbe));
    const Vec3 end = add(sound.position, scaled(sound.direction, kSurfaceProbe));
    const Vec3 point{0, 0, 0};
    const sim::cm::Trace trace = netplay.entity_world.world.trace_box(start, end, point, point, kNoEntity, kSurfaceMask);
    // The surface type is the five bits from bit 20 up: flags of 0x00700000 give 7. The queued
    // sounds added below keep the surface they came with.
    sound.surface = static_cast<std::uint8_t>((trace.surface_flags >> 20) & 0x1F);
  }
  // The corpses' ragdoll impacts join the netplay's own queue here, so that nothing is left to grow.
  for (ImpactSound& impact : netplay.bodies.corpses.impact_sounds) {
    netplay.surface_sounds.push_back({.position = impact.point, .surface = impact.surface, .prefix = std::move(impact.alias)});
  }
  netplay.bodies.corpses.impact_sounds.clear();
  // Added behind the services' impacts, so under the limit these are the first to be dropped.
  for (SurfaceSound& sound : netplay.surface_sounds) sounds.push_back(std::move(sound));
  netplay.surface_sounds.clear();
  // Past the limit they are dropped, not delayed: a late impact sound is worse than none.
  const std::size_t played = std::min(sounds.size(), kSurfaceSoundLimit);
  for (std::size_t i = 0; i < played; ++i) services.play_surface_sound(sounds[i]);
}

void beams(Netplay& netplay, WorldServices& services, std::uint16_t local_client, const Vec3& view_origin,
           const Vec3& view_angles, PresentedWorld& out) {
  // The queue is emptied before the checks below, so beams that cannot be drawn do not pile up.
  std::vector<Beam> list = std::exchange(netplay.beams, {});
  if (netplay.dev_beam) {
    const Vec3 eye{view_origin[0], view_origin[1], view_origin[2] - kEyeDrop};
    // direction() takes radians, so the view angles are expected as yaw and then upward pitch in
    // radians, unlike netplay.view_yaw and netplay.view_pitch, which are converted from degrees.
    const Vec3 forward = direction(view_angles[0], view_angles[1]);
    const Vec3 point{0, 0, 0};
    const sim::cm::Trace trace = netplay.entity_world.world.trace_box(eye, add(eye, scaled(forward, kBeamRange)),
                                                                     point, point, local_client, kBeamMask);
    const float fraction = std::clamp(trace.fraction, 0.0f, 1.0f);
    const float length = kBeamRange * fraction;
    // The drawn end stops half a unit before the hit, but not behind the eye, while the stored
    // length stays whole. The next value falls with distance: a fraction of 0.25 gives 0.75 * 255
    // = 191.25, and a trace that meets nothing gives 0.
    list.push_back({eye, add(eye, scaled(forward, std::max(length - kBeamShort, 0.0f))), length,
                    std::clamp((1.0f - fraction) * 255.0f, 0.0f, 255.0f), (trace.contents & kBeamMarkContents) != 0});
  }
  if (list.empty()) return;
  // The tuning block's switch, also off while the client's own (cg_laserLight) is.
  const bool lights = netplay.tuning.flags[7] && netplay.play.settings.laser_light;
  if (!netplay.laser_material) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "laser-material", kTarget,
                  "laser sights are not drawn: the gfx_laser material is not loaded (#411)");
  }
  if (lights && !netplay.laser_light_material) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "laser-light-material", kTarget,
                  "laser sights cast no post light: the gfx_laser_light material is not loaded (#516)");
  }
  // The beam and its light are judged apart, so a missing material for one does not hold back the
  // other.
  if (netplay.laser_material) services.laser_beams(list, netplay.laser_material, out);
  if (lights && netplay.laser_light_material) services.laser_lights(list, netplay.laser_light_material, out);
}

}  // namespace

PresentedWorld present_world(Netplay& netplay, WorldServices& services, float frame_time, std::int32_t now,
                             std::uint16_t local_client, std::span<const events::EntityEvent> events,
                             const Vec3& view_origin, const Vec3& view_angles) {
  PresentedWorld out;
  const auto& flags = netplay.tuning.flags;
  const ClientSettings& client = netplay.play.settings;
  // Sent before the events, since handling them can start effects that these settings govern.
  // Marks, blood and brass need both the tuning flag and the client's own setting.
  services.effect_settings({netplay.effect_tuning, netplay.effect_range,
                            {flags[2] && client.marks, flags[3] && client.blood, flags[4] && client.brass}, local_client,
                            netplay.map_effects_enabled, netplay.play.view_model_filled, client.blood_limit,
                            client.blood_limit_ms});

  start_shakes(netplay, now, view_origin, events);
  for (const events::EntityEvent& event : events) {
    // A later death of the same client replaces the earlier value.
    if (const auto* death = std::get_if<events::PlayerDeath>(&event)) netplay.deaths[death->other] = death->extra;
    services.props_event(event, netplay.entity_world.world);
    services.ragdoll_event(event, netplay.ragdoll_simulating_limit);
    // The props and ragdolls still see a PlayFxOnTag event; just the general handler is passed
    // over.
    if (!std::holds_alternative<events::PlayFxOnTag>(event)) services.handle_event(event);
  }

  const float yaw = netplay.view_yaw * kDegreesToRadians;
  // The sign is turned because direction() counts upwards as positive: a view pitch of 30 becomes
  // about -0.52 radians, which points down.
  const float pitch = -netplay.view_pitch * kDegreesToRadians;
  if (netplay.fx_demo_name && !netplay.fx_demo_name->empty() &&
      (!netplay.fx_demo_played || static_cast<std::int64_t>(now) - *netplay.fx_demo_played >= kFxDemoRepeatMs)) {
    services.play_effect_at(*netplay.fx_demo_name, view_origin, yaw, pitch);
    netplay.fx_demo_played = now;
  }
  // The exchange clears the request, so one request makes one hit.
  if (std::exchange(netplay.flesh_hit_pending, false)) {
    const Vec3 along = direction(yaw, pitch);
    events::BulletImpact hit;
    hit.entity = local_client;
    hit.hit.position = add(view_origin, scaled(along, kTestImpactDistance));
    // The hit faces back towards the viewer, against the line of sight.
    hit.hit.forward = scaled(along, -1.0f);
    hit.hit.parameter = kFleshSurface;
    hit.hit.other = local_client;
    hit.source = events::kFleshHitImpact;
    // As a shot of the weapon in hand: only a weapon's impact row gives a hit on flesh its effect.
    if (netplay.play.shown_player) hit.hit.weapon = static_cast<std::uint32_t>(netplay.play.shown_player->weapon) & 0xFFFFu;
    services.handle_event(hit);
  }

  const auto entities = net::view::entity_lerped(netplay.connection.view, now - kEntityDelayMs, true, local_client);
  std::vector<ModelDraw> projectile_draws;
  present_projectiles(netplay, services, now, entities, projectile_draws);

  // The guard is needed because back() on an empty list is undefined. These steps read the newest
  // snapshot as it came, not the interpolated entities used for the missiles.
  if (!netplay.connection.view.frames.empty()) {
    const std::span<const net::EntityState> newest = netplay.connection.view.frames.back().frame.entities;
    services.persistent_smoke(newest, now);
    services.apply_map_fx(newest, netplay.map_effects, view_origin, now);
    services.flush_pending(now);
  }
  services.update_effects(now, netplay.entity_world.world);

  // The queue is swapped out before playing, so each sound is played once. These have a place but
  // no entity to follow.
  for (const PendingSound& sound : std::exchange(netplay.pending_sounds, {})) {
    services.play_alias(sound.alias, std::nullopt, sound.position, sound.volume);
  }

  PropStep props = services.advance_props(std::min(frame_time, kLongestPropStep));
  // The events that the props raise take the same path as those of the frame, but after
  // update_effects() has run.
  for (const events::EntityEvent& event : props.events) services.handle_event(event);
  services.impact_sounds(props.events);
  for (const Vec3& place : props.destroyed) services.spawn_named("dynent_destroy", place);

  // Runs after the props have reported their impacts, and before the draws, which do not depend on
  // it.
  surface_sounds(netplay, services);
  services.collect_draws(view_origin, view_angles, out);
  beams(netplay, services, local_client, view_origin, view_angles, out);
  // Added last, behind what collect_draws() and beams() have put into the output.
  for (ModelDraw& draw : projectile_draws) out.model_draws.push_back(std::move(draw));

  out.shake = sim::pm::shake_update(netplay.shakes, now, view_origin);
  const float strength = sim::pm::shake_scale(netplay.shakes, now, view_origin);
  WorldStats& stats = netplay.world_stats;
  stats.most_shake = std::max(stats.most_shake, strength);
  // Offsets swing both ways, so the peak is taken from the magnitude: -3 counts as more than 2.
  for (const float v : out.shake) stats.most_shake_offset = std::max(stats.most_shake_offset, std::fabs(v));
  const EffectCounts counts = services.effect_counts();
  stats.most_looped_effects = std::max(stats.most_looped_effects, counts.looped_alive);
  stats.most_second_effects = std::max(stats.most_second_effects, counts.second_alive);
  for (std::size_t i = 0; i < counts.draws_and_pools.size(); ++i) {
    stats.most_draw_counts[i] = std::max(stats.most_draw_counts[i], counts.draws_and_pools[i]);
  }
  return out;
}

}  // namespace netplay
