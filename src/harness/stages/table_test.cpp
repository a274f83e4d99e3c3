/*
 * Pins the stage table against a second, hand-written copy of its contents, then drives the code
 * that looks rows up and runs them. The first tests rebuild the documented text from the rows,
 * probe the name lookup, check the default suite and compare each embedded script by byte length,
 * command text and line number. The middle ones call run_row on real and made-up rows without an
 * install, so the reports come from skips, stub functions and the offline script reader. The last
 * ones play some of the console scripts on a live install and therefore need the fixture. A change
 * to a row, a script or the order of the table has to be made in the expected data here as well.
 */
#include "harness/stages/table.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/script/script.h"
#include "harness/stage/testing/live_install.h"
#include "harness/script/server_run.h"
#include "harness/stages/client_menu/control_channel.h"

namespace harness {
namespace {

// The table as the driver's documentation gives it: row, name, kind, time-out in seconds, default suite and,
// after the bar, the description each stage's own documentation quotes.
constexpr std::string_view kRows = R"(0 asset-load function 1800 yes | decode every MP zone and scan the VFS
1 headless-bots script 600 yes | headless server, 18 bots play a team deathmatch round and the map rotates
2 net-loopback function 300 yes | eight clients over real UDP with loss, duplicates and reordering: handshake, reliable commands, snapshot convergence
3 net-match function 600 yes | headless server with bots, real UDP clients connect, spawn, walk and watch: smooth interpolation, bandwidth and per-client tick cost
4 net-mantle function 600 yes | a real UDP client jumps at a ledge: the server climbs it and blocks the landing spot, and the client's prediction mantles to the same place with no correction
5 net-objective function 600 yes | two real UDP clients play Search and Destroy: one plants the bomb holding +activate at the zone's hint, the other defuses it
6 net-hardening function 600 yes | 34 real UDP clients join a server whose sv_maxclients 40 was latched after boot, getinfo counts them, a client's disconnect frees its slot at once, and private slots keep public clients out and refuse the next as full
7 net-rcon function 600 yes | a UDP socket administers the server with rcon: bad password refused, status/set/say/kick/unbanUser/banClient run and answered in print packets, rate limited, bans enforced at connect and persisted
8 net-master function 600 yes | a master server, two public servers and one private one: a client asking the master (getchallenge, getservers, getinfo) lists exactly the public two, and a server that is stopped drops off the list
9 net-info function 600 yes | the getinfo answer of a pure, an impure, a listen, a modded, an extra-ZQD, a custom-map and a hardcore server asked over UDP: challenge first, only the original's keys in its order, and its hw, pure, mod and hc values; then getstatus carries fs_game and sv_floodProtect, and rcon sets follow the stock dvar types and cheat protection
10 net-items function 600 yes | two real UDP clients: one's rifle is dropped, both are shown the weapon in their snapshots, the other is hinted and takes it holding +activate and its inventory changes
11 net-turret function 600 yes | two real UDP clients on mp_caravan: one mounts a stock turret holding +activate, is held inside its arc, fires it and lets go; each round reaches both as the turret's own fire event naming the turret and the gunner; the other is shown the turret and the gunner on it
12 net-triggers function 600 yes | a bot is held in spawned volumes on mp_ruins: a trigger_hurt wears its health down, a trigger_once is freed after the first touch, a bullet through a one-shot trigger_damage sets it off
13 net-vote function 600 yes | two real UDP clients chat and vote: say and say_team reach the right people, an unknown verb is answered, a clientkick vote drops a bot by slot, a kick vote drops one client, a typemap vote changes the gametype and map
14 script-pool function 1200 yes | headless server with bots plays 32 Search and Destroy rounds and a team deathmatch rotating two maps: the script variable pool must return to the same level every round
15 net-ui function 600 yes | a real UDP client answers the menus the stock scripts open and checks the hud elements, objectives, configstrings, client dvars and print lines it is sent
16 script-builtins function 600 yes | a check script runs on a live stock level and the developer-only builtins (print channels, asserts, line/print3d) and the late-precache errors must give the stock results; a listen client must draw the line/print3d its server's script ran (hud.stats.debug_lines/debug_strings)
17 net-killcam function 600 yes | a real UDP client is killed by a bot and watches the stock killcam replayed from the server's state ring, then respawns
18 net-perks function 600 yes | two real UDP clients upload profiles with custom classes and spawn with them: the perk bits, Frag x3, Special Grenades x3 and Bandolier counts, Juggernaut, Stopping Power and Sonic Boom damage, Last Stand's pistol, crawl, the health held at 1 by the overlay thread and ten second bleed-out, and Martyrdom's grenade
19 net-antilag function 600 yes | a real UDP client stamps its usercmds with the time it draws the others at and shoots a strafing player: with g_antilag 1 (in the server info) the shots land where it saw the target, with g_antilag 0 they are judged against the live body and mostly miss
20 net-mover function 360 yes | a real UDP client rides a script_brushmodel platform up and down on mp_freighter: its predicted feet stay on the platform as the client draws it
21 headless-bots-sd script 300 yes | headless server, 20 bots play Search and Destroy
22 headless-sd-objective script 300 yes | headless server, 8 bots plant the Search and Destroy bomb and the other team defuses it
23 headless-sab-objective script 300 yes | headless server, idle bots put in place plant a Sabotage bomb and a bot of the other team defuses it
24 client-objective function 360 yes | the real client plays Search and Destroy: the zone's hint is drawn and the player plants the bomb holding +activate
25 headless-hardpoint script 300 yes | headless server, bots earn a killstreak hardpoint into action slot 4 and call it in
26 headless-airstrike script 300 yes | headless server, a bot given the airstrike selects it, picks a point on the map and calls it in
27 headless-helicopter script 300 yes | headless server, a bot calls in the helicopter hardpoint; it flies its path, fires and is shot down
28 client-hardpoint function 360 yes | the real client calls in an airstrike: +actionslot 4, the d-pad pieces, the map pick
29 client-heli function 420 yes | the real client sees a helicopter: a bot calls it in, the player looks at it, the picture must differ from the same view without vehicles
30 client-brush function 360 yes | the real client on mp_freighter draws the map's script_brushmodels (networked BRUSH entities)
31 client-missile function 420 yes | the real client sees a thrown grenade: the projectile model is drawn, and its explosion is received and heard
32 client-flythrough function 1200 yes | client flythrough per display mode, with video
33 client-models function 480 yes | client --show-models twice from one camera, with and without players: the skinned player models must change the picture
34 client-garage function 480 yes | mp_ruins garage in a live devmap match: the parked script-model car and loose dynamic tyre must change separate image regions at the issue #357 pose
35 client-viewmodel function 480 yes | orvik --viewmodel-tour on three maps: the first-person weapon and hands drawn from spawn points and paths must not be one colour (a wrong reflection probe painted them red) nor black; an off-hand throw must show the grenade, and the last round and an empty reload their own animations
36 audio function 180 yes | orvik --audio-selftest on the real sound tables: direction, falloff, range, voice caps, footsteps, streamed ambience and music (no window or sound card)
37 client-ui function 480 yes | client --ui-tour: the stock menus (main menu, server setup, options, team/class, scoreboard) open with no world and draw: fonts, strings and images resolve
38 client-session function 600 yes | the real client gets a person into the world: direct --listen (default join answers) and the stock menus (Start New Server, team, class); the local player must spawn; and the stock +set/+exec/+name/+connect launch line joins a orvik-server
39 client-gfx function 480 yes | the options menus' graphics settings take effect: vsync, aspect, antialiasing, specular, depth of field, glow and shadows through vid_restart, at the menu and in a running match
40 client-clear function 480 yes | pixels nothing draws are black, as stock leaves its uncleared colour buffer (`r_clear` dev-only blink), not the fog colour: the client is held at the #356 viewpoints on mp_ruins and mp_yard and the undrawn regions and a drawn wall are sampled
41 client-smoke function 480 yes | a real off-hand smoke throw bursts once for its first observer; a late-joining client draws the same cloud at its original age without replaying the burst or sound
42 client-foliage function 240 yes | mp_orchard foliage at the #358 pose: shadow-only cards stay out of the camera draw and the canopy shows no black cutout silhouettes with sun shadows on or off; compares held-pose captures with shadows on and off
43 client-hud function 600 yes | the HUD the client draws over the stock menus in a team deathmatch against bots, played through the control channel with the player's own keys, mouse, menus and console (#376): scoreboard rows, print and kill lines in the message windows, script hud elements, the killcam, a localized class-change message, a typed chat line and a console vote call coming back from the server
44 client-commands function 480 yes | the in-match commands a bind, menu or console line runs: the Pause key is refused as read only, centerview levels the view, record writes a demo, Call Vote > Restart Map and the quick message key reach the server, setFromLocString and cmd work from the console
45 client-ingame-menu function 480 yes | changing class and team mid-round through the stock menus with the mouse: Escape and each pick return to the game, the team changes and the new class spawns
46 client-frontend function 240 yes | the front end with the harness's own unlocked profile: the main menu rows, Select Profile, Create a Class opening, the game mode order, and the install's players folder unchanged
47 client-leave function 480 yes | leaving a match from its in-game menu returns to a drawn main menu with no world; Quit from there exits with status 0
48 client-error function 720 yes | a failed start, load or join ends in the stock error popup with the reason: map and devmap of a missing map, a join nobody answers, a connect that times out, and a kick each open error_popmenu over the main menu with no match left
49 client-custom-class function 480 yes | a saved profile's custom class spawns with its weapon (a P90), the profile's perk and experience survive the join, a class change in the grace period applies, and the other players are drawn
50 client-equipment function 480 yes | the player's own keys work the equipment: key 5 raises the Assault rifle's underbarrel launcher and its shell is fired, and the special operations class's C4 is planted with the throw button and set off with the attack button
51 client-menu-match function 480 yes | the client with no flags plays a whole match from the stock menus (Start New Server with a short score limit, team, class), sees the end-of-match scoreboard, follows the server's map rotation into the next map in the same process and spawns there again
52 client-sd-rounds function 720 yes | the client starts a three-round Search and Destroy from the stock menus and picks a team and class once: each round restart spawns the player again on the same team with no team menu, the attacker and defender roles swap after rounds one and two and are back after the third, and the team survives into the final scoreboard
53 client-fx function 300 yes | effects on real content, headless: explosions end, impacts leave decals, guns flash and eject shells, tracer bursts draw beams, script-model tag effects follow after 500 ms and reject missing tags, vision and shock files work
54 client-load function 600 yes | loading a map must not freeze the window: the real client starts a match on mp_ruins and on the largest map; the longest gap between presented frames during the load stays under 100 ms
55 client-input function 120 yes | client input layer: default binds, mouse look scaling and config round trip (no display needed)
56 client-match function 600 yes | stage 4: the client plays a team deathmatch against bots on its own listen server: connects, spawns, predicts, draws the others, shoots and hits; bandwidth and tick cost
57 client-dedicated function 900 yes | the portable folder's way to play: the real orvik-server on a free port with bots, the windowed orvik client joins with --connect, spawns, plays and quits; snapshots, frame and clock checks, and the server sees a clean disconnect
58 web-client function 720 yes | the browser client (web/pkg) in a headless Chromium on WebGL2 and, where it has it, WebGPU: draws mp_ruins; records load time, frame cost and wasm memory (skipped without a built web/pkg or a Chromium)
59 web-join function 720 yes | the browser client (web/pkg) in a headless Chromium joins a native server over WebTransport, is given a body and gets snapshots, among bots; checked from the page's report and from the server (skipped without a built web/pkg, a Chromium or an install)
60 web-download function 1200 yes | the browser client in a headless Chromium joins a native server whose map (a custom map in its usermaps folder) the browser's install lacks: it downloads the map over WebTransport, plays, keeps it in the browser, and a second visit joins with no download (skipped without a built web/pkg, a Chromium or an install)
61 web-match function 1500 yes | the browser client (web/pkg) in a headless Chromium plays a match on a native server over WebTransport through the dev control channel's browser transport (#429): team and class clicked in the stock menus, walks, turns, fires, throws a grenade, HUD ownerdraws against the native client's, a sound voice, the scoreboard, a kill with its killcam and kill line, the match end and the next map of the rotation, Leave Game seen by the server, and the Start New Server popup that says the browser cannot host (skipped without a built web/pkg, a Chromium or an install)
62 control-channel function 480 yes | a real orvik on its own listen server driven only through the control channel as a player would (console key, typed console line, menu key, pointer, scoreboard key): its state document read back and a frame captured
63 server-control function 480 yes | the real headless server's dev control channel (#378): map and cvar state, bots added through its console, authoritative clients waited for and asserted, no script errors, and a clean channel quit
64 client-host-console function 720 yes | the host of a listen server at the console (#366, #370): status, kick and map_restart reach the server of this process from the host's console; without sv_cheats noclip, ufo, god, give, take and setviewpos are refused in the player's language; after devmap typed at the console they act, as the server's own client state shows
65 headless-bots-32 script 600 no | headless server with 32 bots (the 32-player server budget)
66 selftest-crash function 60 no | writes through a null pointer
67 selftest-hang function 3 no | never returns
68 selftest-warn function 60 no | passes after logging a warning nobody allowed (the log gate fails it)
69 selftest-panic function 60 no | panics
)";

// Builds one text line for each row in the layout of kRows and compares the whole text at the end,
// so a moved, renamed or retimed row shows up as a text difference. The index is printed too:
// inserting a row in the middle changes the number of each row after it, and kRows must be
// renumbered to match.
TEST(StageTable, RowsAsDocumented) {
  std::string rows;
  for (std::size_t i = 0; i < stage_table().size(); ++i) {
    const StageDef& row = stage_table()[i];
    // The kind is printed below as either "script" or "function", so a CheckedScript row would
    // pass for a function. It is ruled out first, and the ASSERT ends the test there.
    ASSERT_NE(row.kind, StageKind::CheckedScript) << row.name;
    // Row 66, for example, comes out as "66 selftest-crash function 60 no | writes through a null
    // pointer" and a line feed. The time-out is printed as a bare count of seconds, with no unit.
    // The raw string opens directly with row 0 and ends with a line feed after row 69, so the
    // texts match with no trimming.
    fmt::format_to(std::back_inserter(rows), "{} {} {} {} {} | {}\n", i, row.name,
                   row.kind == StageKind::Script ? "script" : "function", row.timeout.count(),
                   row.in_default_suite ? "yes" : "no", row.description);
    // Holds in both directions: asset-load must ask for an install and no other row may. Script
    // rows carry false here as well, although they cannot play without an install; their runner
    // finds that out itself and reports Skipped, as a later test shows.
    EXPECT_EQ(row.needs_install, row.name == "asset-load") << row.name;
    // A Script row must carry text and a Function row must carry none, so the kind and the script
    // field cannot disagree.
    EXPECT_EQ(row.kind == StageKind::Script, !row.script.empty()) << row.name;
    EXPECT_FALSE(row.description.empty()) << row.name;
    // A line feed inside a description would split its row over two lines of the rebuilt text and
    // break the form of one row to a line.
    EXPECT_EQ(row.description.find('\n'), std::string_view::npos) << row.name;
    // Names are limited to a to z, 0 to 9 and the hyphen. An upper-case letter, a space, an
    // underscore or a dot fails, and the row's name is printed with the failure.
    for (const char c : row.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << row.name;
  }
  EXPECT_EQ(rows, kRows);
  // The loop above runs to the table's real size, not to kStageCount, so the constant needs its
  // own check. Adding a row means raising kStageCount and extending kRows together.
  EXPECT_EQ(stage_table().size(), kStageCount);
}

// Checks hits by name and by address, then a list of near misses. Each miss differs from a real
// name in one way: case, a cut-off last letter, a space before or after, a mere prefix, nothing at
// all, or a trailing line feed.
TEST(StageTable, FindStageComparesWholeNamesExactly) {
  ASSERT_NE(suite::find_stage("net-match"), nullptr);
  EXPECT_EQ(suite::find_stage("net-match")->name, "net-match");
  // Compares pointers, not names: the lookup has to hand back the table's own element, not a copy
  // of it. It also fixes selftest-panic as the last row.
  EXPECT_EQ(suite::find_stage("selftest-panic"), &stage_table().back());
  for (const std::string_view miss : {"Net-Match", "NET-MATCH", "Net-loopback", "net-loopbac", "net-match ", " net-match", "net", "", "net-match\n"}) {
    // The quotes around the text make a stray space, a line feed or the empty string visible in a
    // failure message.
    EXPECT_EQ(suite::find_stage(miss), nullptr) << '"' << miss << '"';
  }
}

TEST(StageTable, DefaultSuiteIsTheFirst65Rows) {
  // The variable may share its name with the namespace: a name followed by :: is looked up among
  // namespaces and types only, so the initializer still reaches suite::default_stages.
  const std::vector<Selection> suite = suite::default_stages();
  // An ASSERT, because the loop indexes the table with positions from this vector and front() and
  // back() need at least one element. The number has to change whenever a row enters or leaves the
  // default suite.
  ASSERT_EQ(suite.size(), 65u);
  for (std::size_t i = 0; i < suite.size(); ++i) {
    // Compares position by position, so the suite must be an unbroken run from row 0. If net-match
    // were taken out and headless-bots-32 put in, the size would still be 65, but position 3 would
    // hold net-mantle and fail here.
    EXPECT_EQ(suite[i], Selection::of_stage(stage_table()[i].name));
  }
  EXPECT_EQ(suite.front().stage, "asset-load");
  // Position 64, the row just before headless-bots-32, which stays outside the default suite.
  EXPECT_EQ(suite.back().stage, "client-host-console");
}

// The command lines of each embedded script with their line numbers, in order; comment lines and line ends
// aside.
std::vector<std::pair<std::uint64_t, std::string>> command_lines(std::string_view script) {
  // Cuts the text at each CR LF, counts every line and keeps only those that are not comments. "//
  // a", "wait 0" and "quit", each ended by CR LF, give {2, "wait 0"} and {3, "quit"}. An empty
  // script gives an empty list. Broken line ends are reported as test failures from in here, so
  // the caller need not look for them.
  std::vector<std::pair<std::uint64_t, std::string>> lines;
  std::uint64_t number = 0;
  while (!script.empty()) {
    // Counted before the comment check, so that comment lines use up numbers too. That keeps a
    // number equal to the line's place in the script.
    ++number;
    const auto end = script.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "the last line ends in CR LF";
    // Leaves the loop once no line end remains; the unfinished text is not returned. Going on
    // would add 2 to npos, which wraps round to 1, and the loop would then strip one character at
    // a time and fail again for each of them.
    if (end == std::string_view::npos) break;
    const std::string_view line = script.substr(0, end);
    // The search above stops at the first CR LF pair, so a CR or LF still inside the line stands
    // alone. A doubled CR before the LF is caught this way: the first CR stays in the line.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "a bare CR or LF in " << line;
    // The marks count only at the very start of a line; an indented comment would be listed as a
    // command. A blank line is listed too, with empty text, and would then fail the comparison
    // with the expected commands. The text is copied into a std::string, so the list does not
    // depend on the script's storage.
    if (!line.starts_with("//") && !line.starts_with("#")) lines.emplace_back(number, line);
    // Drops the line and its two end bytes. The view is a by-value parameter, so the caller's own
    // view stays as it was.
    script.remove_prefix(end + 2);
  }
  return lines;
}

// Each script's byte length and its command lines by number: a failed command names its line in the stage's
// reason, so the numbers are part of what a script says.
TEST(StageTable, EmbeddedScripts) {
  // What one embedded script must be. The byte count covers the comment lines and line ends that
  // the command list leaves out, so a comment that grows or shrinks is noticed even when the
  // commands stay the same.
  struct Script {
    std::size_t bytes;
    std::vector<std::pair<std::uint64_t, std::string>> commands;
  };
  const std::map<std::string_view, Script> expected = {
      {"headless-bots",
       {401,
        {{3, "set g_gametype war"}, {4, "set scr_war_timelimit 2"}, {5, "set scr_war_scorelimit 0"},
         {6, "set sv_mapRotation \"gametype war map mp_ruins gametype war map mp_ruins\""}, {7, "map mp_ruins"},
         {8, "bots 18"}, {9, "wait 100s"}, {10, "status"}, {11, "expect kills 1"}, {12, "expect respawns 1"},
         {13, "wait 80s"}, {14, "status"}, {15, "expect rounds 1"}, {16, "quit"}}}},
      {"headless-bots-sd",
       {357,
        {{3, "set g_gametype sd"}, {4, "set scr_sd_timelimit 0"}, {5, "set scr_sd_scorelimit 0"},
         {6, "set scr_sd_roundlimit 0"}, {7, "map mp_ruins"}, {8, "bots 20"}, {9, "wait 45s"}, {10, "status"},
         {11, "expect kills 1"}, {12, "expect respawns 1"}, {13, "quit"}}}},
      {"headless-sd-objective",
       {787,
        {{4, "set g_gametype sd"}, {6, "set scr_sd_timelimit 2"}, {7, "set scr_sd_scorelimit 0"},
         {8, "set scr_sd_roundlimit 0"}, {9, "map mp_ruins"}, {10, "bots 8"}, {13, "until plants 1 600"},
         {14, "until defuses 1 2000"}, {15, "expect plants 1"}, {16, "expect defuses 1"}, {17, "quit"}}}},
      {"headless-sab-objective",
       {1252,
        {{8, "set g_gametype sab"}, {9, "set scr_sab_timelimit 0"}, {10, "set scr_sab_scorelimit 0"},
         {11, "map mp_ruins"}, {12, "bots 8"}, {14, "until playing 8 60"}, {15, "set bot_idle 1"}, {17, "devrun 3"},
         {18, "devtele axis sab_bomb_pickup"}, {19, "devrun 2"}, {20, "devtele axis sab_bomb_allies"},
         {21, "until plants 1 30"}, {22, "expect plants 1"}, {23, "devtele allies sab_bomb_allies"},
         {24, "until defuses 1 60"}, {25, "expect defuses 1"}, {26, "quit"}}}},
      {"headless-hardpoint",
       {342,
        {{3, "set g_gametype war"}, {4, "set scr_war_timelimit 0"}, {5, "set scr_war_scorelimit 0"},
         {6, "map mp_ruins"}, {7, "bots 12"}, {8, "until hardpoints 1 300"}, {9, "expect hardpoints 1"},
         {10, "quit"}}}},
      {"headless-airstrike",
       {602,
        {{5, "set g_gametype war"}, {6, "set scr_war_timelimit 0"}, {7, "set scr_war_scorelimit 0"},
         {8, "map mp_ruins"}, {9, "bots 12"}, {10, "until playing 12 60"}, {11, "devhardpoint 0 airstrike_mp"},
         {12, "until airstrikes 1 600"}, {13, "expect airstrikes 1"}, {14, "quit"}}}},
      {"headless-helicopter",
       {741,
        {{5, "set g_gametype war"}, {6, "set scr_war_timelimit 0"}, {7, "set scr_war_scorelimit 0"},
         {8, "set scr_heli_maxhealth 400"}, {9, "set scr_heli_armor 20"}, {10, "map mp_ruins"}, {11, "bots 12"},
         {12, "until playing 12 60"}, {13, "devhardpoint 0 helicopter_mp"}, {14, "until helicopters 1 200"},
         {15, "until heli_shots 1 300"}, {16, "expect heli_shots 1"}, {17, "until heli_crashes 1 600"},
         {18, "expect heli_crashes 1"}, {19, "quit"}}}},
      {"headless-bots-32",
       {697,
        {{7, "set sv_maxclients 32"}, {8, "set g_gametype war"}, {9, "set scr_war_timelimit 10"},
         {10, "map mp_ruins"}, {11, "bots 32"}, {12, "until playing 32 90"}, {13, "wait 90s"}, {14, "status"},
         {15, "expect kills 1"}, {16, "quit"}}}},
  };
  // Collects the script rows met in the table, for the check after the loop that no expected
  // script has gone missing.
  std::set<std::string_view> seen;
  for (const StageDef& row : stage_table()) {
    if (row.kind != StageKind::Script) continue;
    SCOPED_TRACE(row.name);
    seen.insert(row.name);
    // A new script row with no entry in the map stops the test here, before expected.at would
    // throw for it.
    ASSERT_TRUE(expected.contains(row.name));
    EXPECT_EQ(row.script.size(), expected.at(row.name).bytes);
    EXPECT_EQ(command_lines(row.script), expected.at(row.name).commands);
    EXPECT_TRUE(row.script.starts_with("//")) << "each script says what it plays";
    // The script reader numbers them the same way, one command a line.
    const auto parsed = script::parse_text(row.script);
    ASSERT_TRUE(parsed.has_value());
    // Must hold before the loop below, which uses one index for both lists.
    ASSERT_EQ(parsed->size(), expected.at(row.name).commands.size());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      // Ties the numbers written by hand above to those of the real reader. If the reader skipped
      // comment lines without counting them, the first command of headless-bots would read 1 here
      // and not 3.
      EXPECT_EQ((*parsed)[i].line, expected.at(row.name).commands[i].first);
    }
  }
  // The loop has already shown that each name seen is expected, so equal sizes mean the two sets
  // are the same. A script row that was removed, renamed or turned into another kind leaves the
  // seen set smaller and fails here.
  EXPECT_EQ(seen.size(), expected.size());
}

// Until each stage's own code is there, its row reads Skipped with a reason that says so: never Passed, so
// a run that reaches it fails unless --allow-skip names it.
// Every function row has its function; a script row without an install reads Skipped, never Passed.
TEST(StageTable, FunctionRowsHaveTheirFunctionsAndScriptRowsNeedTheInstall) {
  // No install, and a stage folder that should not exist: the script rows have to give up for want
  // of the install before they play anything.
  const StageCtx ctx{.stage_dir = "/nonexistent/stage", .install = std::nullopt};
  for (const StageDef& row : stage_table()) {
    SCOPED_TRACE(row.name);
    if (row.kind == StageKind::Function) EXPECT_NE(row.function, nullptr);
    // The function rows (the self-tests crash, hang and panic on purpose) are run by the program's own tests.
    if (row.kind != StageKind::Script) continue;
    // Goes through run_row as the stage child does, so the row's kind selects the runner and the
    // report has to come back under the row's own name.
    const StageReport report = stages::run_row(row, ctx);
    EXPECT_EQ(report.name, row.name);
    EXPECT_EQ(report.status, Status::Skipped);
    // A script row is run by the console-script runner, which needs the install first.
    EXPECT_EQ(report.reason, "install not found");
  }
}

// A stand-alone stage function for the test below. It puts the stage folder into a note, which
// lets the caller see that its context reached the function and that the function's report came
// back with its contents.
util::Result<StageReport> passes(const StageCtx& ctx) {
  StageReport report = StageReport::make("from-function", Status::Passed);
  report.notes.push_back(ctx.stage_dir.string());
  return report;
}
// The failing counterpart: it yields an error and no report at all, so whatever report the caller
// gets has to be made by run_row.
util::Result<StageReport> errs(const StageCtx&) { return util::fail("cannot open the stage folder"); }

// Runs one made-up row twice, first with a function that reports and then with one that errs, to
// cover both results a stage function can return. Neither function touches the disk, so the stage
// folder need not exist.
TEST(StageTable, FunctionRowsRunTheirFunction) {
  const StageCtx ctx{.stage_dir = "/runs/01-x", .install = std::nullopt};
  // Not const, because the function is exchanged further down while the rest of the row stays the
  // same. The designated initializers have to follow the order in which StageDef declares its
  // members; C++ rejects any other order.
  StageDef row{.kind = StageKind::Function, .function = passes, .script = {}, .timeout = WholeSeconds(1), .name = "x",
               .description = "x", .needs_install = false, .in_default_suite = true};
  const StageReport passed = stages::run_row(row, ctx);
  EXPECT_EQ(passed.status, Status::Passed);
  // The whole list is compared, so run_row may not add notes of its own to a function's report.
  EXPECT_EQ(passed.notes, std::vector<std::string>{"/runs/01-x"});
  row.function = errs;
  // Compares complete reports. The name has to be "x", taken from the row, since errs supplies
  // none, and the reason has to be the error's text with nothing put before or after it.
  EXPECT_EQ(stages::run_row(row, ctx), StageReport::failed("x", "cannot open the stage folder"));
}

// Runs a CheckedScript row with no install. Unlike a Script row it is not skipped: its commands
// are really tried, and the first one that needs a server's console fails the stage.
TEST(StageTable, CheckedScriptRowsAreCheckedWithoutAServer) {
  const StageCtx ctx{.stage_dir = "/runs/01-x", .install = std::nullopt};
  const StageDef row{.kind = StageKind::CheckedScript, .function = nullptr, .script = "// a script\r\nwait 0\r\nstatus\r\n",
                     .timeout = WholeSeconds(1), .name = "x", .description = "x", .needs_install = false,
                     .in_default_suite = true};
  const StageReport report = stages::run_row(row, ctx);
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "line 3: unknown command \"status\": the console does not accept it");
  // Two entries, for "wait 0" and "status": the refused command gets an entry and the comment line
  // gets none.
  EXPECT_EQ(report.commands.size(), 2u);
}

// The offline run: only the reader's own directives act, every console command is refused.
TEST(StageTable, OfflineScripts) {
  // One script and the report it must lead to. An empty reason means that the report may carry no
  // reason at all, which is what a passing script gives.
  struct Case {
    std::string_view script;
    Status status;
    std::optional<std::string> reason;
    std::size_t command_count;
  };
  const Case cases[] = {
      {"echo one\r\necho two three\r\n", Status::Passed, std::nullopt, 2},
      {"map mp_ruins\r\necho after\r\n", Status::Failed,
       "line 1: unknown command \"map\": the console does not accept it", 2},
      {"echo fine\r\nsay \"open\r\necho never\r\n", Status::Failed, "line 2: unterminated quote", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const StageDef row{.kind = StageKind::CheckedScript, .function = nullptr, .script = c.script,
                       .timeout = WholeSeconds(1), .name = "offline", .description = "x", .needs_install = false,
                       .in_default_suite = true};
    const StageReport report = stages::run_row(row, StageCtx{.stage_dir = "/runs/01-x", .install = std::nullopt});
    EXPECT_EQ(report.name, "offline");
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.reason, c.reason);
    // A wrong count ends the whole test, so the cases after it are not tried; the trace above
    // names the script that was at fault.
    ASSERT_EQ(report.commands.size(), c.command_count);
    if (c.status == Status::Passed) {
      // A passing report must not hide a command that ended in any other way, so each entry has to
      // be Done. In the failing cases only the number of entries is checked.
      for (const CommandReport& command : report.commands) EXPECT_EQ(command.outcome.kind, OutcomeKind::Done);
    }
  }
}

// Looks up the four self-test rows and checks that each one is a function and stays out of the
// default suite. There they would make an ordinary run fail, since they are meant to crash, hang,
// log a warning or panic.
TEST(StageTable, TheSelfTestsAreTheDriversOwnFunctions) {
  for (const std::string_view name : {"selftest-crash", "selftest-hang", "selftest-warn", "selftest-panic"}) {
    SCOPED_TRACE(name);
    const StageDef* row = suite::find_stage(name);
    // An ASSERT, because the lines below dereference the row. The call after the loop relies on it
    // too and does not check its own lookup.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, StageKind::Function);
    EXPECT_NE(row->function, nullptr);
    EXPECT_FALSE(row->in_default_suite);
  }
  // Only this one can be called in the test's own process; the other three would take the process
  // down or never return. Its function does report Passed: the failure its row describes is added
  // later by the log gate, which is not part of this direct call.
  EXPECT_EQ(suite::find_stage("selftest-warn")->function(StageCtx{.stage_dir = "/x", .install = std::nullopt})->status,
            Status::Passed);
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

// The helper builds its report with a stage name of its own, apart from the table. The lookup
// fails if the row is ever renamed without it, but it accepts any name in the table. The empty
// lists show that a skip carries nothing except its reason.
TEST(StageHelpers, ControlChannelSkipsUnderItsTableName) {
  const StageReport report = control_channel::skipped("no display");
  ASSERT_NE(suite::find_stage(report.name), nullptr) << report.name;
  EXPECT_EQ(report.status, Status::Skipped);
  EXPECT_EQ(report.reason, "no display");
  EXPECT_TRUE(report.notes.empty());
  EXPECT_TRUE(report.metrics.empty());
  EXPECT_TRUE(report.commands.empty());
}

}  // namespace
}  // namespace harness

// The console-script rows end to end on the synthetic install: the real server inside this
// process with its bots, playing the install's own game scripts. The rows here advance the match unpaced
// (their `until` and `devrun` limits are level time), so none waits on the clock; the rows built on long
// real-time waits run in the harness's full suite instead.
namespace harness {
namespace {

using stage_testing::describe;

// Adds nothing to the live-install fixture. It gives these slower tests a suite name of their own,
// so that ConsoleScriptLive.* can select them or leave them out.
class ConsoleScriptLive : public stage_testing::LiveInstall {};

// Plays five of the eight script rows exactly as the table holds them. The three left out,
// headless-bots, headless-bots-sd and headless-bots-32, contain plain `wait` commands;
// headless-bots alone waits 100 and then 80 seconds.
TEST_F(ConsoleScriptLive, UnpacedRowsPassOnTheInstallsGameTypes) {
  // Search and Destroy's and Sabotage's bombs; the UAV, the airstrike and the helicopter called in from action
  // slot 4 (the helicopter fires at the other team and the bots shoot it down).
  const std::string_view rows[] = {"headless-sd-objective", "headless-sab-objective", "headless-hardpoint",
                                   "headless-airstrike", "headless-helicopter"};
  for (const std::string_view name : rows) {
    SCOPED_TRACE(name);
    const StageDef* row = suite::find_stage(name);
    ASSERT_NE(row, nullptr);
    // The std::string supplies the terminating null that a string_view does not promise. It is a
    // temporary that lives until the end of this statement, so the pointer is good while the stage
    // runs but must not be kept after that.
    const StageReport report = stages::run_row(*row, ctx(std::string(name).c_str()));
    // An EXPECT, so one failing script does not keep the others from being played; the described
    // report is printed with the failure.
    EXPECT_EQ(report.status, Status::Passed) << describe(report);
    // Shows that a server really advanced during the stage, and that the pass does not come from a
    // script that ended before any play.
    EXPECT_GT(report.metrics.at("server.ticks"), 0.0);
  }
}

// headless-bots-32 up to its real-time wait: the slots asked for before the map lift the install's 24, and
// all 32 bots come to play.
TEST_F(ConsoleScriptLive, ThirtyTwoBotsPlayOnceTheSlotsAreAskedForBeforeTheMap) {
  // The opening of the table's script with its comments left out: the same six commands up to
  // `until playing 32 90`, then a check of the count in place of the 90-second wait, the status
  // and the kill check. The slots have to stay ahead of `map`. It is a separate copy, so a change
  // to the setup in the table's script has to be repeated here.
  const std::string_view script =
      "set sv_maxclients 32\r\nset g_gametype war\r\nset scr_war_timelimit 10\r\nmap mp_ruins\r\nbots 32\r\n"
      "until playing 32 90\r\nexpect playing 32\r\n";
  const StageCtx stage = ctx("bots-32");
  // Calls the script runner directly, since this text belongs to no row. "bots-32" is only the
  // name given to the run; the table has no stage called that.
  const StageReport report = script::run_stage(stage.stage_dir, stage.install, "bots-32", script);
  EXPECT_EQ(report.status, Status::Passed) << describe(report);
}

}  // namespace
}  // namespace harness
