// The HUD's per-frame player data on a 24-player snapshot: hudstate::refresh, netplay::gather_name_labels
// with a sight trace per traced player and the crosshair trace, and hud::names::update on the labels, as
// one frame; beside the label gathering alone. The trace world is a recording stand-in that answers
// every trace at once, so the figures are the gathering's own cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/hud/names/names.h"
#include "client/hudstate/refresh.h"
#include "client/hudstate/testing/refresh_scene.h"
#include "client/netplay/labels.h"
#include "client/netplay/testing/step_fakes.h"
#include "testkit/counted_new.h"
#include "testkit/weapon/weapon_records.h"  // the scene's standard weapons

namespace {

// Steps one fixed scene of 24 players forward 16 ms at a time, with each stage's output feeding
// the next. The gathered labels are copied into name players and the label target into a crosshair
// target, and the name update takes both with the frame's time. Both benchmarks go through the
// same runner, whose flag leaves out the refresh and the name update. The HUD, label and name
// states outlive a single frame, so each frame works on what the previous one left.
constexpr std::uint16_t kPlayers = 24;

// The per-player arrays are parallel: index i is the same player in the looks, names, teams and
// ranks, so all four must hold kPlayers entries.
struct Frame {
  hudstate::testing::RefreshScene scene;
  std::vector<netplay::PlayerLook> looks = std::vector<netplay::PlayerLook>(kPlayers);
  std::vector<std::string> names;
  std::vector<std::uint8_t> teams;
  std::vector<std::array<std::uint8_t, 2>> ranks = std::vector<std::array<std::uint8_t, 2>>(kPlayers);
  std::vector<hud::names::NamePlayer> shown;
  netplay::testing::TraceLog world;

  Frame() {
    for (std::uint16_t i = 0; i < kPlayers; ++i) {
      const auto team = static_cast<std::uint8_t>(1 + i % 2);
      names.push_back("Player" + std::to_string(i));
      teams.push_back(team);
      looks[i].team = team;
      if (i % 5 == 0) looks[i].script_icon = 3;
      // Player 0 has a name, team and look but no client info or entity in the scene, so 23
      // players are added to it.
      if (i == 0) continue;
      scene.client_info(i, names.back(), team);
      scene.add_player(i, {100.0f * i, 50}, team, i % 4 == 0 ? 0x10 : 0);
    }
    world.answer = [](const netplay::Vec3& end) {
      sim::cm::Trace t;
      // Players stand at x = 100 * i, at most 2300, so a trace ending at one gets the default
      // result. An end past x = 8000, which the crosshair range of 9000 can reach, reports entity
      // 2 at a fifth of the way.
      if (end[0] > 8000) {
        t.fraction = 0.2f;
        t.entity = 2;
      }
      return t;
    };
  }
};

void run(benchmark::State& state, bool whole_frame) {
  Frame f;
  hudstate::HudState hud;
  hudstate::RefreshInput input = f.scene.input();
  netplay::NameLabelState labels;
  hud::names::NameState names_state;
  const hud::names::NameSettings settings;
  const hud::names::TeamColours colours{{{0, 1, 0}, {1, 0, 0}}};  // own team, the other
  std::int32_t now = 100'000;
  const auto one = [&] {
    now += 16;
    if (whole_frame) hudstate::refresh(hud, now, input);
    // The recorded traces would otherwise pile up from frame to frame.
    f.world.traces.clear();
    netplay::gather_name_labels(labels, f.world,
                                {.entities = f.scene.snapshot.entities, .looks = f.looks, .local_team = 1,
                                 .eye = {0, 0, 60}, .crosshair_range = 9000});
    if (!whole_frame) return;
    // Clearing keeps the vector's capacity, so refilling it needs no new memory once it has grown.
    f.shown.clear();
    for (const netplay::NameLabel& l : labels.labels) {
      f.shown.push_back({.position = l.position, .has_script_icon = l.has_script_icon, .script_icon = l.script_icon,
                         .team = l.team, .client = l.client, .state = l.state, .in_sight = l.in_sight != 0,
                         .talking = l.talking != 0, .lost_connection = l.lost_connection != 0,
                         .in_killcam = l.in_killcam != 0});
    }
    std::optional<hud::names::CrosshairTarget> crosshair;
    if (labels.target) crosshair = hud::names::CrosshairTarget{labels.target->client, labels.target->kind};
    hud::names::update(names_state,
                       {.players = f.shown, .names = f.names, .teams = f.teams, .ranks = f.ranks, .local_team = 1,
                        .now = now, .crosshair = crosshair},
                       settings, colours);
  };
  // One frame runs before the count is taken, so first-time growth of the buffers stays out of the
  // allocation figure.
  one();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    one();
    benchmark::DoNotOptimize(labels.labels.data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_HudFrame24(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_HudFrame24);

void BM_NameLabels24(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_NameLabels24);

}  // namespace
