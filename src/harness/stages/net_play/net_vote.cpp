/*
 * Starts an in-process server with two clients and a bot, then sends commands or edits server
 * state step by step and pumps the network until each effect shows. Later steps build on what
 * earlier ones left behind: the dropped bot and second client, the new name and the new map are
 * all relied on further down. The helpers above `run` look at plain data and give back nothing
 * when it is right or the failure text when it is not, which lets them be tested without a server.
 * One deadline covers every wait. A failed check ends the run with a failed report, while socket
 * errors in the status step come back as the error side of the result.
 */
#include "harness/stages/net_play/net_vote.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "harness/stages/net/net_play.h"
#include "harness/text/text.h"
#include "net/connection.h"
#include "net/transport.h"
#include "platform/whole_file.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "server/main/program_seams.h"

namespace harness::net_vote {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counted from the moment `Script` is built, which is after the match has started, so server
// start-up is not charged to it.
constexpr auto kBudget = 120s;
constexpr std::size_t kMaxLogBytes = 64u << 20;
// A count of pumps and not a time: step 9 has no condition to wait on between the call of the vote
// and the answer to it.
constexpr int kKickVotePolls = 20;

// Wraps a present value as Some("...") so that a missing value and a value that happens to read
// None look different in a failure.
std::string optional_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(";
  append_quoted(out, *text);
  out += ')';
  return out;
}

// Only the in-game state counts. Steps 8 and 9 use the opposite of this as the sign that a client
// was dropped.
bool active(const server::GameClient& client) { return client.connection_state == server::GameClient::kInGame; }
bool is_bot(const server::GameClient& client) { return client.bot != nullptr; }

// The stage's clients, server and shared deadline; every wait pumps the pair until its condition holds.
struct Script {
  // Refers to the caller's owning pointer, not to the server itself. Once `run` resets that
  // pointer in step 15, no member of this struct may be called.
  std::unique_ptr<server::Server>& server;
  NetStageClient& a;
  NetStageClient& b;
  // Has to stay declared before `deadline`: default initializers run in declaration order, and the
  // deadline is computed from this value.
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + kBudget;

  void poll() { NetStageClient::pump_pair(*server, a, b); }
  // Tests the condition before the clock, so one that already holds returns without a pump, and
  // one that came true in the last pump still passes after the deadline. `reason` is called only
  // on a timeout, so its text describes the state at that moment. Nothing returned means success.
  std::optional<StageReport> wait(const std::function<bool()>& done, const std::function<std::string()>& reason) {
    while (!done()) {
      if (Clock::now() >= deadline) return fail(reason());
      poll();
    }
    return std::nullopt;
  }
  // Captures the view without copying its text, which is enough because the wait is over before
  // this call returns.
  std::optional<StageReport> wait(const std::function<bool()>& done, std::string_view reason) {
    return wait(done, [reason] { return std::string(reason); });
  }
  // Builds the span from the current level at each call. The wait conditions call it afresh for
  // every test and hold no span across a pump, during which the level may be reloaded.
  std::span<server::GameClient> clients() { return server->level.clients; }
  // Gives null for a number outside the table: with 4 slots, 3 is the last number that finds a
  // record.
  server::GameClient* slot(std::uint16_t number) {
    return number < server->level.clients.size() ? &server->level.clients[number] : nullptr;
  }
  // A body number counts only while `has_body` is set, so a client without a body is not playing
  // whatever record its number finds.
  bool playing(const NetStageClient& client) {
    const server::GameClient* record = slot(client.body_number);
    return client.has_body && record && record->session_state == server::GameClient::kPlaying;
  }
  // A missing record reads as playing, so in step 7 a slot that cannot be found does not pass for
  // a killed player.
  std::uint8_t session_state(const NetStageClient& client) {
    const server::GameClient* record = slot(client.body_number);
    return record ? record->session_state : server::GameClient::kPlaying;
  }
};

std::string map_text(const server::Server& server) { return optional_text(server.map_name); }

// Walks backwards and stops at three, so out of five lines it shows the fifth, fourth and third,
// newest first.
std::string last_prints(const NetStageClient& client) {
  std::vector<std::string> quoted;
  for (auto it = client.print_lines.rbegin(); it != client.print_lines.rend() && quoted.size() < 3; ++it) {
    std::string text;
    append_quoted(text, *it);
    quoted.push_back(std::move(text));
  }
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// Quotes both halves of each pair, so an empty value or a stray blank can be seen in the failure
// text.
std::string info_text(const net::InfoList& info) {
  std::vector<std::string> pairs;
  for (const net::InfoPair& pair : info) {
    std::string text = "(";
    append_quoted(text, pair.key);
    text += ", ";
    append_quoted(text, pair.value);
    pairs.push_back(text + ")");
  }
  return fmt::format("[{}]", fmt::join(pairs, ", "));
}

std::string players_text(std::span<const net::StatusPlayer> players) {
  std::vector<std::string> texts;
  for (const net::StatusPlayer& player : players) texts.push_back(harness::debug_text(player));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// Looks through the whole of `print_lines`, which this script does not clear between steps. A test
// must therefore be specific enough not to match the answer to an earlier command.
bool any_print(const NetStageClient& client, const std::function<bool(const std::string&)>& test) {
  return std::ranges::any_of(client.print_lines, test);
}

}  // namespace

// Strips the markers from a copy and returns that copy, so failure texts show the line as it was
// compared. The texts must be equal: "hello" does not match "hello there".
std::optional<ChatLine> heard_line(std::span<const ChatLine> lines, std::string_view text) {
  for (const ChatLine& line : lines) {
    ChatLine compared = chat_line(line);
    if (compared.text == text) return compared;
  }
  return std::nullopt;
}

bool heard(std::span<const ChatLine> lines, std::string_view text) { return heard_line(lines, text).has_value(); }

std::string debug_text(const std::optional<ChatLine>& line) {
  if (!line) return "None";
  std::string out = fmt::format("ChatLine {{ client: {}, flag: {}, text: ", line->client, line->flag);
  append_quoted(out, line->text);
  return out + " }";
}

std::optional<std::string> check_public_line(std::span<const ChatLine> lines, std::uint16_t sender,
                                             std::string_view text) {
  const std::optional<ChatLine> line = heard_line(lines, text);
  if (line && line->client == sender && line->flag == 0) return std::nullopt;
  // A line that was never heard ends here too, and reads "arrived as None".
  return "the line arrived as " + debug_text(line);
}

std::optional<std::string> check_team_line(bool same_team, bool heard_it) {
  // One comparison covers both good cases: a teammate who heard the line and an opponent who did
  // not.
  if (same_team == heard_it) return std::nullopt;
  return fmt::format("a team line {} the teammate {}: heard {}", same_team ? "must reach" : "must not reach",
                     same_team, heard_it);
}

std::optional<std::string> check_kick_vote(const std::array<std::string, 4>& strings) {
  // The first string only has to be non-empty, since its value differs from run to run. The counts
  // are compared as text. In step 8 the one yes is expected before any `vote` command has been
  // sent.
  if (!strings[0].empty() && strings[1].starts_with("Kick") && strings[2] == "1" && strings[3] == "0") {
    return std::nullopt;
  }
  return fmt::format("the vote showed {} {} {} {}", strings[0], strings[1], strings[2], strings[3]);
}

// The index returned is the slot number itself, which step 8 passes to `callvote clientkick` and
// then watches.
std::optional<std::uint16_t> first_active_bot(std::span<const server::GameClient> clients) {
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (active(clients[i]) && is_bot(clients[i])) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

// Bots that are connected but spectating do not count, which is how the script tells that a bot
// has made its choice.
bool bot_on_a_team(std::span<const server::GameClient> clients) {
  return std::ranges::any_of(clients, [](const server::GameClient& c) {
    return active(c) && is_bot(c) &&
           (c.team == server::GameClient::kTeamAxis || c.team == server::GameClient::kTeamAllies);
  });
}

// Changes the team field and nothing else in the record. Right after it returns, `bot_on_a_team`
// is false for the same server.
void bots_to_spectators(server::Server& server) {
  for (server::GameClient& client : server.level.clients) {
    if (active(client) && is_bot(client)) client.team = server::GameClient::kTeamSpectator;
  }
}

bool lists_player(std::span<const net::StatusPlayer> players, std::string_view name) {
  return std::ranges::any_of(players, [name](const net::StatusPlayer& p) { return p.name == name; });
}

// Key and value must match within one pair, so the wanted value under another key does not count.
bool status_has(const net::InfoList& info, std::string_view key, std::string_view value) {
  return std::ranges::any_of(info, [&](const net::InfoPair& p) { return p.key == key && p.value == value; });
}

std::optional<std::string> check_game_log(std::string_view log) {
  // Each marker is searched for from the start of the log, so the order of the lines is not
  // checked. "sayteam;" does not contain "say;", so a team line cannot stand in for the public
  // one.
  for (const std::string_view marker : kLogMarkers) {
    if (log.find(marker) == std::string_view::npos) return fmt::format("games_mp.log has no {} line:\n{}", marker, log);
  }
  return std::nullopt;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make("net-vote", Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  const std::filesystem::path log_path = ctx.stage_dir / "games_mp.log";
  std::error_code ignored;
  // Removes a log left by an earlier run, whose markers could otherwise satisfy step 15. The
  // overload with an error code keeps a failed removal from throwing.
  std::filesystem::remove(log_path, ignored);

  // Port 0 names no fixed port, so the address is asked of the started server further down.
  const std::vector<std::string> words = {"+set", "net_port", "0", "+set", "g_log", "games_mp.log"};
  server::ServerConfig config = server::main::server_config(*ctx.install, words);
  config.dedicated = false;
  // Must be the folder used in `log_path`: `g_log` holds a bare file name, and step 15 reads the
  // log from there.
  config.data_folder = ctx.stage_dir;
  auto made = server::construct(std::move(config));
  if (!made) return fail(std::move(made.error()));
  std::unique_ptr<server::Server> server = std::move(*made);
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0", "map mp_ruins", "bots 1"};
  auto started = stages::start_two_client_match("net-vote", *server, kSetUp);
  if (!started) return std::unexpected(std::move(started.error()));
  // A start that did not fail outright still has three outcomes: a ready-made skipped report, an
  // error text, or the match itself.
  if (auto* skipped = std::get_if<StageReport>(&*started)) return std::move(*skipped);
  if (auto* error = std::get_if<std::string>(&*started)) return fail(std::move(*error));
  // Refers into `started`, which has to live as long as the two clients and the script are in use.
  stages::TwoClientMatch& clients = std::get<stages::TwoClientMatch>(*started);
  NetStageClient& a = clients.a;
  NetStageClient& b = clients.b;
  const auto address = stages::server_address(*server);
  Script script{.server = server, .a = a, .b = b};

  // 1. Bodies.
  if (auto r = script.wait([&] { return script.playing(a) && script.playing(b); }, "the two clients never got a body")) {
    return *r;
  }
  // 2. Public chat.
  const std::string b_name = script.slot(b.body_number)->name;
  // The wait also needs A's own copy, so the echo to the speaker is covered. Sender and flag are
  // then checked on B's copy only.
  net::client::send_command(a.connection, "say \"hello there\"");
  if (auto r = script.wait([&] { return heard(b.chat_lines, "hello there") && heard(a.chat_lines, "hello there"); },
                           "the line a person said never reached both people")) {
    return *r;
  }
  if (auto text = check_public_line(b.chat_lines, a.body_number, "hello there")) return fail(std::move(*text));

  // 3. Team chat: B on A's team, then on the other.
  const std::uint8_t a_team = script.slot(a.body_number)->team;
  // Saved because the loop below overwrites the team in B's record; it is put back after the loop.
  const std::uint8_t b_team = script.slot(b.body_number)->team;
  const std::uint8_t other_team =
      a_team == server::GameClient::kTeamAxis ? server::GameClient::kTeamAllies : server::GameClient::kTeamAxis;
  for (const bool same : {true, false}) {
    // Written straight into the server's record, so the same two clients serve both cases without
    // a join.
    script.slot(b.body_number)->team = same ? a_team : other_team;
    const std::string_view line = same ? "team one" : "team two";
    net::client::send_command(a.connection, fmt::format("say_team \"{}\"", line));
    // Sent after the team line on the same connection. Once B has heard it, the team line has had
    // its chance to arrive, so its absence can be judged without waiting out the budget.
    net::client::send_command(a.connection, "say \"marker\"");
    if (auto r = script.wait([&] { return heard(b.chat_lines, "marker"); }, "the public marker line never arrived")) {
      return *r;
    }
    if (auto text = check_team_line(same, heard(b.chat_lines, line))) return fail(std::move(*text));
    // Without this the second round would find the first round's marker at once and judge before
    // its own team line could arrive.
    b.chat_lines.clear();
  }
  script.slot(b.body_number)->team = b_team;

  // 4. Unknown verb.
  net::client::send_command(a.connection, "frobnicate now");
  if (auto r = script.wait([&] { return check_unknown_verb(a.print_lines); }, "the unknown command was not answered")) {
    return *r;
  }
  // 5. Where.
  net::client::send_command(a.connection, "where");
  // Only the opening bracket is tested; the coordinates behind it are not compared with the
  // player's origin.
  if (auto r = script.wait([&] { return any_print(a, [](const std::string& l) { return l.starts_with('('); }); },
                           "`where` was not answered with an origin")) {
    return *r;
  }
  // 6. Kill without cheats.
  net::client::send_command(a.connection, "kill");
  if (auto r = script.wait(
          [&] {
            return any_print(a, [](const std::string& l) { return l.find("GAME_CHEATSNOTENABLED") != l.npos; });
          },
          "`kill` without cheats was not refused")) {
    return *r;
  }
  // The refusal text does not prove that the player survived, so the state is read as well once
  // the refusal has arrived.
  if (script.session_state(a) != server::GameClient::kPlaying) return fail("`kill` without cheats ended the player");
  // 7. Kill with cheats.
  server::cvar::set(server->cvars, "sv_cheats", "1");
  net::client::send_command(a.connection, "kill");
  if (auto r = script.wait([&] { return script.session_state(a) != server::GameClient::kPlaying; },
                           "`kill` left the player alive")) {
    return *r;
  }

  // 8. Clientkick vote against the bot.
  const std::optional<std::uint16_t> bot = first_active_bot(script.clients());
  // Looked up once and not waited for: a bot missing at this point fails the stage immediately.
  if (!bot) return fail("no bot to vote against");
  net::client::send_command(a.connection, fmt::format("callvote clientkick {}", *bot));
  if (auto r = script.wait([&] { return !vote_config_strings(b.connection)[0].empty(); },
                           "the vote never reached the other person's configstrings")) {
    return *r;
  }
  if (auto text = check_kick_vote(vote_config_strings(b.connection))) return fail(std::move(*text));
  net::client::send_command(b.connection, "vote yes");
  if (auto r = script.wait([&] { return !active(*script.slot(*bot)); }, "the clientkick vote dropped no one")) {
    return *r;
  }

  // 9. Kick vote against the second client.
  net::client::send_command(a.connection, fmt::format("callvote kick {}", b_name));
  // B's configstrings are not awaited here. The pumps give the call time to become a running vote
  // before B, who is also its target, answers yes.
  for (int i = 0; i < kKickVotePolls; ++i) script.poll();
  net::client::send_command(b.connection, "vote y");
  // Copied so that the condition keeps watching the slot the vote was about, whatever pumping does
  // to `b` after the drop.
  const std::uint16_t b_number = b.body_number;
  if (auto r = script.wait([&] { return !active(*script.slot(b_number)); }, "the kick vote passed no one out")) {
    return *r;
  }

  // 10. Rename through the userinfo.
  net::client::send_command(a.connection, net::oob::userinfo_command(kRename, 25000, 30));
  // Gives nothing while the slot is not in game, and nothing never equals the wanted name. The
  // name must lose its colour code and keep both blanks: "^1Zed  Zed" becomes "Zed  Zed".
  auto a_name = [&]() -> std::optional<std::string> {
    const server::GameClient* record = script.slot(a.body_number);
    if (!record || !active(*record)) return std::nullopt;
    return record->name;
  };
  if (auto r = script.wait([&] { return a_name() == kRenamed; },
                           [&] {
                             const auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() -
                                                                                               script.start);
                             return fmt::format("the userinfo did not rename the player (it is {}, {} s into the stage)",
                                                optional_text(a_name()), secs.count());
                           })) {
    return *r;
  }

  // 11. A second bot that picks a team.
  if (auto error = server::exec_text(*server, "bots 1")) return fail("bots 1: " + *error);
  if (auto r = script.wait([&] { return bot_on_a_team(script.clients()); }, "the bot never picked a team")) return *r;

  // 12. Typemap vote.
  bots_to_spectators(*server);
  // No `vote` command follows, so the call by A has to carry the vote, with B gone and the bot
  // just moved off its team.
  net::client::send_command(a.connection, "callvote typemap sd mp_yard");
  if (auto r = script.wait([&] { return server->map_name == "mp_yard"; },
                           [&] {
                             return fmt::format("the typemap vote never ran (map {}, voter {}, prints {})",
                                                map_text(*server), a.body_number, last_prints(a));
                           })) {
    return *r;
  }
  // Read once, after the map has changed; a wrong type is not given more time to settle.
  if (const std::string_view type = server::cvar::get_string(server->cvars, "g_gametype"); type != "sd") {
    return fail(fmt::format("the vote left the gametype at {}", type));
  }
  if (auto r = script.wait(
          [&] {
            const server::GameClient* record = script.slot(a.body_number);
            // The number may belong to someone else after the level change, so the record must be
            // in game and must not be a bot.
            return a.has_body && record && active(*record) && !is_bot(*record);
          },
          "the person never got a slot in the new level")) {
    return *r;
  }

  // 13. Getstatus from a socket of its own.
  auto status_socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!status_socket) return util::fail(status_socket.error().message());
  if (auto sent = status_socket->send_to(*address, net::oob::encode(net::oob::GetStatus{kStatusChallenge})); !sent) {
    return util::fail(sent.error().message());
  }
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  std::optional<net::OobMessage> answer;
  while (!answer) {
    // This loop stands in for `Script::wait` because it also has to read a socket and pass on its
    // errors, but it keeps to the same deadline.
    if (Clock::now() >= script.deadline) return fail("getstatus was not answered");
    script.poll();
    // A timeout of zero is needed: the server runs only inside `poll` on this same thread, so a
    // blocking read would hold up the very answer it waits for.
    auto got = status_socket->recv(buffer, std::chrono::milliseconds(0));
    if (!got) return util::fail(got.error().message());
    // Only the bytes received are decoded, not the whole buffer. An empty read goes round the loop
    // again.
    if (*got) answer = net::oob::decode(std::span(buffer).first((*got)->size));
  }
  const auto* status = std::get_if<net::oob::StatusResponse>(&*answer);
  if (!status) return fail("getstatus was answered with " + harness::debug_text(*answer));
  // The challenge must come back as "77", which ties the answer to this request; the map name
  // shows that it describes the new level.
  if (!status_has(status->info, "mapname", "mp_yard") ||
      !status_has(status->info, "challenge", std::to_string(kStatusChallenge))) {
    return fail("the status carried " + info_text(status->info));
  }
  if (!lists_player(status->players, kRenamed)) return fail("the status listed " + players_text(status->players));

  // 14. G_gametype vote.
  if (auto r = script.wait([&] { return bot_on_a_team(script.clients()); },
                           "the bot never picked a team after the map change")) {
    return *r;
  }
  // Comes after the wait above because a bot that had not yet chosen could still join a team after
  // being moved.
  bots_to_spectators(*server);
  // Puts A on a team directly, as the script sends no command to join one after the map change.
  if (server::GameClient* record = script.slot(a.body_number)) record->team = server::GameClient::kTeamAllies;
  // Read before the vote is called. The map stays mp_yard, so its name cannot show the restart,
  // but a changed load count can.
  const std::uint64_t loads = server->level_loads;
  net::client::send_command(a.connection, "callvote g_gametype war");
  if (auto r = script.wait([&] { return server->level_loads != loads; },
                           "the g_gametype vote never restarted the level")) {
    return *r;
  }
  if (const std::string type{server::cvar::get_string(server->cvars, "g_gametype")};
      type != "war" || server->map_name != "mp_yard") {
    return fail(fmt::format("the g_gametype vote left {} on {}", type, map_text(*server)));
  }

  // 15. The game log, closed with the server.
  server.reset();
  std::string log;
  // A failed read leaves the text empty, and the check below then reports the first marker as
  // missing.
  if (auto bytes = platform::read_whole_file(log_path, kMaxLogBytes)) log.assign(bytes->begin(), bytes->end());
  // Removed before the log is judged, so the file does not stay behind on failure either; the
  // failure text carries its contents.
  std::filesystem::remove(log_path, ignored);
  if (auto text = check_game_log(log)) return fail(std::move(*text));

  StageReport report = StageReport::make("net-vote", Status::Passed);
  report.notes.push_back(
      "say and say_team reached the right people; where and kill were carried out; the clientkick vote dropped a "
      "bot by slot; the kick vote dropped the target; the typemap vote moved to mp_yard, sd; a userinfo renamed a "
      "player; getstatus listed it; the g_gametype vote restarted the level as war; games_mp.log has the game, chat "
      "and join lines");
  return report;
}

}  // namespace harness::net_vote
