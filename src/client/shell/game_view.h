// What the menus read of the game through the shell: the game view the client game state and the HUD
// refresh every frame, the scoreboard's player rows, and the browser rows the server-list feeders show.
// The shell only reads these; their owners write them once per frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/hud/view.h"
#include "client/serverlist/browser_socket.h"
#include "net/game_state.h"
#include "net/server_command.h"

namespace shell {

struct Shell;

// One row of the scoreboard's player list.
struct PlayerRow {
  std::string name;
  std::string status_icon;           // material name, empty for none
  std::vector<std::int32_t> values;  // the score row's numbers, the score first
  std::uint16_t client = 0;
  std::uint8_t rank = 0;      // the client info's "r"
  std::uint8_t prestige = 0;  // the client info's "p"
  bool operator==(const PlayerRow&) const = default;
};

// The score row of a client without client info yields no row.
std::optional<PlayerRow> player_row(const net::ui::ScoreRow& row, const net::ui::GameState& state);

inline constexpr std::size_t kFeedCount = 4;

struct GameView {
  bool killcam = false;
  bool shell_shocked = false;
  bool night_vision = false;
  std::optional<std::uint16_t> following;
  std::optional<hud::ScopeOverlay> scope_overlay;
  std::string team;      // "allies", "axis", "spectator" or anything else
  std::string gametype;  // empty until the server announced one
  bool scoreboard_shown = false;
  bool dead = false;
  bool intermission = false;
  std::int32_t time_left = 0;
  std::int32_t allies_score = 0;
  std::int32_t axis_score = 0;
  std::int32_t score = 0;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t ping = 0;
  std::int32_t clip_ammo = 0;
  std::int32_t hud_time = 0;  // ms on the HUD clock
  // The expiry times of each message feed's lines, on the HUD clock.
  std::array<std::vector<std::int32_t>, kFeedCount> feed_expiry;
  std::vector<PlayerRow> player_rows;
  // Of the HUD state: its flag byte and the leading flag byte of each action slot. The elements' fades are
  // read from the HUD state itself, with the live dvars, when a menu asks.
  std::uint8_t hud_flag = 0;
  std::array<std::uint8_t, 4> slot_flags{};
};

// What the HUD's view and state hold, copied into the game view before the frame's menus read it: the
// kill-cam, night vision, scope, death and intermission flags, the followed player, the team scores, the
// HUD clock, the team and game type, the time left (whole seconds to the server's game end), the clip, the
// action slots' flags, each message feed's expiry times and the scoreboard's player rows with the own
// row's score, kills, deaths and ping. The shell shock is in neither record: the client game state writes
// it.
void refresh_game_view(Shell& shell);

// The server browser as the list feeders see it: the filtered rows of the current net source in the order
// shown, and the taking of a finished status answer into the shell's status rows. The browser helpers
// implement it; a shell without one lists no servers.
class BrowserFeed {
 public:
  virtual ~BrowserFeed() = default;
  // Replaces `out` with the rows; the entries stay valid until the browser next changes.
  virtual void filtered_rows(const Shell& shell, std::vector<const client::serverlist::ServerEntry*>& out) const = 0;
  virtual void take_server_status(Shell& shell) = 0;
};

}  // namespace shell
