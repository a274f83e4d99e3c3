// The player animation set of one player model: the composite skeleton of a body with its attached models,
// and for every name of the vocabulary the loaded animation with its length, the speed it moves the model
// at, its looping flag and how its bones map onto the skeleton. A set is built once from the content
// registry, then only read, and shared by reference count. Names are looked up by their exact bytes.
//
//   auto set = sim::playeranim::build_anim_set(registry, "body_mp_allies_assault",
//                                         {{"head_mp_allies_tactical", ""}});
//   if (set) if (auto info = (*set)->play_info(sim::playeranim::AnimId::pb_sprint)) ...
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

#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "content/registry.h"
#include "sim/playeranim/names.h"
#include "sim/skel/rig.h"

namespace sim::playeranim {

struct AnimPlayInfo {
  float duration = 0;  // seconds
  float speed = 0;     // world units per second
  std::uint8_t looping = 0;
  bool operator==(const AnimPlayInfo&) const = default;
};

// What the animation state asks of a set; the empty source answers absent for every name.
class AnimPlaySource {
 public:
  virtual ~AnimPlaySource() = default;
  virtual std::optional<AnimPlayInfo> play_info(AnimId anim) const = 0;
  // By exact bytes; a name outside the vocabulary is absent.
  std::optional<AnimPlayInfo> play_info(std::string_view name) const;
};

const AnimPlaySource& empty_source();

struct AnimSetEntry {
  std::shared_ptr<const assets::zone::XAnimParts> parts;
  // Per part of the animation, the skeleton bone of its name; 255 where the skeleton has none.
  std::vector<std::uint8_t> bone_map;
  float duration = 0;  // frame count / frame rate, as computed (not finite for a rate of 0)
  float speed = 0;
  std::uint8_t looping = 0;
};

struct AttachedModel {
  std::string model;
  std::string tag;  // may be empty: the model shares the bones of the names it repeats
};

class PlayerAnimSet final : public AnimPlaySource {
 public:
  using AnimPlaySource::play_info;
  // Absent for a missing name and for an entry whose duration is not finite, so that no such value ever
  // reaches a time, rate or fraction.
  std::optional<AnimPlayInfo> play_info(AnimId anim) const override;
  // The entry, or null; the same rule as play_info.
  const AnimSetEntry* find(AnimId anim) const;

  sim::skel::Rig rig;
  std::array<std::optional<AnimSetEntry>, kAnimCount> entries{};
  // The body names not found, in lookup order.
  std::vector<AnimId> missing;
};

// The model and its bone names, or "model {} not loaded" / "model {} has no bone names".
struct ModelWithNames {
  std::shared_ptr<const assets::zone::XModel> model;
  content::SharedNames bone_names;
};
std::expected<ModelWithNames, std::string> model_with_bone_names(const content::ContentRegistry& registry,
                                                                 std::string_view model);

std::expected<std::shared_ptr<const PlayerAnimSet>, std::string> build_anim_set(
    const content::ContentRegistry& registry, std::string_view body_model,
    std::span<const AttachedModel> attached);

// The server's one set: the stock body and head every player is posed, traced and timed with.
inline constexpr std::string_view kServerBodyModel = "body_mp_allies_assault";
inline constexpr std::string_view kServerHeadModel = "head_mp_allies_tactical";

// The set in `slot`, built from the registry first when the slot is empty. A build that fails leaves the
// slot empty, so the next use tries again; its reason is logged once per distinct text (deduplicated).
const PlayerAnimSet* ensure_server_set(std::shared_ptr<const PlayerAnimSet>& slot,
                                       const content::ContentRegistry& registry);

}  // namespace sim::playeranim
