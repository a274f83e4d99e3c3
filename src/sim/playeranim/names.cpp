/*
 * Derives lookup tables from the header's single animation list and checks that list's layout
 * while compiling. The legs table is expanded from hand-written rows, and two sorted copies of the
 * ids serve different callers: one for finding a name, one for walking the names in the order an
 * animation set needs. Static assertions then tie the tables and the network numbers to list
 * positions, so a misplaced name stops the build. The functions at the end only read these
 * constants, so they need no setup call and change no state.
 */
#include "sim/playeranim/names.h"

#include <algorithm>

namespace sim::playeranim {
namespace {

using enum AnimId;

// Row r of every set: idles (stand, crouch, prone, then aimed), walks and runs by stance and direction
// (forward, back, left, right), sprint.
using LegsRow = std::array<AnimId, kLegsSets>;
// Rows 0 to 25 and the sprint row as written; running prone is crawling, so rows 26 to 29 repeat 14 to 17.
constexpr std::array<LegsRow, kLegsRows - 4> kWrittenRows = {{
    {pb_stand_alert, pb_stand_alert_pistol, pb_stand_alert_RPG, pb_hold_idle, pb_stand_grenade_pullpin, pb_stand_alert,
     pb_stand_bombplant},
    {pb_crouch_alert, pb_crouch_alert_pistol, pb_crouch_alert_RPG, pb_crouch_hold_idle, pb_crouch_grenade_pullpin,
     pb_crouch_bombplant, pb_crouch_bombplant},
    {pb_prone_aim, pb_prone_aim_pistol, pb_prone_aim_RPG, pb_prone_hold, pb_prone_aim_grenade, pb_prone_bombplant,
     pb_prone_bombplant},
    {pb_stand_ads, pb_stand_ads_pistol, pb_stand_ads_RPG, pb_hold_idle, pb_stand_ads, pb_stand_alert,
     pb_stand_bombplant},
    {pb_crouch_ads, pb_crouch_ads_pistol, pb_crouch_ads_RPG, pb_crouch_hold_idle, pb_crouch_grenade_pullpin,
     pb_crouch_bombplant, pb_crouch_bombplant},
    {pb_prone_aim, pb_prone_aim_pistol, pb_prone_aim_RPG, pb_prone_hold, pb_prone_aim_grenade, pb_prone_bombplant,
     pb_prone_bombplant},
    {pb_stand_shoot_walk_forward, pb_combatwalk_forward_loop_pistol, pb_walk_forward_RPG_ads, pb_hold_run,
     pb_combatrun_forward_loop_stickgrenade, pb_stand_shoot_walk_forward_unarmed, pb_stand_shoot_walk_forward},
    {pb_stand_shoot_walk_back, pb_combatwalk_back_loop_pistol, pb_walk_back_RPG_ads, pb_hold_run_back,
     pb_combatrun_back_loop_grenade, pb_stand_shoot_walk_forward_unarmed, pb_stand_shoot_walk_back},
    {pb_stand_shoot_walk_left, pb_combatwalk_left_loop_pistol, pb_walk_left_RPG_ads, pb_hold_run,
     pb_combatrun_left_loop_grenade, pb_stand_shoot_walk_forward_unarmed, pb_stand_shoot_walk_left},
    {pb_stand_shoot_walk_right, pb_combatwalk_right_loop_pistol, pb_walk_right_RPG_ads, pb_hold_run,
     pb_combatrun_right_loop_grenade, pb_stand_shoot_walk_forward_unarmed, pb_stand_shoot_walk_right},
    {pb_crouch_shoot_run_forward, pb_crouch_walk_forward_pistol, pb_crouch_walk_forward_RPG, pb_crouch_hold_run,
     pb_crouch_walk_forward_pistol, pb_crouch_walk_forward_unarmed, pb_crouch_shoot_run_forward},
    {pb_crouch_shoot_run_back, pb_crouch_walk_back_pistol, pb_crouch_walk_back_RPG, pb_crouch_hold_run_back,
     pb_crouch_walk_back_pistol, pb_crouch_walk_forward_unarmed, pb_crouch_shoot_run_back},
    {pb_crouch_shoot_run_left, pb_crouch_walk_left_pistol, pb_crouch_walk_left_RPG, pb_crouch_hold_run_left,
     pb_crouch_walk_left_pistol, pb_crouch_walk_forward_unarmed, pb_crouch_shoot_run_left},
    {pb_crouch_shoot_run_right, pb_crouch_walk_right_pistol, pb_crouch_walk_right_RPG, pb_crouch_hold_run_right,
     pb_crouch_walk_right_pistol, pb_crouch_walk_forward_unarmed, pb_crouch_shoot_run_right},
    {pb_prone_crawl, pb_prone_crawl, pb_prone_crawl, pb_prone_crawl_hold, pb_prone_grenade_crawl, pb_prone_crawl,
     pb_prone_crawl},
    {pb_prone_crawl_back, pb_prone_crawl_back, pb_prone_crawl_back, pb_prone_crawl_back_hold,
     pb_prone_grenade_crawl_back, pb_prone_crawl_back, pb_prone_crawl_back},
    {pb_prone_crawl_left, pb_prone_crawl_left, pb_prone_crawl_left, pb_prone_crawl_left_hold,
     pb_prone_grenade_crawl_left, pb_prone_crawl_left, pb_prone_crawl_left},
    {pb_prone_crawl_right, pb_prone_crawl_right, pb_prone_crawl_right, pb_prone_crawl_right_hold,
     pb_prone_grenade_crawl_right, pb_prone_crawl_right, pb_prone_crawl_right},
    {pb_combatrun_forward_loop, pb_pistol_run_fast, pb_combatrun_forward_RPG, pb_hold_run,
     pb_combatrun_forward_loop_stickgrenade, pb_pistol_run_fast, pb_combatrun_forward_loop},
    {pb_combatrun_back_loop, pb_combatrun_back_loop_pistol, pb_combatrun_back_RPG, pb_hold_run_back,
     pb_combatrun_back_loop_grenade, pb_combatrun_back_loop_grenade, pb_combatrun_back_loop},
    {pb_combatrun_left_loop, pb_combatrun_left_loop_pistol, pb_combatrun_left_RPG, pb_hold_run_left,
     pb_combatrun_left_loop_grenade, pb_pistol_run_fast, pb_combatrun_left_loop},
    {pb_combatrun_right_loop, pb_combatrun_right_loop_pistol, pb_combatrun_right_RPG, pb_hold_run_right,
     pb_combatrun_right_loop_grenade, pb_pistol_run_fast, pb_combatrun_right_loop},
    {pb_crouch_run_forward, pb_crouch_run_forward_pistol, pb_crouch_run_forward_RPG, pb_crouch_hold_run,
     pb_crouch_run_forward_grenade, pb_crouch_run_forward_grenade, pb_crouch_run_forward},
    {pb_crouch_run_back, pb_crouch_run_back_pistol, pb_crouch_run_back_RPG, pb_crouch_hold_run_back,
     pb_crouch_run_back_grenade, pb_crouch_run_back_grenade, pb_crouch_run_back},
    {pb_crouch_run_left, pb_crouch_run_left_pistol, pb_crouch_run_left_RPG, pb_crouch_hold_run_left,
     pb_crouch_run_left_grenade, pb_crouch_run_forward_grenade, pb_crouch_run_left},
    {pb_crouch_run_right, pb_crouch_run_right_pistol, pb_crouch_run_right_RPG, pb_crouch_hold_run_right,
     pb_crouch_run_right_grenade, pb_crouch_run_forward_grenade, pb_crouch_run_right},
    {pb_sprint, pb_sprint_pistol, pb_sprint_RPG, pb_sprint_hold, pb_sprint, pb_sprint, pb_sprint},
}};

// Indexed by row first and set second. The three steps below fill 26 + 4 + 1 = 31 rows, which has
// to match kLegsRows.
constexpr std::array<LegsRow, kLegsRows> kLegsRowsTable = [] {
  // Zero is a real id, pb_runjump_takeoff, not kNone, so a row that the steps below failed to fill
  // would name that jump instead of looking empty.
  std::array<LegsRow, kLegsRows> rows{};
  for (std::size_t r = 0; r < 26; ++r) rows[r] = kWrittenRows[r];
  // Row 26 copies row 14, the forward crawl, and row 29 copies row 17, the crawl to the right.
  for (std::size_t r = 26; r < 30; ++r) rows[r] = kWrittenRows[r - 12];
  // Sprint is written directly after row 25, at index 26, but callers expect it behind the four
  // repeated crawls.
  rows[30] = kWrittenRows[26];
  return rows;
}();

// Ids in list order, each at its own index; kNone is left out because it has no place in the list.
constexpr std::array<AnimId, kAnimCount> all_ids() {
  std::array<AnimId, kAnimCount> ids{};
  for (std::size_t i = 0; i < kAnimCount; ++i) ids[i] = anim_at(i);
  return ids;
}

// Upper case sorts before lower case, so pb_stand_alert_RPG comes before pb_stand_alert_pistol.
// Any search in a sorted table must use this same order.
constexpr bool by_bytes(AnimId a, AnimId b) { return anim_name(a) < anim_name(b); }

// The body names in byte order, then the overlays as numbered.
constexpr std::array<AnimId, kAnimCount> kLookupOrder = [] {
  auto ids = all_ids();
  // Stops at kRequiredCount, so the overlays keep their places and index 173 remains torso number
  // 1. That also holds for the two grenade throws that start with "pb_".
  std::sort(ids.begin(), ids.begin() + kRequiredCount, by_bytes);
  return ids;
}();

// Every name, in byte order: the exact-name lookup.
constexpr std::array<AnimId, kAnimCount> kByName = [] {
  auto ids = all_ids();
  // Sorts across both blocks, so a position in this table says nothing about network numbers or
  // about whether a name is required.
  std::sort(ids.begin(), ids.end(), by_bytes);
  return ids;
}();

// The body names are exactly the names the body rules can choose: the legs sets and the lists above them.
constexpr bool body_names_are_the_chosen_ones() {
  // One flag per list position. A kNone in the legs table would index far past the end, which is
  // an error during constant evaluation and so stops the build.
  std::array<bool, kAnimCount> chosen{};
  for (const LegsRow& row : kLegsRowsTable) {
    for (const AnimId id : row) chosen[index_of(id)] = true;
  }
  // Names ahead of pb_stand_alert, from the jumps to the stumbles, count as chosen by position
  // alone; adding one there is not checked against the rules.
  for (std::size_t i = 0; i < index_of(pb_stand_alert); ++i) chosen[i] = true;
  for (std::size_t i = 0; i < kAnimCount; ++i) {
    // Tests both directions: a body name that no set uses fails, and so does an overlay that
    // appears in a legs set.
    if (chosen[i] != (i < kRequiredCount)) return false;
  }
  return true;
}

constexpr bool names_are_unique() {
  // Equal names end up next to each other after sorting, so comparing neighbours finds any
  // duplicate in one pass.
  for (std::size_t i = 1; i < kAnimCount; ++i) {
    if (anim_name(kByName[i - 1]) == anim_name(kByName[i])) return false;
  }
  return true;
}

// With 237 names the largest id is 236, which fits in a byte and stays clear of 255, the value of
// kNone.
static_assert(kAnimCount == 237, "the player animation vocabulary has 237 names");
static_assert(kRequiredCount == 173, "173 body names, then 64 overlays");
static_assert(names_are_unique(), "every name is listed once");
static_assert(body_names_are_the_chosen_ones(), "the body block is the legs sets and the body lists");
// Number 41 is index 40, the last numbered body animation. A name inserted or removed earlier in
// the list would shift it and fail here, before the network numbers could change unnoticed.
static_assert(anim_name(legs_anim_of_number(41)) == "pb_laststand_death");
// This and the next line pin both ends of the overlay block: number 1 is index 173 and number 64
// is index 236.
static_assert(anim_name(torso_anim_of_number(1)) == "pb_crouch_grenade_throw");
static_assert(anim_name(torso_anim_of_number(64)) == "pt_flinch_right");
// never_moves relies on this start: index 18 is legs number 19, the first death.
static_assert(index_of(lists::kStandingDeaths) == kFirstStillDeath);

}  // namespace

std::optional<AnimId> find_anim(std::string_view name) {
  // Finds the first name not below the wanted one, in at most about eight comparisons.
  const auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                                   [](AnimId id, std::string_view n) { return anim_name(id) < n; });
  // The search also returns a position for absent names, so equality must be checked: "pb_sprint_"
  // lands on pb_sprint_RPG and gives nothing. The end test comes first because a name above the
  // last entry has no element to read.
  if (it == kByName.end() || anim_name(*it) != name) return std::nullopt;
  return *it;
}

bool never_moves(AnimId id) {
  const std::size_t i = index_of(id);
  // Covers indices 18 to 40, the deaths, by position.
  if (i >= kFirstStillDeath && i < kLegsNumbers) return true;
  // The mantles are recognised by their text, which matches both the "mp_" and the "player_"
  // names. For kNone the name is empty, so the result is false.
  return anim_name(id).find("mantle_") != std::string_view::npos;
}

// The span refers to a constant with static storage, so callers may keep it.
std::span<const AnimId, kAnimCount> lookup_order() { return kLookupOrder; }

// The arguments are set then row, the reverse of the table's indexing. Set 2 with row 30 gives
// pb_sprint_RPG; a set or row out of range gives kNone.
AnimId legs_set_anim(std::size_t set, std::size_t row) {
  if (set >= kLegsSets || row >= kLegsRows) return kNone;
  return kLegsRowsTable[row][set];
}

}  // namespace sim::playeranim
