// The shell's side of the server browser: the dvars the browser menus write (`ui_netSource`, the
// "ui_browser" filters, `ui_joinGameType`, `ui_netGametypeName`, `ui_currentMap`) turned into work for the
// shell's ServerList and back into dvars: the rows the list feeder shows, the current and the joinable game
// type, a refresh with its time stamp, a status answer taken into the status rows (and printed for the
// serverstatus command) and the selected map. `ServerListFeed` is the production BrowserFeed over them.
//
//   shell::ServerListFeed feed(input);
//   shell.browser = &feed;
//   shell::refresh_browser(shell, input, shell.ui, true);   // the browser menus' refresh
//
// Client only; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/input/state.h"
#include "client/serverlist/server_list.h"
#include "client/shell/game_view.h"
#include "client/shell/shell.h"
#include "client/ui/state.h"

namespace shell {

// `ui_netSource` read as a whole number (trimmed, an optional sign): 1 the internet, 2 the favourites,
// anything else, unreadable text included, the local network.
client::serverlist::BrowserSource net_source(const input::DvarTable& dvars);

// The entries of the net source's list that pass the filter dvars and the join game type, in list order.
void read_browser_filters(const Shell& shell, const input::DvarTable& dvars,
                          std::vector<const client::serverlist::ServerEntry*>& out);

// The first game-type row named by `ui_netGametypeName`, else the first named "war", else 0.
std::size_t current_gametype_row(const Shell& shell, const input::DvarTable& dvars);
// Row `ui_joinGameType` − 1 of the game-type table; none below 1 or past the table.
const GameTypeRow* join_gametype_row(const Shell& shell, const input::DvarTable& dvars);

// Collects what arrived; a finished status answer becomes the status rows, and is printed to the console
// when the serverstatus command asked for it.
void take_server_status(Shell& shell);

// "Jan 5, 2026   9:07" for that instant in UTC, the month localized; an instant before 1970 counts as 1970.
std::string refresh_stamp(const ui::UiState& ui, std::int64_t unix_seconds);
// Seconds since 1970 in UTC by the system's wall clock.
std::int64_t wall_seconds();

// Starts a query of the net source (`refresh` clears the local list first); once started, the selection is
// cleared and "ui_lastServerRefresh_{n}" stamped. A query of the same source too soon after the last does
// nothing.
void refresh_browser(Shell& shell, input::InputState& input, const ui::UiState& ui, bool refresh);

// Whether the server list's last refresh is of that source and still fresh (under 5 s for the internet,
// 1.5 s for the others, on the list's clock): the window in which it refuses another of the same source.
bool refresh_running(const Shell& shell, client::serverlist::BrowserSource source);

// `ui_currentMap` and then `ui_currentNetMap` := the index.
void set_current_map(input::DvarTable& dvars, std::size_t index);

// The browser the list feeders read: the shell's ServerList through the filters of the input state's dvars.
class ServerListFeed final : public BrowserFeed {
 public:
  explicit ServerListFeed(const input::InputState& input) : input_(input) {}
  void filtered_rows(const Shell& shell, std::vector<const client::serverlist::ServerEntry*>& out) const override {
    read_browser_filters(shell, input_.dvars, out);
  }
  void take_server_status(Shell& shell) override { shell::take_server_status(shell); }

 private:
  const input::InputState& input_;
};

}  // namespace shell
