/*
 * Holds the harness's table of stages, built at compile time, with the functions that look rows up
 * and run them. The console scripts are embedded as text, and small constexpr helpers turn them,
 * or a stage's own function, into rows of kStages. Two static assertions check the finished table,
 * so a bad row stops the build and not a run. At run time find_stage or default_stages picks from
 * the table, and run_row dispatches on a row's kind and returns its report. The table is constant,
 * so nothing has to be set up first.
 */
#include "harness/stages/table.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "harness/script/script.h"
#include "util/check.h"
#include "harness/script/server_run.h"
#include "harness/stages/client_hud/stages.h"
#include "harness/stages/client_match/stages.h"
#include "harness/stages/client_menu/stages.h"
#include "harness/stages/client_world/stages.h"
#include "harness/stages/net/stages.h"
#include "harness/stages/net_play/stages.h"
#include "harness/stages/selftest/stages.h"
#include "harness/stages/server/stages.h"
#include "harness/stages/web/stages.h"

namespace harness {
namespace {

using namespace std::string_view_literals;

// The console scripts of the Script rows. Lines end in CR LF, as script files written on Windows do, so that
// the embedded scripts and the --script files meet the script reader the same way.

constexpr std::string_view kHeadlessBots =
    "// Team deathmatch on mp_ruins with 18 bots: a two-minute round and no score limit, and a\r\n"
    "// rotation that names mp_ruins as both maps.\r\n"
    "set g_gametype war\r\n"
    "set scr_war_timelimit 2\r\n"
    "set scr_war_scorelimit 0\r\n"
    "set sv_mapRotation \"gametype war map mp_ruins gametype war map mp_ruins\"\r\n"
    "map mp_ruins\r\n"
    "bots 18\r\n"
    "wait 100s\r\n"
    "status\r\n"
    "expect kills 1\r\n"
    "expect respawns 1\r\n"
    "wait 80s\r\n"
    "status\r\n"
    "expect rounds 1\r\n"
    "quit\r\n";

// The game type and the limits stand before the map line, so that they are in force when the map
// loads. With the time, score and round limits off, none of them can end the match while it is
// watched. Where the objective scripts use until, this one waits a fixed 45 s, so the first kill
// and the first respawn both have to fall within that time. The status line comes ahead of the
// checks.
constexpr std::string_view kHeadlessBotsSd =
    "// Search and Destroy on mp_ruins with 20 bots and no limits; between pickups the bomb has no carrier\r\n"
    "// and the game's objective script must probe that without raising any error.\r\n"
    "set g_gametype sd\r\n"
    "set scr_sd_timelimit 0\r\n"
    "set scr_sd_scorelimit 0\r\n"
    "set scr_sd_roundlimit 0\r\n"
    "map mp_ruins\r\n"
    "bots 20\r\n"
    "wait 45s\r\n"
    "status\r\n"
    "expect kills 1\r\n"
    "expect respawns 1\r\n"
    "quit\r\n";

// The two until lines follow the order of the game: without a plant there is no bomb to defuse.
// Together they allow 600 + 2000 = 2600 s of level time, far more than the 300 s given in this
// script's row, which works only because the server runs unpaced here. At two minutes a round, 600
// s has room for about 5 full rounds and 2000 s for about 16. Raising the round limit therefore
// lowers the number of attempts.
constexpr std::string_view kHeadlessSdObjective =
    "// Search and Destroy with eight bots: the bomb carrier holds the use button in a bomb zone until the\r\n"
    "// bomb is planted, and then a defender holds it at the bomb until it is defused.\r\n"
    "# The game type first, so that the map loads its rules; then neither a score limit nor a round limit.\r\n"
    "set g_gametype sd\r\n"
    "// A two-minute round time limit ends the rounds in which the last bots of both sides never meet,\r\n"
    "set scr_sd_timelimit 2\r\n"
    "set scr_sd_scorelimit 0\r\n"
    "set scr_sd_roundlimit 0\r\n"
    "map mp_ruins\r\n"
    "bots 8\r\n"
    "// The server runs unpaced until each event: 600 s of level time for a plant, and then 2000 s for a\r\n"
    "// defuse, as the bots find the bomb sites slowly and many of the rounds end without either event.\r\n"
    "until plants 1 600\r\n"
    "until defuses 1 2000\r\n"
    "expect plants 1\r\n"
    "expect defuses 1\r\n"
    "quit\r\n";

// The order of the steps carries this script. All eight bots must be playing before bot_idle,
// since devtele picks a bot by team; the devrun after the pickup lets the bot take the bomb before
// it is moved away; the allied bot is moved only after the plant, when there is a bomb to defuse.
// The level time adds up to at most 60 + 3 + 2 + 30 + 60 = 155 s. No devrun is needed after the
// moves to the zone, because the until that follows runs the server itself.
constexpr std::string_view kHeadlessSabObjective =
    "// Sabotage with eight bots and no time or score limit. Once all eight play, the bots stand still\r\n"
    "// (bot_idle 1) and are moved into place with devtele; the steps name a team rather than a bot, because\r\n"
    "// teams are picked at random: devtele moves a bot of the team it names onto the trigger it names.\r\n"
    "// An axis bot is moved to the bomb pickup and then to the allies' bomb zone, where an idle bot holds\r\n"
    "// the use button under the use trigger's hint until the bomb is planted; then an allied bot is moved\r\n"
    "// to that zone to defuse it. Each until runs the server unpaced, so level time passes faster than the clock.\r\n"
    "# devrun lets each step take effect before the next: a bot that has only just spawned takes no bomb.\r\n"
    "set g_gametype sab\r\n"
    "set scr_sab_timelimit 0\r\n"
    "set scr_sab_scorelimit 0\r\n"
    "map mp_ruins\r\n"
    "bots 8\r\n"
    "// Bots pick a team some seconds after they connect; until then they are connected but not playing.\r\n"
    "until playing 8 60\r\n"
    "set bot_idle 1\r\n"
    "// Let the idle bots settle where they stand, so that a moved bot does not walk off the pickup by itself.\r\n"
    "devrun 3\r\n"
    "devtele axis sab_bomb_pickup\r\n"
    "devrun 2\r\n"
    "devtele axis sab_bomb_allies\r\n"
    "until plants 1 30\r\n"
    "expect plants 1\r\n"
    "devtele allies sab_bomb_allies\r\n"
    "until defuses 1 60\r\n"
    "expect defuses 1\r\n"
    "quit\r\n";

// Nothing is handed out here: the streak has to come from the bots' own play, which is why the
// wait is as long as 300 s of level time. That time starts with the bots still joining, as there
// is no separate wait for them to play. With the limits off, the match cannot end under a bot that
// is on its way to the reward.
constexpr std::string_view kHeadlessHardpoint =
    "// Team deathmatch without limits: a bot on a three-kill streak is given the UAV in action slot 4,\r\n"
    "// selects it as the key would, and the game script's use of it counts as a hardpoint; unpaced.\r\n"
    "set g_gametype war\r\n"
    "set scr_war_timelimit 0\r\n"
    "set scr_war_scorelimit 0\r\n"
    "map mp_ruins\r\n"
    "bots 12\r\n"
    "until hardpoints 1 300\r\n"
    "expect hardpoints 1\r\n"
    "quit\r\n";

// The wait for twelve playing bots comes before devhardpoint, so that the client in slot 0 is in
// the game when it gets the reward. The two waits allow 60 + 600 = 660 s of level time in a row of
// 300 s, which again relies on the unpaced run. The slot is fixed, so the script depends on a bot
// being in slot 0, as it is when only bots join.
constexpr std::string_view kHeadlessAirstrike =
    "// Team deathmatch without limits. Once the twelve bots play, the client in slot 0 (a bot, whatever\r\n"
    "// its team) is handed the airstrike: earning it takes five kills without dying, which bots reach only\r\n"
    "// by chance alone. It selects the reward, picks a point on the map and confirms, and the game script's\r\n"
    "// call-in of it counts an airstrike. Handing the reward out takes the chance out of the stage.\r\n"
    "set g_gametype war\r\n"
    "set scr_war_timelimit 0\r\n"
    "set scr_war_scorelimit 0\r\n"
    "map mp_ruins\r\n"
    "bots 12\r\n"
    "until playing 12 60\r\n"
    "devhardpoint 0 airstrike_mp\r\n"
    "until airstrikes 1 600\r\n"
    "expect airstrikes 1\r\n"
    "quit\r\n";

// Follows one helicopter through its life: called in, firing, shot down. Each until waits for the
// next of these events, so their order must not change. The shots are checked before the crash is
// waited for, which keeps a helicopter that never fired apart from one that never fell. The waits
// add up to 60 + 200 + 300 + 600 = 1160 s of level time in a row of 300 s. Health and armour are
// balanced against each other and against the number of bots, so a change to one of the three can
// upset the others.
constexpr std::string_view kHeadlessHelicopter =
    "// Team deathmatch without any limits. The client in slot 0 (a bot, whatever its team) is handed the\r\n"
    "// helicopter reward and calls it in; it flies the map's path, fires at the other team and is shot down.\r\n"
    "// Its health is cut to 400 with armour 20: low enough for a few of the bots to bring it down, and high\r\n"
    "// enough that it fires at least once first (at 60 it crashed before firing on some seeds). Runs unpaced.\r\n"
    "set g_gametype war\r\n"
    "set scr_war_timelimit 0\r\n"
    "set scr_war_scorelimit 0\r\n"
    "set scr_heli_maxhealth 400\r\n"
    "set scr_heli_armor 20\r\n"
    "map mp_ruins\r\n"
    "bots 12\r\n"
    "until playing 12 60\r\n"
    "devhardpoint 0 helicopter_mp\r\n"
    "until helicopters 1 200\r\n"
    "until heli_shots 1 300\r\n"
    "expect heli_shots 1\r\n"
    "until heli_crashes 1 600\r\n"
    "expect heli_crashes 1\r\n"
    "quit\r\n";

// The time limit leaves room for the measured part: at most 90 s of level time until all bots play
// and then 90 s of match make 180 s, well below the ten minutes after which the round would end.
// The 90 s use wait and not until, because the load of a running match is the point here, not an
// event. If sv_maxclients were set after the map line, it would stay latched and the 32 bots would
// not all find a slot.
constexpr std::string_view kHeadlessBots32 =
    "// A full 32-player team deathmatch on mp_ruins with a ten-minute time limit: the server budget, meant\r\n"
    "// to be run under one processor core and 512 MB of memory; it is not in the default suite.\r\n"
    "// The install's own default_mp_gamesettings.cfg lowers sv_maxclients to 24 for a fresh server, and\r\n"
    "// the cvar is latched (the map applies it), so the 32 slots are asked for before the map.\r\n"
    "# Bots pick a team after five seconds of level time: wait until all 32 play with their controls, not\r\n"
    "# merely connect, and only then lets the match run.\r\n"
    "set sv_maxclients 32\r\n"
    "set g_gametype war\r\n"
    "set scr_war_timelimit 10\r\n"
    "map mp_ruins\r\n"
    "bots 32\r\n"
    "until playing 32 90\r\n"
    "wait 90s\r\n"
    "status\r\n"
    "expect kills 1\r\n"
    "quit\r\n";

// The two constants give a name to the last argument of the row helpers, where a bare true or
// false would tell a reader of the table nothing.
constexpr bool kDefaultSuite = true;
// Keeps a row out of default_stages only; find_stage still finds it by its name. It is used for
// the 32-bot budget run and for the selftest rows, which misbehave on purpose.
constexpr bool kNotInDefaultSuite = false;

// A stage function row; the function comes with the stage's own code.
constexpr StageDef function_row(std::string_view name, std::uint64_t seconds, std::string_view description,
                                bool in_default_suite = kDefaultSuite) {
  // The function stays null until with_function fills it in, and a row that misses that step is
  // caught by the static assertion below the table. The script is left empty, as run_row does not
  // read it for this kind. Designated initializers must keep the order in which StageDef declares
  // its members, so a reordering there has to be repeated here and in script_row.
  return {.kind = StageKind::Function,
          .function = nullptr,
          .script = {},
          .timeout = WholeSeconds(seconds),
          .name = name,
          .description = description,
          .needs_install = false,
          .in_default_suite = in_default_suite};
}

// Takes the row by value and returns the changed copy, so that the helpers nest inside a constant
// expression. The asset-load row passes through three of them: function_row makes it,
// with_function sets its function, and needing_install sets its flag.
constexpr StageDef with_function(StageDef row, StageFn function) {
  row.function = function;
  return row;
}

// Makes a complete row in one step, with no function to add. The script is kept as a view, not a
// copy, so it has to be text that lives as long as the program, as the string constants above do.
constexpr StageDef script_row(std::string_view name, std::uint64_t seconds, std::string_view script,
                              std::string_view description, bool in_default_suite = kDefaultSuite) {
  // The null function is right for this kind: run_row hands the script to the script runner, and
  // the check on functions passes over rows that are not of kind Function.
  return {.kind = StageKind::Script,
          .function = nullptr,
          .script = script,
          .timeout = WholeSeconds(seconds),
          .name = name,
          .description = description,
          .needs_install = false,
          .in_default_suite = in_default_suite};
}

// Sets the flag on a copy of the row; asset-load is the one row that uses it. A row without the
// flag may still depend on the install and look for it itself: server-control does so and reports
// a skip with the reason "no install".
constexpr StageDef needing_install(StageDef row) {
  row.needs_install = true;
  return row;
}

// Rows keep their order in default_stages, so moving one moves it in the default suite. The size
// is fixed by kStageCount, and a row beyond it does not compile, so the count changes together
// with the table. The number after a name is the row's timeout in seconds; it has to cover the
// slowest honest run, while selftest-hang, which never returns, has the shortest with 3 s. A new
// function row needs its name, seconds, description and function, and joins the default suite
// unless it says otherwise.
constexpr std::array<StageDef, kStageCount> kStages = {{
    needing_install(with_function(function_row("asset-load", 1800, "decode every MP zone and scan the VFS"),
                                  asset_load::run_stage)),
    script_row("headless-bots", 600, kHeadlessBots,
               "headless server, 18 bots play a team deathmatch round and the map rotates"),
    with_function(function_row("net-loopback", 300,
                               "eight clients over real UDP with loss, duplicates and reordering: handshake, reliable "
                               "commands, snapshot convergence"),
                  net_loopback::run),
    with_function(function_row("net-match", 600,
                               "headless server with bots, real UDP clients connect, spawn, walk and watch: smooth "
                               "interpolation, bandwidth and per-client tick cost"),
                  net_match::run),
    with_function(function_row("net-mantle", 600,
                               "a real UDP client jumps at a ledge: the server climbs it and blocks the landing spot, "
                               "and the client's prediction mantles to the same place with no correction"),
                  net_mantle::run),
    with_function(function_row("net-objective", 600,
                               "two real UDP clients play Search and Destroy: one plants the bomb holding +activate at "
                               "the zone's hint, the other defuses it"),
                  net_objective::run),
    with_function(function_row("net-hardening", 600,
                               "34 real UDP clients join a server whose sv_maxclients 40 was latched after boot, getinfo counts "
                               "them, a client's disconnect frees its slot at once, and private slots keep public clients out and "
                               "refuse the next as full"),
                  net_hardening::run),
    with_function(function_row("net-rcon", 600,
                               "a UDP socket administers the server with rcon: bad password refused, status/set/say/kick/unbanUser/"
                               "banClient run and answered in print packets, rate limited, bans enforced at connect and persisted"),
                  net_rcon::run),
    with_function(function_row("net-master", 600,
                               "a master server, two public servers and one private one: a client asking the master (getchallenge, "
                               "getservers, getinfo) lists exactly the public two, and a server that is stopped drops off the list"),
                  net_master::run),
    with_function(function_row("net-info", 600,
                               "the getinfo answer of a pure, an impure, a listen, a modded, an extra-ZQD, a custom-map and a "
                               "hardcore server asked over UDP: challenge first, only the original's keys in its order, and its hw, "
                               "pure, mod and hc values; then getstatus carries fs_game and sv_floodProtect, and rcon sets follow "
                               "the stock dvar types and cheat protection"),
                  net_info::run),
    with_function(function_row("net-items", 600,
                               "two real UDP clients: one's rifle is dropped, both are shown the weapon in their snapshots, "
                               "the other is hinted and takes it holding +activate and its inventory changes"),
                  net_items::run),
    with_function(function_row("net-turret", 600,
                               "two real UDP clients on mp_caravan: one mounts a stock turret holding +activate, is held "
                               "inside its arc, fires it and lets go; each round reaches both as the turret's own fire "
                               "event naming the turret and the gunner; the other is shown the turret and the gunner on it"),
                  net_turret::run),
    with_function(function_row("net-triggers", 600,
                               "a bot is held in spawned volumes on mp_ruins: a trigger_hurt wears its health down, a "
                               "trigger_once is freed after the first touch, a bullet through a one-shot trigger_damage "
                               "sets it off"),
                  net_triggers::run),
    with_function(function_row("net-vote", 600,
                               "two real UDP clients chat and vote: say and say_team reach the right people, an "
                               "unknown verb is answered, a clientkick vote drops a bot by slot, a kick vote drops "
                               "one client, a typemap vote changes the gametype and map"),
                  net_vote::run),
    with_function(function_row("script-pool", 1200,
                               "headless server with bots plays 32 Search and Destroy rounds and a team deathmatch "
                               "rotating two maps: the script variable pool must return to the same level every round"),
                  script_pool::run),
    with_function(function_row("net-ui", 600,
                               "a real UDP client answers the menus the stock scripts open and checks the hud "
                               "elements, objectives, configstrings, client dvars and print lines it is sent"),
                  net_ui::run),
    with_function(function_row("script-builtins", 600,
                               "a check script runs on a live stock level and the developer-only builtins (print "
                               "channels, asserts, line/print3d) and the late-precache errors must give the stock "
                               "results; a listen client must draw the line/print3d its server's script ran "
                               "(hud.stats.debug_lines/debug_strings)"),
                  script_builtins::run),
    with_function(function_row("net-killcam", 600,
                               "a real UDP client is killed by a bot and watches the stock killcam replayed from the "
                               "server's state ring, then respawns"),
                  net_killcam::run),
    with_function(function_row("net-perks", 600,
                               "two real UDP clients upload profiles with custom classes and spawn with them: the perk "
                               "bits, Frag x3, Special Grenades x3 and Bandolier counts, Juggernaut, Stopping Power and "
                               "Sonic Boom damage, Last Stand's pistol, crawl, the health held at 1 by the overlay "
                               "thread and ten second bleed-out, and Martyrdom's grenade"),
                  net_perks::run),
    with_function(function_row("net-antilag", 600,
                               "a real UDP client stamps its usercmds with the time it draws the others at and shoots "
                               "a strafing player: with g_antilag 1 (in the server info) the shots land where it saw "
                               "the target, with g_antilag 0 they are judged against the live body and mostly miss"),
                  net_antilag::run),
    with_function(function_row("net-mover", 360,
                               "a real UDP client rides a script_brushmodel platform up and down on mp_freighter: its "
                               "predicted feet stay on the platform as the client draws it"),
                  net_mover::run),
    script_row("headless-bots-sd", 300, kHeadlessBotsSd, "headless server, 20 bots play Search and Destroy"),
    script_row("headless-sd-objective", 300, kHeadlessSdObjective,
               "headless server, 8 bots plant the Search and Destroy bomb and the other team defuses it"),
    script_row("headless-sab-objective", 300, kHeadlessSabObjective,
               "headless server, idle bots put in place plant a Sabotage bomb and a bot of the other team defuses it"),
    with_function(function_row("client-objective", 360,
                               "the real client plays Search and Destroy: the zone's hint is drawn and the player "
                               "plants the bomb holding +activate"),
                  client_objective::run),
    script_row("headless-hardpoint", 300, kHeadlessHardpoint,
               "headless server, bots earn a killstreak hardpoint into action slot 4 and call it in"),
    script_row("headless-airstrike", 300, kHeadlessAirstrike,
               "headless server, a bot given the airstrike selects it, picks a point on the map and calls it in"),
    script_row("headless-helicopter", 300, kHeadlessHelicopter,
               "headless server, a bot calls in the helicopter hardpoint; it flies its path, fires and is shot down"),
    with_function(function_row("client-hardpoint", 360,
                               "the real client calls in an airstrike: +actionslot 4, the d-pad pieces, the map pick"),
                  client_hardpoint::run),
    with_function(function_row("client-heli", 420,
                               "the real client sees a helicopter: a bot calls it in, the player looks at it, the "
                               "picture must differ from the same view without vehicles"),
                  client_heli::run),
    with_function(function_row("client-brush", 360,
                               "the real client on mp_freighter draws the map's script_brushmodels (networked BRUSH "
                               "entities)"),
                  client_brush::run),
    with_function(function_row("client-missile", 420,
                               "the real client sees a thrown grenade: the projectile model is drawn, and its "
                               "explosion is received and heard"),
                  client_missile::run),
    with_function(function_row("client-flythrough", 1200, "client flythrough per display mode, with video"),
                  client_flythrough::run),
    with_function(function_row("client-models", 480,
                 "client --show-models twice from one camera, with and without players: the skinned player models "
                 "must change the picture"), client_models::run),
    with_function(function_row("client-garage", 480,
                               "mp_ruins garage in a live devmap match: the parked script-model car and loose dynamic "
                               "tyre must change separate image regions at the issue #357 pose"),
                  client_garage::run),
    with_function(function_row("client-viewmodel", 480,
                               "orvik --viewmodel-tour on three maps: the first-person weapon and hands drawn from "
                               "spawn points and paths must not be one colour (a wrong reflection probe painted them "
                               "red) nor black; an off-hand throw must show the grenade, and the last round and an "
                               "empty reload their own animations"),
                  client_viewmodel::run),
    with_function(function_row("audio", 180,
                               "orvik --audio-selftest on the real sound tables: direction, falloff, range, voice "
                               "caps, footsteps, streamed ambience and music (no window or sound card)"),
                  client_selftest::audio),
    with_function(function_row("client-ui", 480,
                               "client --ui-tour: the stock menus (main menu, server setup, options, team/class, "
                               "scoreboard) open with no world and draw: fonts, strings and images resolve"),
                  client_ui::run),
    with_function(function_row("client-session", 600,
                               "the real client gets a person into the world: direct --listen (default join answers) and "
                               "the stock menus (Start New Server, team, class); the local player must spawn; and the "
                               "stock +set/+exec/+name/+connect launch line joins a orvik-server"),
                  client_session::run),
    with_function(function_row("client-gfx", 480,
                               "the options menus' graphics settings take effect: vsync, aspect, antialiasing, "
                               "specular, depth of field, glow and shadows through vid_restart, at the menu and in a "
                               "running match"),
                  client_gfx::run),
    with_function(function_row("client-clear", 480,
                               "pixels nothing draws are black, as stock leaves its uncleared colour buffer (`r_clear` "
                               "dev-only blink), not the fog colour: the client is held at the #356 viewpoints on "
                               "mp_ruins and mp_yard and the undrawn regions and a drawn wall are sampled"),
                  client_clear::run),
    with_function(function_row("client-smoke", 480,
                               "a real off-hand smoke throw bursts once for its first observer; a late-joining client "
                               "draws the same cloud at its original age without replaying the burst or sound"),
                  client_smoke::run),
    with_function(function_row("client-foliage", 240,
                               "mp_orchard foliage at the #358 pose: shadow-only cards stay out of the camera draw and "
                               "the canopy shows no black cutout silhouettes with sun shadows on or off; compares "
                               "held-pose captures with shadows on and off"),
                  client_foliage::run),
    with_function(function_row("client-hud", 600,
                               "the HUD the client draws over the stock menus in a team deathmatch against bots, played "
                               "through the control channel with the player's own keys, mouse, menus and console (#376): "
                               "scoreboard rows, print and kill lines in the message windows, script hud elements, the "
                               "killcam, a localized class-change message, a typed chat line and a console vote call "
                               "coming back from the server"),
                  client_hud::stage),
    with_function(function_row("client-commands", 480,
                               "the in-match commands a bind, menu or console line runs: the Pause key is refused as "
                               "read only, centerview levels the view, record writes a demo, Call Vote > Restart Map and "
                               "the quick message key reach the server, setFromLocString and cmd work from the console"),
                  client_commands::run),
    with_function(function_row("client-ingame-menu", 480,
                               "changing class and team mid-round through the stock menus with the mouse: Escape and "
                               "each pick return to the game, the team changes and the new class spawns"),
                  client_ingame_menu::run),
    with_function(function_row("client-frontend", 240,
                               "the front end with the harness's own unlocked profile: the main menu rows, Select "
                               "Profile, Create a Class opening, the game mode order, and the install's players folder "
                               "unchanged"),
                  client_frontend::run),
    with_function(function_row("client-leave", 480,
                               "leaving a match from its in-game menu returns to a drawn main menu with no world; Quit "
                               "from there exits with status 0"),
                  client_leave::run),
    with_function(function_row("client-error", 720,
                               "a failed start, load or join ends in the stock error popup with the reason: map and "
                               "devmap of a missing map, a join nobody answers, a connect that times out, and a kick "
                               "each open error_popmenu over the main menu with no match left"),
                  client_error::run),
    with_function(function_row("client-custom-class", 480,
                               "a saved profile's custom class spawns with its weapon (a P90), the profile's perk and "
                               "experience survive the join, a class change in the grace period applies, and the other "
                               "players are drawn"),
                  client_custom_class::run),
    with_function(function_row("client-equipment", 480,
                               "the player's own keys work the equipment: key 5 raises the Assault rifle's underbarrel "
                               "launcher and its shell is fired, and the special operations class's C4 is planted with "
                               "the throw button and set off with the attack button"),
                  client_equipment::run),
    with_function(function_row("client-menu-match", 480,
                               "the client with no flags plays a whole match from the stock menus (Start New Server "
                               "with a short score limit, team, class), sees the end-of-match scoreboard, follows the "
                               "server's map rotation into the next map in the same process and spawns there again"),
                  client_menu_match::run),
    with_function(function_row("client-sd-rounds", 720,
                               "the client starts a three-round Search and Destroy from the stock menus and picks a "
                               "team and class once: each round restart spawns the player again on the same team "
                               "with no team menu, the attacker and defender roles swap after rounds one and two and "
                               "are back after the third, and the team survives into the final scoreboard"),
                  client_sd_rounds::run),
    with_function(function_row("client-fx", 300,
                               "effects on real content, headless: explosions end, impacts leave decals, guns flash "
                               "and eject shells, tracer bursts draw beams, script-model tag effects follow after 500 "
                               "ms and reject missing tags, vision and shock files work"),
                  client_selftest::client_fx),
    with_function(function_row("client-load", 600,
                               "loading a map must not freeze the window: the real client starts a match on mp_ruins "
                               "and on the largest map; the longest gap between presented frames during the load "
                               "stays under 100 ms"),
                  client_load::run),
    with_function(function_row("client-input", 120,
                               "client input layer: default binds, mouse look scaling and config round trip (no display "
                               "needed)"),
                  client_input::run),
    with_function(function_row("client-match", 600,
                               "stage 4: the client plays a team deathmatch against bots on its own listen server: "
                               "connects, spawns, predicts, draws the others, shoots and hits; bandwidth and tick cost"),
                  client_match::run),
    with_function(function_row("client-dedicated", 900,
                               "the portable folder's way to play: the real orvik-server on a free port with bots, the "
                               "windowed orvik client joins with --connect, spawns, plays and quits; snapshots, frame "
                               "and clock checks, and the server sees a clean disconnect"),
                  client_dedicated::run),
    with_function(function_row("web-client", 720,
                 "the browser client (web/pkg) in a headless Chromium on WebGL2 and, where it has it, WebGPU: draws "
                 "mp_ruins; records load time, frame cost and wasm memory (skipped without a built web/pkg or a "
                 "Chromium)"), web_client::run),
    with_function(function_row("web-join", 720,
                 "the browser client (web/pkg) in a headless Chromium joins a native server over WebTransport, is "
                 "given a body and gets snapshots, among bots; checked from the page's report and from the server "
                 "(skipped without a built web/pkg, a Chromium or an install)"), web_join::run_join),
    with_function(function_row("web-download", 1200,
                 "the browser client in a headless Chromium joins a native server whose map (a custom map in its "
                 "usermaps folder) the browser's install lacks: it downloads the map over WebTransport, plays, keeps "
                 "it in the browser, and a second visit joins with no download (skipped without a built web/pkg, a "
                 "Chromium or an install)"), web_join::run_download),
    with_function(function_row("web-match", 1500,
                 "the browser client (web/pkg) in a headless Chromium plays a match on a native server over "
                 "WebTransport through the dev control channel's browser transport (#429): team and class clicked in "
                 "the stock menus, walks, turns, fires, throws a grenade, HUD ownerdraws against the native client's, "
                 "a sound voice, the scoreboard, a kill with its killcam and kill line, the match end and the next "
                 "map of the rotation, Leave Game seen by the server, and the Start New Server popup that says the "
                 "browser cannot host (skipped without a built web/pkg, a Chromium or an install)"), web_match::run),
    with_function(function_row("control-channel", 480,
                               "a real orvik on its own listen server driven only through the control channel as a "
                               "player would (console key, typed console line, menu key, pointer, scoreboard key): its "
                               "state document read back and a frame captured"),
                  control_channel::run),
    with_function(function_row("server-control", 480,
                               "the real headless server's dev control channel (#378): map and cvar state, bots added "
                               "through its console, authoritative clients waited for and asserted, no script errors, "
                               "and a clean channel quit"),
                  server_control::run),
    with_function(function_row("client-host-console", 720,
                               "the host of a listen server at the console (#366, #370): status, kick and map_restart "
                               "reach the server of this process from the host's console; without sv_cheats noclip, "
                               "ufo, god, give, take and setviewpos are refused in the player's language; after devmap "
                               "typed at the console they act, as the server's own client state shows"),
                  client_host_console::run),
    script_row("headless-bots-32", 600, kHeadlessBots32, "headless server with 32 bots (the 32-player server budget)",
               kNotInDefaultSuite),
    with_function(function_row("selftest-crash", 60, "writes through a null pointer", kNotInDefaultSuite),
                  selftest::crash),
    with_function(function_row("selftest-hang", 3, "never returns", kNotInDefaultSuite), selftest::hang),
    with_function(function_row("selftest-warn", 60, "passes after logging a warning nobody allowed (the log gate fails it)",
                               kNotInDefaultSuite),
                  selftest::warn),
    with_function(function_row("selftest-panic", 60, "panics", kNotInDefaultSuite), selftest::panic),
}};

// Compares each pair of rows once, at compile time. Names have to differ because they are the key:
// find_stage returns the first match, so a second row of the same name could never be reached
// through it, and default_stages would select that name twice.
constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kStages.size(); ++i) {
    // Starts after i, so that no row is compared with itself and a pair already seen is not
    // compared again. For 4 rows that makes 3 + 2 + 1 = 6 comparisons.
    for (std::size_t j = i + 1; j < kStages.size(); ++j) {
      // Compares the characters and not the addresses, so two separate literals with the same text
      // count as equal.
      if (kStages[i].name == kStages[j].name) return false;
    }
  }
  return true;
}
// Catches a row that was copied and kept its old name. The build stops here, before a run could
// pick the wrong stage.
static_assert(names_are_unique(), "every stage name is unique");

// Every function row runs its stage's own code: a row without it would be a stage that can never pass.
constexpr bool function_rows_have_functions() {
  for (const StageDef& row : kStages) {
    // Script rows have a null function by design, so the kind is tested first and only Function
    // rows are judged.
    if (row.kind == StageKind::Function && row.function == nullptr) return false;
  }
  return true;
}
// For rows of this table, this makes the matching check in run_row one that cannot fire; that
// check still matters for a row put together elsewhere and handed to run_row.
static_assert(function_rows_have_functions(), "every function row of the stage table has its function");

}  // namespace

// Returns a view of the constant array, not a copy. The array has static storage, so the span and
// pointers to its rows stay valid for the whole run. It is also the way for code outside this file
// to see the rows, as kStages itself is in an unnamed namespace.
std::span<const StageDef> stage_table() { return kStages; }

namespace suite {

// Looks for an exact, case-sensitive match and returns null for an unknown name, which the caller
// has to test for. The pointer refers into the table: it stays valid and is not to be deleted.
// Rows outside the default suite are found as well, for example selftest-crash.
const StageDef* find_stage(std::string_view name) {
  // The reference matters: with a copy of the row, the address returned below would point to a
  // local variable that is gone after the return.
  for (const StageDef& row : kStages) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Lists the rows of the default suite in table order, as selections that carry the stage's name
// and not a pointer to its row. The rows marked kNotInDefaultSuite are left out: headless-bots-32
// and the four selftest rows.
std::vector<Selection> default_stages() {
  std::vector<Selection> selections;
  for (const StageDef& row : kStages) {
    if (row.in_default_suite) selections.push_back(Selection::of_stage(row.name));
  }
  return selections;
}

}  // namespace suite

namespace stages {

// Runs one row and turns the outcome into a report in each case, so the caller has no separate
// error path. A function that returns a report has it passed on unchanged, whether it says passed,
// failed or skipped; a function that returns an error gets a failed report under the row's name.
StageReport run_row(const StageDef& row, const StageCtx& ctx) {
  // Has no default label, so that a compiler with the usual warnings on points here when StageKind
  // gains a value. A value outside the cases falls through to the check at the end.
  switch (row.kind) {
    case StageKind::Function:
      // Stops before a null function pointer is called, which would be undefined.
      ORVIK_CHECK(row.function != nullptr, "run_row: a function row of the table has its function");
      // The result stays in scope in the else branch too, which is where its error is read. The
      // dereferenced result is a named object, so it takes the explicit move to hand the report
      // over without a copy.
      if (auto report = row.function(ctx)) return std::move(*report);
      else return StageReport::failed(std::string(row.name), std::move(report.error().message));
    // Gets neither the stage folder nor the install, so the outcome can depend only on the name
    // and the script text.
    case StageKind::CheckedScript: return script::check_script(std::string(row.name), row.script);
    // The name is copied into a string of its own, while the script goes on as the row has it. The
    // install is passed as the context holds it, so a run without one is for the script runner to
    // deal with, not for this function.
    case StageKind::Script: return script::run_stage(ctx.stage_dir, ctx.install, std::string(row.name), row.script);
  }
  // Reached only by a kind that has no case above, such as an enumerator added without its branch.
  ORVIK_CHECK(false, "run_row: a row is of a known kind");
  // Gives the path past the switch a value to return, which a function with a result needs.
  return StageReport::failed(std::string(row.name), "no such kind of stage");
}

}  // namespace stages
}  // namespace harness
