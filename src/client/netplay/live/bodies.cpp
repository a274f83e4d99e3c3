/*
 * Puts the netplay's body and ragdoll interfaces on top of the model library. LibraryBodies
 * resolves names into a description, builds a PlayerBody from one, and starts a BodyRagdoll from
 * such a body. Both pose into a working list of parts and hand these out as shared records, which
 * model_part() turns back into the library's type. Const methods fill the mutable working lists,
 * so one object must not be posed from two threads at once.
 */
#include "client/netplay/live/bodies.h"

#include <utility>

#include "client/models/corpse_ragdoll.h"
#include "client/ragdoll/ragdoll.h"
#include "sim/orient/orient.h"
#include "sim/playeranim/names.h"
#include "sim/skel/rig.h"
#include "util/check.h"

namespace netplay::live {
namespace {

std::vector<models::ModelAttachment> to_models(std::span<const ModelAttachment> list) {
  std::vector<models::ModelAttachment> out;
  out.reserve(list.size());
  for (const ModelAttachment& a : list) out.push_back({a.model, a.tag});
  return out;
}

// Assigns into the strings already in the list, so their storage can be reused from call to call.
void to_netplay(std::span<const models::ModelAttachment> list, std::vector<ModelAttachment>& out) {
  out.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    out[i].model.assign(list[i].model);
    out[i].tag.assign(list[i].tag);
  }
}

TagPlacement to_netplay(const models::TagPlacement& tag) { return {.origin = tag.origin, .axes = tag.axes}; }

// Leaves the model null for the caller to fill in. As posed is already set, model_part() fails its
// check on the part until then.
PartInstance placed(std::shared_ptr<const models::ModelPart> part) {
  const sim::orient::Axes axes = sim::orient::axes_from_angles(part->angles);
  return {.model = nullptr, .origin = part->origin, .axes = {axes.forward, axes.left, axes.up}, .scale = part->scale,
          .posed = true};
}

// The body's parts handed out as shared records. A record the renderer no longer holds is written over in
// place, so that a body posed every frame allocates nothing once its records exist.
void hand_out(std::span<const models::ModelPart> parts, std::vector<std::shared_ptr<models::ModelPart>>& records,
              std::vector<PartInstance>& out) {
  // A shrinking list drops the surplus records here, while parts handed out earlier keep theirs
  // alive. Parts still in an older output list count as holders too, so posing again before that
  // list is cleared makes new records.
  records.resize(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::shared_ptr<models::ModelPart>& record = records[i];
    if (record == nullptr || record.use_count() > 1) {
      record = std::make_shared<models::ModelPart>(parts[i]);
    } else {
      *record = parts[i];
    }
    PartInstance part = placed(record);
    part.model = record;
    out.push_back(std::move(part));
  }
}

// A built player body: its model, the request it was built from (so that a new held list can be resolved
// alone) and the parts of its current pose, posed once per animation step and origin.
class PlayerBody final : public BodyInstance {
 public:
  PlayerBody(models::ModelLibrary& library, models::ModelRequest request, models::PlayerModel player)
      : library_(library), request_(std::move(request)), player_(std::move(player)) {}

  // Builds the composite again but takes just the held models from it, so the animation state and
  // pose carry on. The members change after the build has succeeded; on an error the body stays as
  // it was.
  std::expected<void, std::string> set_held_models(std::span<const ModelAttachment> held) override {
    models::ModelRequest wanted = request_;
    wanted.held = to_models(held);
    // The rig of the same body and attachments comes from the library's cache: only the held models are new.
    auto fresh = models::composite_skeleton(library_, wanted);
    if (!fresh) return std::unexpected(fresh.error());
    player_.held = std::move(fresh->held);
    request_ = std::move(wanted);
    // The cached parts still show the old held models.
    posed_valid_ = false;
    return {};
  }
  // Drops the cached parts without posing; that waits until a tag or the parts are asked for.
  void animate(float frame_time, const sim::playeranim::AnimInput& input) override {
    models::animate_player(player_, frame_time, input);
    posed_valid_ = false;
  }
  // Gives nothing both without an overlay and for an overlay whose name is empty.
  std::optional<std::string_view> torso_anim() const override {
    if (player_.anim_state.overlay == sim::playeranim::AnimId::kNone) return std::nullopt;
    const std::string_view name = sim::playeranim::anim_name(player_.anim_state.overlay);
    if (name.empty()) return std::nullopt;
    return name;
  }
  // Returned as stored, also while torso_anim() gives nothing.
  float torso_time() const override { return player_.anim_state.overlay_time; }
  // Shares the cached pose with pose_parts(): asking for a tag and then for the parts at one
  // origin places the models once.
  std::optional<TagPlacement> tag_place(std::string_view tag, const Vec3& origin) const override {
    const auto place = models::tag_transform(posed(origin), library_, tag);
    if (!place) return std::nullopt;
    return to_netplay(*place);
  }
  void pose_parts(const Vec3& origin, std::vector<PartInstance>& out) const override {
    hand_out(posed(origin), records_, out);
  }

  const models::PlayerModel& player() const { return player_; }
  // The cache is keyed on the origin alone. Yaw and pose come from player_, so a method that
  // changes player_ has to clear posed_valid_. The returned list is overwritten when the models
  // are next placed.
  const std::vector<models::ModelPart>& posed(const Vec3& origin) const {
    if (!posed_valid_ || origin != posed_origin_) {
      models::place_held_models(player_, origin, player_.yaw, sim::skel::rig::pose_slice(player_.pose), parts_);
      posed_origin_ = origin;
      posed_valid_ = true;
    }
    return parts_;
  }

 private:
  // Held by reference, so the library must outlive the body.
  models::ModelLibrary& library_;
  models::ModelRequest request_;
  models::PlayerModel player_;
  mutable std::vector<models::ModelPart> parts_;
  mutable std::vector<std::shared_ptr<models::ModelPart>> records_;
  mutable Vec3 posed_origin_{};
  mutable bool posed_valid_ = false;
};

// A corpse's ragdoll over the body it started from: the body's parts follow the ragdoll's bones.
class BodyRagdoll final : public Ragdoll {
 public:
  BodyRagdoll(ragdoll::Ragdoll doll, models::PlayerModel player) : doll_(std::move(doll)), player_(std::move(player)) {}

  void set_tuning(const ragdoll::RagdollTuning& tuning) override { doll_.tuning = tuning; }
  void step(float seconds, const sim::cm::TraceWorld& world) override { ragdoll::step(doll_, seconds, world); }
  bool settled() const override { return doll_.settled; }
  void settle() override { doll_.settled = true; }
  bool explode(const Vec3& centre, const ragdoll::RagdollExplosion& explosion) override {
    return ragdoll::explode(doll_, centre, explosion);
  }
  // Clearing the mark hands an impact out once; the next call returns nothing until pending is set
  // again.
  std::optional<RagdollImpact> take_impact() override {
    if (doll_.impact.pending == 0) return std::nullopt;
    doll_.impact.pending = 0;
    return RagdollImpact{.point = doll_.impact.point, .normal = doll_.impact.normal};
  }
  void place_parts(std::vector<PartInstance>& out) const override {
    // Sized to the bone count of the player's pose before the ragdoll writes its bones into it.
    doll_bones_.resize(player_.pose.count);
    ragdoll::pose(doll_, doll_bones_);
    bones_.resize(doll_bones_.size());
    // The ragdoll and the skeleton have separate bone types, so rotation and translation are
    // copied across.
    for (std::size_t i = 0; i < doll_bones_.size(); ++i) bones_[i] = {doll_bones_[i].rotation, doll_bones_[i].translation};
    // Origin and yaw come from the ragdoll, not from the stored player, so the parts follow the
    // corpse as it moves.
    models::place_held_models(player_, ragdoll::root_point(doll_), ragdoll::yaw_degrees(doll_), bones_, parts_);
    hand_out(parts_, records_, out);
  }

 private:
  ragdoll::Ragdoll doll_;
  models::PlayerModel player_;
  // Working lists kept between frames, so that placing a settled corpse allocates only its parts.
  mutable std::vector<ragdoll::BoneTransform> doll_bones_;
  mutable std::vector<sim::skel::BoneTransform> bones_;
  mutable std::vector<models::ModelPart> parts_;
  mutable std::vector<std::shared_ptr<models::ModelPart>> records_;
};

}  // namespace

const models::ModelPart& model_part(const PartInstance& part) {
  // The static cast below does not verify the type, so posed goes with a model that is a
  // models::ModelPart, as in hand_out() and part_instance().
  ORVIK_CHECK(part.posed && part.model != nullptr, "a drawn part without its model record");
  return *static_cast<const models::ModelPart*>(part.model.get());
}

PartInstance part_instance(models::ModelPart part) {
  auto record = std::make_shared<const models::ModelPart>(std::move(part));
  PartInstance out = placed(record);
  // Moved last, after placed() has read the record through its own copy of the pointer.
  out.model = std::move(record);
  return out;
}

std::optional<TagPlacement> tag_among(std::span<const PartInstance> parts, const models::ModelLibrary& library,
                                      std::string_view tag) {
  for (const PartInstance& part : parts) {
    // Skipped because model_part() would fail its check on such a part.
    if (!part.posed || part.model == nullptr) continue;
    // Searches one part at a time, so the first part in list order that has the tag wins.
    const auto place = models::tag_transform(std::span(&model_part(part), 1), library, tag);
    if (place) return to_netplay(*place);
  }
  return std::nullopt;
}

// On failure out is untouched; on success body and attached are replaced and held is left as it
// was.
bool LibraryBodies::scripted_body(std::string_view body, std::span<const ModelAttachment> attached, ModelDesc& out) {
  const auto request = models::scripted_body(library_, body, to_models(attached));
  if (!request) return false;
  out.body.assign(request->model);
  to_netplay(request->attachments, out.attached);
  return true;
}

// Fills out by the same rules as scripted_body().
bool LibraryBodies::client_model_names(std::size_t side, ModelDesc& out) {
  const auto request = models::client_model_names(library_, side);
  if (!request) return false;
  out.body.assign(request->model);
  to_netplay(request->attachments, out.attached);
  return true;
}

std::expected<std::unique_ptr<BodyInstance>, std::string> LibraryBodies::composite_skeleton(const ModelDesc& desc) {
  // Kept in a variable because the body stores it after the build, for set_held_models() to start
  // from.
  models::ModelRequest request{.model = desc.body, .attachments = to_models(desc.attached), .held = to_models(desc.held)};
  auto built = models::composite_skeleton(library_, request);
  if (!built) return std::unexpected(std::move(built.error()));
  return std::make_unique<PlayerBody>(library_, std::move(request), std::move(*built));
}

std::expected<std::unique_ptr<Ragdoll>, std::string> LibraryBodies::start_ragdoll(const BodyInstance& pose,
                                                                                 const Vec3& origin, const Vec3& death,
                                                                                 const ragdoll::RagdollTuning& tuning) {
  // The ragdoll needs the player model that PlayerBody carries, so another kind of BodyInstance
  // gets an error.
  const auto* body = dynamic_cast<const PlayerBody*>(&pose);
  if (body == nullptr) return std::unexpected(std::string("the body was not built by the model library"));
  auto doll = corpses::start_ragdoll(body->player(), origin, death, tuning, library_.ragdoll);
  if (!doll) return std::unexpected(std::string("ragdoll cannot start from this body"));
  // The player model is copied, so the ragdoll keeps its own beside the body it started from.
  return std::make_unique<BodyRagdoll>(std::move(*doll), body->player());
}

}  // namespace netplay::live
