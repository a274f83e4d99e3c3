// Player animations as the server runs them every frame: `update_event_anims` for 64 players (running,
// turning, firing, jumping and landing in turn, against a full animation set), and a shot traced against a
// posed 100-bone player while its run fades into a walk under a firing overlay (the trace poses without
// the overlay). Beside the trace: posing the same two base layers straight through the skeleton code, the
// floor of any posed trace, and the full pose with the overlay as the client draws it. Quote ratios; the
// allocations per item must be 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "content/registry.h"
#include "sim/playeranim/state.h"
#include "sim/skel/rig.h"
#include "testkit/anim_encoder.h"
#include "testkit/bench_loop.h"
#include "testkit/content/registry_filler.h"

namespace {

using namespace sim::playeranim;

constexpr std::size_t kBones = 100;
constexpr std::size_t kPlayers = 64;

std::vector<testkit::ModelBone> body_bones() {
  std::vector<testkit::ModelBone> bones(kBones);
  const char* special[] = {"pelvis", "back_low", "back_mid", "back_up", "neck", "head", "tag_aim", "tag_flash"};
  for (std::size_t i = 0; i < kBones; ++i) {
    bones[i].name = i >= 1 && i <= std::size(special) ? special[i - 1] : fmt::format("j_bone_{}", i);
    // Chains of up to ten bones hanging from the spine, each with a hit box.
    bones[i].parent = static_cast<std::uint8_t>(i == 0 ? 0 : i % 10 == 1 ? (i > 10 ? i - 10 : i - 1) : i - 1);
    bones[i].offset = {2, 0.5f, 1};
    bones[i].hit_class = static_cast<std::uint8_t>(i % 18);
    bones[i].box_min = {-2, -2, -2};
    bones[i].box_max = {2, 2, 2};
  }
  return bones;
}

testkit::ZoneWriter::XAnimParts encoded(testkit::RegistryFiller& filler, std::string_view name, std::uint16_t frames,
                                        std::size_t keys, float phase, bool looping) {
  std::vector<std::uint16_t> names;
  for (const testkit::ModelBone& bone : body_bones()) names.push_back(filler.name(bone.name));
  auto record = testkit::encode_animation(std::string(name), frames, testkit::benchmark_tracks(names, frames, keys, phase),
                                          looping);
  record.rate_values = {30.0f, 30.0f / frames};
  return record;
}

struct Scene {
  std::shared_ptr<const PlayerAnimSet> set;
  std::vector<AnimInput> inputs;  // a round of frames the players step through
};

const Scene& scene() {
  static const Scene s = [] {
    content::ContentRegistry registry = content::new_registry();
    testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
    common.model("body_bench", body_bones());
    // The names the round uses get real packed animations; the rest of the vocabulary holds its bones.
    const auto walk = encoded(common, "pb_stand_shoot_walk_forward", 60, 11, 0, true);
    const auto run = encoded(common, "pb_combatrun_forward_loop", 40, 11, 1, true);
    const auto fire = encoded(common, "pt_stand_shoot_auto", 30, 4, 2, false);
    common.anim(walk).anim(run).anim(fire);
    for (const std::string_view name : kAnimNames) {
      if (name == "pb_stand_shoot_walk_forward" || name == "pb_combatrun_forward_loop" || name == "pt_stand_shoot_auto") {
        continue;
      }
      common.anim(testkit::AnimSpec{.name = std::string(name), .bones = {"pelvis", "back_up", "head"},
                                    .move = std::array<float, 3>{60, 0, 0}});
    }
    Scene out;
    auto built = build_anim_set(registry, "body_bench", {});
    out.set = *built;
    // Run, turn, fire, jump, land, walk.
    AnimInput in;
    in.weapon_anim_type = 5;
    in.weapon_class = 2;  // smg: limited bursts
    in.moving = true;
    for (int f = 0; f < 40; ++f) {
      in.speed = f % 10 < 7 ? 200.0f : 80.0f;
      in.walk = f % 10 >= 7;
      in.move_angle = static_cast<float>((f * 13) % 180 - 90);
      in.view_angles = {static_cast<float>(f % 7) - 3, static_cast<float>(f * 9 % 360)};
      in.weapon_state = f % 4 == 0 ? 5 : 0;
      if (f % 8 == 3) {
        in.events[in.event_sequence % 4] = 76;
        ++in.event_sequence;
        in.in_air = true;
      } else if (f % 8 == 5) {
        in.events[in.event_sequence % 4] = 80;
        ++in.event_sequence;
        in.in_air = false;
      }
      out.inputs.push_back(in);
    }
    return out;
  }();
  return s;
}

void BM_UpdateEventAnims64Players(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<PlayerAnimState> players(kPlayers);
  std::size_t frame = 0;
  const std::size_t before = testkit::allocation_count();
  for (auto _ : state) {
    for (std::size_t p = 0; p < kPlayers; ++p) {
      update_event_anims(players[p], *s.set, 0.05f, s.inputs[(frame + p) % s.inputs.size()]);
    }
    ++frame;
    benchmark::DoNotOptimize(players.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPlayers));
  state.counters["allocs_per_update"] = static_cast<double>(testkit::allocation_count() - before) /
                                        static_cast<double>(state.iterations() * kPlayers);
}

// A player 0.3 s into its run, fading into a walk, with a burst overlay playing.
PlayerAnimState posed_player() {
  PlayerAnimState st;
  st.main = AnimId::pb_stand_shoot_walk_forward;
  st.main_time = 0.7f;
  st.fade_source = AnimId::pb_combatrun_forward_loop;
  st.fade_source_time = 0.3f;
  st.fade_total = 0.12f;
  st.fade_remaining = 0.05f;
  st.overlay = AnimId::pt_stand_shoot_auto;
  st.overlay_kind = TorsoChoice::kOnce;
  st.overlay_time = 0.2f;
  st.controller.steering[0] = {5, 10, 0};
  st.controller.steering[4] = {-5, 30, 0};
  st.controller.root_angles = {0, 15, 0};
  return st;
}

constexpr std::size_t kShots = 61;

struct Shot {
  sim::Vec3 start, end;
};

// Lines from 60 units out through a posed bone, every bone in turn; the player stands at the origin facing +x.
const std::vector<Shot>& shots() {
  static const std::vector<Shot> out = [] {
    sim::skel::Pose pose;
    pose_player(posed_player(), *scene().set, false, pose);
    std::vector<Shot> lines;
    for (std::size_t i = 0; i < kShots; ++i) {
      const sim::Vec3 at = pose.bones[(i * 37) % kBones].trans;
      const float a = static_cast<float>(i);
      const sim::Vec3 from{at[0] + 60 * std::cos(a), at[1] + 60 * std::sin(a), at[2] + 5};
      lines.push_back({from, {2 * at[0] - from[0], 2 * at[1] - from[1], 2 * at[2] - from[2]}});
    }
    return lines;
  }();
  return out;
}

void BM_TracePosedPlayer(benchmark::State& state) {
  const Scene& s = scene();
  const PlayerAnimState st = posed_player();
  shots();
  testkit::run_in_turn(state, kShots, [&](std::size_t i) {
    return trace_player_model(st, *s.set, {0, 0, 0}, shots()[i].start, shots()[i].end, true, 1.0f).has_value();
  });
}

// The floor: the same two base layers posed straight through the skeleton code.
void BM_ComputePoseSameLayers(benchmark::State& state) {
  const Scene& s = scene();
  const PlayerAnimState st = posed_player();
  const PoseLayers layers = pose_layers(st, *s.set, false);
  std::vector<sim::skel::AnimLayer> base;
  for (std::size_t i = 0; i < layers.base_count; ++i) {
    base.push_back({layers.base[i].entry->parts, layers.base[i].entry->bone_map, layers.base[i].fraction,
                    layers.base[i].weight});
  }
  sim::skel::Pose pose;
  testkit::run_in_turn(state, kShots, [&](std::size_t) {
    sim::skel::rig::compute_pose(s.set->rig, base, {}, st.controller, pose);
    return pose.bones[kBones - 1].trans[2] > 0;
  });
}

void BM_PoseSkeletonWithOverlay(benchmark::State& state) {
  const Scene& s = scene();
  const PlayerAnimState st = posed_player();
  sim::skel::Pose pose;
  testkit::run_in_turn(state, kShots, [&](std::size_t) {
    pose_skeleton(st, *s.set, pose);
    return pose.bones[kBones - 1].trans[2] > 0;
  });
}

}  // namespace

BENCHMARK(BM_UpdateEventAnims64Players);
BENCHMARK(BM_TracePosedPlayer);
BENCHMARK(BM_ComputePoseSameLayers);
BENCHMARK(BM_PoseSkeletonWithOverlay);
