// A small player for the player animation tests and benchmarks: a body and a head model with the bone
// names the stock models use for the spine, neck and head, hit boxes ranked like theirs and standing within
// the player's 70-unit box, and animations of any of the player animation names, filled into a content
// registry. The synthetic install carries the same two models, with animations that sink the body into the
// crouched and prone boxes.
//
//   testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
//   testkit::player_models(common);
//   common.anim(testkit::AnimSpec{.name = "pb_stand_alert", .bones = testkit::player_bone_names()});
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/xmodel.h"
#include "testkit/content/registry_filler.h"

namespace testkit {

inline constexpr std::string_view kPlayerBody = "body_mp_allies_assault";
inline constexpr std::string_view kPlayerHead = "head_mp_allies_tactical";

// Standing at the origin facing +x: a root that animations may move (kPlayerBodyRoot), the pelvis 36 units up
// (its box 30 to 42), the spine above it (back_up's box 48 to 60), the neck at 62 (60 to 64), two legs down to
// the ground. Hit classes: torso lower 5 (pelvis), torso upper 4 (back_up), neck 3, right upper leg 12
// (j_hip_ri, to the player's right, -y), left upper leg 13; the spine bones between inherit.
std::vector<ModelBone> player_body_bones();
// The head model's root repeats "neck", so it shares the body's; "head" (class 2) sits above it, its box from
// 64 to 70, the top of the standing box.
std::vector<ModelBone> player_head_bones();
// Every bone name of both models, body first, each once.
std::vector<std::string> player_bone_names();

// The body bone under the root that carries everything else. The pelvis, spine, neck and head follow their
// steering, not their animation, so a stance lowers the body here.
inline constexpr std::string_view kPlayerBodyRoot = "body_root";
// How far a stance's animations lower the body root: crouched the head's top is at 48, prone at 28, within
// the crouched (50) and prone (30) boxes.
inline constexpr float kPlayerCrouchDrop = 22;
inline constexpr float kPlayerProneDrop = 42;
// The drop an animation of that name gives: prone ones ("prone" in the name) kPlayerProneDrop, other crouched
// ones kPlayerCrouchDrop, standing ones 0.
float player_anim_drop(std::string_view anim);

// The team bodies the client takes as its default player models (a "usmc" body for team slot 0, an "arab"
// one for slot 1), each with its faction's head: the stock body's bones with a right-hand weapon tag and the
// tag a held grenade hangs at under the upper back, and the stock head's bones.
inline constexpr std::string_view kAlliedBody = "body_mp_usmc_rifleman";
inline constexpr std::string_view kAlliedHead = "head_mp_usmc_rifleman";
inline constexpr std::string_view kAxisBody = "body_mp_arab_rifleman";
inline constexpr std::string_view kAxisHead = "head_mp_arab_rifleman";
inline constexpr std::string_view kWeaponTagRight = "tag_weapon_right";
inline constexpr std::string_view kInhandTag = "tag_inhand";
std::vector<ModelBone> armed_body_bones();

// Both models under the given names.
RegistryFiller& player_models(RegistryFiller& filler, std::string_view body = kPlayerBody,
                              std::string_view head = kPlayerHead);

// The same body and head as models the renderer can draw: around each hit box a box rigid on its bone, one
// surface a box in one level of detail, each surface under `material` (none: a bare material named "mtl_"
// and the model's name; a test that records draws hands a world material of its install), and the bounds of
// the standing player (origin at the feet) on both. Built apart from player_models(), whose registry models
// keep no surfaces, so that the pictures other tests compare stay as they are.
struct SurfacedPlayer {
  std::shared_ptr<const assets::zone::XModel> body;
  std::shared_ptr<const assets::zone::XModel> head;
};
SurfacedPlayer player_models_with_surfaces(std::string_view body = kPlayerBody, std::string_view head = kPlayerHead,
                                           std::shared_ptr<const assets::zone::Material> material = nullptr);
// A rigid run names its bone by the byte offset of the bone's matrix, 64 bytes a bone.
inline constexpr std::uint16_t kBoneMatrixBytes = 64;

}  // namespace testkit
