/*
 * Checks the rules that turn a player's state into animations, by building small inputs and
 * comparing the chosen animation with the expected one. Most tests skip PlayerState: they start
 * from an AnimInput, adjust it with the helpers below and pass it to the rule under test. The
 * helpers take and return the input by value, so calls nest and one base input can serve several
 * cases. The first test covers the step from PlayerState to AnimInput, and the last one looks up
 * weapon class names in a weapon table. The tests share no state, so their order does not matter.
 */
#include "sim/playeranim/choice.h"

#include <gtest/gtest.h>

#include "sim/weapon/info.h"
#include "sim/weapon/table.h"

namespace sim::playeranim {
namespace {

using enum AnimId;

// A rifle player (legs set 0) standing still.
AnimInput rifle() {
  AnimInput in;
  // Type 5 leaves the choice of legs set to the weapon class, and class 0 then falls through to
  // set 0, as the last row of the LegsSet test confirms.
  in.weapon_anim_type = 5;
  in.weapon_class = 0;
  return in;
}
// Touches the movement fields only, so stance, weapon, walk and sprint set beforehand survive. The
// default angle of 90 means forward, and 200 is well above the speed of 10 below which a player
// counts as still.
AnimInput running(AnimInput in, float angle = 90, bool backward = false) {
  in.moving = true;
  in.speed = 200;
  in.move_angle = angle;
  in.backward = backward;
  return in;
}
// Replaces the weapon pair and keeps the rest, which lets a sprinting rifle input become a
// sprinting RPG input.
AnimInput with_weapon(AnimInput in, std::int32_t anim_type, std::int32_t weapon_class) {
  in.weapon_anim_type = anim_type;
  in.weapon_class = weapon_class;
  return in;
}
// Takes the numbers of the Stance enum: 0 stand, 1 crouch, 2 prone.
AnimInput stance(AnimInput in, std::uint8_t s) {
  in.stance = s;
  return in;
}

TEST(BuildAnimInput, ReadsThePlayerState) {
  sim::state::PlayerState ps;
  // The horizontal part is a 3-4-5 triangle, so the expected speed is exactly 5. If the -7 of the
  // third axis leaked in, the speed would be about 8.6 instead.
  ps.velocity[0] = 3;
  ps.velocity[1] = 4;
  ps.velocity[2] = -7;
  ps.move_dir = -45;
  ps.move_flags = kMoveCrouched | kMoveBackward | kMoveSprint;
  ps.move_type = 7;
  ps.event_sequence = 3;
  // The value is wider than 16 bits on purpose: the variation keeps only its low half, 0x2345,
  // below the event sequence, giving 3 * 65536 + 0x2345 = 0x32345, while damage_total keeps the
  // full 0x12345.
  ps.unsent_counter = 0x12345;
  ps.damage_timer = 400;
  ps.ads_fraction = 1.0f;
  ps.ground_entity = kNoEntity;
  ps.player_flags = 0x200;
  ps.mantle_flags = 1;
  ps.weapon = 9;
  ps.prone_check_cache[0] = 4;
  ps.prone_check_cache[1] = 5;
  assets::zone::ZoneWeaponDef def;
  // This field of the weapon definition is what arrives as weapon_anim_type.
  def.numbers.u32_0x128 = 13;
  def.numbers.weapon_class = 4;
  const AnimInput in = build_anim_input(ps, true, &def);
  EXPECT_FLOAT_EQ(in.speed, 5);
  EXPECT_EQ(in.move_angle, -45);
  EXPECT_EQ(in.vertical_speed, -7);
  EXPECT_EQ(in.stance, 1);
  EXPECT_TRUE(in.backward && in.sprint && in.dead && in.aimed && in.in_air && in.on_turret && in.mantle_over);
  EXPECT_FALSE(in.walk || in.last_stand || in.ladder || in.torso_by_number || in.legs_by_number);
  EXPECT_EQ(in.variation, 3u * 65536u + 0x2345u);
  EXPECT_EQ(in.damage_total, 0x12345);
  EXPECT_EQ(in.weapon_anim_type, 13);
  EXPECT_EQ(in.weapon_class, 4);
  EXPECT_EQ(in.weapon, 9);
  EXPECT_EQ(in.second_angles, (std::array<float, 2>{4, 5}));
  // Without a weapon definition the set is 5; a ladder is never in the air.
  ps.move_flags = kMoveLadder | kMoveProne;
  // The ground entity is still kNoEntity from above, so it is the ladder flag alone that keeps
  // in_air false here. The null definition leaves the anim type at 0, and type 0 is what selects
  // set 5.
  const AnimInput bare = build_anim_input(ps, false, nullptr);
  EXPECT_EQ(bare.weapon_anim_type, 0);
  EXPECT_EQ(bare.stance, 2);
  EXPECT_FALSE(bare.in_air);
  EXPECT_EQ(legs_set(bare), 5u);
}

TEST(MoveDirection, AnglesAndTheBackwardFlip) {
  struct Case {
    float angle;
    bool backward;
    Direction want;
  };
  // Angle 90 is forward, 0 left, -90 back, and the backward flag turns the result round: 90
  // becomes Back and 0 becomes Right. For 170 degrees the sine is about 0.17, below the edge, so
  // the move is sideways, and the negative cosine makes it Right.
  const Case cases[] = {
      {90, false, Direction::Forward}, {90, true, Direction::Back},   {0, false, Direction::Left},
      {0, true, Direction::Right},     {-90, false, Direction::Back}, {45, false, Direction::Forward},
      {170, false, Direction::Right},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(move_direction(running(rifle(), c.angle, c.backward)), c.want);
  }
  // The edge is |sin| 0.5001, not 0.5: sin 30.006 degrees is about 0.50009, sin 30.01 about 0.50015.
  EXPECT_EQ(move_direction(running(rifle(), 30.006f)), Direction::Left);
  // Strafing has to change over at the same edge as the direction, so the angle that still gives
  // Left must also count as strafing.
  EXPECT_TRUE(strafing(running(rifle(), 30.006f)));
  EXPECT_EQ(move_direction(running(rifle(), 30.01f)), Direction::Forward);
  EXPECT_EQ(move_direction(running(rifle(), 31)), Direction::Forward);
  EXPECT_FALSE(strafing(running(rifle(), 90)));
  EXPECT_FALSE(strafing(rifle()));  // still
}

TEST(LegsSet, FirstMatchWins) {
  struct Case {
    std::int32_t anim_type, weapon_class;
    std::size_t set;
  };
  // The order of the rules shows where type and class disagree. With type 5, classes 4, 6 and 5
  // give sets 1, 2 and 4, but types 0, 14 and 13 override those same classes and give 5, 6 and 3.
  // Type 12 with class 5 leaves the grenade set and ends in set 0.
  const Case cases[] = {{0, 4, 5}, {14, 6, 6}, {13, 5, 3}, {7, 0, 2}, {5, 6, 2}, {2, 0, 1},
                        {5, 4, 1}, {5, 5, 4}, {12, 5, 0}, {5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.anim_type << " " << c.weapon_class);
    EXPECT_EQ(legs_set(with_weapon({}, c.anim_type, c.weapon_class)), c.set);
  }
}

TEST(BaseAnim, IdlesWalksRunsAndSprints) {
  const AnimInput unarmed = with_weapon({}, 0, 0);
  AnimInput aimed_crouch = stance(rifle(), 1);
  aimed_crouch.aimed = true;
  // Differs from the aimed crouch by one flag, so the switch from pb_crouch_ads to pb_crouch_alert
  // can only come from mantling, which cancels the aimed idle.
  AnimInput mantling_crouch = aimed_crouch;
  mantling_crouch.mantling = true;
  // Angle 0 is left, and the walk flag selects the walking rows: standing walks start at row 6,
  // left is direction 2, so the result is row 8 of set 0.
  AnimInput walking = running(rifle(), 0);
  walking.walk = true;
  AnimInput sprinting = running(rifle());
  sprinting.sprint = true;
  // Speed and the sprint flag stay set, yet the standing idle is expected: mantling outranks
  // movement.
  AnimInput sprint_mantle = sprinting;
  sprint_mantle.mantling = true;
  // The moving flag remains true, so this case shows that the flag alone is not enough and the
  // speed has to reach the threshold.
  AnimInput slow = running(rifle());
  slow.speed = 9.9f;
  struct Case {
    const char* what;
    AnimInput in;
    std::string_view want;
  };
  const Case cases[] = {
      {"set 5 stand", unarmed, "pb_stand_alert"},
      {"set 5 crouch", stance(unarmed, 1), "pb_crouch_bombplant"},
      {"aimed crouch", aimed_crouch, "pb_crouch_ads"},
      {"aimed crouch mantling", mantling_crouch, "pb_crouch_alert"},
      {"walk left", walking, "pb_stand_shoot_walk_left"},
      {"run forward", running(rifle()), "pb_combatrun_forward_loop"},
      {"crouch run back", running(stance(rifle(), 1), 90, true), "pb_crouch_run_back"},
      {"prone crawl right", running(stance(rifle(), 2), 0, true), "pb_prone_crawl_right"},
      {"sprint", sprinting, "pb_sprint"},
      {"sprint RPG", running(with_weapon(sprinting, 7, 0)), "pb_sprint_RPG"},
      {"sprint while mantling", sprint_mantle, "pb_stand_alert"},
      {"slower than 10 is still", slow, "pb_stand_alert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A rule that returned kNone would give an empty name here and fail the case, because no
    // expected name is empty.
    EXPECT_EQ(anim_name(base_anim(c.in)), c.want);
  }
}

TEST(BaseAnim, DeathsTurretsLadderAndLastStand) {
  // The variation picks from a death list modulo its length. Standing has 8 deaths, so 9 gives
  // entry 1, pb_stand_death_headchest_topple, and 13 gives entry 5, pb_stand_death_lowerback.
  // Crouched has 5, so 7 gives entry 2, pb_crouch_death_flip.
  auto dead = [](AnimInput in, std::uint32_t variation) {
    in.dead = true;
    in.variation = variation;
    return in;
  };
  AnimInput sprinting = running(rifle());
  sprinting.sprint = true;
  // Used both dead and alive: last stand has its own death, which must win over the standing list
  // the stance would otherwise select.
  AnimInput last = rifle();
  last.last_stand = true;
  // The stance indexes the three turret poses, so crouched gives the low-wall one.
  AnimInput turret = stance(rifle(), 1);
  turret.on_turret = true;
  AnimInput climb = rifle();
  climb.ladder = true;
  AnimInput down = climb;
  // Only the sign of the vertical speed separates the two climbs; the input above leaves it at its
  // default and is expected to climb up.
  down.vertical_speed = -5;
  struct Case {
    const char* what;
    AnimInput in;
    std::string_view want;
  };
  // Running deaths depend on direction as well. Forward picks from a list, 3 entries standing and
  // 2 crouched, so variation 4 gives entry 1 and variation 3 also gives entry 1. Left, right and
  // standing back have a single death each, while crouch-running back and sprinting use the
  // standing list.
  const Case cases[] = {
      {"standing still", dead(rifle(), 9), "pb_stand_death_headchest_topple"},
      {"crouched still", dead(stance(rifle(), 1), 7), "pb_crouch_death_flip"},
      {"prone", dead(stance(rifle(), 2), 3), "pb_prone_death_quickdeath"},
      {"sprinting stands", dead(sprinting, 13), "pb_stand_death_lowerback"},
      {"running forward", dead(running(rifle()), 4), "pb_death_run_onfront"},
      {"running back", dead(running(rifle(), 90, true), 4), "pb_death_run_back"},
      {"running left", dead(running(rifle(), 0), 4), "pb_death_run_left"},
      {"crouch running forward", dead(running(stance(rifle(), 1)), 3), "pb_crouchrun_death_crumple"},
      {"crouch running back stands", dead(running(stance(rifle(), 1), 90, true), 2), "pb_stand_death_frontspin"},
      {"crouch running right", dead(running(stance(rifle(), 1), 0, true), 2), "pb_death_run_right"},
      {"prone crawling", dead(running(stance(rifle(), 2)), 2), "pb_prone_death_quickdeath"},
      {"last stand", dead(last, 0), "pb_laststand_death"},
      {"last stand alive", last, "pb_laststand_idle"},
      {"turret crouched", turret, "pb_saw_gunner_lowwall_aim_level_center"},
      {"climbing", climb, "pb_climbup"},
      {"climbing down", down, "pb_climbdown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(anim_name(base_anim(c.in)), c.want);
  }
}

TEST(BaseAnim, StumblesInTheDamageWindow) {
  // The timer is the time left and the total is its starting value, both in milliseconds.
  auto hit = [](AnimInput in, std::int32_t timer, std::int32_t total) {
    in.damage_timer = timer;
    in.damage_total = total;
    return in;
  };
  const AnimInput pistol = with_weapon({}, 5, kClassPistol);
  AnimInput walking_pistol = running(pistol, 0);
  walking_pistol.walk = true;
  AnimInput sprint = running(rifle());
  sprint.sprint = true;
  // Moving and inside the damage window, so without the mantling flag this input would stumble.
  AnimInput mantling = running(pistol);
  mantling.mantling = true;
  struct Case {
    const char* what;
    AnimInput in;
    std::string_view want;
  };
  // A stumble is a list start plus 4 per weapon group plus the direction. Grenade back is group 2,
  // direction 1, so entry 9 of the running list, pb_stumble_grenade_back. The window's edge is
  // exclusive: with a 750 ms timer, exactly 250 left is already outside it.
  const Case cases[] = {
      // Hit 300 ms ago with a 750 ms timer: 450 left > 250.
      {"pistol running forward", hit(running(pistol), 450, 750), "pb_stumble_pistol_forward"},
      {"after the window", hit(running(pistol), 250, 750), "pb_pistol_run_fast"},
      {"short timer: while it runs", hit(running(pistol), 1, 300), "pb_stumble_pistol_forward"},
      {"grenade running back", hit(running(with_weapon({}, 5, 5), 90, true), 700, 750), "pb_stumble_grenade_back"},
      {"held grenade counts as rifle", hit(running(with_weapon({}, 12, 5), 0), 700, 750), "pb_stumble_left"},
      {"walking pistol", hit(walking_pistol, 700, 750), "pb_stumble_pistol_walk_left"},
      {"sprinting", hit(sprint, 700, 750), "pb_stumble_forward"},
      {"crouched grenade uses the walking group", hit(running(stance(with_weapon({}, 5, 5), 1)), 700, 750),
       "pb_stumble_pistol_forward"},
      {"prone never", hit(running(stance(pistol, 2)), 700, 750), "pb_prone_crawl"},
      {"mantling never", hit(mantling, 700, 750), "pb_stand_alert_pistol"},
      {"still plays the idle", hit(pistol, 700, 750), "pb_stand_alert_pistol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(anim_name(base_anim(c.in)), c.want);
  }
}

TEST(Overlays, FireMeleeReloadAndFlinch) {
  const AnimInput mg = with_weapon({}, 5, kClassMg);
  AnimInput aimed_mg = mg;
  aimed_mg.aimed = true;
  const AnimInput pistol = with_weapon({}, 5, kClassPistol);
  AnimInput turret = rifle();
  turret.on_turret = true;
  EXPECT_EQ(fire_anim(aimed_mg), (TorsoChoice{pt_stand_shoot_auto_ads, TorsoChoice::kLimited, 0.15f}));
  // Movement suppresses the standing pistol shot but not the prone one, as this line and the next
  // show together. An empty TorsoChoice means that no overlay plays.
  EXPECT_EQ(fire_anim(running(stance(pistol, 2))), (TorsoChoice{pt_prone_shoot_pistol, TorsoChoice::kOnce, 0}));
  EXPECT_EQ(fire_anim(running(pistol)), TorsoChoice{});
  EXPECT_EQ(fire_anim(turret), TorsoChoice{});
  EXPECT_EQ(fire_anim(running(with_weapon({}, 1, 0))).anim, pt_stand_shoot_shotgun);
  EXPECT_EQ(fire_anim(with_weapon({}, 6, 0)).anim, pt_rifle_fire);
  // The list has RPG shots for standing and prone only, so a crouched RPG uses the general
  // crouched shot.
  EXPECT_EQ(fire_anim(stance(with_weapon({}, 5, 6), 1)).anim, pt_crouch_shoot_ads);
  EXPECT_EQ(fire_anim(with_weapon({}, 13, 5)).anim, pt_hold_throw);
  // A grenade thrown while still uses one of the two "pb_" throws numbered among the overlays; the
  // moving throw below takes the "pt_" one.
  EXPECT_EQ(fire_anim(stance(with_weapon({}, 5, 5), 1)).anim, pb_crouch_grenade_throw);
  EXPECT_EQ(fire_anim(running(with_weapon({}, 5, 5))).anim, pt_stand_grenade_throw);

  // The second argument indexes the melee list for the stance. Crouched has three entries, so 4
  // wraps to entry 1, pt_melee_crouch_left2right, while pistols, grenades and prone ignore it.
  EXPECT_EQ(melee_anim(rifle(), 1), (TorsoChoice{pt_melee_right2right_2, TorsoChoice::kLimited, 0.4f}));
  EXPECT_EQ(melee_anim(rifle(), 3), (TorsoChoice{pt_melee_left2left_1, TorsoChoice::kLimited, 0.4f}));
  EXPECT_EQ(melee_anim(rifle(), 2).limit, 0.3f);
  EXPECT_EQ(melee_anim(pistol, 1), (TorsoChoice{pt_melee_prone_pistol, TorsoChoice::kOnce, 0}));
  EXPECT_EQ(melee_anim(with_weapon({}, 5, 5), 4).anim, pt_melee_prone_pistol);
  EXPECT_EQ(melee_anim(stance(rifle(), 1), 4).anim, pt_melee_crouch_left2right);
  EXPECT_EQ(melee_anim(stance(rifle(), 2), 4).anim, pt_melee_prone);

  EXPECT_EQ(reload_anim(rifle()).anim, pt_reload_stand_rifle);
  EXPECT_EQ(reload_anim(running(stance(pistol, 1))).anim, pt_reload_crouchwalk_pistol);
  EXPECT_EQ(reload_anim(running(stance(with_weapon({}, 3, 0), 1))).anim, pt_reload_crouchwalk);
  // With type 3, a crouched player at rest is expected to use the standing mp40 reload; only
  // moving switches to the crouch-walk one.
  EXPECT_EQ(reload_anim(stance(with_weapon({}, 3, 0), 1)).anim, pt_reload_stand_auto_mp40);
  EXPECT_EQ(reload_anim(stance(with_weapon({}, 4, 0), 1)).anim, pt_reload_crouch_rifle);
  EXPECT_EQ(reload_anim(stance(with_weapon({}, 5, 6), 2)).anim, pt_reload_prone_RPG);

  AnimInput hit = pistol;
  // 6 mod 4 is 2, the Left direction, and the value stays in place while the weapon changes below.
  hit.damage_quadrant = 6;  // taken mod 4
  EXPECT_EQ(flinch_anim(hit).anim, pt_flinch_pistol_left);
  hit.weapon_class = 5;
  EXPECT_EQ(flinch_anim(hit).anim, pt_flinch_grenade_left);
  // Type 12 takes class 5 out of the grenade group, just as it does for the legs sets and the
  // stumbles.
  hit.weapon_anim_type = 12;
  EXPECT_EQ(flinch_anim(hit).anim, pt_flinch_left);
}

TEST(WeaponClass, NamesTheClassOrTheDefaults) {
  sim::weapon::WeaponDef pistol = sim::weapon::weapon_info::default_def();
  pistol.name = "Colt_MP";
  pistol.weapon_class = sim::weapon::WeaponClass::Pistol;
  auto table = sim::weapon::weapon_table::build({pistol});
  // An assertion, not an expectation, because the lines below dereference the table.
  ASSERT_TRUE(table.has_value());
  // The definition is named "Colt_MP", so this lookup also shows that case does not matter.
  EXPECT_EQ(weapon_class_value(*table, "colt_mp").text().view(), "pistol");
  // The default gets a class other than Pistol, so a fallback cannot be mistaken for the table's
  // one real weapon. Both "none" and an unknown name must reach it.
  table->default_def.weapon_class = sim::weapon::WeaponClass::Item;
  EXPECT_EQ(weapon_class_value(*table, "none").text().view(), "item");
  EXPECT_EQ(weapon_class_value(*table, "no_such_weapon").text().view(), "item");
}

}  // namespace
}  // namespace sim::playeranim
