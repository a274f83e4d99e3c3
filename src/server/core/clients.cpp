/*
 * Handles clients joining and leaving from the server's side: dropping one, bringing the number of
 * bots to a wanted total, and printing a client's details. Script work goes through the game seam
 * and connection work through the network seam, while the records in the level tell which slots
 * are in use. Calls that scripts leave pending are run after each join or disconnect, before the
 * next client is handled.
 */
#include <algorithm>

#include <fmt/format.h>

#include "logging/log.h"
#include "server/core/bot_nav.h"
#include "server/core/client.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "util/xorshift.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";
constexpr std::uint8_t kSpectatorMovement = 4;

// A bot already waiting to be disconnected does not count. Otherwise add_bot would take it as
// present and end up one short.
bool is_current_bot(const Server& server, std::size_t slot) {
  const GameClient& client = server.level.clients[slot];
  return client.connection_state == GameClient::kInGame && client.bot != nullptr &&
         std::ranges::find(server.level.pending_disconnects, slot) == server.level.pending_disconnects.end();
}

}  // namespace

// Frees the slot but keeps the record in the list, so the other slot numbers stay valid. Without
// its BotState the slot no longer counts as a bot.
void GameSeam::disconnect_client(Server& server, std::uint16_t client) {
  if (client >= server.level.clients.size()) return;
  GameClient& record = server.level.clients[client];
  record.connection_state = GameClient::kFree;
  record.bot.reset();
}

// The order matters: the message needs the name and the in-game state, so it goes out before the
// disconnect frees the slot, and the error text is sent before the network slot is emptied. A
// client that never got into the game leaves without a message.
void drop_client(Server& server, std::uint16_t client, DropReason reason) {
  std::erase_if(server.pending_stats, [&](const auto& entry) { return entry.first == client; });
  const DropReasonRow& row = drop_reason_row(reason);
  logging::info(kTarget, "client dropped", {{"client", client}, {"reason", row.name}});
  NetworkSeam& network = *server.network;
  if (client < server.level.clients.size() && server.level.clients[client].connection_state == GameClient::kInGame) {
    const std::string message = fmt::format("{}^7 {}", server.level.clients[client].name, row.name);
    network.print_to_others(client, message);
    print(server, fmt::format("{}:{}\n", client, strip_color_codes(message)));
  }
  if (server.vm) {
    server.game->disconnect_client(server, client);
    server.game->run_pending_calls(server);
  }
  if (!row.client_text.empty() && network.is_occupied(client)) network.send_error(client, row.client_text);
  network.empty_client(client);
}

// Depends on the slot alone, so a slot gets the same character each time. With o from 0 up to just
// below 1, aim_error runs from 5.5 down to nearly 1.5 and turn_rate from 420 to nearly 780.
BotState bot_spread(std::uint16_t client) {
  const std::uint32_t seed = ((static_cast<std::uint32_t>(client) + 1u) * 0x85EBCA6Bu) ^ 0x9E3779B9u;
  const std::uint32_t s1 = util::xorshift32(util::xorshift32(seed));
  const std::uint32_t s2 = util::xorshift32(s1);
  const float o = static_cast<float>(s1 & 0xFFFFu) / 65536.0f;
  BotState bot;
  bot.random_state = s1;
  bot.aim_error = 1.5f + 4.0f * (1.0f - o);
  bot.turn_rate = 420.0f + 360.0f * o;  // a bot that aims tighter also turns faster
  // The integer division gives 0 to 349, so the reaction time lies between 250 and 599.
  bot.reaction_time = 250 + static_cast<std::int32_t>(350u * (s2 & 0xFFFFu) / 65536u);
  // Staggers the first scans by slot: slot 0 gets 0, slot 3 gets 21.
  bot.next_enemy_scan = 7 * static_cast<std::int32_t>(client);
  bot.slot = client;
  return bot;
}

// The wanted number is a total, not an increase: with 3 bots, 5 adds two and 1 removes two. A
// returned text is an error; running out of slots is only printed and still returns nullopt.
std::optional<std::string> add_bot(Server& server, std::int64_t wanted) {
  std::vector<std::uint16_t> bots;
  for (std::size_t slot = 0; slot < server.level.clients.size(); ++slot) {
    if (is_current_bot(server, slot)) bots.push_back(static_cast<std::uint16_t>(slot));
  }
  if (!server.vm) return "Server is not running.";
  GameSeam& game = *server.game;
  std::vector<gsc::ScriptError>& errors = server.scratch.errors;
  // The list is scratch space kept on the server, so it is emptied before use and again after each
  // report.
  errors.clear();
  if (wanted > static_cast<std::int64_t>(bots.size())) {
    const std::int32_t private_slots = std::max(cvar::get_int(server.cvars, "sv_privateClients"), 0);
    for (std::int64_t i = static_cast<std::int64_t>(bots.size()); i < wanted; ++i) {
      if (!server.level.nav_graph) server.nav_search.reset();
      netsv::ensure_bot_nav(server);
      const std::string name = fmt::format("bot{}", server.bot_names);
      const auto slot = game.connect_client(server, true, name, private_slots);
      if (!slot) {
        logging::warn(kTarget, "no free client slot for a bot", {{"bot", name}});
        report_script_fault(server, errors);
        errors.clear();
        print(server, "bots: no free client slot\n");
        break;
      }
      // Counted only after a successful connect, so a name that found no slot is used by the next
      // attempt.
      ++server.bot_names;
      game.run_pending_calls(server);
      GameClient& client = server.level.clients.at(*slot);
      client.connection_state = GameClient::kInGame;
      client.ps.move_type = kSpectatorMovement;
      client.command.time = server.level_time;
      game.notify_entity(server, *slot, "begin", "");
      // Replaces any earlier bot state with the slot's own spread, before the bot menu call.
      client.bot = std::make_unique<BotState>(bot_spread(*slot));
      game.call_bot_menu(server, *slot, errors);
      game.run_pending_calls(server);
    }
    report_script_fault(server, errors);
    errors.clear();
  } else {
    // The list is in slot order, so the lowest slots stay and the highest leave. A negative total
    // counts as 0 and removes every bot.
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)); i < bots.size(); ++i) {
      game.disconnect_client(server, bots[i]);
      game.run_pending_calls(server);
    }
  }
  flush_console_output(server);
  return std::nullopt;
}

void print_user_info(Server& server, std::uint16_t client) {
  // Throws std::out_of_range for a slot past the list, so callers pass an existing one.
  const GameClient& record = server.level.clients.at(client);
  std::string text = fmt::format("userinfo\n--------\nname   {}\nclient {}\nbot    {}\n", record.name, client,
                                 record.bot != nullptr);
  if (server.network->is_occupied(client)) {
    if (const auto net = server.network->client_record(client); net && net->address) {
      std::string ip = net::format_address(*net->address);
      // Cuts at the last colon to remove the port, as an IPv6 address has colons of its own; its
      // brackets come off next.
      ip.erase(ip.rfind(':'));
      if (ip.starts_with('[')) ip = ip.substr(1, ip.size() - 2);
      text += fmt::format("ip     {}\nqport  {}\n", ip, net->qport);
    }
  }
  print(server, text);
}

}  // namespace server
