// netplay::present_world with 60 missiles of a known weapon (a loop sound each, already playing) and 40
// surface sounds queued each frame, against stand-ins that only count; beside it, the stand-in calls the
// step makes, made alone in its order, so the ratio is the step's own share (weapon lookups, traces of the
// surface sounds, shakes, the interpolated entity list).
#include <benchmark/benchmark.h>

#include "client/netplay/testing/frame_fakes.h"
#include "client/netplay/world.h"
#include "net/entity_state.h"
// The stand-in netplay is built over these fixtures.
#include "testkit/bench_loop.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace {

class Quiet final : public netplay::WorldServices {
 public:
  std::size_t count = 0;
  std::vector<netplay::SurfaceSound> queued;
  std::string_view sound = "grenade_whistle";

  void effect_settings(const netplay::EffectSettings&) override { ++count; }
  void handle_event(const events::EntityEvent&) override { ++count; }
  void play_effect_at(std::string_view, const netplay::Vec3&, float, float) override { ++count; }
  // Adds the length of the list and not 1, so the total shows how many trails were handed over;
  // stop_loops_except does the same with the loops kept.
  void update_missile_trails(std::span<const netplay::MissileTrail> t) override { count += t.size(); }
  void follow_model(std::uint16_t, const netplay::ModelDraw&) override { ++count; }
  void persistent_smoke(std::span<const net::EntityState>, std::int32_t) override { ++count; }
  void apply_map_fx(std::span<const net::EntityState>, netplay::MapEffectBook&, const netplay::Vec3&,
                    std::int32_t) override { ++count; }
  void flush_pending(std::int32_t) override { ++count; }
  void update_effects(std::int32_t, const sim::cm::TraceWorld&) override { ++count; }
  // Hands out a copy and leaves the queue full, so the same 40 sounds come back every frame. The
  // copy is made in both benchmarks and so weighs on both sides of the comparison.
  std::vector<netplay::SurfaceSound> take_impact_sounds() override { return queued; }
  void spawn_named(std::string_view, const netplay::Vec3&) override { ++count; }
  void collect_draws(const netplay::Vec3&, const netplay::Vec3&, netplay::PresentedWorld&) override { ++count; }
  netplay::EffectCounts effect_counts() override { return {}; }
  void props_event(const events::EntityEvent&, const sim::cm::TraceWorld&) override { ++count; }
  netplay::PropStep advance_props(float) override { return {}; }
  void ragdoll_event(const events::EntityEvent&, std::uint32_t) override { ++count; }
  std::optional<std::string_view> projectile_sound(const assets::zone::ZoneWeaponDef&) override { return sound; }
  // Every loop counts as already playing, which keeps the frames in the steady state instead of
  // starting sounds.
  bool loop_playing(std::uint16_t) override { return true; }
  bool sound_ready() override { return true; }
  void move_entity_sounds(std::uint16_t, const netplay::Vec3&) override { ++count; }
  void play_alias(std::string_view, std::optional<std::uint16_t>, const netplay::Vec3&, float) override { ++count; }
  void stop_loops_except(std::span<const std::uint16_t> kept) override { count += kept.size(); }
  void impact_sounds(std::span<const events::EntityEvent>) override { ++count; }
  void play_surface_sound(const netplay::SurfaceSound&) override { ++count; }
  void laser_beams(std::span<const netplay::Beam>, const netplay::MaterialRef&, netplay::PresentedWorld&) override {}
  void laser_lights(std::span<const netplay::Beam>, const netplay::MaterialRef&, netplay::PresentedWorld&) override {}
};

// Serves both as the time given with the snapshot and as the time presented, so the two agree.
constexpr std::int32_t kNow = 5000;

struct Scene {
  std::unique_ptr<netplay::testing::MadeNetplay> made = netplay::testing::make_netplay();
  Quiet services;

  Scene() {
    netplay::testing::connect(*made->netplay);
    // Looked up by name in the netplay's own weapon table, so the missiles refer to a weapon that
    // the step can find again by index.
    const std::uint16_t weapon = sim::weapon::weapon_table::weapon_index(made->netplay->weapons, "frag_grenade_mp");
    net::SnapshotFrame frame;
    for (std::uint16_t n = 0; n < 60; ++n) {
      net::EntityState e = net::snapshot::new_entity_state(static_cast<std::uint16_t>(100 + n));
      e.type = net::entity_type::kMissile;
      e.weapon = weapon;
      // Missiles stand 8 units apart in a row, from x = 0 to x = 59 * 8 = 472, all at height 40.
      e.origin[0] = static_cast<float>(n * 8);
      e.origin[2] = 40;
      frame.entities.push_back(e);
    }
    netplay::testing::add_snapshot(*made->netplay, std::move(frame), kNow);
    for (int i = 0; i < 40; ++i) services.queued.push_back({{static_cast<float>(i), 0, 30}, {0, 0, -1}, 0, {}});
  }
};

void BM_PresentWorld(benchmark::State& state) {
  Scene scene;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    auto shown = netplay::present_world(*scene.made->netplay, scene.services, 0.016f, kNow, 0, {}, {0, 0, 40},
                                        {0, 0, 0});
    benchmark::DoNotOptimize(shown);
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_PresentWorld);

void BM_StandInsAlone(benchmark::State& state) {
  Scene scene;
  netplay::Netplay& n = *scene.made->netplay;
  // Copied once before the loop, as the lists below are made once, so preparing the arguments is
  // not timed here, while present_world has to work out its own. The snapshot added by Scene
  // guarantees that back() has a frame to return.
  const auto entities = n.connection.view.frames.back().frame.entities;
  std::vector<netplay::MissileTrail> trails(60);
  std::vector<std::uint16_t> kept(60);
  for (auto _ : state) {
    Quiet& s = scene.services;
    s.effect_settings({});
    s.update_missile_trails(trails);
    // Two calls for each of the 60 missiles, matching the number of entities in the scene; a
    // change to one count needs the other changed too.
    for (std::size_t i = 0; i < 60; ++i) {
      s.move_entity_sounds(0, {});
      s.follow_model(0, {});
    }
    s.stop_loops_except(kept);
    s.persistent_smoke(entities, kNow);
    s.apply_map_fx(entities, n.map_effects, {}, kNow);
    s.flush_pending(kNow);
    s.update_effects(kNow, n.entity_world.world);
    auto sounds = s.take_impact_sounds();
    for (std::size_t i = 0; i < 32; ++i) s.play_surface_sound(sounds[i]);
    // Makes the counter's value observable, so the compiler cannot drop the increments that are
    // the only work most of these calls do.
    benchmark::DoNotOptimize(s.count);
  }
}
BENCHMARK(BM_StandInsAlone);

}  // namespace
