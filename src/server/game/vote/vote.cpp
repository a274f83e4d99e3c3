/*
 * Turns a player's vote request into console commands and holds them until the vote is decided.
 * call_vote screens the words, propose builds a Proposal from them, and the result becomes
 * votes.current, which cast_vote adds to and check settles through decide. A passed vote's
 * commands wait in delayed_batch, or in due_now once a new vote is requested, and leave through
 * check. That state lives in server.level.votes, so nothing is decided or run unless check is
 * called. In script-run mode call_vote and cast_vote return before they touch it.
 */
#include "server/game/vote/vote.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/core/game.h"
#include "server/game/gametype.h"
#include "server/core/helpers.h"
#include "server/core/seams.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/core/words.h"
#include "util/ascii.h"
#include "util/saturate.h"

namespace server::vote {
namespace {

using net::ui::PrintKind;

enum class Kind : std::uint8_t {
  Map,
  MapRestart,
  MapRotate,
  Gametype,
  Typemap,
  Kick,
  ClientKick,
  TempBanUser,
  TempBanClient,
};

enum class Match : std::uint8_t { None, ByName, ByNumber };

// The vote words the server runs itself; the client rows name the console command and the vote string
// their matched client goes into.
struct KindRow {
  Kind kind;
  std::string_view word;  // lower case
  Match match = Match::None;
  std::string_view command = {};
  std::string_view shown = {};
};

// Both kick rows share one console command, as do both ban rows, because match_client turns a name
// into a client number before the command is built.
inline constexpr KindRow kKinds[] = {
    {Kind::Map, "map"},
    {Kind::MapRestart, "map_restart"},
    {Kind::MapRotate, "map_rotate"},
    {Kind::Gametype, "g_gametype"},
    {Kind::Typemap, "typemap"},
    {Kind::Kick, "kick", Match::ByName, "clientkick", "Kick"},
    {Kind::ClientKick, "clientkick", Match::ByNumber, "clientkick", "Kick"},
    {Kind::TempBanUser, "tempbanuser", Match::ByName, "tempbanclient", "Temporarily ban"},
    {Kind::TempBanClient, "tempbanclient", Match::ByNumber, "tempbanclient", "Temporarily ban"},
};

// Compares each row's kind with its position, so a swapped or repeated row stops the build.
constexpr bool rows_follow_kinds() {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_follow_kinds(), "kKinds lists every Kind once, in order");

constexpr std::string_view kUnknownWord =
    "Invalid vote string. Votes: map_restart, map_rotate, typemap, map, g_gametype, kick, tempBanUser.";

struct Proposal {
  std::vector<std::string> commands;
  std::string shown;
};

void tell_caller(Server& server, std::uint16_t client, std::string_view text) {
  netsv::send_command(server, kToClient, 0, client, net::ui::command::Print{PrintKind::Console, fmt::format("{}\n", text)});
}

void tell_all(Server& server, std::string text) {
  netsv::send_command(server, kToEveryone, 0, 0, net::ui::command::Print{PrintKind::Normal, std::move(text)});
}

bool is_server_run(const Server& server) { return cvar::get_int(server.cvars, "g_oldVoting") != 0; }

bool is_in_game(const GameClient& client) { return client.connection_state == GameClient::kInGame; }

// Counts who may vote right now, so the thresholds in check move as players join, leave or turn
// spectator.
std::int32_t voter_count(const Server& server) {
  return static_cast<std::int32_t>(std::ranges::count_if(server.level.clients, [](const GameClient& c) {
    return is_in_game(c) && c.team != GameClient::kTeamSpectator;
  }));
}

void publish_time(Server& server, std::int32_t end_time) {
  netsv::set_config_string(server, kVoteTime, fmt::format("{} {}", end_time, server.server_id));
}

void publish_counts(Server& server, std::int32_t yes, std::int32_t no) {
  netsv::set_config_string(server, kVoteYes, fmt::format("{}", yes));
  netsv::set_config_string(server, kVoteNo, fmt::format("{}", no));
}

// The client in game a kick or ban vote names; with several of one name the highest slot wins.
std::optional<std::uint16_t> match_client(const Server& server, Match match, std::string_view word) {
  const auto& clients = server.level.clients;
  if (match == Match::ByNumber) {
    const auto number = parse_client_number(word);
    if (!number || *number >= clients.size() || !is_in_game(clients[*number])) return std::nullopt;
    return number;
  }
  // Counting down with slot-- > 0 visits slot 0 and then stops, though the index is unsigned; an
  // empty list gives no pass.
  for (std::size_t slot = clients.size(); slot-- > 0;) {
    // Only the player's name loses its colour codes; the typed word is compared as it is, ignoring
    // case. So ann finds ^1Ann, but An does not, as the whole name has to match.
    if (is_in_game(clients[slot]) && util::iequals(strip_color_codes(clients[slot].name), word)) {
      return static_cast<std::uint16_t>(slot);
    }
  }
  return std::nullopt;
}

// The commands and vote string of a request, or the refusal to send the caller.
std::expected<Proposal, std::string> propose(const Server& server, std::span<const std::string> args) {
  // Only the vote word is lowered; map and gametype names keep the caller's spelling. A missing
  // word becomes an empty view and goes through the same checks.
  const std::string word = util::to_lower(args.empty() ? std::string_view() : std::string_view(args[0]));
  const std::string_view first = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  const std::string_view second = args.size() > 2 ? std::string_view(args[2]) : std::string_view();
  const auto row = std::ranges::find(kKinds, std::string_view(word), &KindRow::word);
  if (row == std::end(kKinds)) return std::unexpected(std::string(kUnknownWord));

  const auto unknown_map = [](std::string_view map) { return std::unexpected(fmt::format("{} is not a valid map.", map)); };
  const auto unknown_type = [](std::string_view type) {
    return std::unexpected(fmt::format("{} is not a valid gametype.", type));
  };
  switch (row->kind) {
    case Kind::Map:
      if (!is_known_map(server.level, first)) return unknown_map(first);
      return Proposal{{fmt::format("map {}", first)}, fmt::format("Change map to {}", first)};
    case Kind::MapRestart:
      return Proposal{{"fast_restart"}, "Restart the map"};
    case Kind::MapRotate:
      return Proposal{{"map_rotate"}, "Play the next map"};
    case Kind::Gametype:
      if (!gametype_exists(server, first)) return unknown_type(first);
      return Proposal{{fmt::format("g_gametype {}", first), "map_restart"}, fmt::format("Change gametype to {}", first)};
    case Kind::Typemap: {
      if (!gametype_exists(server, first)) return unknown_type(first);
      if (!is_known_map(server.level, second)) return unknown_map(second);
      // With war running on mp_ruins, typemap war mp_dock needs only a map change, typemap dm
      // mp_ruins only a gametype and a restart, and typemap dm mp_dock both. The gametype command
      // goes ahead of the map command in each batch.
      const bool same_type = util::iequals(first, cvar::get_string(server.cvars, "g_gametype"));
      const bool same_map = util::iequals(second, cvar::get_string(server.cvars, "mapname"));
      if (same_type && same_map) return std::unexpected(std::string("That game type is already on that map."));
      if (same_type) return Proposal{{fmt::format("map {}", second)}, fmt::format("Change map to {}", second)};
      if (same_map) {
        return Proposal{{fmt::format("g_gametype {}", first), "map_restart"}, fmt::format("Change gametype to {}", first)};
      }
      return Proposal{{fmt::format("g_gametype {}", first), fmt::format("map {}", second)},
                      fmt::format("Change gametype to {} on {}", first, second)};
    }
    case Kind::Kick:
    case Kind::ClientKick:
    case Kind::TempBanUser:
    case Kind::TempBanClient: {
      const auto target = match_client(server, row->match, first);
      if (!target) return std::unexpected(std::string("That client is not on the server."));
      // The command takes the slot number even when the vote gave a name: kick ann with ^1Ann in
      // slot 3 gives clientkick 3.
      return Proposal{{fmt::format("{} {}", row->command, *target)},
                      fmt::format("{} {}", row->shown, server.level.clients[*target].name)};
    }
  }
  return std::unexpected(std::string(kUnknownWord));
}

// Ends the running vote, which must exist, since votes.current is read without a test. A failed
// vote's commands are dropped with the local copy.
void decide(Server& server, bool passed) {
  VoteState& votes = server.level.votes;
  // The vote is taken out first because the reset destroys what votes.current holds. References
  // into it are dead after that, so check must not use its own vote reference once decide has run.
  RunningVote vote = std::move(*votes.current);
  votes.current.reset();
  netsv::set_config_string(server, kVoteTime, "");
  tell_all(server, passed ? "Vote passed." : "Vote failed.");
  if (passed) {
    // No waiting batch is overwritten here, because call_vote empties delayed_batch before it
    // starts a vote.
    votes.delayed_batch = std::move(vote.commands);
    votes.delayed_batch_due = server.level.level_time + kPassedDelayMs;
  }
}

}  // namespace

bool has_unsafe_args(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) {
    return std::ranges::any_of(arg, [](char c) {
      // Where char is signed, a byte of 0x80 or more would be negative and so count as below 0x20.
      // The cast keeps accented UTF-8 text allowed.
      const auto byte = static_cast<unsigned char>(c);
      return c == ';' || c == '"' || byte < 0x20 || byte == 0x7F;
    });
  });
}

bool gametype_exists(const Server& server, std::string_view name) {
  const content::ContentRegistry* registry = server.content ? server.content->content_registry() : nullptr;
  return registry && game::is_valid_gametype(*registry, name);
}

std::optional<std::array<std::string, 3>> call_vote(Server& server, std::uint16_t client,
                                                    std::span<const std::string> args) {
  if (cvar::get_int(server.cvars, "g_allowvote") == 0) {
    tell_caller(server, client, "Voting is not enabled on this server.");
    return std::nullopt;
  }
  // Spectators count here, as only the connection state is looked at; voter_count leaves them out.
  if (std::ranges::count_if(server.level.clients, is_in_game) < 2) {
    tell_caller(server, client, "Not enough players to call a vote.");
    return std::nullopt;
  }
  if (!is_server_run(server)) {
    if (has_unsafe_args(args)) {
      tell_caller(server, client, "Invalid vote string.");
      return std::nullopt;
    }
    std::array<std::string, 3> words;
    for (std::size_t i = 0; i < words.size() && i < args.size(); ++i) words[i] = args[i];
    return words;
  }

  VoteState& votes = server.level.votes;
  const auto& clients = server.level.clients;
  if (votes.current) {
    tell_caller(server, client, "A vote is already in progress.");
    return std::nullopt;
  }
  if (client >= clients.size() || clients[client].team == GameClient::kTeamSpectator) {
    tell_caller(server, client, "Spectators cannot call a vote.");
    return std::nullopt;
  }
  // Must run before propose, which puts map and gametype names straight into console commands.
  if (has_unsafe_args(args)) {
    tell_caller(server, client, "Invalid vote string.");
    return std::nullopt;
  }
  // A new vote must not wait behind the last one's delay: its commands run at the next check.
  if (votes.delayed_batch) {
    std::ranges::move(*votes.delayed_batch, std::back_inserter(votes.due_now));
    votes.delayed_batch.reset();
  }
  auto proposal = propose(server, args);
  if (!proposal) {
    tell_caller(server, client, proposal.error());
    return std::nullopt;
  }

  RunningVote vote;
  vote.commands = std::move(proposal->commands);
  // The caller counts as a yes from the start, so a later cast_vote from the same client is
  // refused and the published counts open at 1 and 0.
  vote.voters = {client};
  vote.end_time = server.level.level_time + kVoteDurationMs;
  votes.current = std::move(vote);
  tell_all(server, fmt::format("{} called a vote: {}", clients[client].name, proposal->shown));
  publish_time(server, votes.current->end_time);
  netsv::set_config_string(server, kVoteString, proposal->shown);
  publish_counts(server, 1, 0);
  return std::nullopt;
}

std::optional<std::string> cast_vote(Server& server, std::uint16_t client, std::string_view choice) {
  // Only the first character decides: "Yes please" is a yes, "nope" is a no, and so is an empty
  // choice.
  const bool yes = !choice.empty() && (choice[0] == '1' || choice[0] == 'Y' || choice[0] == 'y');
  if (!is_server_run(server)) return std::string(yes ? "yes" : "no");

  auto& vote = server.level.votes.current;
  const auto& clients = server.level.clients;
  if (!vote) {
    tell_caller(server, client, "No vote in progress.");
    return std::nullopt;
  }
  if (client >= clients.size() || clients[client].team == GameClient::kTeamSpectator) {
    tell_caller(server, client, "Spectators cannot vote.");
    return std::nullopt;
  }
  if (std::ranges::find(vote->voters, client) != vote->voters.end()) {
    tell_caller(server, client, "Vote already cast.");
    return std::nullopt;
  }
  vote->voters.push_back(client);
  if (yes) {
    ++vote->yes;
    netsv::set_config_string(server, kVoteYes, fmt::format("{}", vote->yes));
  } else {
    ++vote->no;
    netsv::set_config_string(server, kVoteNo, fmt::format("{}", vote->no));
  }
  tell_caller(server, client, "Vote cast.");
  return std::nullopt;
}

std::vector<std::string> check(Server& server) {
  VoteState& votes = server.level.votes;
  const std::int32_t now = server.level.level_time;
  std::vector<std::string> due = std::exchange(votes.due_now, {});
  // The due time has to be passed, not just reached: a vote passed at 5000 is due at 8000, and a
  // check at exactly 8000 still leaves it waiting.
  if (votes.delayed_batch && votes.delayed_batch_due < now) {
    std::ranges::move(*votes.delayed_batch, std::back_inserter(due));
    votes.delayed_batch.reset();
  }
  if (!votes.current) return due;

  const RunningVote& vote = *votes.current;
  const std::int32_t voters = voter_count(server);
  if (now < vote.end_time) {
    // Yes needs more than half, and no needs just enough to rule that out, so a tie fails. Of 4
    // voters, 3 yes pass and 2 no fail; of 5, it takes 3 either way.
    if (vote.yes > voters / 2) {
      decide(server, true);
    } else if (vote.no >= voters - voters / 2) {
      decide(server, false);
    }
    return due;
  }
  // At the end the abstainers count by their weight, rounded to nearest.
  const double weight = cvar::get_float(server.cvars, "g_voteAbstainWeight");
  const std::int64_t abstained = std::int64_t{voters} - vote.yes - vote.no;
  // Adding 0.5 before the cut to a whole number does the rounding. With 10 voters, 4 yes and 2 no,
  // 4 abstain: weight 0.3 gives 1.7, x is 1, and 1 + 2 is below 4, so the vote passes. Weight 0.5
  // gives 2.5, x is 2, and 2 + 2 is not below 4, so it fails.
  const std::int64_t x = util::saturating_int(weight * static_cast<double>(abstained) + 0.5);
  decide(server, x + vote.no < vote.yes);
  return due;
}

// With no vote running, the time and both counts go out as 0, so a new text also resets the rest
// of the display.
void set_string(Server& server, std::string_view text) {
  netsv::set_config_string(server, kVoteString, text);
  const auto& vote = server.level.votes.current;
  publish_time(server, vote ? vote->end_time : 0);
  publish_counts(server, vote ? vote->yes : 0, vote ? vote->no : 0);
}

// The time is published as given, an end time and not a duration to add to the level clock.
void set_time(Server& server, std::int32_t ms) {
  const auto& vote = server.level.votes.current;
  publish_time(server, ms);
  publish_counts(server, vote ? vote->yes : 0, vote ? vote->no : 0);
}

// Changes the display alone: a running vote keeps its own yes tally, and the next yes through
// cast_vote publishes that tally over this count.
void set_yes_count(Server& server, std::int32_t count) {
  const auto& vote = server.level.votes.current;
  netsv::set_config_string(server, kVoteYes, fmt::format("{}", count));
  netsv::set_config_string(server, kVoteNo, fmt::format("{}", vote ? vote->no : 0));
}

}  // namespace server::vote
