/*
 * Drives a game client without a person at it and replays its movement for prediction checks. A
 * pump first lets the connection take in traffic, then files prints and chat, answers menus, reads
 * the newest snapshot and finally sends one command. That order lets the command build on what has
 * just arrived. Prediction stands apart from the pump: it starts from a snapshot's player, replays
 * the caller's ring of sent commands, and compares the result with the previous prediction kept in
 * `Prediction`.
 */
#include "harness/netclient/net_stage_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "net/game_state.h"
#include "net/menu_answers.h"
#include "net/server_command.h"
#include "net/session.h"
#include "net/view.h"
#include "server/core/server.h"
#include "server/game/think.h"
#include "sim/weapon/inventory.h"

namespace harness {
namespace {

using sim::state::PlayerState;
using sim::state::UserCmd;

constexpr std::chrono::milliseconds kPumpWait{1};
constexpr std::uint8_t kPlayerType = 1;
constexpr std::uint8_t kNormalMove = 0;
constexpr double kDegreesPerUnit = 360.0 / 65'536.0;

sim::Vec3 origin_of(const PlayerState& ps) { return {ps.origin[0], ps.origin[1], ps.origin[2]}; }

// Prints and chat lines are kept for the stages; the menu events go to the answering rule.
void take_messages(NetStageClient& client, net::ClientSession& session) {
  // The events are moved out and the session's list cleared, so the next pump does not handle them
  // again. The loop below reads them by reference before they are moved on to the menu rule.
  std::vector<net::ui::UiEvent> events(std::make_move_iterator(session.game_state.events.begin()),
                                       std::make_move_iterator(session.game_state.events.end()));
  session.game_state.events.clear();
  for (const net::ui::UiEvent& event : events) {
    if (const auto* print = std::get_if<net::ui::event::Print>(&event)) {
      client.print_lines.push_back(print->text);
    } else if (const auto* chat = std::get_if<net::ui::event::Chat>(&event)) {
      client.chat_lines.push_back({chat->client, chat->tag, chat->text});
    }
  }
  // Every menu is answered, not only the first after a map start: a stage client has nobody at the keys.
  const net::ui::MenuAnswers answers = net::ui::menu_responses(client.menu_answers, std::move(events), true);
  for (const std::string& command : answers.commands) net::client::send_command(client.connection, command);
}

void look_at(NetStageClient& client, const net::SnapshotFrame& newest) {
  const PlayerState& ps = newest.player_state;
  // The binary search relies on the snapshot's entities being in ascending order of number.
  const auto own = std::ranges::lower_bound(newest.entities, ps.client_num, {}, &net::EntityState::number);
  const bool listed = own != newest.entities.end() && own->number == ps.client_num;
  // The server leaves the viewer's own entity out of his snapshots; without it, his player state tells
  // whether he walks the map (a spectator, a dead or a frozen player does not).
  if (listed ? own->type == kPlayerType : ps.move_type == kNormalMove) {
    // Set once and not cleared here: a later snapshot without a body leaves both fields as they
    // were.
    client.has_body = true;
    client.body_number = ps.client_num;
  }
  // The `!client.hint` test keeps the first hint; a stage that wants another must reset the field.
  // An index below 0 names no text.
  if (client.activate && !client.hint && ps.cursor_hint_string >= 0 && ps.cursor_hint_kind != 0) {
    const auto* connected = std::get_if<net::connection::Connected>(&client.connection.state);
    std::string text;
    if (connected) {
      // Hint index 3 reads config string 277 + 3 = 280.
      const auto index = static_cast<std::uint16_t>(kHintConfigBase + ps.cursor_hint_string);
      text = std::string(net::ui::config_string(connected->session->game_state, index));
    }
    client.hint = SeenHint{ps.cursor_hint_kind, std::move(text)};
  }
}

// What the connection leaves for the client itself: a connectionless print arrives as a print command.
// The rest (vision and shock commands, unknown words) means nothing to a stage and goes.
void take_left_commands(NetStageClient& client) {
  // The exchange leaves an empty list behind, so each command is looked at once, and those that
  // are not prints are dropped with it.
  for (const std::string& text : std::exchange(client.connection.received_commands, {})) {
    const auto command = net::ui::parse_server_command(text);
    if (const auto* print = command ? std::get_if<net::ui::command::Print>(&*command) : nullptr) {
      client.print_lines.push_back(print->text);
    }
  }
}

}  // namespace

std::uint32_t yaw_units(float degrees) {
  const double quotient = static_cast<double>(degrees) / kDegreesPerUnit;
  // These three tests must come before the cast, since converting NaN or an out-of-range value to
  // an integer is undefined. In range, -90 degrees gives -16,384, and the mask turns that into
  // 49,152.
  if (std::isnan(quotient)) return 0;
  if (quotient > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return 0xFFFF;
  if (quotient < static_cast<double>(std::numeric_limits<std::int32_t>::min())) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(quotient)) & 0xFFFFu;
}

net::UserCmd stage_command(const NetStageClient& client, std::int32_t time, const net::SnapshotFrame* newest) {
  net::UserCmd command;
  command.time = time;
  command.buttons = (client.attack ? kAttackButton : 0u) | (client.activate ? kActivateButton : 0u);
  // Before the first snapshot both angles count as 0, so an aim set by the stage goes out
  // unchanged.
  const float view_yaw = newest ? newest->player_state.view_angles[1] : 0.0f;
  const float delta_yaw = newest ? newest->player_state.delta_angles[1] : 0.0f;
  command.angles[1] = yaw_units(client.aim_yaw.value_or(view_yaw) - delta_yaw);
  return command;
}

void NetStageClient::pump() {
  net::client::pump_connection(connection, kPumpWait);
  take_left_commands(*this);
  if (auto* connected = std::get_if<net::connection::Connected>(&connection.state)) {
    take_messages(*this, *connected->session);
  }
  const net::SnapshotFrame* newest = connection.view.frames.empty() ? nullptr : &connection.view.frames.back().frame;
  if (newest) look_at(*this, *newest);

  const auto estimate = net::view::server_time(connection.view, net::client::now_ms(connection));
  if (!estimate) return;
  // Times must rise even when two pumps see the same estimate: after 1,000, an estimate of 1,000
  // gives 1,001, and a later one of 1,005 gives 1,005. At the type's maximum the time stays put,
  // because adding 1 would overflow.
  const std::int32_t next = command_time == std::numeric_limits<std::int32_t>::max() ? command_time : command_time + 1;
  command_time = std::max(*estimate, next);
  // A connection that ended keeps its frames; only a live session sends.
  auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (!connected || !connection.socket) return;
  net::session::push_usercmd(*connected->session, stage_command(*this, command_time, newest));
  net::session::send_client_packet(*connected->session, *connection.socket);
}

std::expected<NetStageClient, net::IoError> NetStageClient::connect(const net::Address& server, std::uint16_t index,
                                                                    std::string password,
                                                                    const platform::Clock& clock) {
  // Port 0 asks the system for a free port, so several clients can run side by side.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::unexpected(socket.error());
  const auto qport = static_cast<std::uint16_t>(kStageQportBase + index);
  return NetStageClient{.connection = net::client::connect_to(
                            server, std::make_unique<net::UdpTransport>(std::move(*socket)), clock, qport,
                            "human" + std::to_string(index), std::move(password))};
}

void NetStageClient::pump_pair(server::Server& server, NetStageClient& first, NetStageClient& second) {
  // The server runs first, so both pumps can already read what it sent in this slice.
  server::run_for(server, kPairSlice);
  first.pump();
  second.pump();
}

Predicted predict(Prediction& prediction, const net::SnapshotFrame& newest, const MoveLevel& level) {
  Predicted result;
  result.state = newest.player_state;
  result.inventory = sim::weapon::inventory::unpack(newest.inventory);
  PlayerState& ps = result.state;
  const std::int32_t confirmed_time = newest.player_state.command_time;

  // An answered command goes only when its successor is answered too, so the newest answered one
  // stays as the replay's starting `previous`. With 50, 60, 70 and a confirmed time of 65, 50 goes
  // and 60 stays.
  auto& ring = prediction.commands;
  while (ring.size() >= 2 && ring[1].time <= confirmed_time) ring.pop_front();
  UserCmd previous{};
  if (!ring.empty() && ring.front().time <= confirmed_time) previous = ring.front();

  std::optional<sim::Vec3> same_time_origin;
  std::optional<std::int32_t> last_replayed;
  for (UserCmd& command : ring) {
    if (command.time <= confirmed_time) continue;
    // A command that does not advance the time by at least 1 ms is skipped, so a repeated time is
    // not moved twice.
    if (last_replayed && command.time < *last_replayed + 1) continue;
    // The replay works on a copy: the ring keeps what was sent. The movement step limits the view of a
    // player on a turret or in a vehicle itself.
    UserCmd replayed = command;
    server::client::run_move(ps, result.inventory, replayed, previous, newest.player_state.speed, level.weapons,
                             level.params, level.world);
    // Remembers where this replay stands at the time the last prediction ended, so that the two
    // origins compared below belong to the same moment.
    if (prediction.last_valid && command.time == prediction.last_command_time) same_time_origin = origin_of(ps);
    last_replayed = command.time;
    previous = replayed;
    ++result.replayed;
  }

  const bool bit = (newest.player_state.player_flags & kTeleportFlag) != 0;
  // A teleport is a change of the bit, not its value; `started` keeps the first snapshot from
  // counting as one.
  const bool teleported = prediction.started && bit != prediction.last_teleport_bit;
  prediction.started = true;
  prediction.last_teleport_bit = bit;
  if (teleported) {
    prediction.correction = {};
  } else {
    std::optional<sim::Vec3> against = same_time_origin;
    // Nothing was replayed to that time, but the server has confirmed exactly it, so the
    // snapshot's own origin serves for the comparison.
    if (!against && prediction.last_valid && confirmed_time == prediction.last_command_time) {
      against = origin_of(newest.player_state);
    }
    if (against && sim::length(sim::sub(prediction.last_origin, *against)) > kCorrectionDistance) {
      // The remainder of the old correction must be worked out before the field is overwritten. It
      // is added to the new offset, so a second correction does not discard a fade still in
      // progress.
      const sim::Vec3 left = net::view::decay_prediction_error(prediction.correction, prediction.correction_time,
                                                               ps.command_time);
      prediction.correction = sim::add(sim::sub(prediction.last_origin, *against), left);
      prediction.correction_time = ps.command_time;
      ++prediction.corrections;
    }
  }
  // Stored after a teleport as well, so the next call compares with the new place.
  prediction.last_valid = true;
  prediction.last_command_time = ps.command_time;
  prediction.last_origin = origin_of(ps);
  return result;
}

}  // namespace harness
