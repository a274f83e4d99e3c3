// Posing a 100-bone character, as the server does for every player it traces shots against: the packed
// animations are sampled, blended, steered and composed down the hierarchy. The model has the spine, neck,
// head and aim tags that are steered; a walk of 11 keys per bone is the base, and an aim of 4 keys is either
// blended in as a second base layer or laid over it. Beside them: the floor, composing the same hierarchy
// from local transforms already decoded (what a pose costs without any animation work), and, when the
// library is there (libcal3d12-dev), Cal3D's mixer blending the same two animations as cycles over the same
// skeleton and updating its bones (the skeletal animation library one would pick instead; its keys are
// plain floats, so it decodes nothing). Quote poses per second as ratios; allocations per pose must be 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sim/skel/rig.h"
#include "sim/skel/test_skel.h"
#include "testkit/anim_encoder.h"
#include "testkit/bench_loop.h"

#if defined(ORVIK_HAVE_CAL3D)
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
#endif

namespace {

using namespace sim::skel;
using testkit::BoneTrack;

constexpr std::size_t kBones = 100;
constexpr std::size_t kTimes = 97;

std::vector<std::string> bone_names() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kBones; ++i) names.push_back(fmt::format("j_bone_{}", i));
  const char* special[] = {"pelvis", "back_low", "back_mid", "back_up", "neck", "head", "tag_aim", "tag_flash"};
  for (std::size_t i = 0; i < std::size(special); ++i) names[1 + i] = special[i];
  return names;
}

std::vector<BoneTrack> tracks_of(std::uint16_t frames, std::size_t keys, float phase) {
  std::vector<std::uint16_t> names(kBones);
  for (std::size_t b = 0; b < kBones; ++b) names[b] = static_cast<std::uint16_t>(b);
  return testkit::benchmark_tracks(names, frames, keys, phase);
}

constexpr std::uint16_t kWalkFrames = 60, kWalkKeys = 11, kAimFrames = 30, kAimKeys = 4;

struct Scene {
  std::vector<testkit::ZoneWriter::Bone> bones;
  Rig rig;
  std::vector<AnimLayer> walk_and_aim;  // two base layers
  std::vector<AnimLayer> walk;
  std::vector<AnimLayer> aim_overlay;
  PoseInput input;
};

const Scene& scene() {
  static const Scene s = [] {
    std::vector<testkit::ZoneWriter::Bone> bones(kBones);
    for (std::size_t i = 1; i < kBones; ++i) {
      // Chains of up to ten bones hanging from the spine.
      bones[i].parent = static_cast<std::uint8_t>(i % 10 == 1 ? (i > 10 ? 10 : 1) : 1);
      bones[i].trans = {2, 0.5f, 1, 0};
    }
    const auto names = bone_names();
    const auto loaded = test::load({"bone"}, {testkit::model_of("body", bones, {-16, -16, 0}, {16, 16, 72})},
                                   {testkit::encode_animation("walk", kWalkFrames, tracks_of(kWalkFrames, kWalkKeys, 0), true),
                                    testkit::encode_animation("aim", kAimFrames, tracks_of(kAimFrames, kAimKeys, 1), true)});
    Scene out;
    out.bones = bones;
    out.rig = *rig::build(std::vector{RigPart{loaded.models[0], names, {}}});
    std::vector<std::uint8_t> map;
    for (const auto part : loaded.animations[0]->names) map.push_back(static_cast<std::uint8_t>(part));
    std::vector<std::uint8_t> aim_map;
    for (const auto part : loaded.animations[1]->names) aim_map.push_back(static_cast<std::uint8_t>(part));
    out.walk = {{loaded.animations[0], map, 0, 1}};
    out.walk_and_aim = {{loaded.animations[0], map, 0, 0.6f}, {loaded.animations[1], aim_map, 0, 0.4f}};
    out.aim_overlay = {{loaded.animations[1], aim_map, 0, 0.5f}};
    out.input.flags = PoseInput::kSteerAim;
    out.input.aim = {10, 20};
    out.input.steering[0] = {5, 10, 0};
    out.input.steering[4] = {-5, 30, 0};
    out.input.root_angles = {0, 45, 0};
    out.input.root_position = {100, 200, 0};
    return out;
  }();
  return s;
}

float time_at(std::size_t i) { return static_cast<float>(i) / kTimes; }

void BM_PoseTwoBlendedLayers(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<AnimLayer> layers = s.walk_and_aim;
  Pose pose;
  testkit::run_in_turn(state, kTimes, [&](std::size_t i) {
    layers[0].time = layers[1].time = time_at(i);
    rig::compute_pose(s.rig, layers, {}, s.input, pose);
    return pose.bones[kBones - 1].trans[2] > 0;
  });
}

void BM_PoseWalkUnderAnOverlay(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<AnimLayer> base = s.walk, overlay = s.aim_overlay;
  Pose pose;
  testkit::run_in_turn(state, kTimes, [&](std::size_t i) {
    base[0].time = overlay[0].time = time_at(i);
    rig::compute_pose(s.rig, base, overlay, s.input, pose);
    return pose.bones[kBones - 1].trans[2] > 0;
  });
}

void BM_PoseOneLayer(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<AnimLayer> layers = s.walk;
  Pose pose;
  testkit::run_in_turn(state, kTimes, [&](std::size_t i) {
    layers[0].time = time_at(i);
    rig::compute_pose(s.rig, layers, {}, s.input, pose);
    return pose.bones[kBones - 1].trans[2] > 0;
  });
}

// The floor: the same hierarchy composed from local transforms decoded beforehand, one set per time.
void BM_ComposeDecodedLocals(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<std::array<BoneTransform, kBones>> locals(kTimes);
  std::vector<AnimLayer> layers = s.walk_and_aim;
  for (std::size_t i = 0; i < kTimes; ++i) {
    layers[0].time = layers[1].time = time_at(i);
    Pose pose;
    rig::compute_pose(s.rig, layers, {}, {}, pose);
    for (std::size_t b = 0; b < kBones; ++b) {
      const auto parent = s.rig.bones[b].parent;
      if (parent == kNoBone) {
        locals[i][b] = pose.bones[b];
        continue;
      }
      const Quat inverse = quat_conjugate(pose.bones[parent].quat);
      locals[i][b] = {quat_multiply(inverse, pose.bones[b].quat),
                      quat_unrotate(pose.bones[parent].quat, sim::sub(pose.bones[b].trans, pose.bones[parent].trans))};
    }
  }
  Pose pose;
  testkit::run_in_turn(state, kTimes, [&](std::size_t i) {
    pose.count = kBones;
    for (std::size_t b = 0; b < kBones; ++b) {
      const auto parent = s.rig.bones[b].parent;
      const BoneTransform& local = locals[i][b];
      if (parent == kNoBone) {
        pose.bones[b] = local;
        continue;
      }
      const BoneTransform& p = pose.bones[parent];
      pose.bones[b] = {quat_normalized(quat_multiply(p.quat, local.quat)),
                       sim::add(p.trans, quat_rotate(p.quat, local.trans))};
    }
    return pose.bones[kBones - 1].trans[2] > 0;
  });
}

#if defined(ORVIK_HAVE_CAL3D)
// The same skeleton and the same two animations (all keys as floats), blended as two cycles of weights 0.6
// and 0.4; each iteration moves the mixer on by a step and updates the skeleton's absolute transforms.
void BM_Cal3dTwoBlendedCycles(benchmark::State& state) {
  const Scene& s = scene();
  CalCoreModel core("body");
  auto* skeleton = new CalCoreSkeleton();
  core.setCoreSkeleton(skeleton);
  for (std::size_t b = 0; b < kBones; ++b) {
    auto* bone = new CalCoreBone(fmt::format("b{}", b));
    bone->setCoreSkeleton(skeleton);
    const auto parent = s.rig.bones[b].parent;
    bone->setParentId(parent == kNoBone ? -1 : parent);
    const auto& t = s.bones[b].trans;
    bone->setTranslation(b == 0 ? CalVector() : CalVector(t[0], t[1], t[2]));
    const int id = skeleton->addCoreBone(bone);
    if (parent != kNoBone) skeleton->getCoreBone(parent)->addChildId(id);
  }
  skeleton->calculateState();
  int cycles[2];
  const std::uint16_t frames[2] = {kWalkFrames, kAimFrames};
  const std::size_t key_counts[2] = {kWalkKeys, kAimKeys};
  for (int a = 0; a < 2; ++a) {
    auto* animation = new CalCoreAnimation();
    const float duration = static_cast<float>(frames[a]) / 30.0f;
    animation->setDuration(duration);
    const auto tracks = tracks_of(frames[a], key_counts[a], static_cast<float>(a));
    for (std::size_t b = 0; b < kBones; ++b) {
      auto* track = new CalCoreTrack();
      track->create();
      track->setCoreBoneId(static_cast<int>(b));
      for (std::size_t k = 0; k < key_counts[a]; ++k) {
        auto* key = new CalCoreKeyframe();
        key->create();
        key->setTime(duration * tracks[b].rotation_frames[k] / frames[a]);
        const auto& q = tracks[b].rotations[k];
        CalQuaternion rotation(q[0] / 32767.0f, q[1] / 32767.0f, q[2] / 32767.0f, q[3] / 32767.0f);
        key->setRotation(rotation);
        key->setTranslation(tracks[b].translations.empty() ? CalVector() : CalVector(tracks[b].translations[k][0], 2, 0));
        track->addCoreKeyframe(key);
      }
      animation->addCoreTrack(track);
    }
    cycles[a] = core.addCoreAnimation(animation);
  }
  CalModel model(&core);
  CalMixer* mixer = model.getMixer();
  mixer->blendCycle(cycles[0], 0.6f, 0);
  mixer->blendCycle(cycles[1], 0.4f, 0);
  mixer->updateAnimation(0.5f);
  CalBone* last = model.getSkeleton()->getBone(kBones - 1);
  testkit::run_in_turn(state, kTimes, [&](std::size_t) {
    mixer->updateAnimation(1.0f / 97.0f);
    mixer->updateSkeleton();
    return last->getTranslationAbsolute().z > 0;
  });
  // The animations leave their tracks, and the tracks their keyframes, to be freed by hand.
  for (const int id : cycles) {
    auto& tracks = core.getCoreAnimation(id)->getListCoreTrack();
    for (CalCoreTrack* track : tracks) {
      track->destroy();
      delete track;
    }
    tracks.clear();
  }
}
BENCHMARK(BM_Cal3dTwoBlendedCycles);
#endif

BENCHMARK(BM_PoseTwoBlendedLayers);
BENCHMARK(BM_PoseWalkUnderAnOverlay);
BENCHMARK(BM_PoseOneLayer);
BENCHMARK(BM_ComposeDecodedLocals);

}  // namespace
