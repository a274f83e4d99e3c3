// A recording stand-in for what the world presentation step reaches: every call, in order, as one short
// line, and the few answers a test chooses (impact sounds to hand back, prop events, loop sounds playing).
//
//   netplay::testing::WorldLog services;
//   netplay::present_world(netplay, services, 0.016f, now, 0, events, origin, angles);
//   EXPECT_EQ(services.calls.front(), "settings");
#pragma once

#include <set>
#include <string>
#include <vector>

#include "client/netplay/world.h"

namespace netplay::testing {

// Takes the place of the effects, prop and sound services during a world step. Methods that act
// append a line to calls, and some also keep their arguments in a field for closer checks. Queries
// such as loop_playing and sound_ready answer from fields the test sets and leave no line;
// play_surface_sound leaves none either and fills surface_played instead. Effects, props and
// sounds share the one calls list, so its order also shows how they interleave.
class WorldLog final : public WorldServices {
 public:
  std::vector<std::string> calls;
  // Handed out once by take_impact_sounds, which leaves the list empty; a test refills it before
  // each further step that should have sounds.
  std::vector<SurfaceSound> impact_sounds_out;
  PropStep props_out;
  std::set<std::uint16_t> loops;
  bool ready = true;
  std::optional<std::string> sound_of_projectiles;
  std::vector<SurfaceSound> surface_played;
  std::vector<Beam> beams_seen;
  std::vector<std::pair<std::string, Vec3>> effects_played;
  std::vector<events::EntityEvent> handled;  // what the effects were handed
  std::size_t trails = 0;
  // Stays at -1 until advance_props runs, which tells a skipped call from a step of 0 seconds.
  float props_seconds = -1;

  void effect_settings(const EffectSettings&) override { calls.push_back("settings"); }
  void handle_event(const events::EntityEvent& event) override {
    calls.push_back("effects " + std::string(events::kind_name(event)));
    handled.push_back(event);
  }
  void play_effect_at(std::string_view name, const Vec3& origin, float, float) override {
    calls.push_back("play " + std::string(name));
    effects_played.emplace_back(name, origin);
  }
  void update_missile_trails(std::span<const MissileTrail> list) override {
    calls.push_back("trails");
    // Holds the length of the latest list. It is 0 both after an empty list and before any call,
    // and the "trails" line tells the two apart.
    trails = list.size();
  }
  void follow_model(std::uint16_t entity, const ModelDraw&) override { calls.push_back("follow " + std::to_string(entity)); }
  void persistent_smoke(std::span<const net::EntityState>, std::int32_t) override { calls.push_back("smoke"); }
  void apply_map_fx(std::span<const net::EntityState>, MapEffectBook&, const Vec3&, std::int32_t) override {
    calls.push_back("map fx");
  }
  void flush_pending(std::int32_t) override { calls.push_back("flush"); }
  void update_effects(std::int32_t, const sim::cm::TraceWorld&) override { calls.push_back("update effects"); }
  std::vector<SurfaceSound> take_impact_sounds() override {
    calls.push_back("take impact sounds");
    return std::exchange(impact_sounds_out, {});
  }
  void spawn_named(std::string_view name, const Vec3&) override { calls.push_back("spawn " + std::string(name)); }
  void collect_draws(const Vec3&, const Vec3&, PresentedWorld&) override { calls.push_back("collect"); }
  EffectCounts effect_counts() override { return {}; }
  void props_event(const events::EntityEvent& event, const sim::cm::TraceWorld&) override {
    calls.push_back("props " + std::string(events::kind_name(event)));
  }
  PropStep advance_props(float seconds) override {
    calls.push_back("advance props");
    props_seconds = seconds;
    // The default PropStep left behind keeps a second call from reporting the same step again.
    return std::exchange(props_out, {});
  }
  void ragdoll_event(const events::EntityEvent& event, std::uint32_t) override {
    calls.push_back("ragdolls " + std::string(events::kind_name(event)));
  }
  std::optional<std::string_view> projectile_sound(const assets::zone::ZoneWeaponDef&) override {
    // The returned view points into sound_of_projectiles, so it holds only while that string is
    // left alone. The weapon is ignored: all get the same answer.
    return sound_of_projectiles;
  }
  bool loop_playing(std::uint16_t entity) override { return loops.contains(entity); }
  bool sound_ready() override { return ready; }
  void move_entity_sounds(std::uint16_t entity, const Vec3&) override {
    calls.push_back("move sounds " + std::to_string(entity));
  }
  void play_alias(std::string_view alias, std::optional<std::uint16_t> entity, const Vec3&, float) override {
    // The position is left out of the line: "click" on entity 5 reads "alias click on 5", and
    // without an entity "alias click".
    calls.push_back("alias " + std::string(alias) + (entity ? " on " + std::to_string(*entity) : ""));
  }
  void stop_loops_except(std::span<const std::uint16_t> kept) override {
    calls.push_back("stop loops but " + std::to_string(kept.size()));
  }
  void impact_sounds(std::span<const events::EntityEvent> list) override {
    calls.push_back("impact sounds " + std::to_string(list.size()));
  }
  void play_surface_sound(const SurfaceSound& sound) override { surface_played.push_back(sound); }
  void laser_beams(std::span<const Beam> list, const MaterialRef&, PresentedWorld&) override {
    calls.push_back("beams");
    // Copied because the span may not outlive the call; a later call replaces these beams.
    beams_seen.assign(list.begin(), list.end());
  }
  void laser_lights(std::span<const Beam>, const MaterialRef&, PresentedWorld&) override { calls.push_back("lights"); }
};

}  // namespace netplay::testing
