#include "client/hud/damage_dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/pm/damage_kick.h"

namespace {

using hud::DamageIndicators;
namespace dd = hud::damage_dirs;

constexpr sim::skel::Angles kLookingAlongX{0, 0, 0};

// A player state of client 2 whose latest hit, counted by `event`, came from `from` (none: no direction).
sim::state::PlayerState hit(std::uint8_t event, std::int32_t amount, std::optional<sim::Vec3> from,
                            std::uint16_t client = 2) {
  sim::state::PlayerState ps{};
  ps.client_num = client;
  ps.damage_event = event;
  ps.damage_amount = static_cast<std::uint32_t>(amount);
  sim::pm::set_damage_direction(ps, sim::pm::encode_damage_direction(from));
  return ps;
}

// Indicators that have seen client 2 once with counter 0.
DamageIndicators primed() {
  DamageIndicators indicators;
  dd::update(indicators, hit(0, 0, std::nullopt), 1, kLookingAlongX);
  return indicators;
}

TEST(DamageIndicators, FirstSnapshotOfAClientShowsNothing) {
  DamageIndicators indicators = primed();
  dd::update(indicators, hit(1, 50, sim::Vec3{1, 0, 0}), 100, kLookingAlongX);
  ASSERT_EQ(dd::active(indicators, 200, 0).directions.size(), 1u);

  // Another client, its counter differing from the last one seen: a clean start, no hit.
  dd::update(indicators, hit(7, 50, sim::Vec3{1, 0, 0}, 5), 300, kLookingAlongX);
  const auto live = dd::active(indicators, 400, 0);
  EXPECT_TRUE(live.directions.empty());
  EXPECT_EQ(live.strength, 0);
  EXPECT_EQ(indicators.client, 5);

  // A fresh value counts its first update as that change of client too.
  DamageIndicators fresh;
  dd::update(fresh, hit(3, 50, sim::Vec3{1, 0, 0}), 100, kLookingAlongX);
  EXPECT_TRUE(dd::active(fresh, 200, 0).directions.empty());
}

TEST(DamageIndicators, OneHitPerEventCounterAndNoneForZeroDamage) {
  DamageIndicators indicators = primed();
  dd::update(indicators, hit(1, 30, sim::Vec3{0, 1, 0}), 100, kLookingAlongX);
  dd::update(indicators, hit(1, 30, sim::Vec3{0, 1, 0}), 150, kLookingAlongX);
  const auto live = dd::active(indicators, 200, 0);
  ASSERT_EQ(live.directions.size(), 1u);
  EXPECT_EQ(live.directions[0].age_ms, 100);

  dd::update(indicators, hit(2, 0, sim::Vec3{0, 1, 0}), 300, kLookingAlongX);
  EXPECT_EQ(dd::active(indicators, 400, 0).directions.size(), 1u);
  EXPECT_EQ(indicators.last_hit, 100);
}

TEST(DamageIndicators, NinthHitReplacesTheOldestAndAgeZeroIsLeftOut) {
  DamageIndicators indicators = primed();
  for (std::uint8_t n = 1; n <= 8; ++n) {
    dd::update(indicators, hit(n, 10, sim::Vec3{1, 0, 0}), n * 100, kLookingAlongX);
  }
  EXPECT_EQ(dd::active(indicators, 900, 0).directions.size(), 8u);

  dd::update(indicators, hit(9, 10, sim::Vec3{1, 0, 0}), 900, kLookingAlongX);
  EXPECT_EQ(indicators.slots[0].time, 900);
  EXPECT_EQ(indicators.slots[1].time, 200);
  // The new hit is as old as the frame: not shown until a later one.
  const auto now = dd::active(indicators, 900, 0);
  ASSERT_EQ(now.directions.size(), 7u);
  EXPECT_EQ(now.directions[0].age_ms, 700);
  const auto later = dd::active(indicators, 901, 0);
  ASSERT_EQ(later.directions.size(), 8u);
  EXPECT_EQ(later.directions[0].age_ms, 1);
}

TEST(DamageIndicators, HitYawIsTheDirectionWithinTheSpread) {
  struct Case {
    sim::Vec3 from;
    float yaw;
  };
  const Case cases[] = {{{1, 0, 0}, 0}, {{0, 1, 0}, 90}, {{-1, 0, 0}, 180}, {{0, -1, 0}, 270}, {{1, 1, 0.5f}, 45}};
  DamageIndicators indicators = primed();
  std::uint8_t event = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    const float length = std::sqrt(sim::dot(c.from, c.from));
    ++event;
    dd::update(indicators, hit(event, 40, sim::scale(c.from, 1 / length)), 100 + event, kLookingAlongX);
    const auto slot = std::ranges::max_element(indicators.slots, {}, &hud::DamageSlot::time);
    EXPECT_GE(slot->yaw, 0);
    EXPECT_LT(slot->yaw, 360);
    // The bytes carry the direction to within 1.5 degrees, and the spread adds at most 10 either way.
    const float off = std::remainder(slot->yaw - c.yaw, 360.0f);
    EXPECT_LE(std::abs(off), 11.5f);
  }
  // The list reports each hit relative to the view.
  const auto live = dd::active(indicators, 1000, 30);
  for (std::size_t i = 0; i < live.directions.size(); ++i) {
    EXPECT_FLOAT_EQ(live.directions[i].relative_yaw, 30 - indicators.slots[i].yaw);
  }
}

TEST(DamageIndicators, FlashFollowsKickAndFacing) {
  DamageIndicators indicators = primed();
  dd::update(indicators, hit(1, 100, sim::Vec3{1, 0, 0}), 1000, kLookingAlongX);
  EXPECT_NEAR(indicators.flash, 20, 1e-4);
  EXPECT_EQ(indicators.flash_end, 1500);

  // Capped at 0.7 until (flash end − now) × 20 / 500 falls under 5, that is in the last 125 ms.
  struct Case {
    std::int32_t now;
    float strength;
  };
  const Case cases[] = {{1001, 0.7f}, {1375, 0.7f}, {1400, 0.56f}, {1475, 0.14f}, {1500, 0}, {1600, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_NEAR(dd::active(indicators, c.now, 0).strength, c.strength, 1e-3);
  }

  // From behind the flash turns negative (the direction bytes land a little off straight behind); the
  // strength is its size all the same.
  dd::update(indicators, hit(2, 100, sim::Vec3{-1, 0, 0}), 2000, kLookingAlongX);
  EXPECT_NEAR(indicators.flash, -20, 0.01);
  EXPECT_NEAR(dd::active(indicators, 2400, 0).strength, 0.56f, 1e-3);

  // Without a direction: a flash of the negative kick and no indicator.
  const auto before = indicators.slots;
  dd::update(indicators, hit(3, 10, std::nullopt), 3000, kLookingAlongX);
  EXPECT_EQ(indicators.flash, -5);
  EXPECT_EQ(indicators.last_hit, 3000);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(indicators.slots[i].time, before[i].time);
}

}  // namespace
