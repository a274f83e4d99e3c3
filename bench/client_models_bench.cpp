// One client frame of model posing, as the client game state runs it every frame: 64 player models of 80
// bones, each holding two models (a weapon at the right hand, an item at the in-hand tag), advanced by one
// animation step, posed through the player animation rules and cut into parts with the held models composed
// onto their tags; then the first-person view model updated (state animation, sight layer, sway, placement,
// tags). The animation is a busy walk of 11 keys a bone, filed under every name of the player vocabulary so
// that whatever the rules choose samples the same work. Beside it, when the library is there
// (libcal3d12-dev), Cal3D's mixer playing the same walk as a cycle on 64 models of the same skeleton and
// updating their bones: the skeletal animation library one would pick instead, which decodes nothing and
// knows no held models. Quote frames per second as ratios; allocations per frame must be 0.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "client/models/library.h"
#include "client/models/player_model.h"
#include "client/viewmodel/view_model.h"
#include "content/registry.h"
#include "sim/playeranim/names.h"
#include "sim/skel/rig.h"
#include "sim/state/player_state.h"
#include "testkit/anim_encoder.h"
#include "testkit/bench_loop.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

#if defined(ORVIK_HAVE_CAL3D)
#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>
#endif

namespace {

constexpr std::size_t kPlayers = 64;
constexpr std::size_t kBodyBones = 80;
constexpr std::uint16_t kWalkFrames = 60;
constexpr std::size_t kWalkKeys = 11;
constexpr std::size_t kFrames = 97;

std::vector<testkit::ModelBone> body_bones() {
  std::vector<testkit::ModelBone> bones(kBodyBones);
  const char* special[] = {"pelvis", "back_low", "back_mid", "back_up", "neck", "head", "tag_weapon_right", "tag_inhand"};
  for (std::size_t i = 0; i < kBodyBones; ++i) {
    bones[i].name = i >= 1 && i <= std::size(special) ? special[i - 1] : fmt::format("j_bone_{}", i);
    // Chains of up to ten bones hanging from the spine.
    bones[i].parent = i == 0 ? 0 : static_cast<std::uint8_t>(i % 10 == 1 ? 0 : 1);
    bones[i].offset = {2, 0.5f, 1};
  }
  return bones;
}

std::vector<std::string> names_of(const std::vector<testkit::ModelBone>& bones) {
  std::vector<std::string> names;
  for (const auto& bone : bones) names.push_back(bone.name);
  return names;
}

std::vector<testkit::BoneTrack> walk_tracks(testkit::RegistryFiller& filler, const std::vector<std::string>& bones) {
  std::vector<std::uint16_t> names;
  for (const std::string& bone : bones) names.push_back(filler.name(bone));
  return testkit::benchmark_tracks(names, kWalkFrames, kWalkKeys, 0);
}

struct Frame {
  models::ModelLibrary library;
  std::vector<models::PlayerModel> players;
  std::vector<std::vector<models::ModelPart>> parts;
  std::optional<viewmodel::ViewModel> view;
  std::array<models::ModelPart, 2> view_parts;
  sim::state::PlayerState ps;
};

Frame& frame() {
  static Frame f = [] {
    Frame out;
    out.library.registry = content::new_registry();
    testkit::RegistryFiller common(out.library.registry, content::zone_tag::kCommon);
    const auto bones = body_bones();
    common.model("body_bench", bones);
    const std::vector<std::string> gun = {"tag_origin", "tag_flash", "tag_brass", "j_bolt", "j_mag"};
    common.model("gun_bench", gun).model("item_bench", std::vector<std::string>{"tag_origin", "j_lid"});
    const auto walk = walk_tracks(common, names_of(bones));
    for (const std::string_view name : sim::playeranim::kAnimNames) {
      common.anim(testkit::encode_animation(std::string(name), kWalkFrames, walk, true));
    }
    const std::vector<std::string> hands = {"tag_view", "tag_weapon", "tag_camera", "j_wrist_le", "j_wrist_ri"};
    common.model("viewhands_bench", hands);
    std::vector<std::string> view_bones = hands;
    view_bones.insert(view_bones.end(), gun.begin(), gun.end());
    const auto view_walk = walk_tracks(common, view_bones);
    common.anim(testkit::encode_animation("viewmodel_bench_idle", kWalkFrames, view_walk, true));
    common.anim(testkit::encode_animation("viewmodel_bench_ads_up", kWalkFrames, view_walk, false));
    testkit::WeaponRecord rifle = testkit::rifle("rifle_bench");
    rifle.record().refs.view_models[0] = content::find_xmodel(out.library.registry, "gun_bench");
    rifle.record().refs.hand_model = content::find_xmodel(out.library.registry, "viewhands_bench");
    rifle.anim(1, "viewmodel_bench_idle").anim(31, "viewmodel_bench_ads_up");
    common.weapon(rifle.record());

    const models::ModelRequest request{"body_bench", {}, {{"gun_bench", "tag_weapon_right"}, {"item_bench", "tag_inhand"}}};
    for (std::size_t p = 0; p < kPlayers; ++p) out.players.push_back(*models::composite_skeleton(out.library, request));
    out.parts.resize(kPlayers);
    out.view = *viewmodel::load_weapon(out.library, content::find_weapon(out.library.registry, "rifle_bench"), std::nullopt);
    out.ps.ads_fraction = 0.5f;
    out.ps.velocity[0] = 150;
    return out;
  }();
  return f;
}

void BM_ClientModelFrame(benchmark::State& state) {
  Frame& f = frame();
  sim::playeranim::AnimInput input;
  input.moving = true;
  input.speed = 150;
  std::int32_t now = 1000;
  const auto one_frame = [&](std::size_t i) {
    input.view_angles[1] = static_cast<float>(i);
    for (std::size_t p = 0; p < kPlayers; ++p) {
      models::PlayerModel& player = f.players[p];
      models::animate_player(player, 1.0f / 60.0f, input);
      models::place_held_models(player, {static_cast<float>(p) * 40, 0, 0}, player.yaw,
                                sim::skel::rig::pose_slice(player.pose), f.parts[p]);
    }
    now += 16;
    f.ps.command_time = now;
    f.ps.view_angles[1] = static_cast<float>(i);
    viewmodel::update(*f.view, {f.ps, {0, 0, 0}, {0, static_cast<float>(i), 0}}, 1.0f / 60.0f, f.view_parts);
    return f.parts[kPlayers - 1][2].transforms[0].trans[2] != 0 || f.view->flash.valid;
  };
  // The part lists and layers take their room on the first frame; the frames measured reuse it.
  one_frame(0);
  testkit::run_in_turn(state, kFrames, one_frame);
}
BENCHMARK(BM_ClientModelFrame);

#if defined(ORVIK_HAVE_CAL3D)
// The same 80-bone skeleton and walk (its keys as floats) on 64 models, each moved on by a step of its
// mixer and its bones updated.
void BM_Cal3dMixerFrame(benchmark::State& state) {
  const auto bones = body_bones();
  CalCoreModel core("body");
  auto* skeleton = new CalCoreSkeleton();
  core.setCoreSkeleton(skeleton);
  for (std::size_t b = 0; b < kBodyBones; ++b) {
    auto* bone = new CalCoreBone(bones[b].name);
    bone->setCoreSkeleton(skeleton);
    const int parent = b == 0 ? -1 : bones[b].parent;
    bone->setParentId(parent);
    bone->setTranslation(b == 0 ? CalVector() : CalVector(bones[b].offset[0], bones[b].offset[1], bones[b].offset[2]));
    const int id = skeleton->addCoreBone(bone);
    if (parent >= 0) skeleton->getCoreBone(parent)->addChildId(id);
  }
  skeleton->calculateState();
  content::ContentRegistry scratch = content::new_registry();
  testkit::RegistryFiller filler(scratch, content::zone_tag::kCommon);
  const auto tracks = walk_tracks(filler, names_of(bones));
  auto* animation = new CalCoreAnimation();
  const float duration = static_cast<float>(kWalkFrames) / 30.0f;
  animation->setDuration(duration);
  for (std::size_t b = 0; b < kBodyBones; ++b) {
    auto* track = new CalCoreTrack();
    track->create();
    track->setCoreBoneId(static_cast<int>(b));
    for (std::size_t k = 0; k < kWalkKeys; ++k) {
      auto* key = new CalCoreKeyframe();
      key->create();
      key->setTime(duration * tracks[b].rotation_frames[k] / kWalkFrames);
      const auto& q = tracks[b].rotations[k];
      key->setRotation(CalQuaternion(q[0] / 32767.0f, q[1] / 32767.0f, q[2] / 32767.0f, q[3] / 32767.0f));
      key->setTranslation(CalVector(2, 0.5f, 1));
      track->addCoreKeyframe(key);
    }
    animation->addCoreTrack(track);
  }
  const int cycle = core.addCoreAnimation(animation);
  std::vector<std::unique_ptr<CalModel>> models;
  for (std::size_t p = 0; p < kPlayers; ++p) {
    models.push_back(std::make_unique<CalModel>(&core));
    models.back()->getMixer()->blendCycle(cycle, 1.0f, 0);
    models.back()->getMixer()->updateAnimation(0.5f);
  }
  testkit::run_in_turn(state, kFrames, [&](std::size_t) {
    for (auto& model : models) {
      model->getMixer()->updateAnimation(1.0f / 60.0f);
      model->getMixer()->updateSkeleton();
    }
    return models.back()->getSkeleton()->getBone(kBodyBones - 1)->getTranslationAbsolute().z > 0;
  });
  models.clear();
  auto& list = core.getCoreAnimation(cycle)->getListCoreTrack();
  for (CalCoreTrack* track : list) {
    track->destroy();
    delete track;
  }
  list.clear();
}
BENCHMARK(BM_Cal3dMixerFrame);
#endif

}  // namespace
