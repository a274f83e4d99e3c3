/*
 * Builds two JSON sections from a server connection, plus the game state and the counters the
 * caller hands in. Both builders share one test for a link worth describing, which takes in demo
 * playback as well as a live session. Traffic totals need the session itself, so they go through a
 * separate lookup that finds one just for a live link. Nothing is kept between calls: the
 * connection's state variant is read afresh and a new value is returned.
 */
#include "client/netplay/control/sections.h"

#include <string>
#include <variant>

namespace netplay::control {
namespace {

using devctrl::Json;

// A demo counts as connected, so it can show a motd and a scoreboard although it has no session
// behind it.
bool connected(const net::ServerConnection& connection) {
  return std::holds_alternative<net::connection::Connected>(connection.state) ||
         std::holds_alternative<net::connection::PlayingDemo>(connection.state);
}

// The pointer is borrowed: the Connected alternative keeps the session, so the pointer must not
// outlive a change of the connection's state. A demo gives null here.
const net::ClientSession* live_session(const net::ServerConnection& connection) {
  const auto* live = std::get_if<net::connection::Connected>(&connection.state);
  return live ? live->session.get() : nullptr;
}

}  // namespace

Json net_section(const net::ServerConnection& connection, const net::ui::GameState* game_state,
                 const NetplayCounters& counters) {
  // The variant holds one alternative at a time, so at most one of `refused` and `dropped` has a
  // reason.
  const auto* refused = std::get_if<net::connection::Refused>(&connection.state);
  const auto* dropped = std::get_if<net::connection::Disconnected>(&connection.state);
  const net::ClientSession* session = live_session(connection);
  const bool is_connected = connected(connection);
  Json out = Json::object();
  out["connected"] = is_connected;
  out["spawned"] = counters.spawned;
  out["levels"] = counters.levels;
  out["refused"] = refused ? Json(refused->reason) : Json(nullptr);
  out["dropped"] = dropped ? Json(dropped->reason) : Json(nullptr);
  out["packets_in"] = session ? Json(session->received_messages) : Json(nullptr);
  out["bytes_in"] = session ? Json(session->received_bytes) : Json(nullptr);
  out["bytes_out"] = session ? Json(session->sent_bytes) : Json(nullptr);
  // A game state passed along with a refused or dropped link still gives a null motd.
  out["motd"] = is_connected && game_state
                    ? Json(std::string(net::ui::config_string(*game_state, kMotdConfigString)))
                    : Json(nullptr);
  out["view"] = Json::object({{"death_view_frames", counters.death_view_frames},
                              {"death_view_range_max", devctrl::json_number(counters.death_view_range_max)},
                              {"kill_cam_frames", counters.kill_cam_frames},
                              {"dof_frames", counters.dof_frames}});
  return out;
}

Json scoreboard_section(const net::ServerConnection& connection, const net::ui::GameState* game_state) {
  // Null means there is no board to read; a board without players is an object with empty `rows`.
  if (!connected(connection) || !game_state) return nullptr;
  Json rows = Json::array();
  for (const net::ui::ScoreRow& row : game_state->scores) {
    // Client and ping come from the score row, the rest from the client info. A client without
    // info keeps its row, with an empty name and zeros.
    const auto info = net::ui::client_info(*game_state, row.client);
    rows.push_back(Json::object({{"client", row.client},
                                 {"ping", row.ping},
                                 {"name", info ? info->name : std::string()},
                                 {"team", info ? info->team : 0},
                                 {"score", info ? info->score : 0},
                                 {"kills", info ? info->kills : 0},
                                 {"deaths", info ? info->deaths : 0}}));
  }
  const net::ui::TeamScores teams = net::ui::config_int(*game_state);
  return Json::object({{"rows", std::move(rows)},
                       {"axis", teams.axis},
                       {"allies", teams.allies},
                       {"limit", game_state->score_header.limit}});
}

}  // namespace netplay::control
