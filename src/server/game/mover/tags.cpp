/*
 * Finds a named tag on an entity and places it in the world. The lookups build on each other:
 * registry to model tags, model tags to a pose in the entity's own model space, and that pose to a
 * world transform through the entity's angles and origin. A missing link at any stage gives an
 * empty result, and check_tag runs through the same stages to say which one failed.
 */
#include "server/game/mover/tags.h"

#include "server/game/context.h"

namespace server::mover {

const content::ContentRegistry* registry_of(const Server& server) {
  return server.content ? server.content->content_registry() : nullptr;
}

const content::ModelTags* model_tags(const Server& server, std::string_view model) {
  const content::ContentRegistry* registry = registry_of(server);
  if (registry == nullptr || model.empty()) return nullptr;
  const auto* found = content::find_in(*registry, &content::ZoneIndex::model_tags, model);
  return found != nullptr ? found->get() : nullptr;
}

sim::orient::Orientation pose_orientation(const content::BasePose& pose) {
  const auto& m = pose.m;
  // The first nine numbers are the three axis rows, the last three the position.
  return {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}, {m[9], m[10], m[11]}};
}

std::optional<sim::orient::Orientation> find_tag(const Server& server, std::uint16_t n, std::string_view tag) {
  if (!game::entity_in_use(server, n)) return std::nullopt;
  const GameEntity& e = server.level.entities[n];
  const content::ModelTags* own = model_tags(server, e.model);
  // The entity's own model must be loaded even when the tag sits on an attachment, because
  // attachment points are looked up in it.
  if (own == nullptr) return std::nullopt;
  // The entity's own model wins over an attached model with a tag of the same name; among
  // attachments the first match wins.
  if (const auto pose = content::find_bone_pose(*own, tag)) return pose_orientation(*pose);
  for (const Attachment& a : e.attachments) {
    const content::ModelTags* attached = model_tags(server, a.model);
    if (attached == nullptr) continue;
    const auto pose = content::find_bone_pose(*attached, tag);
    if (!pose) continue;
    // An attachment with no tag, or with one the own model lacks, is taken to sit at the model's
    // origin.
    sim::orient::Orientation point = sim::orient::kIdentity;
    if (!a.tag.empty()) {
      if (const auto at = content::find_bone_pose(*own, a.tag)) point = pose_orientation(*at);
    }
    // Carries the tag from the attached model's space through the attachment point into the
    // entity's model space.
    return sim::orient::compose_transposed(pose_orientation(*pose), point);
  }
  return std::nullopt;
}

std::optional<sim::orient::Orientation> tag_world_transform(const Server& server, std::uint16_t n, std::string_view tag) {
  const auto pose = find_tag(server, n, tag);
  // find_tag has already refused a free slot, so the entity can be read below.
  if (!pose) return std::nullopt;
  const GameEntity& e = server.level.entities[n];
  return sim::orient::compose_transposed(*pose, sim::orient::from_angles(e.angles, e.origin));
}

// The tests go from the entity to its model to the tag, and the first failure is the one reported.
// Without a tag, only the model is checked.
TagCheck check_tag(const Server& server, std::uint16_t n, std::optional<std::string_view> tag) {
  if (!game::entity_in_use(server, n) || server.level.entities[n].model.empty()) return NoModel{};
  const std::string& model = server.level.entities[n].model;
  if (model_tags(server, model) == nullptr) return ModelNotLoaded{model};
  if (tag && !find_tag(server, n, *tag)) return TagMissing{std::string(*tag), model};
  return TagOk{};
}

}  // namespace server::mover
