// The bodies the client draws for players and corpses, as the netplay sees them: a model to build described
// by names, the built instance that animates and poses, and the ragdoll that can take over a corpse. The
// model library and the ragdoll solver belong to their own modules; the netplay reaches them through
// `BodyModels`.
//
//   auto built = models.composite_skeleton(desc);        // once, and again when the body changes
//   (*built)->animate(dt, input);
//   (*built)->pose_parts(origin, draws);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/ragdoll/config.h"
#include "client/ragdoll/ragdoll.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"
#include "sim/playeranim/choice.h"

namespace netplay {

using sim::Vec3;

// One placed model part to draw.
struct PartInstance {
  std::shared_ptr<const void> model;
  Vec3 origin{};
  std::array<Vec3, 3> axes{};
  float scale = 1;
  // What the model handle holds: the model library's posed part (its bones in model space, hidden bones)
  // when set, else the plain model drawn at rest.
  bool posed = false;
};

struct ModelAttachment {
  std::string model;
  std::string tag;
  bool operator==(const ModelAttachment&) const = default;
};

// A body model to build; also the key that tells whether a built one is still current.
struct ModelDesc {
  std::string body;
  std::vector<ModelAttachment> attached;
  std::vector<ModelAttachment> held;  // empty until the held weapon is added
  bool operator==(const ModelDesc&) const = default;
};

// Where a tag of a posed model stands: origin and forward, left, up axes.
struct TagPlacement {
  Vec3 origin{};
  std::array<Vec3, 3> axes{};
  bool operator==(const TagPlacement&) const = default;
};

// A built body with its animation state and pose.
class BodyInstance {
 public:
  virtual ~BodyInstance() = default;
  // Resolves the held models and swaps them in; the body and its animation state stay.
  virtual std::expected<void, std::string> set_held_models(std::span<const ModelAttachment> held) = 0;
  virtual void animate(float frame_time, const sim::playeranim::AnimInput& input) = 0;
  // The torso animation being played and its current time in seconds; none when it plays none.
  virtual std::optional<std::string_view> torso_anim() const = 0;
  virtual float torso_time() const = 0;
  virtual std::optional<TagPlacement> tag_place(std::string_view tag, const Vec3& origin) const = 0;
  virtual void pose_parts(const Vec3& origin, std::vector<PartInstance>& out) const = 0;
};

struct RagdollImpact {
  Vec3 point{};
  Vec3 normal{};
};

class Ragdoll {
 public:
  virtual ~Ragdoll() = default;
  virtual void set_tuning(const ragdoll::RagdollTuning& tuning) = 0;
  virtual void step(float seconds, const sim::cm::TraceWorld& world) = 0;
  virtual bool settled() const = 0;
  virtual void settle() = 0;
  // Pushes the bodies the explosion reaches; true when it reached the ragdoll, which it then woke.
  virtual bool explode(const Vec3& centre, const ragdoll::RagdollExplosion& explosion) = 0;
  // The impact the last steps flagged, cleared by taking it.
  virtual std::optional<RagdollImpact> take_impact() = 0;
  // The body's parts at the ragdoll's origin, scale and bone poses, held models included.
  virtual void place_parts(std::vector<PartInstance>& out) const = 0;
};

class BodyModels {
 public:
  virtual ~BodyModels() = default;
  // Both fill the body and attachments of `out` (their room reused; the held list is the caller's, left as it
  // is) and say whether there is such a body: the
  // scripted one when the content has the body model, the default one of a side (0 the allied models, 1 the
  // axis ones).
  virtual bool scripted_body(std::string_view body, std::span<const ModelAttachment> attached, ModelDesc& out) = 0;
  virtual bool client_model_names(std::size_t side, ModelDesc& out) = 0;
  virtual std::expected<std::unique_ptr<BodyInstance>, std::string> composite_skeleton(const ModelDesc& desc) = 0;
  virtual std::expected<std::unique_ptr<Ragdoll>, std::string> start_ragdoll(const BodyInstance& pose,
                                                                             const Vec3& origin, const Vec3& death,
                                                                             const ragdoll::RagdollTuning& tuning) = 0;
};

}  // namespace netplay
