// The game rules behind the client command words in the dedicated server: chat and "where" from the game
// side, votes from the vote service.
//
//   config.client_rules = std::make_unique<play::PlayClientRules>();
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/client_rules.h"

namespace server::play {

class PlayClientRules : public ClientRules {
 public:
  void say(Server& server, std::uint16_t client, std::string_view text, bool team) override;
  void where(Server& server, std::uint16_t client) override;
  std::optional<std::string> cast_vote(Server& server, std::uint16_t client, std::string_view word) override;
  std::optional<std::array<std::string, 3>> call_vote(Server& server, std::uint16_t client,
                                                       std::span<const std::string> words) override;
};

}  // namespace server::play
