/*
 * Turns one text line from a client into a game action, and passes voice blocks between clients. A
 * line is split into words, its first word is lowered, the flood check may drop it, and a chain of
 * name comparisons picks the handler; a name that nothing takes is answered with a console print.
 * Handlers share one short-lived context of references and views. Those with game rules in them
 * hand over to the rules object, and some then notify the scripts on the player's entity. Voice
 * takes a separate path that filters by listener and queues on each listener's session.
 */
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "logging/log.h"
#include "net/server_command.h"
#include "server/core/client.h"
#include "server/core/command_line.h"
#include "server/core/helpers.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/core/words.h"
#include "server/net/network.h"
#include "util/ascii.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";
constexpr std::uint32_t kGodFlag = 1u << 0;
constexpr std::uint32_t kDemigodFlag = 1u << 1;
constexpr std::uint32_t kNotargetFlag = 1u << 2;

// Commands that answer a menu, pick a team, ask for the scoreboard or carry stats are never held back.
constexpr std::array<std::string_view, 6> kFloodExempt = {"mr", "team", "score", "statsync", "statsdone", "disconnect"};

// One row per cheat that flips a single entity flag. A further toggle needs just a row in the
// table below, since dispatch searches that table by name.
struct CheatToggle {
  std::string_view name;
  std::uint32_t flag;
  std::string_view on;
  std::string_view off;
};

constexpr std::array<CheatToggle, 3> kCheatToggles = {{
    {"god", kGodFlag, "GAME_GODMODE_ON", "GAME_GODMODE_OFF"},
    {"demigod", kDemigodFlag, "GAME_DEMI_GODMODE_ON", "GAME_DEMI_GODMODE_OFF"},
    {"notarget", kNotargetFlag, "GAME_NOTARGETON", "GAME_NOTARGETOFF"},
}};

// Everything a handler needs for one command. It owns nothing: the name and words are views into
// locals of run_client_command, so a Context must not outlive that call.
struct Context {
  Server& server;
  NetState& state;
  NetServer& net;
  std::uint16_t client;
  std::string_view name;               // lowered
  std::span<const std::string> words;  // the command word first

  // Null when the slot lies outside the level's client array, so handlers test the result before
  // use.
  GameClient* game_client() const {
    auto& clients = server.level.clients;
    return client < clients.size() ? &clients[client] : nullptr;
  }
  // Needs at least the command word, because subspan(1) of an empty span is undefined;
  // run_client_command returns early on an empty line to guarantee it.
  std::span<const std::string> arguments() const { return words.subspan(1); }
  // Counts the command word as 0, so argument(1) is the first real argument. A missing word reads
  // as empty text, which lets handlers skip a length check.
  std::string_view argument(std::size_t n) const { return n < words.size() ? std::string_view(words[n]) : std::string_view(); }
  // Does nothing while no script VM is running, so callers need no check of their own.
  void notify(std::string_view event, std::span<const std::string> values) const {
    if (server.vm) server.game->notify_entity_values(server, client, event, values);
  }
};

void unknown_command(const Context& c) {
  static logging::dedup::DedupSite site;
  logging::warn(site, "unknown-client-command", kTarget, "unknown client command", {{"client", c.client}, {"cmd", c.name}});
  netsv::send_command(c.server, kToClient, 0, c.client,
                      net::ui::command::Print{net::ui::PrintKind::Console,
                                              fmt::format("GAME_UNKNOWNCLIENTCOMMAND\x15{}\n", c.name)});
}

// Returns true when the command must be ignored. With an 800 ms interval, a command at 1000 sets
// the next time to 1800; one at 1500 is dropped and sets 2300; one at 2300 or later runs.
bool flood_dropped(const Context& c) {
  if (std::ranges::find(kFloodExempt, c.name) != kFloodExempt.end()) return false;
  GameClient* record = c.game_client();
  if (!record) return false;
  // A dropped command moves the next time on too: a client that keeps sending stays held back.
  const std::int32_t remembered = std::exchange(record->next_command_time, c.server.level_time + kFloodIntervalMs);
  // Tested after the exchange above, so the next allowed time keeps moving while protection is off
  // or the client is on loopback, and is current if protection is switched on mid-game.
  if (cvar::get_int(c.server.cvars, "sv_floodProtect") == 0 || record->from_loopback) return false;
  if (c.server.level_time >= remembered) return false;
  static logging::dedup::DedupSite site;
  logging::warn(site, c.name, kTarget, "client command dropped by flood protection", {{"client", c.client}, {"cmd", c.name}});
  return true;
}

// Joins the words with single spaces, so spacing between words is lost while spacing inside a
// quoted word reaches sanitize_name. The \x15 byte goes on after the cleaning, which therefore
// cannot strip it.
void chat(const Context& c, bool team) {
  std::string text;
  for (const std::string& word : c.arguments()) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  c.state.rules->say(c.server, c.client, "\x15" + sanitize_name(text), team);
}

// The full form has four words: command, server id, menu, response. With any other count the
// scripts still get a notify, with an empty menu name and "bad" as the response.
void menu_response(const Context& c) {
  std::array<std::string, 2> values = {"", "bad"};
  if (c.words.size() == 4) {
    // An answer to a menu of an earlier level: that level's scripts are gone.
    if (cvar::parse_int(c.words[1]) != static_cast<std::int32_t>(c.server.server_id)) {
      logging::info(kTarget, "menu answer of an earlier level passed over",
                    {{"client", c.client}, {"menu", c.words[2]}, {"server_id", c.words[1]}, {"now", c.server.server_id}});
      return;
    }
    values = {c.words[2], c.words[3]};
  }
  c.notify("menuresponse", values);
}

void cheat_toggle(const Context& c, const CheatToggle& toggle) {
  ClientRules& rules = *c.state.rules;
  // The cheat setting is tested before the entity, so with cheats off a dead player is told that
  // cheats are disabled, not that he must be alive.
  if (cvar::get_int(c.server.cvars, "sv_cheats") == 0) return rules.client_print(c.server, c.client, "GAME_CHEATSNOTENABLED");
  auto& entities = c.server.level.entities;
  if (c.client >= entities.size() || !entities[c.client].in_use() || entities[c.client].health < 1) {
    return rules.client_print(c.server, c.client, "GAME_MUSTBEALIVECOMMAND");
  }
  std::uint32_t& flags = entities[c.client].flags;
  // XOR flips just this toggle's bit: flags 1 with notarget (4) become 5, and a second notarget
  // brings back 1. The message is then chosen from the new state.
  flags ^= toggle.flag;
  rules.client_print(c.server, c.client, (flags & toggle.flag) != 0 ? toggle.on : toggle.off);
}

void mute(const Context& c, bool muted) {
  // A missing argument arrives here as empty text and fails to parse like any malformed number, so
  // both end in the same warning and leave the mask alone.
  const auto target = parse_client_number(c.argument(1));
  if (!target) {
    static logging::dedup::DedupSite site;
    logging::warn(site, c.name, kTarget, "mute without a client number", {{"client", c.client}, {"cmd", c.name}});
    return;
  }
  netsv::set_mute(c.net, c.client, *target, muted);
}

// The network slot must hold a connected client, since its record is dereferenced without a test.
// Rates and the raw string are stored before the name is looked at, so an update without a name
// still changes them.
void userinfo(const Context& c) {
  const std::string_view info = c.argument(1);
  netsv::apply_userinfo_rates(c.net, c.client, info);
  NetClient& record = *c.net.clients[c.client];
  record.userinfo = std::string(info);
  const std::string_view name = netsv::info_value(info, "name");
  if (name.empty()) return;
  std::string cleaned = clean_player_name(name);
  record.name = cleaned;
  GameClient* game_client = c.game_client();
  if (!game_client) return;
  game_client->pending_name = cleaned;
  // In manual name mode a player already in the game keeps the visible name, and the new one waits
  // in pending_name. In every other case both change together.
  if (!(c.server.manual_name_mode && game_client->connection_state == GameClient::kInGame)) {
    game_client->name = std::move(cleaned);
  }
}

// Reads index and value pairs. Halving the word count discards an odd last word, and an index out
// of range skips its own pair but not the later ones: "5 10 4000 1 7" sets stat 5 to 10 and
// nothing else.
void stat_sync(const Context& c) {
  GameClient* record = c.game_client();
  if (!record) return;
  const std::span<const std::string> words = c.arguments();
  const std::size_t pairs = std::min(words.size() / 2, kMaxStatPairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::int32_t index = cvar::parse_int(words[2 * i]);
    if (index >= 0 && index < kStatCount) record->stats[index] = cvar::parse_int(words[2 * i + 1]);
  }
}

void stats_done(const Context& c) {
  auto& pending = c.server.pending_stats;
  const auto it = std::ranges::find_if(pending, [&](const auto& entry) { return entry.first == c.client; });
  if (it == pending.end()) return;
  // Erased before the client begins, so a repeated "statsdone" finds no entry and cannot begin the
  // same client twice.
  pending.erase(it);
  if (c.server.vm) begin_client(c.server, c.client);
}

void follow(const Context& c, int direction) {
  GameClient* record = c.game_client();
  // Only a spectator may cycle, and not while archive_time is above zero.
  if (!record || record->session_state != GameClient::kSpectator || record->archive_time > 0.0f) return;
  client::follow_cycle(c.server, c.client, direction);
}

// Runs the command; false for a name the vocabulary does not have.
bool run(const Context& c) {
  Server& server = c.server;
  ClientRules& rules = *c.state.rules;
  const std::string_view name = c.name;
  if (name == "say" || name == "say_team") {
    // Chat without text returns false, so a bare "say" is answered as an unknown command.
    if (c.words.size() < 2) return false;
    chat(c, name == "say_team");
  } else if (name == "mr" || name == "menuresponse") {
    menu_response(c);
  } else if (name == "vote") {
    // The scripts hear of a vote only when the rules return a text. The span views the string
    // inside the optional, which lives until the end of this if statement.
    if (auto text = rules.cast_vote(server, c.client, c.argument(1))) c.notify("vote", std::span(&*text, 1));
  } else if (name == "callvote") {
    if (auto vote = rules.call_vote(server, c.client, c.arguments())) c.notify("call_vote", *vote);
  } else if (name == "kill") {
    // Without a VM the command still counts as known, so the client gets no unknown-command print.
    if (!server.vm) return true;
    rules.kill(server, c.client);
    server.game->run_pending_calls(server);
  } else if (name == "give") {
    rules.give(server, c.client, c.arguments());
  } else if (name == "take") {
    rules.take(server, c.client, c.arguments());
  } else if (name == "noclip" || name == "ufo") {
    rules.toggle_noclip(server, c.client, name == "ufo");
  } else if (name == "setviewpos") {
    rules.set_viewpos(server, c.client, c.arguments());
  } else if (name == "score") {
    netsv::send_scores(c.net, c.client, server);
  } else if (name == "where") {
    rules.where(server, c.client);
  } else if (name == "entitycount") {
    rules.entity_count(server, c.client);
  } else if (name == "printentities") {
    rules.list_entities(server, c.client);
  } else if (name == "visionsetnaked" || name == "visionsetnight") {
    rules.vision_command(server, c.client, c.arguments(), name == "visionsetnight");
  } else if (name == "follownext" || name == "followprev") {
    follow(c, name == "follownext" ? 1 : -1);
  } else if (name == "mute" || name == "unmute") {
    mute(c, name == "mute");
  } else if (name == "userinfo") {
    userinfo(c);
  } else if (name == "statsync") {
    stat_sync(c);
  } else if (name == "statsdone") {
    stats_done(c);
  } else if (name == "disconnect") {
    // This can empty the client's network slot, so nothing after it may use that record.
    drop_client(server, c.client, DropReason::LeftGame);
  } else {
    // The toggles come last, so a toggle named like a command above would never be reached.
    const auto toggle = std::ranges::find(kCheatToggles, name, &CheatToggle::name);
    if (toggle == kCheatToggles.end()) return false;
    cheat_toggle(c, *toggle);
  }
  return true;
}

}  // namespace

void relay_voice(Server& server, NetServer& net, std::span<const VoiceEntry> voice) {
  if (voice.empty() || cvar::get_int(server.cvars, "sv_voice") == 0) return;
  const HearingSettings settings{
      .parabolic_radius = cvar::get_float(server.cvars, "perk_parabolicRadius"),
      .parabolic_angle = cvar::get_float(server.cvars, "perk_parabolicAngle"),
      .all_talk = cvar::get_int(server.cvars, "voice_global") != 0,
      .dead_talk = cvar::get_int(server.cvars, "voice_deadChat") != 0,
  };
  auto& clients = server.level.clients;
  for (const VoiceEntry& entry : voice) {
    if (entry.client >= clients.size()) continue;
    GameClient& speaker = clients[entry.client];
    if (speaker.connection_state != GameClient::kInGame || speaker.bot) continue;
    // Set before any listener is considered, so the speaker is marked as talking even when nobody
    // can hear the block.
    speaker.talking_until = server.level_time + kTalkingMs;
    // The same bit layout as the listener's mute mask: a speaker in slot 3 is tested with 1 << 3 =
    // 8.
    const std::uint64_t bit = std::uint64_t{1} << (entry.client % 64);
    const net::ServerVoice relayed{entry.value, static_cast<std::uint8_t>(entry.client), entry.block};
    // Network slots and level clients are parallel arrays indexed by the same number, so the loop
    // stops at the shorter one.
    for (std::size_t n = 0; n < net.clients.size() && n < clients.size(); ++n) {
      auto& listener = net.clients[n];
      if (n == entry.client || !listener || (listener->mute_mask & bit) != 0) continue;
      if (!can_hear(settings, speaker, clients[n])) continue;
      // A flat charge per block, whatever the block's real length.
      listener->voice_bytes_pending += kRelayedVoiceBytes;
      net::session::push_voice(listener->session, relayed);
    }
  }
}

void run_client_command(Server& server, NetState& state, NetServer& net, std::uint16_t client, std::string_view line) {
  // The words and the lowered name must stay in named locals, because the context below keeps only
  // views of them. An empty line returns before the flood check and so does not move the next
  // allowed time.
  const std::vector<std::string> words = tokenize_command(line);
  if (words.empty()) return;
  const std::string name = util::to_lower(words[0]);
  const Context context{server, state, net, client, name, words};
  if (flood_dropped(context)) return;
  if (!run(context)) unknown_command(context);
}

}  // namespace server
