/*
 * Hands the client command words to the game code that carries them out: text and chat to the game
 * functions, votes to the vote service, developer commands to the cheats. The methods keep no
 * state of their own; they pass the server, the client number and the words on as they came, and
 * the two vote calls return the service's answer. The kill command is the exception, since its
 * cheat works on a game context that has to be fetched from the play rules first.
 */
#include "server/game/play/client_rules.h"

#include "server/game/cheats/cheats.h"
#include "server/game/chat.h"
#include "server/game/client_print.h"
#include "server/game/play/play.h"
#include "server/game/vote/vote.h"

namespace server::play {

void PlayClientRules::client_print(Server& server, std::uint16_t client, std::string_view text) {
  game::client_print(server, client, text);
}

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

void PlayClientRules::kill(Server& server, std::uint16_t client) {
  // The cast gives null when the server runs under other game rules, and also when it has no rules
  // object at all.
  auto* rules = dynamic_cast<PlayRules*>(server.game.get());
  if (rules == nullptr) return;
  // The context is empty until bind_program has tied the rules to this server, and while no VM is
  // loaded.
  if (auto ctx = rules->context(server)) cheats::kill(*ctx, client);
}

void PlayClientRules::give(Server& server, std::uint16_t client, std::span<const std::string> words) {
  cheats::give(server, client, words);
}

void PlayClientRules::take(Server& server, std::uint16_t client, std::span<const std::string> words) {
  cheats::take(server, client, words);
}

void PlayClientRules::toggle_noclip(Server& server, std::uint16_t client, bool ufo) {
  cheats::toggle_noclip(server, client, ufo);
}

void PlayClientRules::set_viewpos(Server& server, std::uint16_t client, std::span<const std::string> words) {
  cheats::set_viewpos(server, client, words);
}

void PlayClientRules::entity_count(Server& server, std::uint16_t client) { cheats::entity_count(server, client); }

void PlayClientRules::list_entities(Server& server, std::uint16_t client) { cheats::list_entities(server, client); }

void PlayClientRules::vision_command(Server& server, std::uint16_t client, std::span<const std::string> words,
                                     bool night) {
  cheats::vision(server, client, words, night);
}

}  // namespace server::play
