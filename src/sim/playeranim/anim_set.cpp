/*
 * Joins a body model and its attached models into one skeleton, then measures the vocabulary's
 * animations against it and keeps the results for lookup by id or name. build_anim_set collects
 * the models first, builds the rig from them and fills the entries last, because the bone maps are
 * indices into that finished rig. Queries on a set go through find, so the id and name forms of
 * play_info hide the same entries. A model or rig failure ends the build, while an absent
 * animation just leaves its entry empty.
 */
#include "sim/playeranim/anim_set.h"

#include <cmath>

#include <fmt/format.h>

#include "logging/log.h"
#include "sim/delta/delta.h"

namespace sim::playeranim {
namespace {

class EmptySource final : public AnimPlaySource {
 public:
  std::optional<AnimPlayInfo> play_info(AnimId) const override { return std::nullopt; }
};

float entry_speed(AnimId anim, const assets::zone::XAnimParts& parts, float duration) {
  // The negated comparison also turns away NaN, which 0 frames at a rate of 0 produce; `duration
  // <= 0` would let it through to the division.
  if (!(duration > 0) || never_moves(anim)) return 0;
  const auto delta = sim::delta::copy_anim_delta(parts);
  if (!delta) return 0;
  const sim::delta::RelativeDelta whole = sim::delta::relative_delta(*delta, 0.0f, 1.0f);
  // Straight distance between the start and end poses, not the length of the path: a move of (160,
  // 120) with no rise gives 200, and over 1.5 s a speed of about 133.3.
  const float length = std::sqrt(whole.move[0] * whole.move[0] + whole.move[1] * whole.move[1] + whole.rise * whole.rise);
  return length / duration;
}

AnimSetEntry make_entry(AnimId anim, const content::NamedAnim& named, const sim::skel::Rig& rig) {
  const assets::zone::XAnimParts& parts = *named.anim;
  AnimSetEntry entry;
  entry.parts = named.anim;
  // 45 frames at a rate of 30 give 1.5 s. A rate of 0 gives infinity or NaN, which is kept here
  // and held back later by find.
  entry.duration = static_cast<float>(parts.num_frames) / parts.rate_values[0];
  entry.speed = entry_speed(anim, parts, entry.duration);
  entry.looping = parts.looping ? 1 : 0;
  entry.bone_map.reserve(named.part_names.size());
  for (const auto& part : named.part_names) {
    // One element is pushed per part, even for a part with no name or no matching bone, so index i
    // of the map stays part i of the animation.
    const auto bone = part ? sim::skel::rig::find_bone(rig, *part) : std::nullopt;
    entry.bone_map.push_back(bone.value_or(sim::skel::kNoBone));
  }
  return entry;
}

}  // namespace

std::optional<AnimPlayInfo> AnimPlaySource::play_info(std::string_view name) const {
  const auto anim = find_anim(name);
  if (!anim) return std::nullopt;
  return play_info(*anim);
}

const AnimPlaySource& empty_source() {
  static const EmptySource source;
  return source;
}

const AnimSetEntry* PlayerAnimSet::find(AnimId anim) const {
  if (index_of(anim) >= kAnimCount) return nullptr;
  const auto& entry = entries[index_of(anim)];
  if (!entry || !std::isfinite(entry->duration)) return nullptr;
  return &*entry;
}

std::optional<AnimPlayInfo> PlayerAnimSet::play_info(AnimId anim) const {
  const AnimSetEntry* entry = find(anim);
  if (entry == nullptr) return std::nullopt;
  return AnimPlayInfo{entry->duration, entry->speed, entry->looping};
}

std::expected<ModelWithNames, std::string> model_with_bone_names(const content::ContentRegistry& registry,
                                                                 std::string_view model) {
  auto found = content::find_xmodel(registry, model);
  if (!found) return std::unexpected(fmt::format("model {} not loaded", model));
  auto names = content::find_slot7_info(registry, model);
  if (!names) return std::unexpected(fmt::format("model {} has no bone names", model));
  return ModelWithNames{std::move(found), std::move(names)};
}

std::expected<std::shared_ptr<const PlayerAnimSet>, std::string> build_anim_set(
    const content::ContentRegistry& registry, std::string_view body_model, std::span<const AttachedModel> attached) {
  std::vector<sim::skel::RigPart> parts;
  parts.reserve(attached.size() + 1);
  auto add_part = [&](std::string_view name, std::string_view tag) -> std::expected<void, std::string> {
    auto model = model_with_bone_names(registry, name);
    if (!model) return std::unexpected(std::move(model.error()));
    sim::skel::RigPart part{std::move(model->model), {}, std::nullopt};
    part.bone_names.reserve(model->bone_names->size());
    // A bone without a name keeps its place as an empty string; skipping it would shift all later
    // names to lower indices.
    for (const auto& bone : *model->bone_names) part.bone_names.emplace_back(bone ? *bone : std::string());
    if (!tag.empty()) part.attach_tag = std::string(tag);
    parts.push_back(std::move(part));
    return {};
  };
  if (auto added = add_part(body_model, {}); !added) return std::unexpected(std::move(added.error()));
  for (const AttachedModel& model : attached) {
    if (auto added = add_part(model.model, model.tag); !added) return std::unexpected(std::move(added.error()));
  }
  auto rig = sim::skel::rig::build(parts);
  if (!rig) return std::unexpected(std::move(rig.error()));

  auto set = std::make_shared<PlayerAnimSet>();
  set->rig = std::move(*rig);
  for (const AnimId anim : lookup_order()) {
    const auto named = content::find_slot6_asset(registry, anim_name(anim));
    if (!named || !named->anim) {
      // Only required names are reported; an absent optional one shows up solely as an empty
      // entry.
      if (is_required(anim)) set->missing.push_back(anim);
      continue;
    }
    set->entries[index_of(anim)] = make_entry(anim, *named, set->rig);
  }
  return std::shared_ptr<const PlayerAnimSet>(std::move(set));
}

const PlayerAnimSet* ensure_server_set(std::shared_ptr<const PlayerAnimSet>& slot,
                                       const content::ContentRegistry& registry) {
  // The caller gets a borrowed pointer, valid while the slot or another owner holds the set.
  if (slot) return slot.get();
  const AttachedModel head[] = {{std::string(kServerHeadModel), {}}};
  auto built = build_anim_set(registry, kServerBodyModel, head);
  if (!built) {
    static logging::dedup::DedupSite site;
    logging::warn(site, built.error(), "server::game", "player animation set not built; tried again on next use",
                  {{"reason", built.error()}});
    return nullptr;
  }
  slot = std::move(*built);
  return slot.get();
}

}  // namespace sim::playeranim
