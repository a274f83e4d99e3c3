// The entity pass of one frame: 500 movers turning on long spins, 100 children linked in chains of 4 to 25 of
// them (a quarter to a tag of an attached model), 50 attachments. Every entity is stepped once; the pass
// must allocate nothing. Beside it, the same pass over the movers alone, without links.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "server/game/entity_run.h"
#include "server/game/link/link.h"
#include "server/game/link/testing/mover_scene.h"
#include "server/script/testing/script_runner.h"
#include "server/core/server.h"
#include "sim/trajectory.h"
#include "testkit/content/registry_filler.h"
#include "testkit/counted_new.h"

namespace {

using namespace server;

constexpr int kMovers = 500;
constexpr int kChains = 25;
// Links in each chain, not counting the mover at its head: 25 chains of 4 make the 100 children.
constexpr int kChainLength = 4;
constexpr int kAttachments = 50;

struct Pass {
  explicit Pass(bool with_links) {
    LevelState& level = scene.server().level;
    for (int i = 0; i < kMovers; ++i) {
      // Rows of 25 movers, 70 units apart: x runs from -850 to 830 and y, over 20 rows, from -700
      // to 630.
      const float x = static_cast<float>(i % 25) * 70.0f - 850.0f;
      const float y = static_cast<float>(i / 25) * 70.0f - 700.0f;
      const std::uint16_t n = scene.place({.origin = {x, y, 200}, .model = "crate_mp"});
      sim::world::Trajectory& spin = scene.entity(n).angle_motion.trajectory;
      // The longest duration there is keeps the spin from reaching its stop: at 50 per frame it
      // lasts some 43 million frames, so each measured pass does the same turning.
      spin = {.time = 0, .duration = std::numeric_limits<std::int32_t>::max(), .base = {0, 0, 0}, .delta = {0, 45, 0},
              .kind = sim::world::TrajectoryKind::LinearStop};
      movers.push_back(n);
      // The first 50 movers carry the flag. The chains hang from the first 25, so every mover that
      // a tagged link needs has its attachment.
      if (i < kAttachments) scene.entity(n).attachments.push_back({"flag_mp", "tag_top", false});
    }
    if (with_links) {
      for (int c = 0; c < kChains; ++c) {
        std::uint16_t parent = movers[static_cast<std::size_t>(c)];
        for (int k = 0; k < kChainLength; ++k) {
          // A copy, not a reference, so it stays good whatever place does to the entity list.
          const Vec3 at = level.entities[parent].origin;
          const std::uint16_t child = scene.place({.origin = {at[0] + 10, at[1], at[2] + 10}, .model = "crate_mp"});
          // Only a chain's first link can use the tag, as the children have no attachments. Chains
          // 0, 4, 8 and so on to 24 do, which makes 7 tagged links of 100.
          const bool tagged = k == 0 && c % 4 == 0;
          (void)link::link_to(scene.server(), child, parent, tagged ? std::optional<std::string_view>("tag_flag_tip")
                                                                    : std::nullopt,
                              std::nullopt);
          // The next child hangs from this one, which makes a chain four deep instead of four
          // children on one mover.
          parent = child;
        }
      }
    }
    ctx.emplace(script::game_context(*scene.run.host, scene.run.vm()));
  }
  void frame() {
    LevelState& level = scene.server().level;
    ++level.frame_number;
    level.level_time += 50;
    level.frame_duration = 50;
    // The count is fixed before the loop, so an entity added during the pass is first run in the
    // next frame.
    const std::size_t count = level.entities.size();
    for (std::size_t n = 0; n < count; ++n) game::run_entity(*ctx, scene.hooks, static_cast<std::uint16_t>(n));
  }
  link::testing::MoverScene scene;
  std::vector<std::uint16_t> movers;
  // Optional because it is built from the scene once the level is filled. Declared after the
  // scene, it is destroyed before it.
  std::optional<game::GameContext> ctx;
};

void run_pass(benchmark::State& state, bool with_links) {
  Pass pass(with_links);
  // One pass ahead of the count, so that what grows only the first time is not charged to the
  // measured frames.
  pass.frame();
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) pass.frame();
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(testkit::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_EntityPassWithLinks(benchmark::State& state) { run_pass(state, true); }
BENCHMARK(BM_EntityPassWithLinks)->Unit(benchmark::kMicrosecond);

// The movers keep their 50 attachments here; only the links are left out.
void BM_EntityPassMoversOnly(benchmark::State& state) { run_pass(state, false); }
BENCHMARK(BM_EntityPassMoversOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
