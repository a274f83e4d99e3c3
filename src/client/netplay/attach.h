// Other entities' models as the client shows them: the models hung on an entity with the tag each hangs
// on (read from the attachment words the server writes), the world model of a weapon variant, and whether
// a held weapon's segment is clear of the collision world. All run on the main thread while a snapshot is
// applied.
//
//   auto attached = netplay::attach::resolve_tag(game_state, registry, entity.slots, own_model);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "content/registry.h"
#include "net/game_state.h"
#include "sim/cm/trace_world.h"
#include "sim/cm/vec3.h"

namespace netplay {

namespace attach {

inline constexpr std::size_t kSlots = 19;

// An attachment word: the precached model in bits 0 to 9, the 1-based tag in bits 10 to 25.
inline std::uint32_t model_of(std::uint32_t word) { return word & 0x3FF; }
inline std::uint16_t tag_of(std::uint32_t word) { return static_cast<std::uint16_t>((word >> 10) & 0xFFFF); }

struct Attached {
  std::string model;
  std::string tag;  // empty when it hangs on no tag
  bool operator==(const Attached&) const = default;
};

// In slot order up to the first zero word. A tag counts through the bones of the entity's own model and
// then of each model attached before it, as the server numbered it; a tag that names no bone of a known
// model is logged once per model and left empty.
std::vector<Attached> resolve_tag(const net::ui::GameState& state, const content::ContentRegistry& registry,
                                  std::span<const std::uint32_t> words, std::string_view own_model);
// The same into the first entries of `room`, growing it when it is short; returns how many it filled. The
// entries and the room of their texts are reused and those past the count left as they are, so that a list
// kept from frame to frame allocates nothing once it has held the most attachments.
std::size_t resolve_tag_into(const net::ui::GameState& state, const content::ContentRegistry& registry,
                             std::span<const std::uint32_t> words, std::string_view own_model,
                             std::vector<Attached>& room);

}  // namespace attach

// The world model of the variant, falling back to variant 0 when the variant has none; none when neither
// has one or the model has no name.
std::optional<std::string> weapon_model_name(const assets::zone::ZoneWeaponDef& weapon, std::uint8_t variant);

struct Ray {
  sim::Vec3 origin{};
  sim::Vec3 direction{};  // unit length
};

// True when the segment from `start` along the ray, `length` long, reaches within 3 units of its end, or
// else when the viewpoint (if any) sees the segment's start unobstructed. No ray is clear.
bool segment_clear(const sim::cm::TraceWorld& world, const std::optional<sim::Vec3>& viewpoint, std::uint16_t ignore,
                   const std::optional<Ray>& ray, float start, float length);

}  // namespace netplay
