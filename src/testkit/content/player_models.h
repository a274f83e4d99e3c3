// A small player for the player animation tests and benchmarks: a body and a head model with the bone
// names the stock models use for the spine, neck and head, hit boxes ranked like theirs, and animations of
// any of the player animation names, filled into a content registry.
//
//   testkit::RegistryFiller common(registry, content::zone_tag::kCommon);
//   testkit::player_models(common);
//   common.anim(testkit::AnimSpec{.name = "pb_stand_alert", .bones = testkit::player_bone_names()});
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testkit/content/registry_filler.h"

namespace testkit {

inline constexpr std::string_view kPlayerBody = "body_mp_allies_assault";
inline constexpr std::string_view kPlayerHead = "head_mp_allies_tactical";

// Standing at the origin facing +x: pelvis 40 units up, the spine above it, two legs, the neck at 70. Hit
// classes: torso lower 5 (pelvis), torso upper 4 (back_up), neck 3, upper legs 12 and 13; the spine bones
// between inherit.
std::vector<ModelBone> player_body_bones();
// The head model's root repeats "neck", so it shares the body's; "head" (class 2) sits above it.
std::vector<ModelBone> player_head_bones();
// Every bone name of both models, body first, each once.
std::vector<std::string> player_bone_names();

// Both models under the given names.
RegistryFiller& player_models(RegistryFiller& filler, std::string_view body = kPlayerBody,
                              std::string_view head = kPlayerHead);

}  // namespace testkit
