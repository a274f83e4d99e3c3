// The game rules behind the client command words in the dedicated server: chat and "where" from the game
// side, votes from the vote service, the per-client print and the cheat and developer commands.
//
//   config.make_network = network_factory([] { return std::make_unique<play::PlayClientRules>(); });
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/core/client_rules.h"

namespace server::play {

class PlayClientRules : public ClientRules {
 public:
  void client_print(Server& server, std::uint16_t client, std::string_view text) override;
  void say(Server& server, std::uint16_t client, std::string_view text, bool team) override;
  void where(Server& server, std::uint16_t client) override;
  std::optional<std::string> cast_vote(Server& server, std::uint16_t client, std::string_view word) override;
  std::optional<std::array<std::string, 3>> call_vote(Server& server, std::uint16_t client,
                                                       std::span<const std::string> words) override;
  // The cheat words; kill runs on the play rules' level (nothing behind other game rules).
  void kill(Server& server, std::uint16_t client) override;
  void give(Server& server, std::uint16_t client, std::span<const std::string> words) override;
  void take(Server& server, std::uint16_t client, std::span<const std::string> words) override;
  void toggle_noclip(Server& server, std::uint16_t client, bool ufo) override;
  void set_viewpos(Server& server, std::uint16_t client, std::span<const std::string> words) override;
  void entity_count(Server& server, std::uint16_t client) override;
  void list_entities(Server& server, std::uint16_t client) override;
  void vision_command(Server& server, std::uint16_t client, std::span<const std::string> words, bool night) override;
};

}  // namespace server::play
