// Two small conversions of what the client game state saw. A radius event is the one description of a push
// in a radius that the props react to: weapon explosions and the two pushing kinds of physics events become
// one, every other event none. A corpse impact is the sound a ragdoll's contact with the world asks for,
// with the surface type under the contact.
//
//   if (const auto push = props::radius_event(event, weapons)) ...
//   sounds.push_back(netplay::corpse_impact(world, prefix, position, normal));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/events/events.h"
#include "client/props/props.h"
#include "sim/cm/trace_world.h"

namespace props {

struct RadiusEvent {
  Vec3 origin{};
  float inner_radius = 0;  // full force up to here
  float radius = 0;        // not above 0: moves nothing
  float force = 0;
  Vec3 direction{};  // zero: away from the centre
  std::int32_t damage_max = 0;
  std::int32_t damage_min = 0;
  bool flat = false;  // heights are ignored
  bool operator==(const RadiusEvent&) const = default;
};

// The impact type whose explosions fall off over the whole radius.
inline constexpr std::uint32_t kFalloffImpactType = 6;

std::optional<RadiusEvent> radius_event(const events::EntityEvent& event, const WeaponLookup& weapons);

// The surface type of a trace's surface flags.
inline std::uint8_t surface_type(std::uint32_t surface_flags) {
  return static_cast<std::uint8_t>((surface_flags >> 20) & 31u);
}
// The surface type under a contact: a short solid-only trace through it along its normal.
std::uint8_t surface_under(const sim::cm::TraceWorld& world, const Vec3& position, const Vec3& normal);

}  // namespace props

namespace netplay {

// The corpse code passes this prefix.
inline constexpr std::string_view kCorpseImpactPrefix = "physics_wood";

props::BodyImpactSound corpse_impact(const sim::cm::TraceWorld& world, std::shared_ptr<const std::string> prefix,
                                     const props::Vec3& position, const props::Vec3& normal);

}  // namespace netplay
