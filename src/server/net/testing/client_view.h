// What each client is told at the end of a frame, for tests of the builtins and game rules that talk to
// clients (header only, included by *_test.cpp files only). The capture keeps a network record for every
// human client in a slot and runs the network state's own end-of-frame flush into them: the changed config
// strings, the queued server commands and the game messages go out as reliable texts to the clients they
// name, which the capture decodes. Beside them it takes each client's HUD elements and objectives as its
// snapshot would carry them. Bots have no network record and so no view.
//
//   ClientViewCapture capture;
//   run.call("main");
//   const ClientViews views = capture.take(run.server());
//   EXPECT_EQ(views.at(0).texts, (std::vector<std::string>{"print \"normal\" \"\x15hi\""}));
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/hud_elem.h"
#include "net/server_command.h"
#include "net/session.h"
#include "net/testing/transport.h"
#include "platform/clock.h"
#include "server/core/server.h"
#include "server/net/netsv.h"

namespace server::testing {

struct ClientView {
  std::uint16_t client = 0;
  std::vector<std::string> texts;                 // the reliable texts in the order sent, config strings apart
  std::vector<net::ui::ServerCommand> commands;   // the same texts decoded
  std::map<std::uint16_t, std::string> config_strings;  // from the batches; an empty text was removed
  std::vector<net::HudElemState> hud_elems;       // in slot order, as the snapshot carries them
  net::Objectives objectives{};

  // The commands of one kind, in order.
  template <class Command>
  std::vector<Command> all() const {
    std::vector<Command> found;
    for (const auto& command : commands) {
      if (const auto* c = std::get_if<Command>(&command)) found.push_back(*c);
    }
    return found;
  }
  std::optional<std::string> config_string(std::uint16_t index) const {
    const auto it = config_strings.find(index);
    if (it == config_strings.end()) return std::nullopt;
    return it->second;
  }
};

using ClientViews = std::map<std::uint16_t, ClientView>;

class ClientViewCapture {
 public:
  // Empties the frame's queues as the end of the frame does and gives every human client's view.
  ClientViews take(Server& server) {
    sync_clients(server);
    netsv::flush_commands(net_, server);
    netsv::deliver_game_messages(net_, server);
    ClientViews views;
    for (std::size_t n = 0; n < net_.clients.size(); ++n) {
      if (!net_.clients[n]) continue;
      const auto client = static_cast<std::uint16_t>(n);
      ClientView& view = views[client];
      view.client = client;
      net::ReliableQueue& reliable = net_.clients[n]->session.reliable;
      for (std::string& text : reliable.texts) {
        auto command = net::ui::parse_server_command(text);
        if (auto* batch = command ? std::get_if<net::ui::command::ConfigStrings>(&*command) : nullptr) {
          for (auto& [index, value] : batch->strings) view.config_strings[index] = std::move(value);
          continue;
        }
        if (command) view.commands.push_back(std::move(*command));
        view.texts.push_back(std::move(text));
      }
      // Taken as if the client acknowledged them, so that the next frame starts empty.
      net::session::acknowledge(reliable, reliable.acked + static_cast<std::uint32_t>(reliable.texts.size()));
      netsv::hud_elems_for_client(server, client, view.hud_elems);
      const std::uint8_t team = client < server.level.clients.size() ? server.level.clients[client].team : 0;
      view.objectives = netsv::objectives_for_team(server.level.objectives, team, server);
    }
    return views;
  }

 private:
  // A network record for each human client in a slot, none for the others.
  void sync_clients(Server& server) {
    const auto& clients = server.level.clients;
    if (net_.clients.size() < clients.size()) net_.clients.resize(clients.size());
    for (std::size_t n = 0; n < net_.clients.size(); ++n) {
      const bool wanted = n < clients.size() && clients[n].connection_state != GameClient::kFree && !clients[n].bot;
      if (!wanted) {
        net_.clients[n].reset();
      } else if (!net_.clients[n]) {
        const net::Address from = net::Address::v4({203, 0, 113, static_cast<std::uint8_t>(n + 1)}, 28960);
        netsv::accept_connection(net_, static_cast<std::uint16_t>(n), {"player", "", 0, 1, from}, "\\name\\player");
      }
    }
  }

  platform::ManualClock clock_{std::chrono::seconds(1000)};
  NetServer net_ = netsv::make(std::make_unique<net::testing::RecordingTransport>(), 64, clock_);
};

}  // namespace server::testing
