// Radius events from explosions and physics events, and the surface under a corpse's contact.
#include "client/props/radius.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "client/props/testing/room.h"
#include "net/temp_event.h"
#include "testkit/weapon/weapon_records.h"

namespace props {
namespace {

namespace roles = assets::zone::weapon_roles;
using net::tempev::PhysicsRequest;

// Weapon 1: a grenade of impact type 6; weapon 2: the same with impact type 2; nothing else.
WeaponLookup two_grenades() {
  const auto make = [](std::uint32_t impact) {
    testkit::WeaponRecord w = testkit::grenade();
    w.impact(impact);
    roles::explosion_radius(w.numbers()) = 256;
    roles::explosion_inner_damage(w.numbers()) = 150;
    roles::explosion_outer_damage(w.numbers()) = 20;
    return w.shared();
  };
  // The closure holds a share of both records, so they live as long as the lookup does.
  return [falloff = make(6), full = make(2)](std::uint16_t index) -> std::shared_ptr<const assets::zone::ZoneWeaponDef> {
    return index == 1 ? falloff : index == 2 ? full : nullptr;
  };
}

events::EntityEvent explosion(std::uint16_t weapon) {
  events::Explosion e;
  e.hit.position = {10, 20, 30};
  e.hit.weapon = weapon;
  return e;
}

TEST(RadiusEvent, ExplosionsTakeTheWeaponsRadiusAndDamage) {
  const WeaponLookup weapons = two_grenades();
  // Impact type 6 sets the inner radius to 0; weapon 2 below differs from this only in an inner
  // radius of 256.
  EXPECT_EQ(radius_event(explosion(1), weapons),
            (RadiusEvent{{10, 20, 30}, 0, 256, 1, {}, 150, 20, false}));
  EXPECT_EQ(radius_event(explosion(2), weapons),
            (RadiusEvent{{10, 20, 30}, 256, 256, 1, {}, 150, 20, false}));
  // The lookup returns null for indices 3 and 0, which ends the conversion before any weapon
  // number is read.
  EXPECT_FALSE(radius_event(explosion(3), weapons));
  EXPECT_FALSE(radius_event(explosion(0), weapons));
  // An empty lookup is tested before it is called, so even a known weapon index gives no event.
  EXPECT_FALSE(radius_event(explosion(1), WeaponLookup{}));
}

// Each request is written into an entity and decoded again before the conversion, so the expected
// numbers also have to survive that round trip.
TEST(RadiusEvent, PhysicsEventsAsTheClientDecodesThem) {
  struct Case {
    std::string_view name;
    PhysicsRequest request;
    std::optional<RadiusEvent> expected;
  };
  const sim::Vec3 at{100, -50, 8};
  const Case cases[] = {
      {"sphere",
       {.kind = PhysicsRequest::kExplode, .cylinder = false, .range_a = 300, .range_b = 100, .origin = at,
        .magnitude = 2.5f},
       RadiusEvent{at, 100, 300, 2.5f, {}, 0, 0, false}},
      {"cylinder",
       {.kind = PhysicsRequest::kExplode, .cylinder = true, .range_a = 300, .range_b = 100, .origin = at,
        .magnitude = 2.5f},
       RadiusEvent{at, 100, 300, 2.5f, {}, 0, 0, true}},
      {"jolt",
       {.kind = PhysicsRequest::kJolt, .range_a = 200, .range_b = 50, .origin = at, .vector = {1.5f, -2, 4}},
       RadiusEvent{at, 50, 200, 1, {1.5f, -2, 4}, 0, 0, true}},
      {"jitter", {.kind = PhysicsRequest::kJitter, .range_a = 200, .range_b = 50, .origin = at, .vector = {3, 5, 0}},
       std::nullopt},
  };
  const auto state = std::make_unique<events::EventState>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::EntityState entity;
    entity.type = net::entity_type::kTempEvent;
    entity.event = net::tempev::physics_code(c.request);
    net::tempev::write_physics(c.request, entity);
    const auto event = events::decode(*state, entity, {});
    // A failed ASSERT leaves the whole test, not just this case, and so keeps the lines below from
    // reading an empty optional or the wrong alternative.
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<events::Physics>(*event));
    // The jitter case decodes to a physics event like the others but converts to none, because
    // step hands that kind to jolt instead.
    EXPECT_EQ(radius_event(*event, two_grenades()), c.expected);
  }
}

// Both events name weapon 1, which the lookup knows, so the empty result comes from the kind of
// event and not from a missing weapon.
TEST(RadiusEvent, OtherEventsGiveNone) {
  events::BulletImpact impact;
  impact.hit.weapon = 1;
  events::WeaponFire fire;
  fire.weapon = 1;
  EXPECT_FALSE(radius_event(impact, two_grenades()));
  EXPECT_FALSE(radius_event(fire, two_grenades()));
}

TEST(CorpseImpact, TheSurfaceTypeIsBits20To24WhateverElseTheFlagsHold) {
  testing::FixedTraces world;
  // The mask has bits 20 to 24 clear and all others set. Shifted right by 20 the flags become
  // 0xFE7, and keeping the low five bits leaves 7.
  world.answer.surface_flags = (7u << 20) | 0xFE0FFFFFu;  // every bit outside the type set
  world.answer.fraction = 0.5f;
  const auto prefix = std::make_shared<const std::string>(netplay::kCorpseImpactPrefix);
  const BodyImpactSound sound = netplay::corpse_impact(world, prefix, {1, 2, 3}, {0, 0, 1});
  EXPECT_EQ(sound, (BodyImpactSound{prefix, {1, 2, 3}, 7}));
  ASSERT_EQ(world.calls.size(), 1u);
  const auto& call = world.calls[0];
  // The contact is at z = 3 with the normal straight up, so the trace runs from 3 + 2 = 5 down to
  // 3 - 2 = 1.
  EXPECT_EQ(call.start, (sim::Vec3{1, 2, 5}));
  EXPECT_EQ(call.end, (sim::Vec3{1, 2, 1}));
  EXPECT_EQ(call.mins, sim::Vec3{});
  EXPECT_EQ(call.maxs, sim::Vec3{});
  EXPECT_EQ(call.pass, sim::cm::kNoEntity);
  EXPECT_EQ(call.mask, 1);

  // A trace that meets nothing gives the empty result's type.
  world.answer = {};
  EXPECT_EQ(netplay::corpse_impact(world, prefix, {}, {0, 0, 1}).surface, 0);
}

TEST(CorpseImpact, OnTheBoxRoomsConcreteFloor) {
  const sim::world::World room = testing::box_room_world();
  // A null prefix will do here because corpse_impact only passes the pointer on and does not read
  // the string.
  const auto sound = netplay::corpse_impact(room, nullptr, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(sound.surface, surface_type(testkit::kSurfaceConcrete));
}

}  // namespace
}  // namespace props
