/*
 * Turns model requests into skeletons and poses, and poses into lists of placed parts.
 * composite_skeleton builds a player from the library's shared rig cache and gets held models
 * through posed_instance, which keeps its own cache of models at rest. animate_player then
 * advances the pose each step, and the placing and tag functions read that pose without changing
 * the player. A pose is one flat list of bones, with the main model's run first and each
 * attachment's run after it, so code that splits a pose walks the models in that order with a
 * running offset. Both caches are written without a lock, so calls that build on one library must
 * not overlap.
 */
#include "client/models/player_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "client/models/bone_names.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "sim/orient/orient.h"
#include "sim/skel/math.h"
#include "util/ascii.h"
#include "util/check.h"

namespace models {
namespace {

constexpr std::string_view kTarget = "orvik::models";
// Added to the origin's z to give one lighting point shared by a player's body, attachments and
// held models.
constexpr float kLightingHeight = 36.0f;

using sim::skel::Pose;

std::expected<XModelHandle, std::string> find_model(const ModelLibrary& library, std::string_view name) {
  XModelHandle model = content::find_xmodel(library.registry, name);
  if (!model) return std::unexpected(fmt::format("model {} not loaded", name));
  return model;
}

// A null model counts as zero bones, so it leaves the running offsets where they are.
std::size_t bone_count(const XModelHandle& model) { return model ? model->num_bones : 0; }

// The bone of exactly that name in the rig.
std::optional<std::size_t> find_exact(const sim::skel::Rig& rig, std::string_view name) {
  // The comparison is case sensitive, unlike the tag searches in held_tag_transform and
  // tag_transform. With duplicate names the first bone is taken.
  const auto it = std::ranges::find(rig.names, name);
  if (it == rig.names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - rig.names.begin());
}

// The run of `count` transforms from `start`, or nothing when it reaches past the pose.
std::span<const BoneTransform> run_of(std::span<const BoneTransform> transforms, std::size_t start, std::size_t count) {
  // Testing start first keeps the unsigned subtraction from wrapping. With 10 transforms, start 8
  // and count 3, 3 is more than the 2 left and the result is empty.
  if (start > transforms.size() || count > transforms.size() - start) return {};
  return transforms.subspan(start, count);
}

// The part's hidden bits out of the whole pose's: its bones from `start`, at most 128 of them, and only pose
// bones below 128.
HiddenMask cut_mask(const HiddenMask& hidden, std::size_t start, std::size_t count) {
  HiddenMask mask{};
  const std::size_t bones = std::min(count, kMaskBones);
  // Pose bone start + j becomes bit j of the part. With start 100 and count 60, j stops after 27,
  // because pose bone 128 has no bit; the part's later bones stay visible.
  for (std::size_t j = 0; j < bones && start + j < kMaskBones; ++j) {
    if (is_hidden(hidden, start + j)) set_hidden(mask, j);
  }
  return mask;
}

// Hands out the parts already in the vector before adding new ones, so their transform buffers can
// be reused. The reference holds until the next call, which may reallocate the vector.
ModelPart& next_part(std::vector<ModelPart>& parts, std::size_t& used) {
  if (used == parts.size()) parts.emplace_back();
  return parts[used++];
}

// Overwrites what an earlier use left in the part. Callers that want a hidden mask, another
// lighting origin or a shadow must set them after this call, since it resets all three.
void place(ModelPart& part, const XModelHandle& model, std::span<const BoneTransform> transforms, const Vec3& origin,
           const Vec3& angles) {
  part.link.reset();
  part.transforms.assign(transforms.begin(), transforms.end());
  part.model = model;
  part.hidden = {};
  part.origin = origin;
  part.angles = angles;
  part.scale = 1.0f;
  part.lighting_origin = origin;
  part.view_model = 0;
  part.casts_shadow = 0;
}

const BoneTransform kIdentityTransform{};

// The tag bone's transform in the pose, or none.
std::optional<BoneTransform> tag_in_pose(const PlayerModel& player, std::span<const BoneTransform> transforms,
                                         std::string_view tag) {
  if (!player.rig) return std::nullopt;
  const auto bone = find_exact(player.rig->rig, tag);
  // The rig may know a bone that the given transforms do not reach, so the index is checked
  // against the list as well.
  if (!bone || *bone >= transforms.size()) return std::nullopt;
  return transforms[*bone];
}

// The bone's rotation becomes three axes, which are then turned by the frame's axes, while its
// position goes through the whole frame, origin included.
TagPlacement placed(const BoneTransform& local, const sim::orient::Orientation& frame) {
  const auto axes = sim::skel::quat_axes(local.quat);
  const sim::orient::Axes turned = sim::orient::compose({axes[0], axes[1], axes[2]}, frame.axes);
  return {{turned.forward, turned.left, turned.up}, sim::orient::transform_point(local.trans, frame)};
}

std::vector<ModelPart> posed_parts(const PosedModel& posed, std::span<const std::vector<BoneTransform>> lists,
                                   const Vec3& origin, const Vec3& angles, const HiddenMask& hidden) {
  std::vector<ModelPart> parts;
  // The shorter of the two lists decides, so each part has both a model and its transforms.
  const std::size_t count = std::min(posed.models.size(), lists.size());
  parts.reserve(count);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ModelPart& part = parts.emplace_back();
    place(part, posed.models[i], lists[i], origin, angles);
    part.hidden = cut_mask(hidden, offset, lists[i].size());
    // The offset follows the transform lists so that the hidden bits stay lined up. After a first
    // list of 40 bones, pose bit 40 is bit 0 of the second part.
    offset += lists[i].size();
  }
  return parts;
}

}  // namespace

TagPlacement place_transform(const BoneTransform& local, const Vec3& origin, const Vec3& angles) {
  return placed(local, sim::orient::from_angles(angles, origin));
}

// Carries a bone from the held model's space into the space of the tag. The offset is turned by
// the tag before the tag's position is added, and the tag's rotation is the left factor. With a
// tag at (10, 0, 0) whose rotation takes x to y, a bone at (1, 0, 0) lands at (10, 1, 0).
BoneTransform compose_on_tag(const BoneTransform& tag, const BoneTransform& bone) {
  const Vec3 turned = sim::skel::quat_rotate(tag.quat, bone.trans);
  return {sim::skel::quat_multiply(tag.quat, bone.quat),
          {tag.trans[0] + turned[0], tag.trans[1] + turned[1], tag.trans[2] + turned[2]}};
}

// Fills the whole bone array, so slots that a later pose computation does not write hold a default
// transform.
Pose identity_pose() {
  Pose pose;
  pose.bones.fill(BoneTransform{});
  return pose;
}

std::expected<PlayerModel, std::string> composite_skeleton(ModelLibrary& library, const ModelRequest& request) {
  // Held models are left out of the key because they are not part of the rig, so players with the
  // same body and attachments but different weapons share one rig.
  const std::string key = cache_key(request.model, request.attachments);
  std::shared_ptr<const PlayerRig> rig;
  if (const auto it = library.rigs.find(key); it != library.rigs.end()) {
    rig = it->second;
  } else {
    std::vector<sim::playeranim::AttachedModel> attached;
    attached.reserve(request.attachments.size());
    for (const ModelAttachment& a : request.attachments) attached.push_back({a.model, a.tag});
    auto built = sim::playeranim::build_anim_set(library.registry, request.model, attached);
    // A failed build is not cached, so the next request for the same models tries again.
    if (!built) return std::unexpected(std::move(built).error());
    rig = *built;
    library.rigs.emplace(key, rig);
  }

  PlayerModel player;
  auto main = find_model(library, request.model);
  if (!main) return std::unexpected(std::move(main).error());
  // Parts go in as main model first, then attachments in request order. This must match the order
  // the rig was built in, because place_held_models cuts the pose by it.
  player.parts.push_back(*main);
  for (const ModelAttachment& a : request.attachments) {
    auto model = find_model(library, a.model);
    if (!model) return std::unexpected(std::move(model).error());
    player.parts.push_back(*model);
  }
  player.pose = identity_pose();
  // Gives the player a usable pose before the first animate_player call.
  sim::skel::rig::compute_base_pose(rig->rig, {}, sim::skel::PoseInput{}, player.pose);
  player.previous_pose = identity_pose();
  // A count of zero marks that there is no earlier pose until animate_player copies one in.
  player.previous_pose.count = 0;

  for (const ModelAttachment& held : request.held) {
    auto model = find_model(library, held.model);
    if (!model) return std::unexpected(std::move(model).error());
    // Built without attachments, so the held model's bones are all in transforms[0], which the
    // placing code relies on.
    auto posed = posed_instance(library, held.model, {});
    if (!posed) return std::unexpected(std::move(posed).error());
    auto names = bone_names(library, held.model);
    if (!names) return std::unexpected(std::move(names).error());
    player.held.push_back({*posed, *model, *names, held.tag});
  }
  // Moved in last, because the base pose above still reads the local pointer.
  player.rig = std::move(rig);
  return player;
}

// Builds the models' joined rig, computes its rest pose and stores that pose cut into one list per
// model. The result is cached by model and attachments and shared as const; a failure on the way
// caches nothing.
std::expected<std::shared_ptr<const PosedModel>, std::string> posed_instance(
    ModelLibrary& library, std::string_view model, std::span<const ModelAttachment> attachments) {
  const std::string key = cache_key(model, attachments);
  if (const auto it = library.posed.find(key); it != library.posed.end()) return it->second;

  std::vector<std::string_view> names{model};
  for (const ModelAttachment& a : attachments) names.push_back(a.model);
  PosedModel posed;
  for (const std::string_view name : names) {
    auto found = find_model(library, name);
    if (!found) return std::unexpected(std::move(found).error());
    posed.models.push_back(*found);
  }
  std::vector<sim::skel::RigPart> parts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto bones = bone_names(library, names[i]);
    if (!bones) return std::unexpected(std::move(bones).error());
    sim::skel::RigPart part{.model = posed.models[i], .bone_names = {}, .attach_tag = std::nullopt};
    // A bone without a name still gets an empty entry, so that positions in the name list remain
    // bone indices.
    for (const auto& name : **bones) part.bone_names.emplace_back(name ? std::string_view(*name) : std::string_view());
    // names[0] is the main model, so attachment i - 1 belongs to names[i]. With an empty tag
    // attach_tag stays unset, and the bones join by name instead.
    if (i > 0 && !attachments[i - 1].tag.empty()) part.attach_tag = attachments[i - 1].tag;
    parts.push_back(std::move(part));
  }
  auto rig = sim::skel::rig::build(parts);
  if (!rig) return std::unexpected(std::move(rig).error());
  posed.rig = *std::move(rig);

  Pose pose = identity_pose();
  sim::skel::rig::compute_base_pose(posed.rig, {}, sim::skel::PoseInput{}, pose);
  const std::span<const BoneTransform> all = sim::skel::rig::pose_slice(pose);
  std::size_t offset = 0;
  for (const XModelHandle& m : posed.models) {
    // With a 60-bone body and a 12-bone head the runs start at 0 and 60. A run that reaches past
    // the pose comes back empty, but a list is still added, so transforms and models keep the same
    // length.
    const std::span<const BoneTransform> run = run_of(all, offset, bone_count(m));
    posed.transforms.emplace_back(run.begin(), run.end());
    offset += bone_count(m);
  }
  auto shared = std::make_shared<const PosedModel>(std::move(posed));
  library.posed.emplace(key, shared);
  return shared;
}

// Advances the player by one step. The pose and yaw from before the step are saved first, because
// pose_skeleton overwrites the pose and the last line the yaw. previous_origin is read here but
// left as it is.
void animate_player(PlayerModel& player, float frame_time, const sim::playeranim::AnimInput& input) {
  ORVIK_CHECK(player.rig != nullptr, "a player model has its rig");
  player.previous_pose = player.pose;
  player.frame_time = frame_time;
  player.step_origin = player.previous_origin;
  player.step_yaw = player.yaw;
  // The animation state has to move on before the pose is taken from it, otherwise the pose would
  // lag a step behind.
  sim::playeranim::update_event_anims(player.anim_state, *player.rig, frame_time, input);
  sim::playeranim::pose_skeleton(player.anim_state, *player.rig, player.pose);
  player.yaw = input.view_angles[1];
}

// Writes the body and attachment parts first, then one part per held model, into a vector the
// caller may pass again to save allocations. The transforms need not be the player's own pose, but
// must follow the same bone order.
void place_held_models(const PlayerModel& player, const Vec3& origin, float yaw,
                       std::span<const BoneTransform> transforms, std::vector<ModelPart>& parts) {
  const Vec3 angles{0, yaw, 0};
  const Vec3 lighting{origin[0], origin[1], origin[2] + kLightingHeight};
  std::size_t used = 0;
  std::size_t offset = 0;
  for (const XModelHandle& model : player.parts) {
    const std::size_t count = bone_count(model);
    ModelPart& part = next_part(parts, used);
    place(part, model, run_of(transforms, offset, count), origin, angles);
    part.hidden = cut_mask(player.hidden, offset, count);
    part.lighting_origin = lighting;
    part.casts_shadow = 1;
    offset += count;
  }
  for (const HeldModel& held : player.held) {
    std::optional<BoneTransform> tag = tag_in_pose(player, transforms, held.tag);
    if (!tag) {
      static logging::dedup::DedupSite site;
      logging::warn(site, held.tag, kTarget, "held model's tag bone missing",
                    {{"model", held.model && held.model->name ? std::string_view(*held.model->name) : ""},
                     {"tag", held.tag}});
    }
    // A missing tag does not drop the held model: it is drawn in its rest pose at the player's
    // origin. That keeps one part per held model, so held model h is found at index
    // player.parts.size() + h.
    const BoneTransform& on = tag ? *tag : kIdentityTransform;
    ModelPart& part = next_part(parts, used);
    const std::span<const BoneTransform> rest =
        held.posed && !held.posed->transforms.empty() ? std::span(held.posed->transforms[0]) : std::span<const BoneTransform>{};
    // Placed without transforms, then resized, so the composed bones are written straight into the
    // part's own buffer.
    place(part, held.model, {}, origin, angles);
    part.transforms.resize(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) part.transforms[i] = compose_on_tag(on, rest[i]);
    part.lighting_origin = lighting;
    part.casts_shadow = 1;
  }
  // Cuts off parts left from an earlier call that needed more, such as the last two of five when
  // three are used now.
  parts.resize(used);
}

std::vector<ModelPart> place_held_models(const PlayerModel& player, const Vec3& origin, float yaw,
                                         std::span<const BoneTransform> transforms) {
  std::vector<ModelPart> parts;
  place_held_models(player, origin, yaw, transforms, parts);
  return parts;
}

std::vector<ModelPart> part_instances(const PosedModel& posed, const Vec3& origin, const Vec3& angles,
                                      const HiddenMask& hidden) {
  return posed_parts(posed, posed.transforms, origin, angles, hidden);
}

std::vector<ModelPart> animated_part_instances(const PosedModel& posed, const Vec3& root_placement, const Vec3& origin,
                                               const Vec3& angles, const HiddenMask& hidden) {
  Pose pose = identity_pose();
  sim::skel::PoseInput input;
  // The root is moved inside the pose, before the rig is evaluated, so this offset is in model
  // space and is turned by the angles later.
  input.root_position = root_placement;
  sim::skel::rig::compute_base_pose(posed.rig, {}, input, pose);
  const std::span<const BoneTransform> all = sim::skel::rig::pose_slice(pose);
  std::vector<std::vector<BoneTransform>> lists;
  lists.reserve(posed.transforms.size());
  std::size_t offset = 0;
  for (const std::vector<BoneTransform>& stored : posed.transforms) {
    const std::span<const BoneTransform> run = run_of(all, offset, stored.size());
    // A run past the pose keeps what the model had at rest.
    if (run.size() == stored.size() && (offset + stored.size() <= all.size())) {
      lists.emplace_back(run.begin(), run.end());
    } else {
      lists.push_back(stored);
    }
    // The offset moves on even when the rest pose was kept, so later models still read their own
    // run.
    offset += stored.size();
  }
  return posed_parts(posed, lists, origin, angles, hidden);
}

// Looks at the first held model alone, and uses the player's own pose and yaw. The tag that holds
// the model is matched exactly in the rig, while the requested tag is matched in the model's bone
// names with case ignored.
std::optional<TagPlacement> held_tag_transform(const PlayerModel& player, const Vec3& origin, std::string_view tag) {
  if (player.held.empty()) return std::nullopt;
  const HeldModel& held = player.held.front();
  const auto on = tag_in_pose(player, sim::skel::rig::pose_slice(player.pose), held.tag);
  if (!on || !held.posed || held.posed->transforms.empty() || !held.bone_names) return std::nullopt;
  const std::vector<BoneTransform>& rest = held.posed->transforms[0];
  const auto& names = *held.bone_names;
  // Both lengths bound the loop, as the name list and the rest transforms come from different
  // sources.
  for (std::size_t i = 0; i < names.size() && i < rest.size(); ++i) {
    if (names[i] && util::iequals(*names[i], tag)) {
      return placed(compose_on_tag(*on, rest[i]), sim::orient::from_angles({0, player.yaw, 0}, origin));
    }
  }
  return std::nullopt;
}

// Goes through the parts in order and answers from the first one that has the tag and a transform
// for it. Parts without a model, a model name or bone names are passed over.
std::optional<TagPlacement> tag_transform(std::span<const ModelPart> parts, const ModelLibrary& library,
                                          std::string_view tag) {
  for (const ModelPart& part : parts) {
    if (!part.model || !part.model->name) continue;
    const content::SharedNames names = content::find_slot7_info(library.registry, *part.model->name);
    if (!names) continue;
    const auto it = std::ranges::find_if(*names, [&](const auto& name) { return name && util::iequals(*name, tag); });
    if (it == names->end()) continue;
    const auto bone = static_cast<std::size_t>(it - names->begin());
    BoneTransform local;
    // The placed transform is preferred. If the part has 20 transforms and the tag is bone 25, the
    // model's own base matrix is used instead; when that is too short as well, the search goes on
    // with the next part.
    if (bone < part.transforms.size()) {
      local = part.transforms[bone];
    } else if (bone < part.model->base_mat->size()) {
      const auto& base = (*part.model->base_mat)[bone];
      local = {base.quat, base.trans};
    } else {
      continue;
    }
    return placed(local, sim::orient::from_angles(part.angles, part.origin));
  }
  return std::nullopt;
}

// Places the models and checks that the first bone of each held one sits where its tag puts it. A
// missing tag or an empty list gives false, and a player holding nothing gives true.
bool held_models_at_tags(const PlayerModel& player, const Vec3& origin, float yaw) {
  const std::span<const BoneTransform> transforms = sim::skel::rig::pose_slice(player.pose);
  const std::vector<ModelPart> parts = place_held_models(player, origin, yaw, transforms);
  for (std::size_t h = 0; h < player.held.size(); ++h) {
    const HeldModel& held = player.held[h];
    const std::size_t index = player.parts.size() + h;
    const auto tag = tag_in_pose(player, transforms, held.tag);
    if (index >= parts.size() || !tag || !held.posed || held.posed->transforms.empty() ||
        held.posed->transforms[0].empty() || parts[index].transforms.empty()) {
      return false;
    }
    const BoneTransform expected = compose_on_tag(*tag, held.posed->transforms[0][0]);
    const BoneTransform& got = parts[index].transforms[0];
    // Exact comparison works here because both sides come from compose_on_tag with the same
    // inputs.
    if (expected.quat != got.quat || expected.trans != got.trans) return false;
  }
  return true;
}

// Takes the head bone from the current pose and turns it by the player's stored yaw around the
// origin. There is no result without a rig, without a "j_head" bone or when the pose is too short
// to hold it.
std::optional<Vec3> head_position(const PlayerModel& player, const Vec3& origin) {
  if (!player.rig) return std::nullopt;
  const auto bone = find_exact(player.rig->rig, "j_head");
  const std::span<const BoneTransform> pose = sim::skel::rig::pose_slice(player.pose);
  if (!bone || *bone >= pose.size()) return std::nullopt;
  return sim::skel::offset_by_yaw(pose[*bone].trans, origin, player.yaw);
}

}  // namespace models
