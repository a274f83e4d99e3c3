// ragdoll.cfg as an install may ship it, damaged or not: whatever the text, the configuration read from it
// keeps its promises to the ragdoll builder and solver (parents and bodies named before they are used, at
// most three limits a joint, each with minimum <= maximum, at most nine lerp bones).
#include <cstdint>
#include <span>

#include "client/ragdoll/config.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ragdoll::RagdollConfig config = ragdoll::parse_config(fuzz::as_text(std::span(data, size)));
  for (std::size_t i = 0; i < config.bones.size(); ++i) {
    const auto& bone = config.bones[i];
    if ((bone.parent && *bone.parent >= i) || !(bone.mass > 0)) __builtin_trap();
  }
  for (const auto& joint : config.joints) {
    if (joint.body < 1 || joint.body >= config.bones.size() || joint.limits.size() > ragdoll::kMaxJointLimits) {
      __builtin_trap();
    }
    for (const auto& limit : joint.limits) {
      if (!(limit.minimum <= limit.maximum)) __builtin_trap();
    }
  }
  for (const auto& [a, b] : config.self_pairs) {
    if (a >= config.bones.size() || b >= config.bones.size()) __builtin_trap();
  }
  if (config.lerp_bones.size() > ragdoll::kMaxLerpBones) __builtin_trap();
  for (const auto& lerp : config.lerp_bones) {
    if (lerp.body >= config.bones.size()) __builtin_trap();
  }
  return 0;
}
