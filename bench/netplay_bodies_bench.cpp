// netplay::apply_snapshot in steady state: 64 players holding a weapon, 32 corpses of which 16 ragdolls
// simulate (the rest start settled), 100 bolted-effect placements a frame counted by the stand-in; beside
// it, the same frame with every player record dropped first, which is what rebuilding each body every
// frame would cost. No allocation is expected for unchanged bodies beyond the entity list and the output.
// Also netplay::view_model switching between two weapons (a slot swap) beside building on every switch.
#include <benchmark/benchmark.h>

#include "client/netplay/corpses/testing/body_fakes.h"
#include "client/netplay/snapshot_apply.h"
#include "client/netplay/testing/frame_fakes.h"
#include "client/netplay/testing/model_fakes.h"
#include "client/netplay/view_model.h"
// The stand-in netplay is built over these fixtures.
#include "testkit/bench_loop.h"
#include "testkit/clipmap/clipmap_builder.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace {

using namespace netplay;

class Quiet final : public SnapshotServices {
 public:
  std::size_t placements = 0;
  bool reset_bolted(std::uint16_t) override { return false; }
  void update_bolted(std::uint16_t, std::uint16_t, std::span<const PartInstance>) override { ++placements; }
  void weapon_points(const std::unordered_map<std::uint16_t, WeaponPoints>& points) override {
    held = points.size();
  }
  void play_item_sound(const ItemSoundContext&, std::uint8_t, std::uint8_t, std::uint8_t) override {}
  void attachments(const net::EntityState&, std::vector<ModelAttachment>&) override {}
  std::optional<std::string_view> weapon_world_model(const assets::zone::ZoneWeaponDef&, std::uint8_t) override {
    return "w_carried";
  }
  std::optional<std::string_view> melee_model(const assets::zone::ZoneWeaponDef&) override { return std::nullopt; }
  // Saying yes for every weapon keeps the cost of a real visibility test out of the timing.
  bool held_weapon_visible(const sim::cm::TraceWorld&, const assets::zone::XModel&, const TagPlacement&,
                           const std::optional<Vec3>&, std::uint16_t) override {
    return true;
  }
  std::uint8_t surface_under(const Vec3&, const Vec3&) override { return 0; }
  std::size_t held = 0;
};

struct Scene {
  std::unique_ptr<netplay::testing::MadeNetplay> made = netplay::testing::make_netplay();
  netplay::testing::FakeBodies models;
  Quiet services;

  Scene() {
    Netplay& np = *made->netplay;
    net::ClientSession& session = netplay::testing::connect(np);
    // The entities below carry model 1, which stands for the config string at kModelBase + 1. The
    // same name has to be in models.bodies, or the fake library would not know the body.
    session.game_state.config_strings[net::ui::kModelBase + 1] = "body_a";
    models.bodies = {"body_a"};
    np.ragdoll_tuning.max_simulating = 16;
    net::SnapshotFrame frame;
    for (std::uint16_t n = 0; n < 64; ++n) {
      net::EntityState& e = frame.entities.emplace_back(net::snapshot::new_entity_state(n));
      e.type = net::entity_type::kPlayer;
      e.other_num = n;
      e.model = 1;
      e.weapon = 1;
      e.origin[0] = static_cast<float>(n) * 40.0f;
    }
    for (std::uint16_t n = 0; n < 32; ++n) {
      net::EntityState& e = frame.entities.emplace_back(net::snapshot::new_entity_state(100 + n));
      e.type = net::entity_type::kBody;
      // Corpses take 64 to 95, following on from the players' 0 to 63, so no corpse shares its
      // number with a living player.
      e.other_num = static_cast<std::uint16_t>(64 + n);
      e.model = 1;
      e.event_sequence = 1;
    }
    // The frame is moved away here, so both groups of entities have to be in it by now.
    netplay::testing::add_snapshot(np, std::move(frame), 5000);
    // The first frames build everything; the measured ones find it built.
    for (int i = 0; i < 4; ++i) apply();
  }
  // The times are the same on every call, so repeated calls meet the same snapshot at the same
  // moment and only the step of 0.016 s goes on.
  std::vector<PartInstance> apply() {
    return apply_snapshot(*made->netplay, models, services, 0.016f, 5100, 200, false);
  }
};

void BM_ApplySnapshotSteady(benchmark::State& state) {
  Scene scene;
  // Read after Scene has applied its first frames, so the counter reports only the bodies built
  // inside the loop, as a total and not per iteration.
  const int builds = scene.models.builds;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(scene.apply());
  testkit::count_allocations(state, before);
  state.counters["builds"] = scene.models.builds - builds;
  state.counters["placements"] = benchmark::Counter(static_cast<double>(scene.services.placements),
                                                    benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplySnapshotSteady)->Unit(benchmark::kMicrosecond);

void BM_ApplySnapshotRebuildingBodies(benchmark::State& state) {
  Scene scene;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    // Clearing happens inside the timed loop, so destroying the old records is measured together
    // with building the new ones.
    scene.made->netplay->bodies.remote_players.clear();
    benchmark::DoNotOptimize(scene.apply());
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ApplySnapshotRebuildingBodies)->Unit(benchmark::kMicrosecond);

struct Gun {
  std::unique_ptr<netplay::testing::MadeNetplay> made = netplay::testing::make_netplay();
  netplay::testing::FakeViewModels models;
  sim::state::PlayerState ps;
  std::vector<PartInstance> frame(std::uint32_t weapon) {
    ps.weapon = weapon;
    return view_model(*made->netplay, models, 0.016f, ps, {0, 0, 60}, {}, false);
  }
};

void BM_ViewModelSwitchBack(benchmark::State& state) {
  Gun gun;
  // Both weapons are shown once before measuring. The second call leaves weapon 2 in hand, so the
  // first measured frame, with weapon 1, is already a switch back.
  gun.frame(1);
  gun.frame(2);
  std::uint32_t weapon = 1;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(gun.frame(weapon));
    // Alternates between the two: 3 - 1 = 2, then 3 - 2 = 1.
    weapon = 3 - weapon;
  }
  testkit::count_allocations(state, before);
  state.counters["builds"] = gun.models.builds["rifle_mp"] + 0.0;
}
BENCHMARK(BM_ViewModelSwitchBack);

void BM_ViewModelBuildEachSwitch(benchmark::State& state) {
  Gun gun;
  std::uint32_t weapon = 1;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    // Emptying the previous slot before each frame leaves nothing to swap back to: after weapon 1
    // is shown, weapon 2 finds only weapon 1 in place and has to be built, and so on at every
    // switch.
    gun.made->netplay->view_model.previous = {};
    benchmark::DoNotOptimize(gun.frame(weapon));
    weapon = 3 - weapon;
  }
  testkit::count_allocations(state, before);
}
BENCHMARK(BM_ViewModelBuildEachSwitch);

}  // namespace
