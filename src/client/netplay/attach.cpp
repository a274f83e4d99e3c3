/*
 * Turns attachment words into model and tag names, picks the name of a weapon's world model, and
 * tests a segment with at most two traces. The resolver walks the words in slot order and looks
 * each tag up in the chain of models gathered so far, so the result of one slot depends on the
 * slots before it. Nothing but the log site is kept between calls.
 */
#include "client/netplay/attach.h"

#include <array>

#include "logging/log.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay::attach";
constexpr std::int32_t kSegmentMask = 0x1001;
constexpr float kNearEnough = 3;

}  // namespace

namespace attach {

std::vector<Attached> resolve_tag(const net::ui::GameState& state, const content::ContentRegistry& registry,
                                  std::span<const std::uint32_t> words, std::string_view own_model) {
  std::vector<Attached> attached;
  // The call fills the list before resize runs on it, and the returned count is then its length.
  attached.resize(resolve_tag_into(state, registry, words, own_model, attached));
  return attached;
}

std::size_t resolve_tag_into(const net::ui::GameState& state, const content::ContentRegistry& registry,
                             std::span<const std::uint32_t> words, std::string_view own_model,
                             std::vector<Attached>& out) {
  // The chain of models whose bones the tags count through; it views the names kept in `out`, so that list
  // holds room for every slot before the first name goes in and never moves.
  out.reserve(kSlots);
  // One place more than the slots, because the entity's own model comes first.
  std::array<std::string_view, kSlots + 1> chain{};
  std::size_t chain_length = 0;
  chain[chain_length++] = own_model;
  std::size_t count = 0;
  for (std::size_t slot = 0; slot < words.size() && slot < kSlots; ++slot) {
    const std::uint32_t word = words[slot];
    if (word == 0) break;
    if (count == out.size()) out.emplace_back();
    Attached& entry = out[count++];
    entry.model.assign(net::ui::model_name(state, model_of(word)));
    const std::uint16_t tag_index = tag_of(word);
    const content::SharedText tag =
        content::nth_entry_by_name(registry, std::span(chain.data(), chain_length), tag_index);
    if (!tag && tag_index != 0 && !entry.model.empty()) {
      static logging::dedup::DedupSite site;
      logging::warn(site, "attach-tag", kTarget, "attachment tag did not resolve", {{"model", entry.model}});
    }
    if (tag) {
      entry.tag.assign(*tag);
    } else {
      // A reused entry may still hold the tag of an earlier call.
      entry.tag.clear();
    }
    // Added after the lookup, so a model's tag counts only bones of models before it, not its own.
    chain[chain_length++] = entry.model;
  }
  return count;
}

}  // namespace attach

std::optional<std::string> weapon_model_name(const assets::zone::ZoneWeaponDef& weapon, std::uint8_t variant) {
  const auto& models = assets::zone::weapon_roles::world_models(weapon.refs);
  // The bounds test comes first, since the variant can be past the array; an empty place also
  // falls back.
  const auto& model = variant < models.size() && models[variant] ? models[variant] : models[0];
  if (!model || !model->name) return std::nullopt;
  return std::string(*model->name);
}

bool segment_clear(const sim::cm::TraceWorld& world, const std::optional<sim::Vec3>& viewpoint, std::uint16_t ignore,
                   const std::optional<Ray>& ray, float start, float length) {
  if (!ray) return true;
  const sim::Vec3 p0 = sim::add_scaled(ray->origin, start, ray->direction);
  const sim::Vec3 p1 = sim::add_scaled(p0, length, ray->direction);
  const sim::Vec3 point{};
  const sim::cm::Trace along = world.trace_box(p0, p1, point, point, ignore, kSegmentMask);
  // Measures what is left of the segment: of 40 units, a fraction of 0.95 leaves 2 and is clear,
  // while 0.9 leaves 4 and goes on to the viewpoint test.
  if (length - along.fraction * length <= kNearEnough) return true;
  if (!viewpoint) return true;
  return world.trace_box(*viewpoint, p0, point, point, ignore, kSegmentMask).fraction == 1.0f;
}

}  // namespace netplay
