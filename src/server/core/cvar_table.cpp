/*
 * Builds the console variables of a server from three constexpr arrays, joined into one table and
 * written into a store. Repeated names are looked for while compiling, so a clash stops the build.
 * register_server_cvars walks the table it is given, by default the joined one, and ends with two
 * forced sets for the protocol number and the build tag. Those have to come last, because
 * registration puts read-only cvars back to their defaults.
 */
#include "server/core/cvar_table.h"

#include <limits>

#include "net/manifest.h"

namespace server {
namespace {

// Rows join these with |. A | S | L on sv_maxclients is 0x1 | 0x4 | 0x20 = 0x25: archived, listed
// in the serverinfo string, and changed by a checked set only at apply_latched. A row with 0 takes
// a fitting value at once.
constexpr std::uint32_t A = CvarFlags::archive;
constexpr std::uint32_t S = CvarFlags::serverinfo;
constexpr std::uint32_t Y = CvarFlags::systeminfo;
constexpr std::uint32_t W = CvarFlags::write_protected;
constexpr std::uint32_t L = CvarFlags::latched;
constexpr std::uint32_t R = CvarFlags::read_only;
constexpr std::uint32_t C = CvarFlags::cheat;

// A row bounded by these two accepts whatever parse_int returns. Text beyond 32 bits does not
// reach the bounds as a large number: "3000000000" parses to 0, so g_speed would store 0.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
// As a bound this admits finite numbers but not infinity. "1e50" parses to infinity, which lies
// above it, so a checked set of that text on g_knockback is refused.
constexpr float kLargest = std::numeric_limits<float>::max();

constexpr CvarDomain boolean() { return CvarDomain::boolean(); }
constexpr CvarDomain text() { return CvarDomain::text(); }
constexpr CvarDomain integer(std::int32_t min, std::int32_t max) { return CvarDomain::integer(min, max); }
constexpr CvarDomain floating(float min, float max) { return CvarDomain::floating(min, max); }
constexpr CvarDomain pair(float min, float max) { return CvarDomain::vec2(min, max); }

// A checked set outside the bounds is refused, but a value given before registration is clamped:
// sv_fps set to 5 at start-up becomes 10. R and W differ there too: registration resets an R row
// such as mapname, while a W row such as sv_cheats keeps its start-up value. A new row needs
// kServerTableRows raised with it, since a surplus row does not compile.
constexpr std::array<CvarSpec, kServerTableRows> kServerRows = {{
    {"dedicated", "2", integer(0, 2), L},
    {"developer", "0", integer(0, 2), 0},
    {"log_filter", "", text(), 0},
    {"developer_script", "0", boolean(), 0},
    {"g_no_script_spam", "0", boolean(), 0},
    {"sv_fps", "30", integer(10, 1000), 0},
    {"sv_maxclients", "32", integer(1, 64), A | S | L},
    {"ui_maxclients", "32", integer(1, 64), A | S | L},
    {"g_gametype", "war", text(), S | L},
    {"mapname", "", text(), S | R},
    {"sv_mapname", "", text(), S | R},
    {"sv_hostname", "VexaHost", text(), A | S},
    {"net_port", "28960", integer(0, 65535), L},
    {"sv_public", "0", boolean(), 0},
    {"sv_master1", "", text(), 0},
    {"sv_master2", "", text(), 0},
    {"sv_master3", "", text(), 0},
    {"sv_master4", "", text(), 0},
    {"sv_master5", "", text(), 0},
    {"net_wt", "", text(), L},
    {"net_wt_cert", "", text(), L},
    {"net_wt_key", "", text(), L},
    {"net_wt_info", "", text(), L},
    {"g_password", "", text(), 0},
    {"g_speed", "190", integer(kIntMin, kIntMax), 0},
    {"g_mantleBlockTimeBuffer", "500", integer(0, 60000), C},
    {"g_antilag", "1", boolean(), A | S},
    {"g_smoothClients", "1", boolean(), 0},
    {"bot_idle", "0", boolean(), 0},
    {"bot_count", "0", integer(0, 64), 0},
    {"g_allowvote", "1", boolean(), A},
    {"g_deadChat", "0", boolean(), A},
    {"sv_floodProtect", "4", integer(0, kIntMax), A | S},
    {"g_useholdtime", "0", integer(0, kIntMax), 0},
    {"g_maxDroppedWeapons", "16", integer(2, 32), 0},
    {"g_dropForwardSpeed", "10", floating(0, 1000), A},
    {"g_dropUpSpeedBase", "10", floating(0, 1000), A},
    {"g_dropUpSpeedRand", "5", floating(0, 1000), A},
    {"g_dropHorzSpeedRand", "100", floating(0, 1000), A},
    {"pickupPrints", "0", boolean(), C},
    {"player_throwbackInnerRadius", "90", floating(0, kLargest), C},
    {"player_throwbackOuterRadius", "160", floating(0, kLargest), C},
    {"player_MGUseRadius", "128", floating(0, kLargest), C},
    {"bg_maxGrenadeIndicatorSpeed", "20", floating(0, 1000), C},
    {"perk_grenadeDeath", "frag_grenade_short_mp", text(), C},
    {"g_useholdspawndelay", "500", integer(0, 1000), A | C},
    {"g_gravity", "800", floating(1, kLargest), 0},
    {"g_knockback", "1000", floating(-kLargest, kLargest), 0},
    {"g_minGrenadeDamageSpeed", "400", floating(0, kLargest), C},
    {"g_inactivity", "0", integer(0, kIntMax), 0},
    {"g_synchronousClients", "0", boolean(), Y},
    // Kept on by default; "map" turns it off and "devmap" on, with a plain set past the write protection.
    {"sv_cheats", "1", boolean(), Y | W},
    {"sv_serverid", "0", integer(kIntMin, kIntMax), Y | R},
    {"g_voteAbstainWeight", "0.5", floating(0, 1), A},
    {"g_logSync", "0", boolean(), A},
    {"g_oldVoting", "1", boolean(), A},
    {"fs_game", "", text(), S | Y | W},
    {"g_playerCollisionEjectSpeed", "25", integer(0, 32000), A},
    {"g_redCrosshairs", "1", boolean(), A | L},
    {"g_banIPs", "", text(), A},
    {"g_friendlyfireDist", "256", floating(0, 15000), C},
    {"g_friendlyNameDist", "15000", floating(0, 15000), C},
    {"sv_zqds", "", text(), Y | R},
    {"sv_zqdNames", "", text(), Y | R},
    {"sv_showCommands", "0", boolean(), 0},
    {"sv_padPackets", "0", integer(0, kIntMax), 0},
    {"g_dumpAnims", "-1", integer(-1, 1023), C},
    {"sv_keywords", "", text(), S},
    // The default does not fit the domain and is kept as it stands; construction sets the number.
    {"protocol", "", integer(28, 28), S | R},
    {"shortversion", "2.4", text(), S | R},
    {"version", "", text(), R},
    {"sv_privateClients", "0", integer(0, 64), S},
    {"sv_pure", "0", boolean(), S | Y},
    {"sv_voice", "0", boolean(), A | S | Y},
    {"voice_global", "0", boolean(), A},
    {"voice_deadChat", "0", boolean(), A},
    {"perk_parabolicRadius", "400", floating(0, kLargest), C},
    {"perk_parabolicAngle", "180", floating(0, 180), C},
    {"sv_allowDownload", "1", boolean(), A},
    {"sv_wwwDownload", "0", boolean(), A},
    {"sv_wwwBaseURL", "", text(), A},
    {"sv_wwwDlDisconnected", "0", boolean(), A},
    {kAntiCheatCvar, "0", boolean(), A | S | W},
    {"sv_allowAnonymous", "0", boolean(), S},
    {"sv_disableClientConsole", "0", boolean(), S},
    {"sv_minPing", "0", integer(0, 999), A | S},
    {"sv_maxPing", "0", integer(0, 999), A | S},
    {"sv_timeout", "240", integer(0, 1800), 0},
    {"sv_connectTimeout", "45", integer(0, 1800), 0},
    {"sv_reconnectlimit", "3", integer(0, 1800), A},
    {"sv_privatePassword", "", text(), 0},
    {"sv_maxClientsPerIP", "0", integer(0, 64), 0},
    {"sv_maxRate", "0", integer(0, 25000), A | S},
    {"rcon_password", "", text(), 0},
    {"sv_kickBanTime", "300", floating(0, 3600), 0},
    {"sv_banFile", "ban.txt", text(), 0},
    {"sv_mapRotation", "", text(), 0},
    {"sv_mapRotationCurrent", "", text(), 0},
    {"nextmap", "map_restart", text(), 0},
    {"gamename", "Quellmark 4", text(), S | R},
    {"g_log", "", text(), A},
    {"loc_language", "0", integer(0, 14), A | L},
    {"g_motd", "", text(), 0},
    {"sv_paused", "0", integer(0, 2), R},
    {"sv_botsPressAttackBtn", "1", boolean(), 0},
    // The damage timer's growth per point of damage, which a finished hit reads. At 0 no hit would ever run
    // the timer; 100 ms a point lets any hit of 8 points or more fill it to player_dmgtimer_maxTime (750),
    // so a player stumbles or flinches for the timer's first 500 ms.
    {"player_dmgtimer_timePerPoint", "100", floating(0, kLargest), C},
}};

// Negative numbers fall outside each of these domains, and the domain is checked before cheats, so
// they are refused even with sv_cheats on. missileJavTurnDecel is the one row capped below
// kLargest, at 1.
constexpr std::array<CvarSpec, kMissileTunableRows> kMissileRows = {{
    {"missileJavClimbHeightDirect", "10000", floating(0, kLargest), C},
    {"missileJavClimbAngleDirect", "85", floating(0, kLargest), C},
    {"missileJavClimbCeilingDirect", "0", floating(0, kLargest), C},
    {"missileJavTurnRateDirect", "60", floating(0, kLargest), C},
    {"missileJavAccelClimb", "300", floating(0, kLargest), C},
    {"missileJavAccelDescend", "3000", floating(0, kLargest), C},
    {"missileJavSpeedLimitClimb", "1000", floating(0, kLargest), C},
    {"missileJavSpeedLimitDescend", "6000", floating(0, kLargest), C},
    {"missileJavTurnDecel", "0.05", floating(0, 1), C},
    {"missileJavClimbToOwner", "700", floating(0, kLargest), C},
    {"missileWaterMaxDepth", "60", floating(0, kLargest), C},
}};

// The movement parameter table in its order. Every tunable is cheat-protected; two are also read-only,
// the fall-damage heights travel in the systeminfo string, and the sprint threshold is free to set.
constexpr float kMoveThresholdMin = 0.00000001f;
constexpr std::array<CvarSpec, kMovementTunableRows> kMovementRows = {{
    {"friction", "5.5", floating(0, 100), C},
    {"stopspeed", "100", floating(0, 1000), C},
    {"inertiaMax", "50", floating(0, 1000), C},
    {"inertiaAngle", "0", floating(-1, 1), C},
    {"jump_height", "39", floating(0, 1000), C},
    {"jump_stepSize", "18", floating(0, 64), C},
    {"jump_slowdownEnable", "1", boolean(), C},
    {"jump_ladderPushVel", "128", floating(0, 1024), C},
    {"jump_spreadAdd", "64", floating(0, 512), C},
    {"mantle_enable", "1", boolean(), C},
    {"mantle_check_range", "20", floating(0, 128), C},
    {"mantle_check_radius", "0.1", floating(0, 15), C},
    {"mantle_check_angle", "60", floating(0, 180), C},
    {"mantle_view_yawcap", "60", floating(0, 180), C},
    {"bg_ladder_yawcap", "100", floating(0, 360), C},
    {"bg_prone_yawcap", "85", floating(0, 360), C},
    {"player_view_pitch_up", "85", floating(0, 90), C},
    {"player_view_pitch_down", "85", floating(0, 90), C},
    {"bg_fallDamageMinHeight", "128", floating(1, kLargest), C | Y},
    {"bg_fallDamageMaxHeight", "300", floating(1, kLargest), C | Y},
    {"bg_foliagesnd_minspeed", "40", floating(0, kLargest), C},
    {"bg_foliagesnd_maxspeed", "180", floating(0, kLargest), C},
    {"bg_foliagesnd_slowinterval", "1500", integer(0, kIntMax), C},
    {"bg_foliagesnd_fastinterval", "500", integer(0, kIntMax), C},
    {"bg_foliagesnd_resetinterval", "500", integer(0, kIntMax), C},
    {"player_strafeSpeedScale", "0.8", floating(0, 20), C},
    {"player_backSpeedScale", "0.7", floating(0, 20), C},
    {"player_spectateSpeedScale", "1", floating(0, 20), C},
    {"player_moveThreshhold", "10", floating(kMoveThresholdMin, 20), C | R},
    {"player_footstepsThreshhold", "0", floating(0, 50000), C | R},
    {"player_sprintForwardMinimum", "105", integer(0, 255), 0},
    {"player_sprintSpeedScale", "1.5", floating(0, 5), C},
    {"player_sprintTime", "4", floating(0, 12.8f), C},
    {"player_sprintMinTime", "1", floating(0, 12.8f), C},
    {"player_sprintRechargePause", "0", floating(0, 9000), C},
    {"player_sprintStrafeSpeedScale", "0.667", floating(0, 5000), C},
    {"player_sprintCameraBob", "0.5", floating(0, 2), C},
    {"perk_sprintMultiplier", "2", floating(0, kLargest), C},
    {"player_dmgtimer_maxTime", "750", floating(0, kLargest), C},
    {"player_dmgtimer_minScale", "0", floating(0, 1), C},
    {"player_meleeChargeFriction", "1200", floating(1, 5000), C},
    {"player_adsExitDelay", "0", integer(0, 1000), C},
    {"player_scopeExitOnDamage", "0", boolean(), C},
    {"bg_bobMax", "8", floating(0, 36), C},
    {"bg_bobAmplitudeStanding", "0.007 0.007", pair(0, 1), C},
    {"bg_bobAmplitudeDucked", "0.0075 0.0075", pair(0, 1), C},
    {"bg_bobAmplitudeProne", "0.02 0.005", pair(0, 1), C},
    {"bg_bobAmplitudeSprinting", "0.02 0.014", pair(0, 1), C},
    {"bg_aimSpreadMoveSpeedThreshold", "11", floating(0, 300), C},
    {"player_burstFireCooldown", "0.2", floating(0, 60), C},
    {"player_sustainAmmo", "0", boolean(), C},
    {"perk_weapSpreadMultiplier", "0.65", floating(0, 1), C},
    {"perk_weapReloadMultiplier", "0.5", floating(0, 1), C},
    {"perk_weapRateMultiplier", "0.75", floating(0, 1), C},
    {"perk_bulletPenetrationMultiplier", "2", floating(0, 30), C},
    {"player_meleeRange", "64", floating(0, 1000), C},
    {"player_meleeWidth", "10", floating(0, 1000), C},
    {"player_meleeHeight", "10", floating(0, 1000), C},
    {"bullet_penetrationEnabled", "1", boolean(), C},
    {"player_breath_hold_time", "4.5", floating(0, 30), C},
    {"player_breath_gasp_time", "1", floating(0, 30), C},
    {"player_breath_fire_delay", "0", floating(0, 30), C},
    {"player_breath_gasp_scale", "4.5", floating(0, 50), C},
    {"player_breath_hold_lerp", "1", floating(0, 50), C},
    {"player_breath_gasp_lerp", "6", floating(0, 50), C},
    {"perk_extraBreath", "5", floating(0, kLargest), C},
}};

// With 106, 11 and 66 rows, the server part takes indexes 0 to 105, the missile part 106 to 116
// and the movement part 117 to 182. The rows are copies whose string views still point at the same
// literals.
constexpr auto kTable = [] {
  std::array<CvarSpec, kServerTableRows + kMissileTunableRows + kMovementTunableRows> table{};
  std::size_t at = 0;
  // The order of these loops is the registration order. The index runs on across them and ends at
  // the sum of the three sizes, which is the size of the table.
  for (const auto& row : kServerRows) table[at++] = row;
  for (const auto& row : kMissileRows) table[at++] = row;
  for (const auto& row : kMovementRows) table[at++] = row;
  return table;
}();

// Compares each pair of rows once, 183 * 182 / 2 = 16653 pairs when none match. Two rows with one
// name would share a key in the store, so the later registration would land on the earlier row's
// cvar and mix their flags.
constexpr bool names_are_distinct() {
  // Folds A-Z alone, as the store's keys do: 'G' (71) becomes 71 - 65 + 97 = 103, which is 'g'.
  // Without it g_speed and G_Speed would pass as two names.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto same = [&](std::string_view a, std::string_view b) {
    // Equal length is settled first, so b[i] below stays in range and sv_mapRotation does not
    // match sv_mapRotationCurrent.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kTable.size(); ++j) {
      if (same(kTable[i].name, kTable[j].name)) return false;
    }
  }
  return true;
}
// Two or more rows left unfilled by a count that is too high fail here as well, because they share
// the empty name.
static_assert(names_are_distinct(), "every registered cvar has its own name");

}  // namespace

// The spans view static arrays, so callers may keep them for the whole run.
std::span<const CvarSpec> server_cvar_rows() { return kServerRows; }
std::span<const CvarSpec> missile_tunable_rows() { return kMissileRows; }
std::span<const CvarSpec> movement_tunable_rows() { return kMovementRows; }
std::span<const CvarSpec> server_cvar_table() { return kTable; }

// Calling this again on a filled store fits values and pending texts to the domains once more and
// resets read-only cvars, after which the two sets restore protocol and version. They run for a
// partial table too, and create both as plain text cvars if it lacks their rows.
void register_server_cvars(CvarStore& store, std::span<const CvarSpec> table) {
  for (const CvarSpec& spec : table) cvar::register_cvar(store, spec);
  // set_checked would refuse this read-only cvar, so the set is forced. The row's empty default
  // parses to 0, outside 28 to 28, yet is kept as given, so protocol reads as empty text until
  // here. Registration leaves modified_flags alone, but this change adds the cvar's flags to it.
  cvar::set(store, "protocol", kProtocolText);
  // Registration has just dropped whatever a start-up command gave version, so this set has the
  // last word.
  cvar::set(store, "version", net::manifest::build_tag());
}

}  // namespace server
