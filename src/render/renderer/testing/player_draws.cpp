/*
 * Builds one rig from a player's body and head, poses it at rest and cuts the flat pose into one
 * run of bones per model. The runs are cut in the order the parts were given to the rig, body
 * first, so the parts list and the loop over the models must keep the same order.
 */
#include "render/renderer/testing/player_draws.h"

#include <string>

#include "sim/skel/rig.h"

namespace render::renderer::testing {
namespace {

std::vector<std::string> names_of(const std::vector<testkit::ModelBone>& bones) {
  std::vector<std::string> names;
  for (const testkit::ModelBone& bone : bones) names.push_back(bone.name);
  return names;
}

}  // namespace

std::vector<ModelDraw> player_draws(const testkit::SurfacedPlayer& player, const Vec3& origin, float yaw) {
  namespace skel = sim::skel;
  if (!player.body || !player.head) return {};
  // The head hangs under no tag: its root repeats the body's neck.
  const std::vector<skel::RigPart> parts{
      {.model = player.body, .bone_names = names_of(testkit::player_body_bones()), .attach_tag = std::nullopt},
      {.model = player.head, .bone_names = names_of(testkit::player_head_bones()), .attach_tag = std::nullopt}};
  const auto rig = skel::rig::build(parts);
  if (!rig) return {};
  skel::Pose pose;
  skel::rig::compute_base_pose(*rig, {}, skel::PoseInput{}, pose);
  const auto all = skel::rig::pose_slice(pose);
  std::vector<ModelDraw> draws;
  std::size_t offset = 0;
  for (const auto& model : {player.body, player.head}) {
    ModelDraw draw;
    const std::size_t count = model->num_bones;
    // A model that counts more bones than the pose has left gives no draws at all instead of a run
    // read past the end. With 60 body and 20 head bones the runs are 0 to 59 and 60 to 79.
    if (offset + count > all.size()) return {};
    draw.pose.assign(all.begin() + static_cast<std::ptrdiff_t>(offset), all.begin() + static_cast<std::ptrdiff_t>(offset + count));
    offset += count;
    draw.model = model;
    draw.origin = origin;
    draw.angles = {0, yaw, 0};
    draw.lighting_origin = origin;
    draws.push_back(std::move(draw));
  }
  return draws;
}

}  // namespace render::renderer::testing
