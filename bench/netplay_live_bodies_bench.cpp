// 64 player bodies built by the model library, each animated one step and posed into the netplay's draw
// list, as snapshot application does every frame: the draw list takes shared part records, which each body
// writes over in place once last frame's list let them go. Beside it, the model library's own posing into
// part lists the caller keeps, which hands nothing out: what a caller without a draw list of shared
// records would pick. Allocations per frame must be 0 on both.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "client/models/library.h"
#include "client/models/player_model.h"
#include "client/netplay/live/bodies.h"
#include "content/registry.h"
#include "sim/playeranim/names.h"
#include "sim/skel/rig.h"
#include "testkit/bench_loop.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"

namespace {

constexpr std::size_t kPlayers = 64;
constexpr std::size_t kFrames = 97;

models::ModelLibrary& library() {
  static models::ModelLibrary made = [] {
    models::ModelLibrary out;
    out.registry = content::new_registry();
    testkit::RegistryFiller common(out.registry, content::zone_tag::kCommon);
    testkit::player_models(common);
    for (const std::string_view name : sim::playeranim::kAnimNames) {
      common.anim(testkit::AnimSpec{.name = std::string(name),
                                        .frames = 30,
                                        .frame_rate = 30,
                                        .looping = true,
                                        .bones = testkit::player_bone_names()});
    }
    return out;
  }();
  return made;
}

sim::playeranim::AnimInput walking(std::size_t frame) {
  sim::playeranim::AnimInput input;
  input.moving = true;
  input.speed = 150;
  input.view_angles[1] = static_cast<float>(frame);
  return input;
}

void BM_LiveBodiesFrame(benchmark::State& state) {
  netplay::live::LibraryBodies bodies(library());
  std::vector<std::unique_ptr<netplay::BodyInstance>> players;
  netplay::ModelDesc desc;
  bodies.scripted_body(testkit::kPlayerBody, {}, desc);
  for (std::size_t p = 0; p < kPlayers; ++p) players.push_back(std::move(*bodies.composite_skeleton(desc)));
  std::vector<netplay::PartInstance> draws;
  const auto one_frame = [&](std::size_t i) {
    // The frame empties its draw list first, so that the bodies' records are theirs alone again.
    draws.clear();
    const sim::playeranim::AnimInput input = walking(i);
    for (std::size_t p = 0; p < kPlayers; ++p) {
      players[p]->animate(1.0f / 60.0f, input);
      players[p]->pose_parts({static_cast<float>(p) * 40, 0, 0}, draws);
    }
    return !draws.empty();
  };
  // The records and lists take their room on the first frames; the frames measured reuse it.
  one_frame(0);
  one_frame(1);
  testkit::run_in_turn(state, kFrames, one_frame);
}
BENCHMARK(BM_LiveBodiesFrame);

void BM_LibraryPoseFrame(benchmark::State& state) {
  models::ModelLibrary& lib = library();
  const models::ModelRequest request{std::string(testkit::kPlayerBody), {}, {}};
  std::vector<models::PlayerModel> players;
  for (std::size_t p = 0; p < kPlayers; ++p) players.push_back(*models::composite_skeleton(lib, request));
  std::vector<std::vector<models::ModelPart>> parts(kPlayers);
  const auto one_frame = [&](std::size_t i) {
    const sim::playeranim::AnimInput input = walking(i);
    for (std::size_t p = 0; p < kPlayers; ++p) {
      models::animate_player(players[p], 1.0f / 60.0f, input);
      models::place_held_models(players[p], {static_cast<float>(p) * 40, 0, 0}, players[p].yaw,
                                sim::skel::rig::pose_slice(players[p].pose), parts[p]);
    }
    return !parts[0].empty();
  };
  one_frame(0);
  testkit::run_in_turn(state, kFrames, one_frame);
}
BENCHMARK(BM_LibraryPoseFrame);

}  // namespace
