/*
 * Drives the weapon phase in 50 ms steps and checks the events, records, states, clips and timers
 * that come out. All but the last case build a WeaponDriver, often through armed, feed it buttons
 * with step or run and then read its log or the player state; the state and the command can be set
 * directly in between. Times in the checks are those of the log, where the first step stands at
 * 50. The last case runs the phase inside a whole movement command instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/pm/detail/weapon_run.h"
#include "testkit/pm/move_harness.h"
#include "testkit/pm/weapon_driver.h"

namespace sim::pm {
namespace {

using testkit::WeaponDriver;
using namespace testkit::step_weapons;
using weapon::FireType;
using weapon::WeaponClass;
using weapon::WeaponDef;
using weapon::WeaponEvent;
using weapon::WeaponState;
using weapon::WeaponType;
namespace record = weapon::record;

constexpr std::uint32_t kAttack = Buttons::FIRE;
constexpr std::uint32_t kReload = Buttons::RELOAD;
constexpr std::uint32_t kFrag = Buttons::PRIMARY_OFFHAND;

// Events are compared as bytes, in the log as well as in the player state, so expected lists are
// converted first.
std::uint8_t code(WeaponEvent e) { return static_cast<std::uint8_t>(e); }
std::vector<std::uint8_t> codes(std::initializer_list<WeaponEvent> events) {
  std::vector<std::uint8_t> out;
  for (WeaponEvent e : events) out.push_back(code(e));
  return out;
}


// A player ready with the named weapon in hand and a frag in the offhand slot.
WeaponDriver armed(const char* name, std::int32_t clip, std::int32_t stock, const MoveParams& params = {}) {
  WeaponDriver d(all(), params);
  d.give(name, clip, stock);
  d.give("frag_mp", 2, 0);
  d.take_out(name);
  return d;
}

std::vector<std::int32_t> times_of(const WeaponDriver& d, WeaponEvent e) {
  std::vector<std::int32_t> out;
  for (const auto& entry : d.log) {
    for (std::uint8_t c : entry.events) {
      if (c == code(e)) out.push_back(entry.time);
    }
  }
  return out;
}

// Keeps the log's order, so fires[1] in the tests is the second shot; records of other types are
// passed over.
template <class R>
std::vector<R> records_of(const WeaponDriver& d) {
  std::vector<R> out;
  for (const auto& entry : d.log) {
    for (const auto& r : entry.records) {
      if (const R* x = std::get_if<R>(&r)) out.push_back(*x);
    }
  }
  return out;
}

TEST(WeaponStep, SingleShotFiresOncePerPress) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  // The trigger is down for ten steps. Releasing it at 550 lets the press at 600 count as a new
  // one.
  d.run(500, kAttack);
  EXPECT_EQ(times_of(d, WeaponEvent::Fire), std::vector<std::int32_t>{50});
  d.step();
  d.step(kAttack);
  EXPECT_EQ(times_of(d, WeaponEvent::Fire), (std::vector<std::int32_t>{50, 600}));
  const auto fires = records_of<record::Fire>(d);
  ASSERT_EQ(fires.size(), 2u);
  EXPECT_EQ(fires[0], (record::Fire{1, true, false, false, false, d.n("rifle_mp")}));
  EXPECT_EQ(d.clip("rifle_mp"), 28);
  // Each hip shot spreads the aim by its share of the full spread.
  EXPECT_FLOAT_EQ(d.move.player_state.aim_spread, 2 * 0.1f * 255);
}

TEST(WeaponStep, LastRoundAndDryFire) {
  // A clip of 1 with no stock leaves nothing to reload, so the shot reports FireLast and NoAmmo
  // together.
  WeaponDriver d = armed("rifle_mp", 1, 0);
  d.step(kAttack);
  EXPECT_EQ(d.log.back().events, codes({WeaponEvent::FireLast, WeaponEvent::NoAmmo}));
  d.run(200);
  // 250 ms have passed here, so pressed_at is 300 and the later clicks come at 800 and 1300.
  const std::int32_t pressed_at = d.time + 50;
  d.step(kAttack);
  EXPECT_EQ(d.log.back().events, codes({WeaponEvent::NoAmmo}));
  // The dry fire holds the weapon for half a second.
  EXPECT_EQ(d.move.player_state.weapon_time, 500);
  // Held on, the empty weapon clicks once a pause.
  d.run(1000, kAttack);
  EXPECT_EQ(times_of(d, WeaponEvent::NoAmmo),
            (std::vector<std::int32_t>{50, pressed_at, pressed_at + 500, pressed_at + 1000}));
  EXPECT_EQ(d.record_kinds(), (std::vector<std::uint8_t>{1, 11, 11, 11, 11}));  // Fire, then NoAmmo
}

TEST(WeaponStep, EmptyClipWithStockReloadsInsteadOfFiring) {
  WeaponDriver d = armed("rifle_mp", 0, 50);
  // The step finds an empty clip and 50 rounds in stock, so a reload begins without the reload
  // button.
  d.step(kAttack);
  EXPECT_EQ(d.log.back().events,
            codes({WeaponEvent::ActionInterrupt, WeaponEvent::ReloadBegin, WeaponEvent::ReloadEmpty}));
  EXPECT_EQ(d.log.back().state, WeaponState::Reloading);
  d.run(2500);
  EXPECT_EQ(d.clip("rifle_mp"), 30);
  EXPECT_EQ(d.stock("rifle_mp"), 20);
  // The rounds go in at the add time, the weapon is ready at the empty reload's end.
  EXPECT_EQ(times_of(d, WeaponEvent::ReloadAddAmmo), std::vector<std::int32_t>{50 + 1500});
  EXPECT_EQ(records_of<record::ReloadAddAmmo>(d), (std::vector{record::ReloadAddAmmo{d.n("rifle_mp"), 30}}));
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);
  EXPECT_EQ(records_of<record::ReloadDone>(d).size(), 1u);
}

TEST(WeaponStep, ThreeRoundBurstThenCooldown) {
  WeaponDriver d = armed("burst_mp", 30, 90);
  d.run(1000, kAttack);
  // Three shots a fire time apart; holding on fires no more.
  EXPECT_EQ(times_of(d, WeaponEvent::Fire), (std::vector<std::int32_t>{50, 150, 250}));
  const auto fires = records_of<record::Fire>(d);
  ASSERT_EQ(fires.size(), 3u);
  EXPECT_TRUE(fires[0].first && fires[0].burst);
  EXPECT_FALSE(fires[1].first || fires[2].first);
  EXPECT_EQ(fires[2].shot_count, 3);

  // Pressed anew straight after the burst, the next one waits out the 200 ms cooldown after the last
  // shot's fire time (250 + 100 ms).
  WeaponDriver e = armed("burst_mp", 30, 90);
  // The trigger comes up at 300 and goes down again at 350, just as the last shot's fire time
  // ends. weapon_time sets the cooldown in that step, and the burst starts at 350 + 200 = 550.
  e.run(250, kAttack);
  e.step();
  e.run(600, kAttack);
  EXPECT_EQ(times_of(e, WeaponEvent::Fire), (std::vector<std::int32_t>{50, 150, 250, 550, 650, 750}));
}

TEST(WeaponStep, BurstCooldownFollowsTheTunable) {
  MoveParams params;
  params.player_burstFireCooldown = 0;  // one millisecond: the next burst follows in the next step
  WeaponDriver d = armed("burst_mp", 30, 90, params);
  d.run(250, kAttack);
  // Released at 300 and pressed at 350, where the last shot's 100 ms end; the 1 ms cooldown is
  // over in the step at 400.
  d.step();
  d.run(350, kAttack);
  EXPECT_EQ(times_of(d, WeaponEvent::Fire), (std::vector<std::int32_t>{50, 150, 250, 400, 500, 600}));
}

TEST(WeaponStep, BoltActionRechambersBeforeTheNextShot) {
  WeaponDriver d = armed("bolt_mp", 5, 10);
  d.step(kAttack);
  // With the trigger up at 200, weapon_time clears the shot count as the fire time ends, so the
  // press held from 350 on is good for one more shot.
  d.run(250);
  d.run(2000, kAttack);  // held through the rechamber
  EXPECT_EQ(d.events(), codes({WeaponEvent::Fire, WeaponEvent::Rechamber, WeaponEvent::RechamberDone,
                               WeaponEvent::Fire, WeaponEvent::Rechamber, WeaponEvent::RechamberDone}));
  const auto rechamber = times_of(d, WeaponEvent::Rechamber);
  const auto done = times_of(d, WeaponEvent::RechamberDone);
  const auto fire = times_of(d, WeaponEvent::Fire);
  ASSERT_EQ(fire.size(), 2u);
  // The bolt starts once the shot is over, is worked at the rechamber delay, and the next shot waits for
  // the whole rechamber time.
  EXPECT_EQ(rechamber[0], 200);
  // The shot at 50 runs 150 ms. The second one at 1200 goes the same way, and its rechamber time
  // would end at 2350, after the run stops at 2300.
  EXPECT_EQ(done[0], 200 + 600);
  EXPECT_EQ(fire[1], 200 + 1000);
  EXPECT_FALSE(d.inv.needs_rechamber.has(d.n("bolt_mp")));
  EXPECT_EQ(records_of<record::RechamberDone>(d).size(), 2u);
}

TEST(WeaponStep, ShellByShellReload) {
  WeaponDriver d = armed("shotgun_mp", 2, 10);
  d.step(kReload);
  EXPECT_EQ(d.log.back().events,
            codes({WeaponEvent::ActionInterrupt, WeaponEvent::ReloadBegin, WeaponEvent::ReloadStart}));
  d.run(3000);
  // Four shells fill the clip from 2 to 6 and leave 6 of 10 in stock.
  EXPECT_EQ(d.clip("shotgun_mp"), 6);
  EXPECT_EQ(d.stock("shotgun_mp"), 6);
  const auto shells = records_of<record::ReloadAddAmmo>(d);
  ASSERT_EQ(shells.size(), 4u);
  for (const auto& s : shells) EXPECT_EQ(s.rounds, 1);
  // A start phase of 400 ms, then a shell 300 ms into every 500 ms cycle, then the end phase.
  EXPECT_EQ(times_of(d, WeaponEvent::ReloadAddAmmo), (std::vector<std::int32_t>{750, 1250, 1750, 2250}));
  // The start phase ends at 450 and four cycles of 500 ms follow, which gives 2450.
  EXPECT_EQ(times_of(d, WeaponEvent::ReloadEnd), std::vector<std::int32_t>{2450});
  EXPECT_EQ(records_of<record::ReloadDone>(d).size(), 1u);
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);
}

TEST(WeaponStep, ShellReloadInterruptedByFire) {
  WeaponDriver d = armed("shotgun_mp", 2, 10);
  d.step(kReload);
  d.run(1000);                 // the first shell is in, the second cycle runs
  // The second cycle runs from 950 to 1450, so the press at 1100 falls into it, before its shell
  // goes in at 1250.
  d.step(kAttack);             // pressed: the cycle finishes its shell and the reload ends
  EXPECT_EQ(d.log.back().state, WeaponState::ReloadingInterrupted);
  d.run(1000, kAttack);
  // The fired shell is added back: 2 + 2 - 1 = 3 in the clip, and 3 + 1 = 4.
  EXPECT_EQ(d.clip("shotgun_mp") + 1, 4);  // two shells in, then one fired
  EXPECT_EQ(records_of<record::ReloadAddAmmo>(d).size(), 2u);
  const auto end = times_of(d, WeaponEvent::ReloadEnd);
  const auto fire = times_of(d, WeaponEvent::Fire);
  ASSERT_EQ(end.size(), 1u);
  ASSERT_EQ(fire.size(), 1u);
  EXPECT_EQ(end[0], 1450);
  // The end phase is 300 ms long, so with one 50 ms step of slack the shot comes after 1700, at
  // 1750 at the earliest.
  EXPECT_GT(fire[0], end[0] + 300 - 50);
}

TEST(WeaponStep, CookedGrenadeExplodesInHand) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  // The button is held 600 ms beyond the explosion at 3400, and the event list shows that no
  // second grenade is drawn.
  d.run(4000, kFrag);
  const std::uint16_t frag = d.n("frag_mp");
  EXPECT_EQ(d.events(), codes({WeaponEvent::OffhandSelect, WeaponEvent::ActionInterrupt,
                               WeaponEvent::OffhandPrepare, WeaponEvent::GrenadeExplodeInHand}));
  // 150 ms for the rifle to go down, 200 for the pin, then the 3 s fuse.
  EXPECT_EQ(times_of(d, WeaponEvent::GrenadeExplodeInHand), std::vector<std::int32_t>{350 + 3050});
  EXPECT_EQ(records_of<record::GrenadeExplodeInHand>(d), (std::vector{record::GrenadeExplodeInHand{frag}}));
  // -1 marks a fuse that has burnt out, which grenade_in_hand passes over from then on.
  EXPECT_EQ(d.move.player_state.grenade_time_left, -1);
  EXPECT_EQ(d.clip("frag_mp"), 1);
  EXPECT_EQ(d.move.player_state.offhand_weapon, frag);
}

TEST(WeaponStep, GrenadeThrowCarriesTheFuseLeft) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  // The pin is out at 400 and the release comes with the step at 1050: 650 ms. With 100 ms of
  // throw that makes 750, and 3000 - 750 = 2250 is left.
  d.run(1000, kFrag);
  d.run(1500);
  const auto throws = records_of<record::OffhandThrow>(d);
  ASSERT_EQ(throws.size(), 1u);
  // Held 650 ms after the pin, then 100 ms of the throw before it leaves the hand.
  EXPECT_EQ(throws[0], (record::OffhandThrow{d.n("frag_mp"), 3000 - 750, 750}));
  EXPECT_EQ(d.clip("frag_mp"), 1);
  std::vector<WeaponState> states;
  // Repeated states are folded into one, so the list shows the transitions and not how long a
  // state lasted.
  for (const auto& e : d.log) {
    if (states.empty() || states.back() != e.state) states.push_back(e.state);
  }
  EXPECT_EQ(states, (std::vector{WeaponState::OffhandInit, WeaponState::OffhandPrepare, WeaponState::OffhandHold,
                                 WeaponState::OffhandThrow, WeaponState::OffhandThrown, WeaponState::OffhandEnd,
                                 WeaponState::Ready}));
  // The flag has to be gone at the end, or in_hand would go on choosing the grenade's definition
  // for breath.
  EXPECT_EQ(d.move.player_state.weapon_flags & detail::WeaponFlags::OFFHAND_IN_HAND, 0u);
}

TEST(WeaponStep, SustainAmmoKeepsClips) {
  MoveParams params;
  params.player_sustainAmmo = true;
  WeaponDriver d = armed("rifle_mp", 30, 90, params);
  d.step(kAttack);
  d.run(300);
  d.run(1000, kFrag);
  d.run(1500);
  EXPECT_EQ(times_of(d, WeaponEvent::Fire).size(), 1u);
  EXPECT_EQ(records_of<record::OffhandThrow>(d).size(), 1u);
  // The shot and the throw still happen; the setting just spares the clips, which stay at 30 and
  // 2.
  EXPECT_EQ(d.clip("rifle_mp"), 30);
  EXPECT_EQ(d.clip("frag_mp"), 2);
}

// One run against the events recorded for it, step by step: the phases of a step run in their fixed
// order, so a switch asked for in the same command as a reload and a melee attack wins and the others
// find the weapon going down.
TEST(WeaponStep, OrderOfStepsAgainstARecordedRun) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  d.give("pistol_mp", 15, 30);
  const std::uint8_t rifle_n = static_cast<std::uint8_t>(d.n("rifle_mp"));
  const std::uint8_t pistol_n = static_cast<std::uint8_t>(d.n("pistol_mp"));
  struct Row {
    std::uint32_t buttons;
    std::uint8_t weapon;
    WeaponState state;
    std::vector<std::uint8_t> events;
  };
  // Row n is the step that ends at n * 50 ms. The pistol is asked for in row 5, at 250; the 150 ms
  // drop ends at 400 in row 8, where the pistol comes up.
  const Row rows[] = {
      {kAttack, rifle_n, WeaponState::Firing, codes({WeaponEvent::Fire})},
      {0, rifle_n, WeaponState::Firing, {}},
      {0, rifle_n, WeaponState::Ready, {}},
      {kReload, rifle_n, WeaponState::Reloading,
       codes({WeaponEvent::ActionInterrupt, WeaponEvent::ReloadBegin, WeaponEvent::Reload})},
      {kReload | Buttons::MELEE, pistol_n, WeaponState::DroppingQuick,
       codes({WeaponEvent::ReloadInterrupted, WeaponEvent::Drop})},
      {0, pistol_n, WeaponState::DroppingQuick, {}},
      {0, pistol_n, WeaponState::DroppingQuick, {}},
      {0, pistol_n, WeaponState::Raising, codes({WeaponEvent::FirstRaise})},
      {Buttons::NIGHT_VISION, pistol_n, WeaponState::Raising, codes({WeaponEvent::NightVisionOn})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(d.time + 50);
    d.move.cmd.weapon = row.weapon;
    const auto& entry = d.step(row.buttons);
    EXPECT_EQ(entry.state, row.state);
    EXPECT_EQ(entry.events, row.events);
  }
  // Entry 4 is row 5, where the change begins, and entry 7 is row 8, where the weapon is swapped.
  EXPECT_EQ(d.log[4].records, (std::vector<weapon::WeaponEventRecord>{record::ChangeBegin{rifle_n, pistol_n}}));
  EXPECT_EQ(d.log[7].records, (std::vector<weapon::WeaponEventRecord>{record::ChangeDone{rifle_n, pistol_n}}));
  EXPECT_EQ(d.move.player_state.weapon, pistol_n);
  // The first raise takes 900 ms, of which the last row has used 50.
  EXPECT_EQ(d.move.player_state.weapon_time, 900 - 50);
  EXPECT_TRUE(d.inv.raised.has(pistol_n));
}

// What switches the weapon step off, and what it leaves alone then.
TEST(WeaponStep, Gates) {
  struct Case {
    const char* name;
    void (*set)(WeaponDriver&);
    bool weapon_kept;
  };
  // The dead case loses the weapon because its move type lies above Downed; the other two return
  // one check later and keep it.
  const Case cases[] = {
      {"dead", [](WeaponDriver& d) { d.move.player_state.move_type = 7; }, false},
      {"turret", [](WeaponDriver& d) { d.move.player_state.player_flags |= EntityFlags::TURRET; }, true},
      {"frozen fire", [](WeaponDriver& d) { d.move.player_state.move_flags |= MoveFlags::FROZEN_FIRE; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WeaponDriver d = armed("rifle_mp", 30, 90);
    // Both timers start above zero, so a step that got past its gate would bring them down and
    // show up below.
    d.move.player_state.weapon_time = 400;
    d.move.player_state.weapon_delay = 100;
    c.set(d);
    const std::uint8_t sequence = d.move.player_state.event_sequence;
    d.run(500, kAttack | kReload);
    EXPECT_EQ(d.move.player_state.weapon != 0, c.weapon_kept);
    EXPECT_EQ(d.move.player_state.event_sequence, sequence);
    EXPECT_EQ(d.move.player_state.weapon_time, 400);
    EXPECT_EQ(d.move.player_state.weapon_delay, 100);
    // The early returns in run_step still pass through the line that puts the settings back.
    EXPECT_TRUE(d.move.weapon_settings.has_value());
  }
  // Without weapon settings (and so inside a running step) nothing happens at all.
  WeaponDriver d = armed("rifle_mp", 30, 90);
  d.move.weapon_settings.reset();
  d.run(500, kAttack);
  EXPECT_EQ(d.clip("rifle_mp"), 30);
}

TEST(WeaponStep, PerkMultiplierScalesReloadTime) {
  struct Case {
    float multiplier;
    std::int32_t done_after;
  };
  // A 50 ms step counts as 50, as 100 or as the whole remaining time, so a 2000 ms reload takes 40
  // steps, 20 or one.
  for (const Case c : {Case{1.0f, 2000}, Case{0.5f, 1000}, Case{0.0f, 50}}) {
    SCOPED_TRACE(c.multiplier);
    MoveParams params;
    params.perk_weapReloadMultiplier = c.multiplier;
    WeaponDriver d = armed("rifle_mp", 10, 90, params);
    // The bit that speed_up_timers reads for the reload multiplier; without it the tunable has no
    // effect.
    d.move.player_state.perks = 0x4;
    d.step(kReload);
    d.run(2500);
    ASSERT_EQ(records_of<record::ReloadDone>(d).size(), 1u);
    std::int32_t done = 0;
    for (const auto& e : d.log) {
      if (!e.records.empty() && std::holds_alternative<record::ReloadDone>(e.records.back())) done = e.time;
    }
    EXPECT_EQ(done - 50, c.done_after);
    EXPECT_EQ(d.clip("rifle_mp"), 30);
  }
}

TEST(WeaponStep, SwitchToPistolIsQuick) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  d.give("pistol_mp", 15, 30);
  d.move.cmd.weapon = static_cast<std::uint8_t>(d.n("pistol_mp"));
  d.step();
  EXPECT_EQ(d.log.back().state, WeaponState::DroppingQuick);
  // The quick way down takes 150 ms, and none of it is used yet in the step that starts it.
  EXPECT_EQ(d.move.player_state.weapon_time, 150);
  EXPECT_EQ(d.move.player_state.weapon_anim & weapon::kAnimCodeMask, 19);
  // Asking for the rifle again while it goes down brings it straight back.
  d.move.cmd.weapon = static_cast<std::uint8_t>(d.n("rifle_mp"));
  // switching finds the asked weapon equal to the one going down, so it resets the timers and goes
  // to Ready without a change.
  d.step();
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);
  EXPECT_EQ(d.move.player_state.weapon_anim & weapon::kAnimCodeMask, 1);
  EXPECT_EQ(d.move.player_state.weapon, d.n("rifle_mp"));
}

TEST(WeaponStep, MeleeStrikesAtItsDelayWithTheLungeTarget) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  d.move.cmd.float_params[0] = 45.0f;
  d.move.cmd.melee_charge_distance = 200;
  d.step(Buttons::MELEE);
  const PlayerState& ps = d.move.player_state;
  EXPECT_EQ(d.log.back().state, WeaponState::MeleeInit);
  EXPECT_TRUE(ps.move_flags & MoveFlags::LUNGE);
  EXPECT_EQ(ps.lunge_yaw, 45.0f);
  EXPECT_EQ(ps.lunge_distance, 141);
  // A melee opens the aim spread all the way, 255 being the full value.
  EXPECT_EQ(ps.aim_spread, 255);
  d.run(500);
  EXPECT_EQ(d.events(), codes({WeaponEvent::Melee, WeaponEvent::MeleeHit}));
  EXPECT_EQ(times_of(d, WeaponEvent::MeleeHit), std::vector<std::int32_t>{200});
  EXPECT_EQ(records_of<record::Melee>(d), (std::vector{record::Melee{d.n("rifle_mp")}}));
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);
}

TEST(WeaponStep, DelayedShotLeavesOnceAtItsDelay) {
  WeaponDef slow = rifle();
  // Not a multiple of 50: after the press at 50 the delay stands at 70, then 20, and runs out in
  // the step at 200.
  slow.fire_delay = 120;
  slow.fire_time = 300;
  WeaponDriver d({slow});
  d.give("rifle_mp", 30, 0);
  d.take_out("rifle_mp");
  d.step(kAttack);
  EXPECT_EQ(d.log.back().state, WeaponState::Firing);
  EXPECT_TRUE(d.log.back().events.empty());
  d.run(500);
  EXPECT_EQ(times_of(d, WeaponEvent::Fire), std::vector<std::int32_t>{50 + 150});
  EXPECT_EQ(d.clip("rifle_mp"), 29);
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);
}

TEST(WeaponStep, RemoteChargesThrowOnTheirButtonAndDetonateOnAttack) {
  WeaponDef charge = base("charge_mp", "charge_ammo", 1);
  charge.weapon_type = WeaponType::Grenade;
  charge.weapon_class = WeaponClass::Grenade;
  charge.remote_detonate = true;
  charge.fuse_time = 0;
  charge.hold_fire_time = 100;
  charge.fire_time = 400;
  charge.detonate_time = 300;
  charge.detonate_delay = 100;
  charge.melee_damage = 0;
  WeaponDriver d({charge});
  d.give("charge_mp", 1, 0);
  d.take_out("charge_mp");
  const std::uint16_t n = d.n("charge_mp");

  d.step(kAttack);
  // The charge is the current weapon, so attack sets off the detonator instead of throwing it.
  EXPECT_EQ(d.log.back().state, WeaponState::Detonating);
  EXPECT_EQ(d.move.player_state.weapon_anim & weapon::kAnimCodeMask, 27);
  d.run(400);
  EXPECT_EQ(times_of(d, WeaponEvent::Detonate), std::vector<std::int32_t>{150});
  EXPECT_EQ(records_of<record::Detonate>(d), (std::vector{record::Detonate{n}}));
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);

  // Its own button pulls the pin, holds it while held, and throws on release; the last charge thrown
  // raises no NoAmmo.
  d.run(300, Buttons::REMOTE_ATTACK);
  EXPECT_EQ(d.log.back().state, WeaponState::Firing);
  // The charge is still in the clip while the button is down; it is taken out when it is thrown.
  EXPECT_EQ(d.clip("charge_mp"), 1);
  d.run(500);
  EXPECT_EQ(d.clip("charge_mp"), 0);
  const std::uint8_t fire_last = code(WeaponEvent::FireLast);
  const std::uint8_t no_ammo = code(WeaponEvent::NoAmmo);
  const auto all = d.events();
  EXPECT_EQ(std::count(all.begin(), all.end(), fire_last), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), no_ammo), 0);
  // Entry 0 is the Detonate from before, so the pin comes right after it.
  EXPECT_EQ(all[1], code(WeaponEvent::GrenadePin));
}

TEST(WeaponStep, OffhandButtonWithoutGrenades) {
  WeaponDriver d = armed("rifle_mp", 30, 90);
  // The frag is still held with an empty clip, which is why NoFragGrenade follows OffhandEmpty.
  d.clip("frag_mp") = 0;
  d.step(kFrag);
  EXPECT_EQ(d.log.back().events, codes({WeaponEvent::OffhandEmpty, WeaponEvent::NoFragGrenade}));
  EXPECT_EQ(d.log.back().records, (std::vector<weapon::WeaponEventRecord>{record::OffhandEmpty{}}));
  EXPECT_EQ(d.log.back().state, WeaponState::Ready);
}

TEST(WeaponStep, SprintTakesTheWeaponDownAndBack) {
  WeaponDef w = rifle();
  w.sprint_in_time = 100;
  w.sprint_out_time = 150;
  WeaponDriver d({w});
  d.give("rifle_mp", 30, 0);
  d.take_out("rifle_mp");
  d.move.player_state.move_flags |= MoveFlags::SPRINT;
  d.run(300);
  d.move.player_state.move_flags &= ~MoveFlags::SPRINT;
  d.run(300);
  std::vector<WeaponState> states;
  for (const auto& e : d.log) {
    if (states.empty() || states.back() != e.state) states.push_back(e.state);
  }
  EXPECT_EQ(states, (std::vector{WeaponState::SprintRaise, WeaponState::SprintLoop, WeaponState::SprintDrop,
                                 WeaponState::Ready}));
  // The entries are 50 ms apart: raised from 50, the weapon loops from 150, entry 2. The drop
  // starts with the step at 350, and 150 ms later, at 500, entry 9 is Ready.
  EXPECT_EQ(d.log[2].state, WeaponState::SprintLoop);
  EXPECT_EQ(d.log[8].state, WeaponState::SprintDrop);
  EXPECT_EQ(d.log[9].state, WeaponState::Ready);
}

TEST(WeaponStep, BreathHoldsThenRunsOut) {
  MoveParams params;
  params.player_breath_hold_time = 1;
  params.player_breath_gasp_time = 1;
  WeaponDef sniper = bolt_rifle();
  sniper.steady_aim = true;
  sniper.ads_capable = true;
  WeaponDriver d({sniper}, params);
  d.give("bolt_mp", 5, 0);
  d.take_out("bolt_mp");
  // breath allows a hold only with a weapon marked steady_aim and a fraction of exactly 1, so both
  // are set up here.
  d.move.player_state.ads_fraction = 1;
  d.move.player_state.move_flags |= MoveFlags::ADS;
  d.step(Buttons::HOLD_BREATH);
  EXPECT_TRUE(d.move.player_state.weapon_flags & detail::WeaponFlags::BREATH_HELD);
  EXPECT_EQ(d.move.player_state.breath_time, 50);
  // 19 steps bring breath_time from 50 to 1000, and the 20th takes it past the limit and sets it
  // to 2000.
  d.run(1000, Buttons::HOLD_BREATH);
  // Past the hold time the whole gasp follows and the button no longer holds it.
  EXPECT_FALSE(d.move.player_state.weapon_flags & detail::WeaponFlags::BREATH_HELD);
  EXPECT_LE(d.move.player_state.breath_time, 2000);
  EXPECT_GT(d.move.player_state.breath_time, 1000);
}

// The weapon phase inside a whole movement command: a 150 ms command runs three sub-steps with attack held
// through them all, and the single-shot rifle fires once.
TEST(WeaponStep, RunsInsideTheMovementCommand) {
  testkit::MoveHarness harness(testkit::box_room());
  weapon::WeaponTable table = *weapon::weapon_table::build({rifle()});
  state::Inventory inv;
  inv.held.set(1);
  inv.raised.set(1);
  inv.clip[table.def(1).clip_index] = 30;
  PlayerState ps = harness.player_at({0, 0, 0});
  ps.weapon = 1;
  MoveContext move = new_move(ps, harness.params);
  move.weapons = &table;
  move.inventory = &inv;
  move.weapon_settings = weapon_settings_of(*harness.params);
  move.cmd = testkit::move_cmd(ps.command_time + 150, 0, 0, kAttack);
  move.cmd.weapon = 1;
  move.old_cmd.time = ps.command_time;
  move_player(move, harness.world);
  // One event in the player state, one round gone and one record: a second shot in a later
  // sub-step would show in all three.
  EXPECT_EQ(move.player_state.event_sequence, 1);
  EXPECT_EQ(move.player_state.events[0], code(WeaponEvent::Fire));
  EXPECT_EQ(inv.clip[table.def(1).clip_index], 29);
  EXPECT_EQ(weapon::event_list(move.weapon_events).size(), 1u);
  EXPECT_TRUE(move.weapon_settings.has_value());
}

}  // namespace
}  // namespace sim::pm
