// The check steps of the client-HUD stage that play the match through the player's own menus, keys, mouse
// and console: joining through the team and class menus, the spawn, the voice ownerdraws, the stock server
// dvar defaults, focus and pointer lock, a chat line, a vote call, the `bots` command and the crosshair's
// team tints with cheats on. Each runs under control::check_step, so it records itself in the session and
// a failure reads "{step}: {note}".
//
//   auto spawned_at = client_hud::step::spawn(session);
//   if (!spawned_at) return spawned_at.error();
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/look.h"
#include "harness/control/session.h"

namespace harness::client_hud {

// A dvar the listen server registers with a stock default, and that default as its text.
struct StockDvar {
  std::string_view name;
  std::string_view value;
};
inline constexpr std::array kStockServerDvars = {
    StockDvar{"g_redCrosshairs", "1"}, StockDvar{"g_banIPs", ""},     StockDvar{"g_friendlyfireDist", "256"},
    StockDvar{"g_friendlyNameDist", "15000"}, StockDvar{"sv_zqds", ""}, StockDvar{"sv_zqdNames", ""},
    StockDvar{"sv_showCommands", "0"},   StockDvar{"sv_padPackets", "0"}, StockDvar{"g_dumpAnims", "-1"},
};

// The environment variable whose presence says a test tone feeds the microphone.
inline constexpr std::string_view kTestMicVariable = "ORVIK_TEST_MIC";

// The body of "record level ownerdraw" with the microphone's presence given: the record level at the voice
// options with the gain at full, the gain and the menus put back on every path once the options opened.
util::Result<void> record_level_ownerdraw(control::ControlSession& session, bool microphone_present,
                                          std::vector<std::string>& notes);

// The body of "voice capture" with the microphone's presence given: +talk held sends voice frames from the
// test microphone, and they stop when it is released.
util::Result<void> voice_capture(control::ControlSession& session, bool microphone_present,
                                 std::vector<std::string>& notes);

// The side a crosshair tint step aims at.
enum class Side : std::uint8_t { Enemy, Teammate };

// cg_scoreboardHeight that leaves one row too few for the viewer's line `line`: 22 a row and 96 besides.
std::uint64_t scoreboard_height_for(std::uint64_t line);
// The first line the scoreboard must open at to centre line `line` with `rows` rows in view.
std::uint64_t centred_top(std::uint64_t line, std::uint64_t rows);

namespace step {

util::Result<void> team_menu(control::ControlSession& session);
// The reply of the wait that saw the class menu close.
util::Result<control::Json> class_menu(control::ControlSession& session);
// The client's clock at the spawn, in seconds (0 when it reports none).
util::Result<double> spawn(control::ControlSession& session);
util::Result<void> voice_talking_ownerdraw(control::ControlSession& session);
// Reads ORVIK_TEST_MIC and runs client_hud::record_level_ownerdraw.
util::Result<void> record_level_ownerdraw(control::ControlSession& session, std::vector<std::string>& notes);
util::Result<void> stock_server_dvar_registrations(control::ControlSession& session);
util::Result<control::Json> mouse_input_ready(control::ControlSession& session);
util::Result<control::Json> chat(control::ControlSession& session);
util::Result<control::Json> callvote(control::ControlSession& session);
util::Result<control::Json> bots_usage(control::ControlSession& session);
util::Result<control::Json> bots_12(control::ControlSession& session);
// Picks "Spec Ops" through the in-game menu once the grace period after `spawned_at` is over.
util::Result<void> class_change_message(control::ControlSession& session, double spawned_at);
util::Result<void> team_only_incoming_chat(control::ControlSession& session);
// Reads ORVIK_TEST_MIC and runs client_hud::voice_capture.
util::Result<void> voice_capture(control::ControlSession& session, std::vector<std::string>& notes);
util::Result<void> field_of_view(control::ControlSession& session);
util::Result<void> vision_sets(control::ControlSession& session);
util::Result<void> throw_grenade(control::ControlSession& session);
util::Result<void> scoreboard(control::ControlSession& session);
util::Result<void> scoreboard_centre(control::ControlSession& session);
util::Result<void> feed(control::ControlSession& session, control::LookModel& look);
// client_hud::killcam, then the captures "killcam_first", "killcam_next" and "killcam" a second apart.
util::Result<void> killcam(control::ControlSession& session);
util::Result<void> respawn(control::ControlSession& session);
util::Result<void> fire(control::ControlSession& session, control::LookModel& look);
util::Result<void> helicopter_compass_ownerdraw(control::ControlSession& session);
util::Result<void> crosshair_cheats(control::ControlSession& session);
util::Result<void> crosshair_over_an_enemy(control::ControlSession& session, control::LookModel& look);
util::Result<void> crosshair_enemy_colour_off(control::ControlSession& session, control::LookModel& look);
util::Result<void> crosshair_over_a_teammate(control::ControlSession& session, control::LookModel& look);

}  // namespace step
}  // namespace harness::client_hud
