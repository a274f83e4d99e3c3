// A server browser for the shell's feeder tests: rows it holds are the filtered rows, in order, and each
// status take moves a prepared status answer into the shell, counting the takes.
//
//   shell::testing::FakeBrowser browser;
//   browser.rows.push_back(shell::testing::answered_server("Alpha", "mp_alpha"));
//   shell.browser = &browser;
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "client/shell/game_view.h"
#include "client/shell/shell.h"
#include "net/address.h"

namespace shell::testing {

class FakeBrowser final : public BrowserFeed {
 public:
  void filtered_rows(const Shell&, std::vector<const client::serverlist::ServerEntry*>& out) const override {
    out.clear();
    for (const auto& row : rows) out.push_back(&row);
  }
  void take_server_status(Shell& shell) override {
    ++status_takes;
    if (pending_status) shell.status_rows = *std::exchange(pending_status, std::nullopt);
  }

  std::vector<client::serverlist::ServerEntry> rows;
  std::optional<std::vector<std::array<std::string, 4>>> pending_status;
  int status_takes = 0;
};

// A server that answered: its host name, map and game type, 4 of 18 players, a ping of 50 ms.
inline client::serverlist::ServerEntry answered_server(std::string host, std::string map, std::string gametype = "war") {
  client::serverlist::ServerEntry e;
  e.hostname = std::move(host);
  e.mapname = std::move(map);
  e.gametype = std::move(gametype);
  e.address = *net::parse_address("127.0.0.1:28960");
  e.clients = 4;
  e.max_clients = 18;
  e.ping = 50;
  e.hw = 2;
  return e;
}

}  // namespace shell::testing
