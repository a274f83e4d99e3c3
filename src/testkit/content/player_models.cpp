#include "testkit/content/player_models.h"

#include <algorithm>

namespace testkit {

std::vector<ModelBone> player_body_bones() {
  return {
      {"tag_origin", 0, {0, 0, 0}, 0, {}, {}},
      {std::string(kPlayerBodyRoot), 0, {0, 0, 0}, 0, {}, {}},
      {"pelvis", 1, {0, 0, 36}, 5, {-6, -9, -6}, {6, 9, 6}},
      {"back_low", 2, {0, 0, 6}, 0, {}, {}},
      {"back_mid", 3, {0, 0, 6}, 0, {}, {}},
      {"back_up", 4, {0, 0, 6}, 4, {-6, -10, -6}, {6, 10, 6}},
      {"neck", 5, {0, 0, 8}, 3, {-3, -3, -2}, {3, 3, 2}},
      {"j_hip_le", 2, {0, 5, -4}, 13, {-4, -4, -32}, {4, 4, 0}},
      {"j_hip_ri", 2, {0, -5, -4}, 12, {-4, -4, -32}, {4, 4, 0}},
  };
}

std::vector<ModelBone> armed_body_bones() {
  std::vector<ModelBone> bones = player_body_bones();
  // Parented to back_up (bone 5), a hand's reach forward and to the right.
  bones.push_back({std::string(kWeaponTagRight), 5, {12, -8, 0}, 0, {}, {}});
  return bones;
}

std::vector<ModelBone> player_head_bones() {
  return {
      {"neck", 0, {0, 0, 0}, 0, {}, {}},
      {"head", 0, {0, 0, 2}, 2, {-4, -4, 0}, {4, 4, 6}},
  };
}

std::vector<std::string> player_bone_names() {
  std::vector<std::string> names;
  for (const auto& bones : {player_body_bones(), player_head_bones()}) {
    for (const ModelBone& bone : bones) {
      if (std::find(names.begin(), names.end(), bone.name) == names.end()) names.push_back(bone.name);
    }
  }
  return names;
}

float player_anim_drop(std::string_view anim) {
  if (anim.find("prone") != std::string_view::npos) return kPlayerProneDrop;
  if (anim.find("crouch") != std::string_view::npos) return kPlayerCrouchDrop;
  return 0;
}

RegistryFiller& player_models(RegistryFiller& filler, std::string_view body, std::string_view head) {
  return filler.model(body, player_body_bones()).model(head, player_head_bones());
}

}  // namespace testkit
