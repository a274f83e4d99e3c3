/*
 * Checks the ring's bookkeeping and the field layout of the events by raising them through the
 * public producers and reading the stored states back. Most tests raise one event and inspect it
 * through last, so they see values after clamping and quantisation. The final test also runs the
 * client's decoder, once on a hand-built state and once on an event that passed through the ring.
 */
#include "server/game/tempev/tempev.h"

#include <cmath>

#include <gtest/gtest.h>

#include "net/temp_event.h"
#include "server/game/tempev/testing/recorder.h"

namespace server::tempev {
namespace {

// Adding the slot count before subtracting one keeps the index from going negative: next 0 gives
// 61. At least one event must have been raised, and the reference shows a newer event once its
// slot is reused.
const net::EntityState& last(const TempEventRing& ring) {
  return ring.slots[(ring.next + kTempEventSlots - 1) % kTempEventSlots].state;
}

TEST(TempEvents, SlotsGoRoundRobinWithSequencesThatSkipZero) {
  TempEventRing ring;
  EXPECT_TRUE(ring.slots.empty());
  eject_brass(ring, 0, 3, 1);
  ASSERT_EQ(ring.slots.size(), kTempEventSlots);
  EXPECT_EQ(ring.slots[0].state.number, 960);
  EXPECT_EQ(ring.slots[0].state.event_sequence, 1);
  EXPECT_EQ(ring.slots[0].state.type, 6);
  EXPECT_EQ(ring.slots[0].state.event, kEjectBrass);
  EXPECT_EQ(ring.slots[1].in_use, 0u);

  // Starts at 1 because one event is already in slot 0; the last of these lands in slot 61,
  // numbered 960 + 61, and next wraps to 0.
  for (int i = 1; i < 62; ++i) eject_brass(ring, 0, 3, 1);
  EXPECT_EQ(ring.slots[61].state.number, 1021);
  EXPECT_EQ(ring.next, 0);
  explosion(ring, 10, {.origin = {1, 2, 3}});
  EXPECT_EQ(ring.slots[0].state.event, kExplosion);  // the 63rd takes the oldest slot
  EXPECT_EQ(ring.slots[0].state.event_sequence, 63);
  EXPECT_EQ(ring.slots[0].expires_at, 310);

  // Setting the sequence by hand reaches the wrap in two raises: 255, then 1 without passing
  // through 0.
  ring.sequence = 254;
  eject_brass(ring, 0, 3, 1);
  EXPECT_EQ(last(ring).event_sequence, 255);
  eject_brass(ring, 0, 3, 1);
  EXPECT_EQ(last(ring).event_sequence, 1);
}

TEST(TempEvents, TheRecorderListsWhatWasRaisedSinceItsMark) {
  TempEventRing ring;
  testing::Recorder events(ring);
  EXPECT_TRUE(events.codes().empty());
  // Seventy raises wrap the ring, leaving next at 8, so the two events after the mark sit in slots
  // 8 and 9 and must be found there.
  for (int i = 0; i < 70; ++i) eject_brass(ring, 0, 3, 1);
  events.mark();
  explosion(ring, 0, {});
  play_fx(ring, 0, {}, {}, 1);
  EXPECT_EQ(events.codes(), (std::vector<std::uint8_t>{kExplosion, kPlayFx}));
  // This makes 102 events since the mark, more than the 62 that can still be read.
  for (int i = 0; i < 100; ++i) eject_brass(ring, 0, 3, 1);
  EXPECT_EQ(events.states().size(), kTempEventSlots) << "no more than the ring holds";
}

TEST(TempEvents, AnEventIsSentForThreeHundredMilliseconds) {
  TempEventRing ring;
  play_fx(ring, 1000, {}, {}, 1);
  const TempEvent& slot = ring.slots[0];
  EXPECT_TRUE(is_sent(slot, 1000));
  EXPECT_TRUE(is_sent(slot, 1299));
  // The expiry is 1000 + 300 and the comparison is strict, so 1299 is the last millisecond sent.
  EXPECT_FALSE(is_sent(slot, 1300));
  EXPECT_FALSE(is_sent(ring.slots[1], 0));  // never written
}

TEST(TempEvents, ProducersClampWhatTheFieldsCannotHold) {
  TempEventRing ring;
  play_fx(ring, 0, {}, {}, 5000);
  EXPECT_EQ(last(ring).model, 1023);
  EXPECT_EQ(last(ring).other_num, kNoEntity);
  play_fx(ring, 0, {}, {}, -3);
  EXPECT_EQ(last(ring).model, 0);

  // Each range takes 12 bits of flags: 5000.4 saturates at 4095 in the low bits and -2 becomes 0
  // above them. The jolt vector is scaled by 16, so 1 is stored as 16.
  physics_event(ring, 0, {.kind = PhysicsRequest::kJolt, .range_a = 5000.4f, .range_b = -2.0f, .vector = {1, 0, 0}});
  EXPECT_EQ(last(ring).event, kPhysicsJolt);
  EXPECT_EQ(last(ring).flags & 0xFFF, 4095u);
  EXPECT_EQ(last(ring).flags >> 12, 0u);
  EXPECT_EQ(last(ring).velocity[0], 16.0f);
  // Ranges are rounded, 12.6 to 13, and a NaN range is stored as 0, so flags is exactly 13. The
  // magnitude saturates at 511. With no kind given, the request is a sphere.
  physics_event(ring, 0, {.range_a = 12.6f, .range_b = NAN, .magnitude = 100.0f});
  EXPECT_EQ(last(ring).event, kPhysicsSphere);
  EXPECT_EQ(last(ring).flags, 13u);
  EXPECT_EQ(last(ring).weapon, 511);

  // The scale and duration exceed the cap while the radius of 500 fits, so capped and unchanged
  // values are both covered.
  earthquake(ring, 0, {5, 6, 7}, {.scale = 2000.0f, .duration_ms = 99999, .radius = 500.0f});
  EXPECT_EQ(last(ring).velocity[0], 16383.0f);
  EXPECT_EQ(last(ring).velocity[1], 16383.0f);
  EXPECT_EQ(last(ring).velocity[2], 500.0f);
  EXPECT_EQ(last(ring).origin[2], 7.0f);
}

TEST(TempEvents, FieldsOfTheCombatEvents) {
  TempEventRing ring;
  bullet_impact(ring, 0, {.point = {10, 0, 0}, .normal = {0, 0, 1}, .surface = 7, .weapon = 4, .shooter = 2, .head = true});
  EXPECT_EQ(last(ring).flags, 2u);
  EXPECT_EQ(last(ring).angles[0], 270.0f);  // pitch -90 as the network carries it
  EXPECT_EQ(last(ring).event_parm, 7);
  EXPECT_EQ(last(ring).other_num, 2);
  // With both set, the hit kind must win over the head flag.
  bullet_impact(ring, 0, {.hit_kind = 1, .head = true});
  EXPECT_EQ(last(ring).flags, 1u);

  player_death(ring, 0, {1, 2, 3}, 5, {0, 1, 0});
  EXPECT_EQ(last(ring).event, kPlayerDeath);
  EXPECT_EQ(last(ring).other_num, 5);
  EXPECT_EQ(last(ring).velocity[1], 240.0f);

  missile_bounce(ring, 0, {.origin = {0, 0, 0}, .direction = {0, 1, 0}, .surface = 3, .weapon = 9});
  // No owner was given, so the default kNoEntity must come through rather than entity 0.
  EXPECT_EQ(last(ring).other_num, kNoEntity);
  EXPECT_NEAR(last(ring).angles[1], 90.0f, 0.01f);

  turret_fire(ring, 0, {.weapon = 8, .shooter = 300, .gunner = 4});
  EXPECT_EQ(last(ring).event, kTurretFire);
  EXPECT_EQ(last(ring).model, 4);
  EXPECT_EQ(last(ring).other_num, 300);
}

TEST(TempEvents, TheClientReadsBackOnlyThePhysicsCodes) {
  TempEventRing ring;
  weapon_fire(ring, 0, {.weapon = 3, .shooter = 1});
  EXPECT_EQ(net::tempev::fx_event_request(last(ring)), std::nullopt);
  bullet_impact(ring, 0, {});
  EXPECT_EQ(net::tempev::fx_event_request(last(ring)), std::nullopt);

  // Building the state by hand tests the decoder apart from the encoder: weapon 255 is a magnitude
  // in tenths, 25.5, and flags packs 100 in the low 12 bits with 200 above.
  net::EntityState cylinder = net::snapshot::new_entity_state(960);
  cylinder.event = kPhysicsCylinder;
  cylinder.weapon = 255;
  cylinder.flags = 100 | (200u << 12);
  const auto request = net::tempev::fx_event_request(cylinder);
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->cylinder);
  EXPECT_EQ(request->kind, PhysicsRequest::kExplode);
  EXPECT_FLOAT_EQ(request->magnitude, 25.5f);
  EXPECT_EQ(request->range_a, 100.0f);
  EXPECT_EQ(request->range_b, 200.0f);

  // A jitter survives the trip through the ring.
  physics_event(ring, 0, {.kind = PhysicsRequest::kJitter, .range_a = 4, .range_b = 8, .origin = {1, 1, 1},
                          .vector = {2.5f, -1.25f, 9.0f}});
  const auto jitter = net::tempev::fx_event_request(last(ring));
  ASSERT_TRUE(jitter);
  // The third vector component is not carried for a jitter, so the 9 that was sent is expected
  // back as 0.
  EXPECT_EQ(*jitter, (PhysicsRequest{.kind = PhysicsRequest::kJitter, .range_a = 4, .range_b = 8, .origin = {1, 1, 1},
                                      .vector = {2.5f, -1.25f, 0.0f}}));
}

}  // namespace
}  // namespace server::tempev
