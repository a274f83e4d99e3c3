/*
 * Joins the bones of several models into one flat rig that a pose can walk from front to back. The
 * first part supplies the base skeleton; a later part either hangs its root bones under a named
 * tag or, without a tag, shares the earlier bones whose names it repeats. Bones, rest transforms
 * and names are appended together, so one index serves all three lists. The special bones are
 * looked up once all parts are in, and a part that breaks a rule ends the build with an error
 * instead of a partial rig.
 */
#include "sim/skel/rig.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "util/ascii.h"
#include "util/check.h"

namespace sim::skel::rig {
namespace {

constexpr std::string_view kTarget = "sim::skel::rig";

std::string_view model_name(const assets::zone::XModel& model) {
  return model.name ? std::string_view(*model.name) : std::string_view("?");
}

// Searching the bones added so far from the last one back, as later parts hang under the newest match.
std::uint8_t find_from_back(const std::vector<std::string>& names, std::size_t count, std::string_view name) {
  // The index is tested before it is lowered, so a count of 0 ends at once without wrapping. Among
  // "a", "b", "A" a search for "a" gives 2, where find_bone gives 0.
  for (std::size_t i = count; i-- > 0;) {
    if (util::iequals(names[i], name)) return static_cast<std::uint8_t>(i);
  }
  return kNoBone;
}

// A child bone's rest rotation and translation as its model stores them; the lists may run short.
BoneTransform rest_of(const assets::zone::XModel& model, std::size_t child) {
  BoneTransform rest;
  if (child < model.quats->size()) {
    const auto& q = (*model.quats)[child];
    rest.quat = quat_normalized({q[0] * kRotationScale, q[1] * kRotationScale, q[2] * kRotationScale,
                                 q[3] * kRotationScale});
  }
  // Translations are stored four values apart with three used: child 2 reads entries 8 to 10 and
  // needs at least 11 in the list. A child past the end keeps the default.
  if (4 * child + 3 <= model.trans->size()) {
    rest.trans = {(*model.trans)[4 * child], (*model.trans)[4 * child + 1], (*model.trans)[4 * child + 2]};
  }
  return rest;
}

}  // namespace

std::expected<Rig, std::string> build(std::span<const RigPart> parts) {
  Rig rig;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const RigPart& part = parts[p];
    ORVIK_CHECK(part.model != nullptr, "a rig part has a model");
    const assets::zone::XModel& model = *part.model;
    const std::size_t bone_count = model.num_bones;
    if (bone_count != part.bone_names.size()) {
      logging::error(kTarget, "rig model bone names do not match its bones",
                     {{"model", model_name(model)}, {"bones", bone_count}, {"names", part.bone_names.size()}});
      return std::unexpected(
          fmt::format("model {} has {} bones but {} names", model_name(model), bone_count, part.bone_names.size()));
    }
    // Checked before any bone of the part is added, so the bone indices stored below stay under
    // kMaxBones.
    if (rig.bones.size() + bone_count > kMaxBones) {
      logging::error(kTarget, "rig exceeds the bone limit", {{"max", kMaxBones}});
      return std::unexpected(fmt::format("rig exceeds {} bones", kMaxBones));
    }
    const bool has_tag = part.attach_tag && !part.attach_tag->empty();
    // A tag that no earlier bone carries gives kNoBone, and the part's root bones then have no
    // parent.
    const std::uint8_t attach = p > 0 && has_tag ? find_from_back(rig.names, rig.names.size(), *part.attach_tag) : kNoBone;
    const bool shares = p > 0 && !has_tag;
    const std::size_t first = rig.bones.size();  // also the count of the earlier parts' bones
    for (std::size_t i = 0; i < bone_count; ++i) {
      RigBone bone{.part = static_cast<std::uint8_t>(p), .model_bone = static_cast<std::uint8_t>(i)};
      BoneTransform rest;
      const std::string& name = part.bone_names[i];
      std::uint8_t repeated = kNoBone;
      // Only the bones before first are searched, so a name repeated within one model is not
      // shared with itself.
      if (shares) repeated = find_from_back(rig.names, first, name);
      if (repeated != kNoBone) {
        bone.kind = BoneKind::Shared;
        bone.shared_target = repeated;
      } else if (i < model.num_root_bones) {
        bone.kind = BoneKind::Root;
        bone.parent = attach;
      } else {
        // The parent list counts places back within the model; a pose walks bones in order, so a parent
        // that is the bone itself, or lies outside its model, cannot be posed.
        const std::size_t back = model.parent(i).value_or(0);
        // A missing parent entry reads as 0 and is refused here as well. For bone 3, places 1 to 3
        // are valid, while 4 would reach before the model's first bone.
        if (back == 0 || back > i) {
          logging::warn(kTarget, "rig bone parent does not come before it",
                        {{"model", model_name(model)}, {"bone", name}, {"back", back}});
          return std::unexpected(fmt::format("model {} bone {} has a parent that does not come before it",
                                             model_name(model), name));
        }
        bone.kind = BoneKind::Child;
        // With first = 20, bone 5 and 2 places back, the parent is rig bone 23.
        bone.parent = static_cast<std::uint8_t>(first + i - back);
        // The model's rest lists leave out its root bones, so the child index starts after them.
        rest = rest_of(model, i - model.num_root_bones);
      }
      rig.bones.push_back(bone);
      rig.base.push_back(rest);
      rig.names.push_back(name);
    }
    rig.models.push_back(part.model);
  }
  for (std::size_t s = 0; s < kSpecialBoneNames.size(); ++s) {
    // find_bone searches from the front, so a shared name resolves to the original bone;
    // compute_pose steers that one and the copies follow it.
    rig.special[s] = find_bone(rig, kSpecialBoneNames[s]).value_or(kNoBone);
  }
  return rig;
}

std::optional<std::uint8_t> find_bone(const Rig& rig, std::string_view name) {
  for (std::size_t i = 0; i < rig.names.size() && i < kMaxBones; ++i) {
    if (util::iequals(rig.names[i], name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

}  // namespace sim::skel::rig
