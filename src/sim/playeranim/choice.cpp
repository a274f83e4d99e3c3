/*
 * Reduces a player state to an AnimInput and maps that to a body animation and, for shots, melee,
 * reloads and flinches, an upper-body overlay. The choices are ordered tests where the first match
 * wins, so moving a test changes the result for players who meet several conditions at once. The
 * body choice ends in a table lookup by legs set and stance row, unless death, a turret, last
 * stand, a ladder or a stumble comes first. The rules share no state; what varies between calls
 * comes in through the input or the melee counter.
 */
#include "sim/playeranim/choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/skel/math.h"
#include "sim/weapon/info.h"

namespace sim::playeranim {
namespace {

using enum AnimId;

constexpr TorsoChoice once(AnimId anim) { return {anim, TorsoChoice::kOnce, 0}; }
constexpr TorsoChoice kNoOverlay{};

// A received stance past prone counts as prone, so a list by stance is never read past its end.
std::size_t stance_of(const AnimInput& in) { return std::min<std::size_t>(in.stance, 2); }
bool standing(const AnimInput& in) { return in.stance == 0; }
bool crouched(const AnimInput& in) { return in.stance == 1; }
bool prone(const AnimInput& in) { return in.stance >= 2; }

bool thrown_weapon(const AnimInput& in) {
  return in.weapon_class == kClassGrenade && in.weapon_anim_type != kAnimTypeHeld;
}

// The direction's number is used as a column from 0 to 3, so the lists with four names per group
// depend on the order of the enumerators.
std::size_t dir(const AnimInput& in) { return static_cast<std::size_t>(move_direction(in)); }

AnimId standing_death(const AnimInput& in) { return offset(lists::kStandingDeaths, in.variation % 8); }

// Last stand is tested before stance and speed. Both switches return for all four directions, so
// among fast movers only a prone player reaches the final return.
AnimId death_anim(const AnimInput& in) {
  if (in.last_stand) return pb_laststand_death;
  if (!moving_fast(in)) {
    if (standing(in)) return standing_death(in);
    if (crouched(in)) return offset(lists::kCrouchedDeaths, in.variation % 5);
    return pb_prone_death_quickdeath;
  }
  if (standing(in)) {
    if (in.sprint || in.walk) return standing_death(in);
    switch (move_direction(in)) {
      case Direction::Back: return pb_death_run_back;
      case Direction::Left: return pb_death_run_left;
      case Direction::Right: return pb_death_run_right;
      case Direction::Forward: return offset(lists::kRunningDeaths, in.variation % 3);
    }
  }
  if (crouched(in)) {
    if (in.walk) return standing_death(in);
    switch (move_direction(in)) {
      case Direction::Forward: return offset(lists::kCrouchRunningDeaths, in.variation % 2);
      case Direction::Back: return standing_death(in);
      case Direction::Left: return pb_death_run_left;
      case Direction::Right: return pb_death_run_right;
    }
  }
  return pb_prone_death_quickdeath;
}

std::size_t walking_stumble_group(const AnimInput& in) {
  // The conditional binds more loosely than `||`, so either test selects group 1.
  return in.weapon_class == kClassPistol || thrown_weapon(in) ? 1 : 0;
}

AnimId stumble_anim(const AnimInput& in) {
  if (crouched(in)) return offset(lists::kRunningStumbles, walking_stumble_group(in) * 4 + dir(in));
  if (in.sprint) return pb_stumble_forward;
  if (in.walk) return offset(lists::kWalkingStumbles, walking_stumble_group(in) * 4 + dir(in));
  // Upright running has three groups of four names. A pistol's names start at 4 and a thrown
  // weapon's at 8, so a thrown weapon with direction number 3 reads index 11.
  const std::size_t group = in.weapon_class == kClassPistol ? 1 : thrown_weapon(in) ? 2 : 0;
  return offset(lists::kRunningStumbles, group * 4 + dir(in));
}

// Row layout: 0 to 2 still, 3 to 5 still and aimed, 6 to 17 walking, 18 to 29 running, 30
// sprinting. The moving blocks hold four directions per stance, so a crouched walker with
// direction number 2 gets 6 + 4 + 2 = 12. Mantling falls back to the plain stance row, and sprint
// counts only when standing.
std::size_t stance_row(const AnimInput& in) {
  const std::size_t stance = stance_of(in);
  if (!moving_fast(in)) return in.aimed && !in.mantling ? 3 + stance : stance;
  if (standing(in) && in.sprint) return in.mantling ? 0 : 30;
  if (in.mantling) return stance;
  return (in.walk ? 6 : 18) + 4 * stance + dir(in);
}

// Rules 4 to 9 of a shot: the name, or none.
AnimId shot_anim(const AnimInput& in) {
  const bool fast = moving_fast(in);
  if (in.weapon_class == kClassPistol) {
    // Prone is tested before speed, so a crawling player still gets a shot overlay, while a fast
    // upright or crouched one gets none.
    if (prone(in)) return pt_prone_shoot_pistol;
    if (fast) return kNone;
    if (crouched(in)) return in.aimed ? pt_crouch_shoot_ads_pistol : pt_crouch_shoot_pistol;
    return pt_stand_shoot_pistol;
  }
  if (in.weapon_class == kClassMg || in.weapon_class == kClassSmg) {
    if (prone(in)) return pt_prone_shoot_auto;
    if (fast) return kNone;
    if (crouched(in)) return in.aimed ? pt_crouch_shoot_auto_ads : pt_crouch_shoot_auto;
    return in.aimed ? pt_stand_shoot_auto_ads : pt_stand_shoot_auto;
  }
  if (in.weapon_class == kClassRocketLauncher) {
    // For a launcher speed is tested first, so here even a prone player on the move gets no
    // overlay.
    if (fast) return kNone;
    if (crouched(in)) return pt_crouch_shoot_ads;
    if (prone(in)) return pt_prone_shoot_RPG;
    return pt_stand_shoot_RPG;
  }
  // This type is settled before the speed test, so its overlay plays while running too.
  if (in.weapon_anim_type == 1) return prone(in) ? pt_prone_shoot_auto : pt_stand_shoot_shotgun;
  if (prone(in)) return pt_prone_shoot_auto;
  if (fast) return kNone;
  if (crouched(in)) return in.aimed ? pt_crouch_shoot_ads : pt_crouch_shoot;
  if (in.weapon_anim_type == 6) return in.aimed ? pt_rifle_fire_ads : pt_rifle_fire;
  return in.aimed ? pt_stand_shoot_ads : pt_stand_shoot;
}

// Last stand overrides the weapon, and the launcher and pistol classes override the animation
// type, which is consulted only for the remaining weapons.
AnimId reload_name(const AnimInput& in) {
  const bool fast = moving_fast(in);
  if (in.last_stand) return pt_laststand_reload;
  if (in.weapon_class == kClassRocketLauncher) return prone(in) ? pt_reload_prone_RPG : pt_reload_stand_RPG;
  if (in.weapon_class == kClassPistol) {
    if (crouched(in)) return fast ? pt_reload_crouchwalk_pistol : pt_reload_crouch_pistol;
    return prone(in) ? pt_reload_prone_pistol : pt_reload_stand_pistol;
  }
  if (in.weapon_anim_type == 3) {
    if (prone(in)) return pt_reload_prone_auto;
    return crouched(in) && fast ? pt_reload_crouchwalk : pt_reload_stand_auto_mp40;
  }
  if (in.weapon_anim_type == 4) {
    if (prone(in)) return pt_reload_prone_auto;
    if (crouched(in)) return fast ? pt_reload_crouchwalk : pt_reload_crouch_rifle;
    return pt_reload_stand_auto;
  }
  if (crouched(in)) return pt_reload_crouch_rifle;
  return prone(in) ? pt_reload_prone_auto : pt_reload_stand_rifle;
}

}  // namespace

AnimInput build_anim_input(const sim::state::PlayerState& ps, bool moving, const assets::zone::ZoneWeaponDef* weapon) {
  AnimInput in;
  // Vertical velocity is left out, so a player who falls straight down does not count as moving
  // fast.
  in.speed = std::sqrt(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]);
  in.move_angle = static_cast<float>(ps.move_dir);
  in.lean = ps.lean;
  in.vertical_speed = ps.velocity[2];
  in.mantle_kind = static_cast<std::uint32_t>(ps.mantle_anim);
  in.mantle_time = ps.mantle_time;
  // Without a weapon both numbers stay 0, which legs_set answers with set 5.
  if (weapon != nullptr) {
    // The raw number before the weapon type in the definition's header.
    in.weapon_anim_type = static_cast<std::int32_t>(weapon->numbers.u32_0x128);
    in.weapon_class = static_cast<std::int32_t>(weapon->numbers.weapon_class);
  }
  in.view_angles = {ps.view_angles[0], ps.view_angles[1]};
  in.second_angles = {ps.prone_check_cache[0], ps.prone_check_cache[1]};
  std::copy(std::begin(ps.events), std::end(ps.events), in.events.begin());
  in.damage_timer = ps.damage_timer;
  in.damage_total = ps.unsent_counter;
  // Sequence 2 and a total of 300 give 2 * 65536 + 300 = 131372, which picks death 4 of 8 or 2 of
  // 5. The cast and mask keep a negative total well defined and out of the upper half.
  in.variation = std::uint32_t{ps.event_sequence} * 65536u + (static_cast<std::uint32_t>(in.damage_total) & 0xFFFFu);
  in.weapon = static_cast<std::uint16_t>(ps.weapon);
  in.moving = moving;
  const std::uint32_t flags = ps.move_flags;
  in.walk = ps.lean != 0 || (flags & kMoveWalk) != 0;
  in.sprint = (flags & kMoveSprint) != 0;
  in.backward = (flags & kMoveBackward) != 0;
  in.ladder = (flags & kMoveLadder) != 0;
  in.mantling = (flags & kMoveMantling) != 0;
  in.mantle_over = (ps.mantle_flags & 1u) != 0;
  // Reads `ladder`, so it must come after that flag is set: a climber has no ground entity either
  // but is not in the air.
  in.in_air = !in.ladder && ps.ground_entity == kNoEntity;
  in.aimed = ps.ads_fraction >= 1.0f;
  in.last_stand = ps.move_type == kLastStandType;
  // Any move type above last stand counts as dead, so the two flags are never set together.
  in.dead = ps.move_type > kLastStandType;
  in.on_turret = (ps.player_flags & kOnTurretFlags) != 0;
  // Prone wins when both stance bits are set.
  in.stance = (flags & kMoveProne) != 0 ? 2 : (flags & kMoveCrouched) != 0 ? 1 : 0;
  in.weapon_state = ps.weapon_state;
  in.event_sequence = ps.event_sequence;
  return in;
}

Direction move_direction(const AnimInput& in) {
  // An angle of 90 is forward, 0 left and 180 right; the backward flag turns 90 into 270, which is
  // back. The limit lies just above sin 30° = 0.5, so exactly 30° still counts as sideways.
  const sim::skel::SinCos sc = sim::skel::sin_cos_deg(in.move_angle + (in.backward ? 180.0f : 0.0f));
  if (std::fabs(sc.sin) > 0.5001f) return sc.sin > 0 ? Direction::Forward : Direction::Back;
  return sc.cos < 0 ? Direction::Right : Direction::Left;
}

bool strafing(const AnimInput& in) {
  if (!moving_fast(in)) return false;
  // Same angle and limit as in move_direction; if they differed, a strafing player could be given
  // a forward or back direction.
  const sim::skel::SinCos sc = sim::skel::sin_cos_deg(in.move_angle + (in.backward ? 180.0f : 0.0f));
  return std::fabs(sc.sin) <= 0.5001f;
}

// Specific animation types come before the weapon class: a grenade of type 13 gets set 3, and only
// the other thrown ones reach set 4.
std::size_t legs_set(const AnimInput& in) {
  if (in.weapon_anim_type == 0) return 5;
  if (in.weapon_anim_type == 14) return 6;
  if (in.weapon_anim_type == 13) return 3;
  if (in.weapon_anim_type == 7 || in.weapon_class == kClassRocketLauncher) return 2;
  if (in.weapon_anim_type == 2 || in.weapon_class == kClassPistol) return 1;
  if (thrown_weapon(in)) return 4;
  return 0;
}

bool in_damage_window(const AnimInput& in) {
  // With a total of 800 the window is open while more than 300 ms remain; with 300 the start is
  // clamped to 0 and the whole timer counts. The subtraction is done in 64 bits so that a very low
  // total cannot overflow.
  const std::int64_t start = std::max<std::int64_t>(std::int64_t{in.damage_total} - 500, 0);
  return in.damage_timer > start;
}

AnimId base_anim(const AnimInput& in) {
  if (in.dead) return death_anim(in);
  if (in.on_turret) return lists::kTurret[stance_of(in)];
  if (in.last_stand) return pb_laststand_idle;
  // A climber who hangs still has a vertical speed of 0 and gets the climb-up animation.
  if (in.ladder) return in.vertical_speed < 0 ? pb_climbdown : pb_climbup;
  if (in_damage_window(in) && !prone(in) && !in.mantling && moving_fast(in)) return stumble_anim(in);
  return legs_set_anim(legs_set(in), stance_row(in));
}

TorsoChoice fire_anim(const AnimInput& in) {
  if (in.on_turret) return kNoOverlay;
  if (in.last_stand) return once(pt_laststand_fire);
  // Thrown weapons are handled before shot_anim because they choose by stance from throw lists and
  // have an overlay even when moving fast.
  if (thrown_weapon(in)) {
    const std::size_t stance = stance_of(in);
    if (in.weapon_anim_type == 13) return once(lists::kHoldThrow[stance]);
    return once(moving_fast(in) ? lists::kThrowMoving[stance] : lists::kThrowStill[stance]);
  }
  const AnimId anim = shot_anim(in);
  if (anim == kNone) return kNoOverlay;
  // Automatic weapons cap each shot's overlay at 0.15 s instead of letting the animation play out.
  if (in.weapon_class == kClassMg || in.weapon_class == kClassSmg) return {anim, TorsoChoice::kLimited, 0.15f};
  return once(anim);
}

TorsoChoice melee_anim(const AnimInput& in, std::uint32_t counter) {
  // Tested before stance, so these weapons use this one swing whether standing, crouched or prone.
  if (in.weapon_class == kClassPistol || thrown_weapon(in)) return once(pt_melee_prone_pistol);
  if (crouched(in)) return once(lists::kCrouchedMelee[counter % 3]);
  if (prone(in)) return once(pt_melee_prone);
  // The counter cycles through the swings: 7 gives entry 2 of 5 standing and entry 1 of 3
  // crouched. Standing swings each bring their own time limit.
  const lists::LimitedAnim swing = lists::kStandingMelee[counter % 5];
  return {swing.anim, TorsoChoice::kLimited, swing.limit};
}

TorsoChoice reload_anim(const AnimInput& in) { return once(reload_name(in)); }

TorsoChoice flinch_anim(const AnimInput& in) {
  const AnimId list = in.weapon_class == kClassPistol ? lists::kFlinchPistol
                      : thrown_weapon(in)             ? lists::kFlinchGrenade
                                                      : lists::kFlinchOther;
  // The remainder keeps an out-of-range quadrant inside the four names of the list; 5 would read
  // as 1.
  return once(offset(list, in.damage_quadrant % 4));
}

gsc::Value weapon_class_value(const sim::weapon::WeaponTable& table, std::string_view weapon_name) {
  const std::uint16_t index = sim::weapon::weapon_table::weapon_index(table, weapon_name);
  return gsc::value::new_string(sim::weapon::name_of(table.def(index).weapon_class));
}

}  // namespace sim::playeranim
