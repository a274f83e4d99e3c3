/*
 * Pins down the wrap of the event ring, the toggle bit of the animation field, the limit of the
 * record list and the numbering of kinds and states.
 */
#include "sim/weapon/events.h"

#include <gtest/gtest.h>

namespace sim::weapon {
namespace {

TEST(WeaponEvents, FiveEventsOverwriteTheOldestSlot) {
  state::PlayerState ps;
  ps.event_sequence = 254;
  const WeaponEvent events[] = {WeaponEvent::Fire, WeaponEvent::FireLast, WeaponEvent::NoAmmo, WeaponEvent::Reload,
                                WeaponEvent::GrenadePin};
  // Sequences 254, 255, 0, 1 and 2 land in slots 2, 3, 0, 1 and 2, with parameters 10 to 14.
  for (std::uint8_t i = 0; i < 5; ++i) raise_event(ps, events[i], static_cast<std::uint8_t>(10 + i));
  EXPECT_EQ(ps.event_sequence, 3);  // wrapped
  // Sequence 254 went to slot 2; the fifth event (sequence 2) overwrote it.
  EXPECT_EQ(ps.events[2], static_cast<std::uint8_t>(WeaponEvent::GrenadePin));
  EXPECT_EQ(ps.event_parms[2], 14);
  EXPECT_EQ(ps.events[3], static_cast<std::uint8_t>(WeaponEvent::FireLast));
  EXPECT_EQ(ps.events[0], static_cast<std::uint8_t>(WeaponEvent::NoAmmo));
  EXPECT_EQ(ps.events[1], static_cast<std::uint8_t>(WeaponEvent::Reload));
}

TEST(WeaponEvents, AnimationsToggleOnlyWhileArmed) {
  state::PlayerState ps;
  set_anim(ps, WeaponAnim::Fire);
  EXPECT_EQ(ps.weapon_anim, 0x202);
  set_anim(ps, WeaponAnim::Fire);
  EXPECT_EQ(ps.weapon_anim, 0x002);  // a repeat still restarts
  set_anim_no_toggle(ps, WeaponAnim::Cancelled);
  EXPECT_EQ(ps.weapon_anim, 0x001);
  set_idle(ps);
  EXPECT_EQ(ps.weapon_anim, 0x200);
  set_idle(ps);
  EXPECT_EQ(ps.weapon_anim, 0x200);  // idle already plays

  // 7 is the first movement type that blocks both setters, and 6 the last that lets them through.
  ps.move_type = 7;
  set_anim(ps, WeaponAnim::Reload);
  set_anim_no_toggle(ps, WeaponAnim::Reload);
  EXPECT_EQ(ps.weapon_anim, 0x200);
  ps.move_type = 6;
  set_anim(ps, WeaponAnim::Detonate);
  // The toggle was set, so this start clears it and leaves the bare code.
  EXPECT_EQ(ps.weapon_anim, 27);
}

TEST(WeaponEvents, RecordListKeepsSixteenAndMarksOverflow) {
  WeaponEventList list;
  // Weapon w lands at index w - 1, and the seventeenth record is dropped.
  for (std::uint16_t w = 1; w <= 17; ++w) list.add(record::Melee{w});
  EXPECT_EQ(list.count, 16);
  EXPECT_TRUE(list.overflow);
  EXPECT_EQ(std::get<record::Melee>(list.records[15]).weapon, 16);
  EXPECT_EQ(event_list(list).size(), 16u);
  list.clear();
  EXPECT_TRUE(event_list(list).empty());
  list.add(record::Melee{3});
  ASSERT_EQ(event_list(list).size(), 1u);
  EXPECT_EQ(std::get<record::Melee>(event_list(list)[0]).weapon, 3);
  list.clear();
  EXPECT_EQ(list.count, 0);
  EXPECT_FALSE(list.overflow);
  // clear() replaces the whole list, so old records go back to the empty state and not just the
  // count to 0.
  EXPECT_EQ(kind_of(list.records[0]), 0);
}

// The kind is the alternative's index in the variant, so reordering the alternatives would change
// the numbers.
TEST(WeaponEvents, RecordKindsFollowTheirNumbers) {
  EXPECT_EQ(kind_of(record::Fire{}), 1);
  EXPECT_EQ(kind_of(record::OffhandThrow{}), 4);
  EXPECT_EQ(kind_of(record::ChangeBegin{}), 9);
  EXPECT_EQ(kind_of(record::OffhandEmpty{}), 12);
  EXPECT_EQ(kind_of(record::WeaponUsedUp{}), 14);
  EXPECT_EQ(static_cast<int>(WeaponState::SprintDrop), 24);
  EXPECT_EQ(static_cast<int>(WeaponState::Timed26) + 1, static_cast<int>(kWeaponStateCount));
}

}  // namespace
}  // namespace sim::weapon
