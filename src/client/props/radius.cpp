/*
 * Turns explosions and physics events into push numbers, and a contact point into the surface
 * number for its sound. An explosion names only a weapon, so its numbers come from the record the
 * lookup returns, while a physics event carries its own in the request. Nothing is kept between
 * calls, and an event that gives no push comes back as an empty optional.
 */
#include "client/props/radius.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "sim/cm/trace.h"

namespace props {

using fx::operator+;
using fx::operator-;
using fx::operator*;

namespace roles = assets::zone::weapon_roles;

std::optional<RadiusEvent> radius_event(const events::EntityEvent& event, const WeaponLookup& weapons) {
  if (const auto* e = std::get_if<events::Explosion>(&event)) {
    if (!weapons) return std::nullopt;
    const std::shared_ptr<const assets::zone::ZoneWeaponDef> weapon = weapons(e->hit.weapon);
    if (!weapon) return std::nullopt;
    const auto& n = weapon->numbers;
    const float radius = static_cast<float>(static_cast<std::int32_t>(roles::explosion_radius(n)));
    // An inner radius of 0 weakens the push from the centre outwards, and one equal to the radius
    // keeps it whole throughout. With radius 256, a prop 128 away gets half the force in the first
    // case and all of it in the second.
    return RadiusEvent{.origin = e->hit.position,
                       .inner_radius = n.impact_type == kFalloffImpactType ? 0.0f : radius,
                       .radius = radius,
                       .force = 1,
                       .direction = {},
                       .damage_max = static_cast<std::int32_t>(roles::explosion_inner_damage(n)),
                       .damage_min = static_cast<std::int32_t>(roles::explosion_outer_damage(n)),
                       .flat = false};
  }
  if (const auto* e = std::get_if<events::Physics>(&event)) {
    const net::tempev::PhysicsRequest& r = e->request;
    switch (r.kind) {
      case net::tempev::PhysicsRequest::kExplode:
        return RadiusEvent{.origin = e->position,
                           .inner_radius = r.range_b,
                           .radius = r.range_a,
                           .force = r.magnitude,
                           .direction = {},
                           .damage_max = 0,
                           .damage_min = 0,
                           .flat = r.cylinder};
      // The strength lies in the vector's length, since radius_push does not normalise a given
      // direction; hence the force of 1.
      case net::tempev::PhysicsRequest::kJolt:
        return RadiusEvent{.origin = e->position,
                           .inner_radius = r.range_b,
                           .radius = r.range_a,
                           .force = 1,
                           .direction = r.vector,
                           .damage_max = 0,
                           .damage_min = 0,
                           .flat = true};
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::uint8_t surface_under(const sim::cm::TraceWorld& world, const Vec3& position, const Vec3& normal) {
  constexpr Vec3 kZero{};
  // Starting 2 units out and ending 2 units behind lets the trace cross the surface even when the
  // contact lies slightly off it.
  const sim::cm::Trace t =
      world.trace_box(position + 2.0f * normal, position - 2.0f * normal, kZero, kZero, sim::cm::kNoEntity, 1);
  return surface_type(t.surface_flags);
}

}  // namespace props

namespace netplay {

props::BodyImpactSound corpse_impact(const sim::cm::TraceWorld& world, std::shared_ptr<const std::string> prefix,
                                     const props::Vec3& position, const props::Vec3& normal) {
  return {std::move(prefix), position, props::surface_under(world, position, normal)};
}

}  // namespace netplay
