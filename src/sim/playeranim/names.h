// The vocabulary of player animations: the 237 names a player model plays, written once in one list, and what
// is derived from it. Body animations ("pb_", and the mantles) drive the whole skeleton; overlays ("pt_",
// and two grenade throws) drive the upper body. A name is held as an `AnimId`, a reference into the list, so
// state records keep one byte per name and compare names without touching text.
//
// The list is laid out so that the network numbers are positions: body one-shots first (legs numbers 1 to
// 41), then the other body names, then the overlays (torso numbers 1 to 64).
//
//   const AnimId id = sim::playeranim::legs_anim_of_number(19);     // "pb_stand_death_neckdeath"
//   std::string_view text = sim::playeranim::anim_name(id);
//   std::uint8_t n = sim::playeranim::torso_number_of(sim::playeranim::find_anim("pt_stand_shoot"));
//
// The rest of the module builds on it: the rules that choose body animations and overlays (choice.h), the
// animation set of a player model built from the content registry (anim_set.h), the per-player state with
// its cross-fades, posing and the trace against a posed player (state.h), and where the one-shot and overlay
// numbers sit in an entity state (numbers.h). testkit/content/player_models.h builds a small player body and
// head for its tests.
//
// Shared by client and server; depends on no server module.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim::playeranim {

// The one list. Order matters: see the header comment and the checks in names.cpp.
#define ORVIK_PLAYER_ANIMS(X)                                                                                   \
  /* Legs numbers 1 to 8: jumps and stance changes. */                                                          \
  X(pb_runjump_takeoff) X(pb_standjump_takeoff) X(pb_runjump_land) X(pb_standjump_land)                         \
  X(pb_standjump_land_pistol) X(pb_prone2crouchrun) X(pb_prone2crouch) X(pb_crouch2prone)                       \
  /* 9 to 18: mantles, by height. */                                                                            \
  X(mp_mantle_up_57) X(mp_mantle_up_51) X(mp_mantle_up_45) X(mp_mantle_up_39) X(mp_mantle_up_33)                \
  X(mp_mantle_up_27) X(mp_mantle_up_21) X(mp_mantle_over_high) X(mp_mantle_over_mid) X(player_mantle_over_low)  \
  /* 19 to 26: standing deaths. */                                                                              \
  X(pb_stand_death_neckdeath) X(pb_stand_death_headchest_topple) X(pb_stand_death_frontspin)                    \
  X(pb_stand_death_nervedeath) X(pb_stand_death_legs) X(pb_stand_death_lowerback)                               \
  X(pb_stand_death_head_collapse) X(pb_stand_death_neckdeath_thrash)                                            \
  /* 27 to 31: crouched deaths; 32 to 34 running; 35 and 36 crouch-running. */                                  \
  X(pb_crouch_death_headshot_front) X(pb_crouch_death_clutchchest) X(pb_crouch_death_flip)                      \
  X(pb_crouch_death_fetal) X(pb_crouch_death_falltohands)                                                       \
  X(pb_death_run_forward_crumple) X(pb_death_run_onfront) X(pb_death_run_stumble)                               \
  X(pb_crouchrun_death_drop) X(pb_crouchrun_death_crumple)                                                      \
  /* 37 to 41: the single deaths and the last-stand death. */                                                   \
  X(pb_prone_death_quickdeath) X(pb_death_run_back) X(pb_death_run_left) X(pb_death_run_right)                  \
  X(pb_laststand_death)                                                                                         \
  /* Body names without a number: turret by stance, climbing, last stand, stumbles. */                          \
  X(pb_saw_gunner_aim_level_center) X(pb_saw_gunner_lowwall_aim_level_center)                                   \
  X(pb_saw_gunner_prone_aim_level_center) X(pb_climbup) X(pb_climbdown) X(pb_laststand_idle)                    \
  X(pb_stumble_forward) X(pb_stumble_back) X(pb_stumble_left) X(pb_stumble_right)                               \
  X(pb_stumble_pistol_forward) X(pb_stumble_pistol_back) X(pb_stumble_pistol_left) X(pb_stumble_pistol_right)   \
  X(pb_stumble_grenade_forward) X(pb_stumble_grenade_back) X(pb_stumble_grenade_left)                           \
  X(pb_stumble_grenade_right)                                                                                   \
  X(pb_stumble_walk_forward) X(pb_stumble_walk_back) X(pb_stumble_walk_left) X(pb_stumble_walk_right)           \
  X(pb_stumble_pistol_walk_forward) X(pb_stumble_pistol_walk_back) X(pb_stumble_pistol_walk_left)               \
  X(pb_stumble_pistol_walk_right)                                                                               \
  /* The legs sets' names, in the order they first appear row by row. */                                       \
  X(pb_stand_alert) X(pb_stand_alert_pistol) X(pb_stand_alert_RPG) X(pb_hold_idle) X(pb_stand_grenade_pullpin)  \
  X(pb_stand_bombplant)                                                                                         \
  X(pb_crouch_alert) X(pb_crouch_alert_pistol) X(pb_crouch_alert_RPG) X(pb_crouch_hold_idle)                    \
  X(pb_crouch_grenade_pullpin) X(pb_crouch_bombplant)                                                           \
  X(pb_prone_aim) X(pb_prone_aim_pistol) X(pb_prone_aim_RPG) X(pb_prone_hold) X(pb_prone_aim_grenade)           \
  X(pb_prone_bombplant)                                                                                         \
  X(pb_stand_ads) X(pb_stand_ads_pistol) X(pb_stand_ads_RPG)                                                    \
  X(pb_crouch_ads) X(pb_crouch_ads_pistol) X(pb_crouch_ads_RPG)                                                 \
  X(pb_stand_shoot_walk_forward) X(pb_combatwalk_forward_loop_pistol) X(pb_walk_forward_RPG_ads) X(pb_hold_run) \
  X(pb_combatrun_forward_loop_stickgrenade) X(pb_stand_shoot_walk_forward_unarmed)                              \
  X(pb_stand_shoot_walk_back) X(pb_combatwalk_back_loop_pistol) X(pb_walk_back_RPG_ads) X(pb_hold_run_back)     \
  X(pb_combatrun_back_loop_grenade)                                                                             \
  X(pb_stand_shoot_walk_left) X(pb_combatwalk_left_loop_pistol) X(pb_walk_left_RPG_ads)                         \
  X(pb_combatrun_left_loop_grenade)                                                                             \
  X(pb_stand_shoot_walk_right) X(pb_combatwalk_right_loop_pistol) X(pb_walk_right_RPG_ads)                      \
  X(pb_combatrun_right_loop_grenade)                                                                            \
  X(pb_crouch_shoot_run_forward) X(pb_crouch_walk_forward_pistol) X(pb_crouch_walk_forward_RPG)                 \
  X(pb_crouch_hold_run) X(pb_crouch_walk_forward_unarmed)                                                       \
  X(pb_crouch_shoot_run_back) X(pb_crouch_walk_back_pistol) X(pb_crouch_walk_back_RPG)                          \
  X(pb_crouch_hold_run_back)                                                                                    \
  X(pb_crouch_shoot_run_left) X(pb_crouch_walk_left_pistol) X(pb_crouch_walk_left_RPG)                          \
  X(pb_crouch_hold_run_left)                                                                                    \
  X(pb_crouch_shoot_run_right) X(pb_crouch_walk_right_pistol) X(pb_crouch_walk_right_RPG)                       \
  X(pb_crouch_hold_run_right)                                                                                   \
  X(pb_prone_crawl) X(pb_prone_crawl_hold) X(pb_prone_grenade_crawl)                                            \
  X(pb_prone_crawl_back) X(pb_prone_crawl_back_hold) X(pb_prone_grenade_crawl_back)                             \
  X(pb_prone_crawl_left) X(pb_prone_crawl_left_hold) X(pb_prone_grenade_crawl_left)                             \
  X(pb_prone_crawl_right) X(pb_prone_crawl_right_hold) X(pb_prone_grenade_crawl_right)                          \
  X(pb_combatrun_forward_loop) X(pb_pistol_run_fast) X(pb_combatrun_forward_RPG)                                \
  X(pb_combatrun_back_loop) X(pb_combatrun_back_loop_pistol) X(pb_combatrun_back_RPG)                           \
  X(pb_combatrun_left_loop) X(pb_combatrun_left_loop_pistol) X(pb_combatrun_left_RPG) X(pb_hold_run_left)       \
  X(pb_combatrun_right_loop) X(pb_combatrun_right_loop_pistol) X(pb_combatrun_right_RPG) X(pb_hold_run_right)   \
  X(pb_crouch_run_forward) X(pb_crouch_run_forward_pistol) X(pb_crouch_run_forward_RPG)                         \
  X(pb_crouch_run_forward_grenade)                                                                              \
  X(pb_crouch_run_back) X(pb_crouch_run_back_pistol) X(pb_crouch_run_back_RPG) X(pb_crouch_run_back_grenade)    \
  X(pb_crouch_run_left) X(pb_crouch_run_left_pistol) X(pb_crouch_run_left_RPG) X(pb_crouch_run_left_grenade)    \
  X(pb_crouch_run_right) X(pb_crouch_run_right_pistol) X(pb_crouch_run_right_RPG)                               \
  X(pb_crouch_run_right_grenade)                                                                                \
  X(pb_sprint) X(pb_sprint_pistol) X(pb_sprint_RPG) X(pb_sprint_hold)                                           \
  /* Torso numbers 1 to 64: the two still throws, then the overlays. */                                         \
  X(pb_crouch_grenade_throw) X(pb_stand_grenade_throw)                                                          \
  X(pt_laststand_fire) X(pt_prone_shoot_pistol) X(pt_crouch_shoot_ads_pistol) X(pt_crouch_shoot_pistol)         \
  X(pt_stand_shoot_pistol) X(pt_prone_shoot_auto) X(pt_crouch_shoot_auto_ads) X(pt_crouch_shoot_auto)           \
  X(pt_stand_shoot_auto_ads) X(pt_stand_shoot_auto) X(pt_crouch_shoot_ads) X(pt_prone_shoot_RPG)                \
  X(pt_stand_shoot_RPG) X(pt_hold_prone_throw) X(pt_hold_throw) X(pt_prone_grenade_throw)                       \
  X(pt_crouch_grenade_throw) X(pt_stand_grenade_throw) X(pt_crouch_shoot) X(pt_rifle_fire_ads) X(pt_rifle_fire) \
  X(pt_stand_shoot_shotgun) X(pt_stand_shoot_ads) X(pt_stand_shoot) X(pt_melee_prone_pistol) X(pt_melee_prone)  \
  X(pt_melee_crouch_left2left) X(pt_melee_crouch_left2right) X(pt_melee_crouch_right2left)                      \
  X(pt_melee_right2right_1) X(pt_melee_right2right_2) X(pt_melee_right2left) X(pt_melee_left2left_1)            \
  X(pt_melee_left2right) X(pt_prone_pullout_pose) X(pt_crouch_pullout_pose) X(pt_stand_pullout_pose)            \
  X(pt_laststand_reload) X(pt_reload_crouch_pistol) X(pt_reload_crouchwalk_pistol) X(pt_reload_prone_pistol)    \
  X(pt_reload_prone_RPG) X(pt_reload_stand_RPG) X(pt_reload_stand_pistol) X(pt_reload_prone_auto)               \
  X(pt_reload_stand_auto_mp40) X(pt_reload_crouchwalk) X(pt_reload_crouch_rifle) X(pt_reload_stand_auto)        \
  X(pt_reload_stand_rifle) X(pt_flinch_pistol_forward) X(pt_flinch_pistol_back) X(pt_flinch_pistol_left)        \
  X(pt_flinch_pistol_right) X(pt_flinch_grenade_forward) X(pt_flinch_grenade_back) X(pt_flinch_grenade_left)    \
  X(pt_flinch_grenade_right) X(pt_flinch_forward) X(pt_flinch_back) X(pt_flinch_left) X(pt_flinch_right)

#define ORVIK_PLAYER_ANIM_ID(name) name,
enum class AnimId : std::uint8_t { ORVIK_PLAYER_ANIMS(ORVIK_PLAYER_ANIM_ID) kNone = 255 };
#undef ORVIK_PLAYER_ANIM_ID

#define ORVIK_PLAYER_ANIM_TEXT(name) #name,
inline constexpr std::array kAnimNames = std::to_array<std::string_view>({ORVIK_PLAYER_ANIMS(ORVIK_PLAYER_ANIM_TEXT)});
#undef ORVIK_PLAYER_ANIM_TEXT

inline constexpr std::size_t kAnimCount = kAnimNames.size();
inline constexpr std::size_t kLegsNumbers = 41;
inline constexpr std::size_t kTorsoNumbers = 64;
inline constexpr std::size_t kRequiredCount = kAnimCount - kTorsoNumbers;
inline constexpr std::size_t kFirstTorso = kRequiredCount;
// The deaths and the last-stand death, legs numbers 19 to 41: they never move the model.
inline constexpr std::size_t kFirstStillDeath = 18;

constexpr std::size_t index_of(AnimId id) { return static_cast<std::size_t>(id); }
constexpr AnimId anim_at(std::size_t index) { return static_cast<AnimId>(index); }
constexpr AnimId offset(AnimId first, std::size_t n) { return anim_at(index_of(first) + n); }

// Empty for kNone.
constexpr std::string_view anim_name(AnimId id) {
  return index_of(id) < kAnimCount ? kAnimNames[index_of(id)] : std::string_view{};
}

// A name of the list, by its exact bytes.
std::optional<AnimId> find_anim(std::string_view name);

// The network numbers. 0 means none; numbers past the tables give none, names outside them travel as 0.
constexpr AnimId legs_anim_of_number(std::uint32_t n) {
  return n >= 1 && n <= kLegsNumbers ? anim_at(n - 1) : AnimId::kNone;
}
constexpr AnimId torso_anim_of_number(std::uint32_t n) {
  return n >= 1 && n <= kTorsoNumbers ? anim_at(kFirstTorso + n - 1) : AnimId::kNone;
}
constexpr std::uint8_t legs_number_of(AnimId id) {
  return index_of(id) < kLegsNumbers ? static_cast<std::uint8_t>(index_of(id) + 1) : 0;
}
constexpr std::uint8_t torso_number_of(AnimId id) {
  const std::size_t i = index_of(id);
  return i >= kFirstTorso && i < kAnimCount ? static_cast<std::uint8_t>(i - kFirstTorso + 1) : 0;
}

// Whether the animation set stores a speed of 0 whatever the animation's delta says: the deaths and the
// mantles.
bool never_moves(AnimId id);

// The names an animation set looks up: the body names in byte order, then the overlays in number order.
std::span<const AnimId, kAnimCount> lookup_order();
constexpr bool is_required(AnimId id) { return index_of(id) < kRequiredCount; }

// Stance numbers, and the four directions of movement in the order every directional list keeps.
enum class Stance : std::uint8_t { Stand = 0, Crouch = 1, Prone = 2 };
enum class Direction : std::uint8_t { Forward = 0, Back = 1, Left = 2, Right = 3 };

// The legs sets: seven sets of 31 body animations by row (see choice.h for the rows).
inline constexpr std::size_t kLegsSets = 7;
inline constexpr std::size_t kLegsRows = 31;
AnimId legs_set_anim(std::size_t set, std::size_t row);

// Lists of the body and overlay rules, each as consecutive stretches of the one list where it can be.
namespace lists {
using enum AnimId;
inline constexpr std::array<AnimId, 3> kTurret = {pb_saw_gunner_aim_level_center,
                                                  pb_saw_gunner_lowwall_aim_level_center,
                                                  pb_saw_gunner_prone_aim_level_center};
inline constexpr AnimId kStandingDeaths = pb_stand_death_neckdeath;  // 8 from here
inline constexpr AnimId kCrouchedDeaths = pb_crouch_death_headshot_front;  // 5
inline constexpr AnimId kRunningDeaths = pb_death_run_forward_crumple;  // 3
inline constexpr AnimId kCrouchRunningDeaths = pb_crouchrun_death_drop;  // 2
inline constexpr AnimId kRunningStumbles = pb_stumble_forward;  // 3 groups of 4 directions
inline constexpr AnimId kWalkingStumbles = pb_stumble_walk_forward;  // 2 groups of 4
// The mantle kinds 0 to 6: the up animation and the over animation.
inline constexpr std::array<std::array<AnimId, 2>, 7> kMantles = {{{mp_mantle_up_57, mp_mantle_over_high},
                                                                   {mp_mantle_up_51, mp_mantle_over_high},
                                                                   {mp_mantle_up_45, mp_mantle_over_mid},
                                                                   {mp_mantle_up_39, mp_mantle_over_mid},
                                                                   {mp_mantle_up_33, mp_mantle_over_mid},
                                                                   {mp_mantle_up_27, player_mantle_over_low},
                                                                   {mp_mantle_up_21, player_mantle_over_low}}};
// By stance.
inline constexpr std::array<AnimId, 3> kPullout = {pt_stand_pullout_pose, pt_crouch_pullout_pose,
                                                   pt_prone_pullout_pose};
inline constexpr std::array<AnimId, 3> kThrowMoving = {pt_stand_grenade_throw, pt_crouch_grenade_throw,
                                                       pt_prone_grenade_throw};
inline constexpr std::array<AnimId, 3> kThrowStill = {pb_stand_grenade_throw, pb_crouch_grenade_throw,
                                                      pt_prone_grenade_throw};
inline constexpr std::array<AnimId, 3> kHoldThrow = {pt_hold_throw, pt_hold_throw, pt_hold_prone_throw};
struct LimitedAnim {
  AnimId anim;
  float limit;  // seconds
};
inline constexpr std::array<LimitedAnim, 5> kStandingMelee = {{{pt_melee_right2right_1, 0.4f},
                                                               {pt_melee_right2right_2, 0.4f},
                                                               {pt_melee_right2left, 0.3f},
                                                               {pt_melee_left2left_1, 0.4f},
                                                               {pt_melee_left2right, 0.3f}}};
inline constexpr std::array<AnimId, 3> kCrouchedMelee = {pt_melee_crouch_left2left, pt_melee_crouch_left2right,
                                                         pt_melee_crouch_right2left};
// Four directions each.
inline constexpr AnimId kFlinchPistol = pt_flinch_pistol_forward;
inline constexpr AnimId kFlinchGrenade = pt_flinch_grenade_forward;
inline constexpr AnimId kFlinchOther = pt_flinch_forward;
}  // namespace lists

}  // namespace sim::playeranim
