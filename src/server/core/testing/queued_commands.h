// A recorder of the server commands queued for clients (header only, included by *_test.cpp files only):
// reads the server's command queue by target, so a test asks what one client, a team or everybody will be
// sent at the end of the frame, optionally of one command kind.
//
//   const QueuedCommands queued(*f.server);
//   EXPECT_EQ(queued.of<net::ui::command::Stat>(ToClient{3}).size(), 1u);
//   EXPECT_THAT(queued.texts(ToEveryone{}), ElementsAre("obit ..."));
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "net/server_command.h"
#include "server/core/server.h"
#include "server/core/ui.h"

namespace server::testing {

struct ToEveryone {};
struct ToClient {
  std::uint16_t client = 0;
};
struct ToTeam {
  std::uint8_t team = 0;
};
using CommandTarget = std::variant<ToEveryone, ToClient, ToTeam>;

class QueuedCommands {
 public:
  explicit QueuedCommands(const Server& server) : queue_(server.ui.command_queue) {}

  // The commands queued for exactly that target, in queue order.
  std::vector<net::ui::ServerCommand> to(const CommandTarget& target) const {
    std::vector<net::ui::ServerCommand> out;
    for (const QueuedCommand& queued : queue_) {
      if (matches(queued, target)) out.push_back(queued.command);
    }
    return out;
  }
  template <class T>
  std::vector<T> of(const CommandTarget& target) const {
    std::vector<T> out;
    for (const net::ui::ServerCommand& command : to(target)) {
      if (const T* one = std::get_if<T>(&command)) out.push_back(*one);
    }
    return out;
  }
  // As the commands go out, for readable expectations.
  std::vector<std::string> texts(const CommandTarget& target) const {
    std::vector<std::string> out;
    for (const net::ui::ServerCommand& command : to(target)) out.push_back(net::ui::encode_server_command(command));
    return out;
  }
  std::size_t size() const { return queue_.size(); }

 private:
  static bool matches(const QueuedCommand& queued, const CommandTarget& target) {
    if (std::holds_alternative<ToEveryone>(target)) return queued.audience == kToEveryone;
    if (const auto* client = std::get_if<ToClient>(&target)) {
      return queued.audience == kToClient && queued.client == client->client;
    }
    return queued.audience == kToTeam && queued.team == std::get<ToTeam>(target).team;
  }

  std::vector<QueuedCommand> queue_;
};

}  // namespace server::testing
