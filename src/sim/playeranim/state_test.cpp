/*
 * Exercises the per-frame animation update first, then the layer selection, death length and trace
 * that read its result. The update tests build an input with small helpers, run one priming frame
 * through `started`, change some fields and check the state after each further call. Since the
 * state keeps the last input and reacts to what differs from it, the order and number of calls are
 * part of the expectations. Lengths and speeds come from a table source or are absent altogether,
 * which covers the fallback values too. The layer tests write the state's fields by hand and use a
 * built set from which named animations can be left out.
 */
#include "sim/playeranim/state.h"

#include <gtest/gtest.h>

#include "sim/playeranim/testing/sets.h"

namespace sim::playeranim {
namespace {

using enum AnimId;

// One frame in seconds. Many expected times contain it as a term, so changing it shifts them.
constexpr float kDt = 0.05f;

// Answers what a test says and nothing else.
class TableSource final : public AnimPlaySource {
 public:
  using AnimPlaySource::play_info;
  // Returns the source itself so that calls chain. The info starts with the animation's length in
  // seconds, then the speed it was made to move at; setting the same animation again replaces its
  // entry.
  TableSource& set(AnimId anim, AnimPlayInfo info) {
    infos_[index_of(anim)] = info;
    return *this;
  }
  // An animation that was not set gives an empty optional, which the update must treat as missing
  // from the set.
  std::optional<AnimPlayInfo> play_info(AnimId anim) const override { return infos_[index_of(anim)]; }

 private:
  // Empty optionals keep a missing animation distinct from one whose length and speed are zero.
  std::array<std::optional<AnimPlayInfo>, kAnimCount> infos_{};
};

// The still, standing baseline: fields not set here keep their defaults, and with them the main
// animation is pb_stand_alert.
AnimInput rifle() {
  AnimInput in;
  in.weapon_anim_type = 5;
  return in;
}
// The default speed of 200 equals the speed several tests give the run animation, so that it plays
// at rate 1. The angle of 90 goes with the forward loop.
AnimInput running(AnimInput in, float speed = 200) {
  in.moving = true;
  in.speed = speed;
  in.move_angle = 90;
  return in;
}
// The input with one more event of this code.
AnimInput with_event(AnimInput in, std::uint8_t code) {
  // The sequence number names the next free slot of a ring of four, so the write must come before
  // the increment. Starting from 0, a fifth event lands in slot 4 % 4 = 0 and overwrites the
  // first.
  in.events[in.event_sequence % 4] = code;
  ++in.event_sequence;
  return in;
}

// A state that has seen its first input.
PlayerAnimState started(const AnimInput& in, const AnimPlaySource& source = empty_source()) {
  // The first update records the input and picks the main animation without playing pending
  // events. Tests that need a reaction must therefore call the update once more.
  PlayerAnimState st;
  update_event_anims(st, source, kDt, in);
  return st;
}

// The first input already holds a jump event. Playing it would make a player jump on first sight
// for something that happened earlier.
TEST(UpdateEventAnims, AFreshStateOnlyRecordsItsInput) {
  const AnimInput jump = with_event(running(rifle()), 76);
  PlayerAnimState st;
  update_event_anims(st, empty_source(), kDt, jump);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsFree);
  EXPECT_EQ(st.overlay_kind, TorsoChoice::kNone);
  EXPECT_EQ(st.main, pb_combatrun_forward_loop);
  EXPECT_TRUE(st.initialized && st.angles_ready);
  // The whole input is stored, event sequence included, as the baseline the next frame is compared
  // with.
  EXPECT_EQ(st.previous, jump);
}

TEST(UpdateEventAnims, TakeOffThenLanding) {
  AnimInput in = running(rifle());
  PlayerAnimState st = started(in);
  in = with_event(in, 76);
  in.in_air = true;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.legs, pb_runjump_takeoff);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsOneShot);
  // A one-shot's timer is not reduced in the frame that starts it: 0.055 here, not 0.055 - 0.05.
  EXPECT_FLOAT_EQ(st.legs_time_left, 0.055f);
  EXPECT_EQ(st.legs_counter, 1);
  EXPECT_EQ(st.main, pb_runjump_takeoff);
  EXPECT_FLOAT_EQ(st.fade_total, 0.1f);
  // A hard landing (77 + surface) replaces it.
  in = with_event(in, 77 + 5);
  in.in_air = false;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.legs, pb_runjump_land);
  EXPECT_FLOAT_EQ(st.legs_time_left, 0.15f);
  // Replacing a running one-shot advances the counter by one, from 1 to 2, not once for the end
  // and again for the start.
  EXPECT_EQ(st.legs_counter, 2);
  EXPECT_FLOAT_EQ(st.fade_total, 0.05f);
}

// The codes 76, 73, 73, 73 fill slots 0 to 3 and 80 overwrites the 76. As 80 is 77 + 3, it is a
// landing, and with no movement the standing one is chosen.
TEST(UpdateEventAnims, OnlyTheFourNewestEventsAreRead) {
  AnimInput in = rifle();
  PlayerAnimState st = started(in);
  // Five events: a jump, three footsteps, a landing; the jump has left the ring.
  for (const std::uint8_t code : {76, 73, 73, 73, 80}) in = with_event(in, code);
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.legs, pb_standjump_land);
  // A pistol lands with its own animation, which lasts as long as a take-off.
  AnimInput pistol = in;
  pistol.weapon_class = kClassPistol;
  PlayerAnimState ps = started(pistol);
  update_event_anims(ps, empty_source(), kDt, with_event(pistol, 90));
  EXPECT_EQ(ps.legs, pb_standjump_land_pistol);
  EXPECT_FLOAT_EQ(ps.legs_time_left, 0.055f);
}

// The input repeats with an unchanged event sequence, so the jump starts once and the counter
// stays at 1. The first call sets 0.055 s and the other five span 0.25 s, yet the take-off holds
// until in_air clears.
TEST(UpdateEventAnims, TakeOffIsHeldInTheAirAndEndsOnTheGround) {
  AnimInput in = rifle();
  PlayerAnimState st = started(in);
  in = with_event(in, 76);
  in.in_air = true;
  for (int i = 0; i < 6; ++i) update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.legs, pb_standjump_takeoff);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsOneShot);
  EXPECT_LT(st.legs_time_left, 0.0f);
  EXPECT_EQ(st.legs_counter, 1);
  in.in_air = false;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsFree);
  // Letting a one-shot go counts as a change too, so the end takes the counter from 1 to 2.
  EXPECT_EQ(st.legs_counter, 2);
  EXPECT_EQ(st.main, pb_stand_alert);
}

TEST(UpdateEventAnims, FallingForFourTenthsOfASecondLooksLikeAJump) {
  AnimInput in = rifle();
  in.in_air = true;
  PlayerAnimState st = started(in);  // 0.1 s of air
  // These two frames add 0.2 s and leave the air time short of the 0.4 s threshold. The two after
  // them carry it past, and a take-off starts without any jump event.
  for (int i = 0; i < 2; ++i) update_event_anims(st, empty_source(), 0.1f, in);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsFree);
  update_event_anims(st, empty_source(), 0.1f, in);
  update_event_anims(st, empty_source(), 0.1f, in);
  EXPECT_EQ(st.legs, pb_standjump_takeoff);
  // Not while mantling.
  AnimInput mantle = in;
  mantle.mantling = true;
  mantle.mantle_kind = 9;  // chooses no mantle animation
  PlayerAnimState ms = started(mantle);
  // Half a second in the air is beyond the threshold, so mantling alone keeps the legs free.
  for (int i = 0; i < 5; ++i) update_event_anims(ms, empty_source(), 0.1f, mantle);
  EXPECT_EQ(ms.legs_mode, PlayerAnimState::kLegsFree);
}

// The one-shot comes from the stance dropping from 2 to 1 between two inputs. Its time is the
// larger of the animation's length and 0.5 s, plus 0.05 s: 0.3 gives 0.55 and 0.8 gives 0.85.
TEST(UpdateEventAnims, GettingUpFromProneLastsTheAnimation) {
  TableSource source;
  source.set(pb_prone2crouchrun, {0.3f, 0, 0}).set(pb_prone2crouch, {0.8f, 0, 0});
  AnimInput prone = running(rifle());
  prone.stance = 2;
  PlayerAnimState st = started(prone, source);
  AnimInput up = prone;
  up.stance = 1;
  update_event_anims(st, source, kDt, up);
  EXPECT_EQ(st.legs, pb_prone2crouchrun);
  EXPECT_FLOAT_EQ(st.legs_time_left, 0.55f);  // at least 0.5 s, plus 0.05
  // `moving` stays true in both inputs, so it is the zero speed that selects the animation without
  // the run.
  prone.speed = 0;
  PlayerAnimState still = started(prone, source);
  up.speed = 0;
  update_event_anims(still, source, kDt, up);
  EXPECT_EQ(still.legs, pb_prone2crouch);
  EXPECT_FLOAT_EQ(still.legs_time_left, 0.85f);
  // Without the animation in the set: 0.55 s.
  PlayerAnimState bare = started(prone);
  update_event_anims(bare, empty_source(), kDt, up);
  EXPECT_FLOAT_EQ(bare.legs_time_left, 0.55f);
}

// The mantle time is in milliseconds and the up animation lasts 0.5 s. At 200 the up part still
// plays although mantle_over is already set; at 500, exactly its end, the over part takes its
// place.
TEST(UpdateEventAnims, LowMantleGoesOverAtTheUpAnimationsEnd) {
  TableSource source;
  source.set(mp_mantle_up_27, {0.5f, 0, 0});
  AnimInput in = rifle();
  PlayerAnimState st = started(in, source);
  in.mantling = true;
  in.mantle_kind = 5;
  in.mantle_over = true;
  in.mantle_time = 200;
  update_event_anims(st, source, kDt, in);
  EXPECT_EQ(st.legs, mp_mantle_up_27);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsMantle);
  EXPECT_EQ(st.legs_counter, 1);
  update_event_anims(st, source, kDt, in);
  EXPECT_EQ(st.legs_counter, 1);  // the same mantle goes on
  in.mantle_time = 500;
  update_event_anims(st, source, kDt, in);
  EXPECT_EQ(st.legs, player_mantle_over_low);
  EXPECT_EQ(st.main, player_mantle_over_low);
  in.mantling = false;
  update_event_anims(st, source, kDt, in);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsFree);
  // One step each for the up part, the change to the over part and the release.
  EXPECT_EQ(st.legs_counter, 3);
}

TEST(UpdateEventAnims, DeathComesFromTheLastLivingInput) {
  AnimInput in = running(rifle());
  PlayerAnimState st = started(in);
  // This input does not move. Choosing the death from it would give a standing death, so the
  // running one shows that the previous input was used.
  AnimInput dead = rifle();  // the death frame itself is still
  dead.dead = true;
  dead.variation = 4;
  update_event_anims(st, empty_source(), kDt, dead);
  // 4 mod 3 is 1, which picks this one among the running deaths.
  EXPECT_EQ(st.legs, pb_death_run_onfront);  // running forward, variation 4 mod 3
  EXPECT_EQ(st.main, pb_death_run_onfront);
  EXPECT_EQ(st.legs_counter, 1);
  // A full second passes and the death stays; it is held until an input arrives that is not dead.
  update_event_anims(st, empty_source(), 1.0f, dead);  // not timed while dead
  EXPECT_EQ(st.legs, pb_death_run_onfront);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsOneShot);
  // Respawning frees it.
  update_event_anims(st, empty_source(), kDt, rifle());
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsFree);
  EXPECT_EQ(st.legs_counter, 2);
}

TEST(UpdateEventAnims, RunToWalkKeepsTheStepPhase) {
  TableSource source;
  source.set(pb_combatrun_forward_loop, {1.0f, 200, 1}).set(pb_stand_shoot_walk_forward, {2.0f, 100, 1});
  AnimInput run = running(rifle());
  PlayerAnimState st = started(run, source);
  // Puts the run a quarter of the way through its 1 s cycle.
  st.main_time = 0.25f;
  AnimInput walk = running(rifle(), 100);
  walk.walk = true;
  update_event_anims(st, source, kDt, walk);
  EXPECT_EQ(st.main, pb_stand_shoot_walk_forward);
  // The walk takes over the same fraction of its own 2 s cycle, 0.5 s, then advances by this frame
  // at rate 100 / 100, giving 0.55 s. Without the carried phase the feet would jump during the
  // cross-fade.
  EXPECT_FLOAT_EQ(st.main_time, 2.0f * 0.25f + kDt * 1.0f);
  EXPECT_FLOAT_EQ(st.fade_total, 0.12f);  // the new animation moves
  EXPECT_EQ(st.fade_source, pb_combatrun_forward_loop);
  // The animation being faded out keeps playing at its own rate, so 0.25 becomes 0.3 and going
  // back continues from there.
  EXPECT_FLOAT_EQ(st.fade_source_time, 0.25f + kDt);
  // Going back resumes the run where it was.
  update_event_anims(st, source, kDt, run);
  EXPECT_EQ(st.main, pb_combatrun_forward_loop);
  EXPECT_FLOAT_EQ(st.main_time, 0.25f + kDt + kDt);
}

TEST(UpdateEventAnims, PlaybackRateFollowsTheRealSpeed) {
  struct Case {
    float anim_speed;
    float speed;
    float rate;
  };
  // The rate is the real speed over the animation's speed, within limits. 20 / 100 gives 0.2,
  // while 10 / 200 would be 0.05 and is raised to 0.1. The upper limit falls as the animation's
  // speed rises: 50 / 10 stops at 3, 400 / 100 at about 2.38 and 400 / 160 at 2.
  const Case cases[] = {{100, 20, 0.2f},   {200, 10, 0.1f},       {100, 150, 1.5f},
                        {100, 400, 2.3846154f}, {160, 400, 2.0f}, {10, 50, 3.0f}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.anim_speed << " " << c.speed);
    TableSource source;
    source.set(pb_combatrun_forward_loop, {1.0f, c.anim_speed, 1});
    PlayerAnimState st = started(running(rifle(), c.speed), source);
    EXPECT_FLOAT_EQ(st.main_rate, c.rate);
  }
  TableSource source;
  // Both directions have the same length and speed, so the expected rates do not depend on which
  // one is chosen.
  source.set(pb_climbup, {1.0f, 50, 1}).set(pb_climbdown, {1.0f, 50, 1});
  AnimInput climb = rifle();
  climb.ladder = true;
  // 0.2 / 50 is 0.004. On a ladder such a tiny rate becomes 0 instead of being raised to 0.1, so a
  // player hanging still does not creep.
  climb.vertical_speed = 0.2f;
  EXPECT_EQ(started(climb, source).main_rate, 0.0f);  // below a hundredth
  // The size of the speed counts, not its sign: 300 / 50 is 6, limited to 4 on ladders.
  climb.vertical_speed = -300;
  EXPECT_FLOAT_EQ(started(climb, source).main_rate, 4.0f);
}

TEST(UpdateEventAnims, AStanceChangeFadesAtLeast400Ms) {
  TableSource source;
  source.set(pb_combatrun_forward_loop, {1.0f, 200, 1});
  PlayerAnimState st = started(running(rifle()), source);
  AnimInput crouch = rifle();
  crouch.stance = 1;
  update_event_anims(st, source, kDt, crouch);
  EXPECT_EQ(st.main, pb_crouch_alert);
  EXPECT_FLOAT_EQ(st.fade_total, 0.4f);
  // Unlike the legs timer, the fade already loses this frame's time when it starts: 0.35 s remain.
  EXPECT_FLOAT_EQ(st.fade_remaining, 0.4f - kDt);
  EXPECT_EQ(st.main_stance, 1);
  // The same change standing fades from a moving animation: 250 ms.
  PlayerAnimState same = started(running(rifle()), source);
  update_event_anims(same, source, kDt, rifle());
  EXPECT_FLOAT_EQ(same.fade_total, 0.25f);
}

TEST(UpdateEventAnims, OverlaysStartAndReset) {
  AnimInput mg = rifle();
  mg.weapon_class = kClassMg;
  mg.aimed = true;
  mg.weapon = 3;
  PlayerAnimState st = started(mg);
  AnimInput firing = mg;
  firing.weapon_state = 5;
  update_event_anims(st, empty_source(), kDt, firing);
  EXPECT_EQ(st.overlay, pt_stand_shoot_auto_ads);
  EXPECT_EQ(st.overlay_kind, TorsoChoice::kLimited);
  EXPECT_FLOAT_EQ(st.overlay_limit, 0.15f);
  EXPECT_EQ(st.overlay_weapon_bound, 1);
  EXPECT_EQ(st.overlay_counter, 1);
  // A weapon switch ends a weapon-bound overlay.
  AnimInput switched = firing;
  switched.weapon = 4;
  // The weapon state is still 5, but the overlay does not restart in the frame that ends it. The
  // counter therefore rises by one, for the end alone.
  update_event_anims(st, empty_source(), kDt, switched);
  EXPECT_EQ(st.overlay_kind, TorsoChoice::kNone);
  EXPECT_EQ(st.overlay_counter, 2);

  // A reload lasts while the weapon state stays within 7 to 11.
  AnimInput reload = rifle();
  PlayerAnimState rs = started(reload);
  reload.weapon_state = 7;
  update_event_anims(rs, empty_source(), kDt, reload);
  EXPECT_EQ(rs.overlay, pt_reload_stand_rifle);
  EXPECT_TRUE(rs.overlay_reload);
  reload.weapon_state = 9;
  update_event_anims(rs, empty_source(), kDt, reload);
  EXPECT_EQ(rs.overlay_counter, 1);  // 7 to 9 is the same reload
  // 0 lies outside 7 to 11, so the reload ends here without waiting for its animation.
  reload.weapon_state = 0;
  update_event_anims(rs, empty_source(), kDt, reload);
  EXPECT_EQ(rs.overlay_kind, TorsoChoice::kNone);
  EXPECT_EQ(rs.overlay_counter, 2);

  // Shot events fire too; melee advances the counter; the pull-out is not weapon-bound.
  AnimInput shot = with_event(rifle(), 26);
  PlayerAnimState ss = started(rifle());
  update_event_anims(ss, empty_source(), kDt, shot);
  EXPECT_EQ(ss.overlay, pt_stand_shoot);
  // The event sequence is unchanged, so the earlier shot is not played again and the weapon state
  // decides.
  shot.weapon_state = 12;
  update_event_anims(ss, empty_source(), kDt, shot);
  EXPECT_EQ(ss.melee_counter, 1u);
  EXPECT_EQ(ss.overlay, pt_melee_right2right_2);
  shot.weapon_state = 3;
  update_event_anims(ss, empty_source(), kDt, shot);
  EXPECT_EQ(ss.overlay, pt_stand_pullout_pose);
  EXPECT_EQ(ss.overlay_weapon_bound, 0);
}

TEST(UpdateEventAnims, AFlinchStartsOnceWhenTheWindowOpens) {
  AnimInput in = rifle();
  PlayerAnimState st = started(in);
  in.damage_timer = 700;
  in.damage_total = 750;
  in.damage_quadrant = 1;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.overlay, pt_flinch_back);
  EXPECT_EQ(st.overlay_counter, 1);
  // The same timer value leaves the counter at 1: a flinch starts when the window opens, not on
  // each frame it stays open. Otherwise it would restart every frame and never get past its
  // beginning.
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.overlay_counter, 1);
}

TEST(UpdateEventAnims, ClientTogglesSeenForTheFirstTime) {
  AnimInput in = rifle();
  in.torso_by_number = true;
  in.torso_number = 12;  // pt_stand_shoot_auto
  in.torso_toggle = 5;
  in.legs_by_number = true;
  in.legs_number = 3;  // pb_runjump_land
  in.legs_toggle = 9;
  PlayerAnimState st;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.overlay_kind, TorsoChoice::kNone);  // the overlay only records the toggle
  EXPECT_EQ(st.legs, pb_runjump_land);              // the legs start at once
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsOneShot);
  // One-shots and overlays given by number leave the state's own counters alone, as the last
  // checks of this test's overlay show too.
  EXPECT_EQ(st.legs_counter, 0);
  in.torso_toggle = 6;
  // The limit arrives in hundredths of a second, so 15 becomes 0.15 s.
  in.torso_limit = 15;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.overlay, pt_stand_shoot_auto);
  EXPECT_EQ(st.overlay_kind, TorsoChoice::kLimited);
  EXPECT_FLOAT_EQ(st.overlay_limit, 0.15f);
  EXPECT_EQ(st.overlay_counter, 0);
  in.torso_toggle = 7;
  // With a changed toggle, a number that yields no overlay ends the current one; number 0 frees
  // the legs in the same way.
  in.torso_number = 99;
  in.legs_toggle = 10;
  in.legs_number = 0;
  update_event_anims(st, empty_source(), kDt, in);
  EXPECT_EQ(st.overlay_kind, TorsoChoice::kNone);
  EXPECT_EQ(st.legs_mode, PlayerAnimState::kLegsFree);
}

using test::player_set;

TEST(SelectAnims, AnMgBurstPosesForItsLimitWithFades) {
  // The first list names animations to leave out and the second adds specs, so the default entry
  // gives way to one of 15 frames, which lasts 0.5 s.
  const auto set = player_set({"pt_stand_shoot_auto_ads"},
                              {testkit::AnimSpec{.name = "pt_stand_shoot_auto_ads", .frames = 15, .bones = {"back_up"}}});
  ASSERT_TRUE(set);
  PlayerAnimState st;
  st.overlay = pt_stand_shoot_auto_ads;
  st.overlay_kind = TorsoChoice::kLimited;
  st.overlay_limit = 0.15f;
  struct Case {
    float time;
    // Empty means no layer at all, which differs from a layer of weight 0.
    std::optional<float> weight;
  };
  // Fade-in is time / 0.1 and fade-out is (0.15 - time) / 0.1. At 0.05 the fade-in gives 0.5, and
  // at 0.12 the fade-out gives 0.3. The limit is shorter than both fades together, so full weight
  // is never reached, and at 0.15 itself the layer is gone.
  for (const Case c : {Case{0.0f, 0.0f}, Case{0.05f, 0.5f}, Case{0.1f, 0.5f}, Case{0.12f, 0.3f}, Case{0.15f, {}}}) {
    SCOPED_TRACE(c.time);
    st.overlay_time = c.time;
    const auto layer = select_anims(st, *set);
    ASSERT_EQ(layer.has_value(), c.weight.has_value());
    if (!layer) continue;
    EXPECT_NEAR(layer->weight, *c.weight, 1e-5f);
    // The fraction is taken of the animation's full 0.5 s, not of the 0.15 s limit, so a burst
    // shows just the first part.
    EXPECT_FLOAT_EQ(layer->fraction, c.time / 0.5f);
    EXPECT_EQ(resolve_anims(st, *set), pt_stand_shoot_auto_ads);
  }
  st.overlay_kind = TorsoChoice::kOnce;
  // The limit of 0.15 is still set but does not apply to this kind; 0.4 s is within the 0.5 s
  // length.
  st.overlay_time = 0.4f;
  EXPECT_TRUE(select_anims(st, *set).has_value());  // once: to the animation's end
  st.overlay = pt_reload_stand_rifle;
  const auto without = player_set({"pt_reload_stand_rifle"});
  EXPECT_FALSE(select_anims(st, *without).has_value());
  EXPECT_FALSE(resolve_anims(st, *without).has_value());
}

TEST(PoseLayers, FadesBetweenMainAndSourceAndLaysLowMantlesOver) {
  const auto set = player_set();
  ASSERT_TRUE(set);
  PlayerAnimState st;
  st.main = pb_combatrun_forward_loop;
  st.main_time = 0.25f;
  st.fade_source = pb_stand_alert;
  st.fade_source_time = 0.5f;
  st.fade_total = 0.2f;
  // A quarter of the fade remains, 0.05 / 0.2, so the source weighs 0.25 and the main animation
  // 0.75.
  st.fade_remaining = 0.05f;
  PoseLayers layers = pose_layers(st, *set, true);
  ASSERT_EQ(layers.base_count, 2u);
  EXPECT_EQ(layers.base[0].entry, set->find(pb_combatrun_forward_loop));
  EXPECT_FLOAT_EQ(layers.base[0].weight, 0.75f);
  EXPECT_FLOAT_EQ(layers.base[0].fraction, 0.25f);
  EXPECT_FLOAT_EQ(layers.base[1].weight, 0.25f);
  EXPECT_EQ(layers.overlay_count, 0u);

  st.main = mp_mantle_up_27;
  st.previous = rifle();  // its body animation is the idle
  // The low mantle moves to the overlay layers with the 0.75 it would have had as a base. The idle
  // beneath takes the full base weight and the fade source drops out.
  layers = pose_layers(st, *set, true);
  ASSERT_EQ(layers.base_count, 1u);
  EXPECT_EQ(layers.base[0].entry, set->find(pb_stand_alert));
  EXPECT_FLOAT_EQ(layers.base[0].weight, 1.0f);
  ASSERT_EQ(layers.overlay_count, 1u);
  EXPECT_EQ(layers.overlay[0].entry, set->find(mp_mantle_up_27));
  EXPECT_FLOAT_EQ(layers.overlay[0].weight, 0.75f);

  // Names the set lacks give no layer.
  const auto sparse = player_set({"pb_combatrun_forward_loop"});
  st.main = pb_combatrun_forward_loop;
  // The main animation is missing, so the fade source is the one base layer left.
  EXPECT_EQ(pose_layers(st, *sparse, true).base_count, 1u);
}

TEST(DeathAnimMs, LengthOfTheStoredInputsDeath) {
  PlayerAnimState st = started(rifle());
  st.previous.variation = 12;  // standing death 4: pb_stand_death_legs
  const auto set = player_set({}, {testkit::AnimSpec{.name = "pb_stand_death_legs", .frames = 45}});
  // 45 frames at 30 per second are 1500 ms. A missing animation gives no value instead of 0, so
  // callers can tell the two apart.
  EXPECT_EQ(death_anim_ms(st, *set), 1500);
  EXPECT_EQ(death_anim_ms(st, *player_set({"pb_stand_death_legs"})), std::nullopt);
}

TEST(TracePlayerModel, ASegmentThroughThePosedBodyHitsIt) {
  const auto set = player_set();
  ASSERT_TRUE(set);
  AnimInput in = rifle();
  in.view_angles = {0, 90};
  PlayerAnimState st = started(in, *set);
  const sim::Vec3 origin{100, 200, 0};
  // Facing +y: the hips stand 5 units to either side along x, the left one at -x.
  struct Case {
    const char* what;
    sim::Vec3 start, end;
    bool precise;
    std::optional<std::uint8_t> hit_class;
  };
  // In precise mode the higher rank wins over the nearer hit: the head class 2 ranks 9, the pelvis
  // class 5 ranks 7 and the hips rank 4. The coarse table ranks these classes alike, so distance
  // decides.
  const Case cases[] = {
      {"pelvis", {100, 300, 40}, {100, 100, 40}, true, 5},
      {"head above the neck", {100, 300, 67}, {100, 100, 67}, true, 2},
      {"a head behind the torso wins", {100, 200, 95}, {100, 200, 60}, true, 2},
      {"coarse: nearer entry wins", {100, 200, 95}, {100, 200, 60}, false, 2},
      {"left hip", {95, 300, 20}, {95, 100, 20}, true, 13},
      {"right hip", {105, 300, 20}, {105, 100, 20}, true, 12},
      {"over the head", {100, 300, 120}, {100, 100, 120}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A size of 1 admits the whole segment. The last check uses 0.3, which ends 60 units along a
    // 200 unit line, at y = 240, short of the body around y = 200.
    const auto hit = trace_player_model(st, *set, origin, c.start, c.end, c.precise, 1.0f);
    ASSERT_EQ(hit.has_value(), c.hit_class.has_value());
    if (hit) {
      EXPECT_EQ(hit->hit_class, *c.hit_class);
    }
  }
  // Only hits before the size fraction count.
  EXPECT_FALSE(trace_player_model(st, *set, origin, {100, 300, 40}, {100, 100, 40}, true, 0.3f).has_value());
}

}  // namespace
}  // namespace sim::playeranim
