/*
 * Forwards the client command words: chat and position text go to the game side, votes to the vote
 * service. The optional results of the vote calls return to the caller unchanged, and nothing is
 * stored or checked on the way.
 */
#include "server/play/client_rules.h"

#include "server/game/chat.h"
#include "server/vote/vote.h"

namespace server::play {

void PlayClientRules::say(Server& server, std::uint16_t client, std::string_view text, bool team) {
  game::say(server, client, text, team);
}

void PlayClientRules::where(Server& server, std::uint16_t client) { game::client_origin_text(server, client); }

std::optional<std::string> PlayClientRules::cast_vote(Server& server, std::uint16_t client, std::string_view word) {
  return vote::cast_vote(server, client, word);
}

std::optional<std::array<std::string, 3>> PlayClientRules::call_vote(Server& server, std::uint16_t client,
                                                                    std::span<const std::string> words) {
  return vote::call_vote(server, client, words);
}

}  // namespace server::play
