/*
 * Runs a game server and its clients side by side and administers the server over a real UDP
 * socket, checking both the printed answers and the state left in the server. The entry point
 * prepares a password and a scratch folder, and the check sequence then sends one command after
 * another through rcon, which waits out the spacing, sends, and gathers the prints. The server
 * stands still unless it is stepped, so the waiting loops step it themselves. The order of the
 * checks matters: cvars, bans and names made by one step are what later steps look at.
 */
#include "harness/stages/net/net_rcon.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <ranges>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "harness/stages/common/net_server.h"
#include "harness/stages/common/support.h"
#include "net/oob.h"
#include "platform/whole_file.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "util/utf8.h"

namespace harness::net_rcon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kName = "net-rcon";
constexpr std::string_view kWrongPassword = "notit";
constexpr std::chrono::milliseconds kSlice{16};
// The configuration and ban files the stage reads back are small; a bigger one is not what it wrote.
constexpr std::size_t kMostFileBytes = 16 << 20;

StageReport failed(std::string reason) { return StageReport::failed(std::string(kName), std::move(reason)); }

// No answer reads as empty text. The view points into the reply's own string, so it must not be
// used after the next answer has replaced that string.
std::string_view now_text(const std::optional<std::string>& reply) { return reply ? std::string_view(*reply) : std::string_view(); }

// Returns a copy, so a value taken before a command can still be compared once the command has
// changed the cvar.
std::string cvar_text(const server::Server& server, std::string_view name) {
  return std::string(server::cvar::get_string(server.cvars, name));
}

// A file that cannot be read or is not UTF-8 counts as empty.
std::string text_of(const fs::path& file) {
  auto bytes = platform::read_whole_file(file, kMostFileBytes);
  if (!bytes) return {};
  std::string text(bytes->begin(), bytes->end());
  return util::is_valid_utf8(text) ? text : std::string();
}

// Both sides must agree: the client says it has a body, and the server's record for that number is
// playing. The range check has to stand before the index, since the number is the client's and the
// records are the server's.
bool has_body(const NetStageClient& client, const server::Server& server) {
  const auto& records = server.level.clients;
  return client.has_body && client.body_number < records.size() &&
         records[client.body_number].session_state == server::GameClient::kPlaying;
}

// Passes of 16 ms of server time and one pump, until `done` holds; false after `limit`.
bool run_until(server::Server& server, NetStageClient& client, std::chrono::milliseconds limit,
               const std::function<bool()>& done) {
  // The limit is measured on the system clock, not by counting slices of server time.
  const platform::Clock& clock = platform::system_clock();
  const auto deadline = clock.now() + limit;
  while (clock.now() < deadline) {
    server::run_for(server, kSlice);
    client.pump();
    if (done()) return true;
  }
  // Matters when the limit ran out before a single pass, as with a limit of zero; otherwise the
  // condition was already tested after the last pass.
  return done();
}

// Gives nothing while the connection is in any other state, so comparing the result with an
// expected reason also fails for a client that was not disconnected.
std::optional<std::string> disconnect_reason(const NetStageClient& client) {
  const auto* gone = std::get_if<net::connection::Disconnected>(&client.connection.state);
  return gone ? std::optional<std::string>(gone->reason) : std::nullopt;
}

bool is_refused(const NetStageClient& client) { return std::holds_alternative<net::connection::Refused>(client.connection.state); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_unsigned(std::string_view text) {
  // Ten digits are enough for 4294967295, the highest value accepted. Cutting longer text here
  // also keeps stoull from throwing, because ten digits always fit in 64 bits.
  if (text.empty() || text.size() > 10) return false;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::stoull(std::string(text)) <= 0xFFFFFFFFull;
}

// Holds references only, so the context, the scratch path and the password must outlive the call
// to run.
struct Checks {
  const StageCtx& ctx;
  const fs::path& scratch;
  const std::string& password;

  util::Result<StageReport> run();
};

// The first check that does not hold ends the run with a failed report. Trouble with the stage's
// own folders, sockets or client connections comes back as an error instead, and a server without
// a local address makes the stage skipped.
util::Result<StageReport> Checks::run() {
  const fs::path logs = scratch / "logs";
  const fs::path ban_file = scratch / "ban.txt";
  std::error_code error;
  // The error code is tested, not the return value, because create_directories also returns false
  // when the folder is already there.
  if (fs::create_directories(logs, error); error) return util::fail(fmt::format("{}: {}", logs.string(), error.message()));

  // Port 0 lets the system pick a free port, which is why the real address is read back from the
  // server below. The ban file lies in the scratch folder beside the logs, not inside them.
  const std::vector<std::string> words = {"+set", "net_port", "0", "+set", "rcon_password", password,
                                          "+set", "sv_banFile", ban_file.string()};
  auto made = stages::new_server(*ctx.install, words, logs);
  if (!made) return failed(std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::local_address(server);
  if (!address) return stages::skipped(kName, "cannot bind a UDP socket");
  // These lines run directly on the server, so they need no request spacing. The map name and the
  // bot are what the status check later looks for.
  for (const std::string_view line :
       {"set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "map mp_ruins", "bots 1"}) {
    if (auto failure = server::exec_text(server, line)) return failed(fmt::format("{}: {}", line, *failure));
  }
  auto bound = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!bound) return util::fail(bound.error().message());
  RconSocket socket{.socket = std::move(*bound), .server = *address, .last_request = server.clock->now()};

  // Every answer below either is the reply or stops the stage on an oversized print.
  std::optional<std::string> reply;
  // Returns the reason to stop, not the answer. The answer lands in reply and replaces the
  // previous one, so each check must finish with reply, and with views into it, before the next
  // ask. A client passed along is pumped during the wait, so its connection keeps moving.
  const auto ask = [&](std::string_view command, NetStageClient* client = nullptr) -> std::optional<std::string> {
    Reply got = net_rcon::rcon(socket, server, client, password, command);
    if (!got) return got.error();
    reply = std::move(*got);
    return std::nullopt;
  };

  {
    // Calls rcon directly because ask always sends the right password.
    Reply got = net_rcon::rcon(socket, server, nullptr, kWrongPassword, "set rcon_probe 1");
    if (!got) return failed(std::move(got.error()));
    // The refusal doubled this address's window.
    socket.spacing = kSpacingAfterRefusal;
    // The refusal text alone would not show whether the command ran as well, so the cvar it would
    // have made is looked up too.
    const bool probe = server::cvar::exists(server.cvars, "rcon_probe");
    if (!*got || !contains(**got, "Invalid password") || probe) {
      return failed(fmt::format("a wrong rcon password was not refused: {}, probe {}", stages::optional_quoted(*got), probe));
    }
  }
  // Only the start of the line is compared, since the sender's port follows the colon and differs
  // from run to run.
  if (std::ranges::none_of(server.console_history, [](const std::string& line) { return line.starts_with("Bad Rcon from 127.0.0.1:"); })) {
    return failed("the bad rcon attempt was not logged");
  }
  // One request carries two commands split by a semicolon. The first is proven by the cvar's
  // value, the second by its text in the answer.
  if (auto stop = ask("set rcon_probe 7; say hello")) return failed(std::move(*stop));
  if (cvar_text(server, "rcon_probe") != "7" || !reply || !contains(*reply, "console: hello")) {
    return failed(fmt::format("rcon set/say: probe {}, reply {}", stages::quoted(cvar_text(server, "rcon_probe")),
                              stages::optional_quoted(reply)));
  }
  if (auto stop = ask("status")) return failed(std::move(*stop));
  if (const std::string_view text = now_text(reply);
      !contains(text, "map: mp_ruins") || !contains(text, "num score ping guid name") || !contains(text, "BOT")) {
    return failed(fmt::format("rcon status reply: {}", stages::quoted(text)));
  }
  if (auto stop = ask("cvarlist")) return failed(std::move(*stop));
  {
    const std::string_view text = now_text(reply);
    // The password is itself a cvar, so a listing could contain it. The failure text gives only a
    // length and a flag, which keeps the password out of the report.
    const bool leaked = contains(text, password);
    if (!reply || text.size() < 1'295 || !contains(text, "g_gametype") || leaked) {
      return failed(fmt::format("rcon cvarlist: {} bytes, password leaked: {}", text.size(), leaked));
    }
  }
  if (auto stop = ask("dvar_int rcon_ranged 5 0 10")) return failed(std::move(*stop));
  if (auto stop = ask("set rcon_ranged 50")) return failed(std::move(*stop));
  // The cvar was made with value 5 and range 0 to 10. Still reading 5 after a set to 50 shows that
  // the value was refused: a plain cvar would read 50 and a clamped one 10.
  if (cvar_text(server, "rcon_ranged") != "5") {
    return failed(fmt::format("dvar_int did not register a ranged dvar: rcon_ranged {}", stages::quoted(cvar_text(server, "rcon_ranged"))));
  }
  {
    const std::string map_before = cvar_text(server, "mapname");
    // The value 0 fits the range 0 to 1, so the refusal has to come from the type of the existing
    // cvar. The name is compared before and after because an error text could still come with a
    // changed value.
    if (auto stop = ask("dvar_int mapname 0 0 1")) return failed(std::move(*stop));
    const std::string map_now = cvar_text(server, "mapname");
    if (!contains(now_text(reply), "dvar 'mapname' is not an integer dvar") || map_now != map_before) {
      return failed(fmt::format("dvar_int re-registered the engine's mapname: reply {}, mapname {} (was {})",
                                stages::quoted(now_text(reply)), stages::quoted(map_now), stages::quoted(map_before)));
    }
  }
  if (auto stop = ask("writeconfig rcon_written")) return failed(std::move(*stop));
  if (!contains(now_text(reply), "Writing rcon_written.cfg.") || !fs::exists(logs / "rcon_written.cfg")) {
    return failed(fmt::format("rcon writeconfig reply: {}", stages::quoted(now_text(reply))));
  }
  if (auto stop = ask("writeconfig ../zz_escape")) return failed(std::move(*stop));
  // The log folder sits directly in the scratch folder, so one step up from it would put the file
  // at scratch/zz_escape.cfg.
  if (!contains(now_text(reply), "refusing to create relative path") || fs::exists(scratch / "zz_escape.cfg")) {
    return failed(fmt::format("writeconfig ../zz_escape escaped the log folder: {}", stages::quoted(now_text(reply))));
  }
  {
    const std::string absolute = (scratch / "zz_abs").string();
    if (auto stop = ask("writeconfig " + absolute)) return failed(std::move(*stop));
    // Only the place of the file is checked here, and the wording of the answer is left open.
    if (fs::exists(scratch / "zz_abs.cfg")) return failed(fmt::format("writeconfig {} wrote outside the log folder", absolute));
  }
  if (auto stop = ask("writedefaults rcon_defaults")) return failed(std::move(*stop));
  {
    // This relies on rcon_ranged having been made above; without it, its absence from the file
    // would prove nothing. A file that could not be read comes back empty and fails on the missing
    // g_gametype.
    const std::string text = text_of(logs / "rcon_defaults.cfg");
    const bool gametype = contains(text, "set g_gametype ");
    const bool ranged = contains(text, "rcon_ranged");
    if (!gametype || ranged) {
      return failed(fmt::format("writedefaults: {} bytes, g_gametype {}, the command-made rcon_ranged {}", text.size(), gametype, ranged));
    }
  }
  if (auto stop = ask("meminfo")) return failed(std::move(*stop));
  // The server's meminfo is accepted and prints nothing: what must not come back is the unknown-command text.
  if (contains(now_text(reply), "Unknown command")) {
    return failed(fmt::format("rcon meminfo reply: {}", stages::quoted(now_text(reply))));
  }
  if (auto stop = ask("setPerk zz_nobody specialty_quieter")) return failed(std::move(*stop));
  if (!contains(now_text(reply), "Player zz_nobody is not on the server")) {
    return failed(fmt::format("rcon setPerk of nobody: {}", stages::quoted(now_text(reply))));
  }

  // The second request comes at once: the server must neither run it nor answer it.
  if (auto stop = ask("set rcon_rate 1")) return failed(std::move(*stop));
  // Sent without rcon, which would first wait out the 600 ms spacing and so hide the limit.
  send_rcon(socket, password, "set rcon_rate 2");
  {
    // No print is expected, so a server that keeps the limit makes this call last the full 10 s of
    // kPrintWait. Even an empty print would count as an answer and fail the check.
    Reply second = collect_prints(socket, server, nullptr);
    if (!second) return failed(std::move(second.error()));
    if (cvar_text(server, "rcon_rate") != "1" || *second) {
      return failed(fmt::format("rcon was not rate limited: rate {}, reply {}", stages::quoted(cvar_text(server, "rcon_rate")),
                                stages::optional_quoted(*second)));
    }
  }

  // Client number 1 is the person the console commands below call human1.
  auto first = NetStageClient::connect(*address, 1, "");
  if (!first) return util::fail(first.error().message());
  if (!run_until(server, *first, 120s, [&] { return has_body(*first, server); })) return failed("the client never got a body");
  if (auto stop = ask("status", &*first)) return failed(std::move(*stop));
  if (const std::string_view row = row_of(now_text(reply)); !is_person_row(row)) {
    return failed(fmt::format("status row of the person: {}", stages::quoted(row)));
  }
  {
    const std::uint32_t bit = *perk_bit("specialty_quieter");
    // Copied while the person is connected, because the server's record of this slot is still
    // watched after the kick.
    const std::uint16_t number = first->body_number;
    // The bit is cleared first, so finding it set afterwards is the command's doing and not
    // something the player already carried. For this perk the bit is 8 and the mask 0x100.
    server.level.clients[number].perks &= ~(1u << bit);
    if (auto stop = ask("setPerk human1 specialty_quieter", &*first)) return failed(std::move(*stop));
    if ((server.level.clients[number].perks & (1u << bit)) == 0) {
      return failed(fmt::format("setPerk did not give the perk: perks {:#x}", server.level.clients[number].perks));
    }
    if (auto stop = ask("kick human1", &*first)) return failed(std::move(*stop));
    const auto& records = server.level.clients;
    // The server's record is waited for first, then the client's own state, since the two ends
    // learn of the kick in different passes.
    if (!run_until(server, *first, 30s, [&] { return records[number].connection_state != server::GameClient::kInGame; })) {
      return failed("kick did not remove the person");
    }
    // The result can be ignored: if the wait runs out, the reason is still missing and the
    // comparison below fails.
    run_until(server, *first, 30s, [&] { return disconnect_reason(*first).has_value(); });
    if (disconnect_reason(*first) != "Player kicked") {
      return failed(fmt::format("the kicked person was told {}", stages::optional_quoted(disconnect_reason(*first))));
    }
  }
  // A new client from the same loopback address, so a refusal shows that the kick banned the
  // address and not just that one connection.
  auto second = NetStageClient::connect(*address, 2, "");
  if (!second) return util::fail(second.error().message());
  if (!run_until(server, *second, 30s, [&] { return is_refused(*second); })) return failed("a kicked address was allowed back in");
  if (auto stop = ask("unbanUser 127.0.0.1", &*second)) return failed(std::move(*stop));

  // Getting a body again from the same address is the proof that the ban was lifted.
  auto third = NetStageClient::connect(*address, 3, "");
  if (!third) return util::fail(third.error().message());
  if (!run_until(server, *third, 120s, [&] { return has_body(*third, server); })) {
    return failed("the address was not let back in after unbanUser");
  }
  {
    // The server stands still: only the client's own time-out can end the connection.
    third->connection.timeout = 1s;
    // Unlike run_until, this loop pumps the client without stepping the server. A stepped server
    // could answer and keep the connection alive, and the time-out would not come.
    const platform::Clock& clock = platform::system_clock();
    const auto deadline = clock.now() + 30s;
    while (!disconnect_reason(*third) && clock.now() < deadline) third->pump();
    if (!disconnect_reason(*third)) return failed("a silent server did not end the client's connection");
    if (disconnect_reason(*third) != "Server connection timed out") {
      return failed(fmt::format("silent server: {}", stages::optional_quoted(disconnect_reason(*third))));
    }
  }
  auto fourth = NetStageClient::connect(*address, 4, "");
  if (!fourth) return util::fail(fourth.error().message());
  if (!run_until(server, *fourth, 120s, [&] { return has_body(*fourth, server); })) {
    return failed("the client could not rejoin after the timeout");
  }
  // The command takes a slot number, so the person is looked up by name. The wait for a body has
  // to come first: human_slot skips records that are not in game and then returns 0, which is also
  // a real slot.
  if (auto stop = ask(fmt::format("banClient {}", human_slot(server.level.clients)), &*fourth)) return failed(std::move(*stop));
  if (const std::string bans = text_of(ban_file); !lists_loopback(bans)) {
    return failed(fmt::format("banClient left the ban file at {}", stages::quoted(bans)));
  }

  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  report.notes.push_back(
      "rcon: wrong password refused and logged; status/set/say/cvarlist answered in print packets; rate limited; kick told "
      "the person and banned the address until unbanUser; a silent server times the client out; banClient written to the "
      "ban file");
  return report;
}

}  // namespace

// The send result is dropped because a lost request shows up as a missing answer. Neither
// last_request nor spacing is touched here, so a caller that needs the requests kept apart must go
// through rcon.
void send_rcon(RconSocket& socket, std::string_view password, std::string_view command) {
  const auto bytes = net::oob::encode(net::oob::Rcon{.password = std::string(password), .command = std::string(command)});
  (void)socket.socket.send_to(socket.server, bytes);
}

Reply collect_prints(RconSocket& socket, server::Server& server, NetStageClient* client) {
  const platform::Clock& clock = platform::system_clock();
  const auto deadline = clock.now() + kPrintWait;
  std::optional<std::string> reply;
  // Counts passes in a row without a print. If the only print comes in pass 3, passes 4 to 7 raise
  // this from 0 to 4 and the loop ends; before the first print the count has no effect, because
  // reply is still missing.
  int quiet = 0;
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  while (clock.now() < deadline && !(reply && quiet >= kQuietPasses)) {
    server::run_for(server, kSlice);
    if (client) client->pump();
    bool printed = false;
    // Empties the socket in each pass without waiting. A receive error and an empty queue both end
    // the reading for this pass only.
    for (;;) {
      const auto got = socket.socket.recv(buffer, std::chrono::milliseconds(0));
      if (!got || !*got) break;
      // The buffer is reused, so only the bytes of this datagram are decoded; the rest may be left
      // over from a longer one.
      const auto message = net::oob::decode(std::span(buffer).first((*got)->size));
      const auto* print = message ? std::get_if<net::oob::Print>(&*message) : nullptr;
      if (!print) continue;
      // The limit holds for each print alone, so the joined text may well be longer. One oversized
      // print discards what was gathered so far.
      if (print->text.size() > net::oob::kMaxPrintBytes) return std::unexpected(std::string(kOversizedPrint));
      // Created on the first print even if its text is empty, which keeps an empty answer apart
      // from no answer.
      if (!reply) reply.emplace();
      *reply += print->text;
      printed = true;
    }
    quiet = printed ? 0 : quiet + 1;
  }
  return reply;
}

Reply rcon(RconSocket& socket, server::Server& server, NetStageClient* client, std::string_view password,
           std::string_view command) {
  const platform::Clock& clock = platform::system_clock();
  // The wait steps the server and the client as well, so the game goes on and the connection is
  // served between requests.
  while (clock.now() - socket.last_request < socket.spacing) {
    server::run_for(server, kSlice);
    if (client) client->pump();
  }
  // A longer spacing set by the caller holds for one request only; after that the normal 600 ms
  // apply again.
  socket.spacing = kSpacing;
  send_rcon(socket, password, command);
  // Stamped at sending, so the time spent collecting counts toward the next spacing: after an
  // answer that took 200 ms, about 400 ms are left to wait.
  socket.last_request = clock.now();
  return collect_prints(socket, server, client);
}

std::string_view row_of(std::string_view text) {
  for (const auto cut : std::views::split(text, '\n')) {
    // The line is a view into the given text and ends with it.
    const std::string_view line(cut.begin(), cut.end());
    if (line.find("human1") != std::string_view::npos) return line;
  }
  return {};
}

std::uint16_t human_slot(std::span<const server::GameClient> clients) {
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const server::GameClient& c = clients[slot];
    if (c.connection_state == server::GameClient::kInGame && !c.bot && c.name == "human4") return static_cast<std::uint16_t>(slot);
  }
  return 0;
}

bool lists_loopback(std::string_view text) {
  for (const auto cut : std::views::split(text, '\n')) {
    if (std::string_view(cut.begin(), cut.end()) == "127.0.0.1") return true;
  }
  return false;
}

bool is_person_row(std::string_view row) {
  std::vector<std::string_view> fields;
  for (const auto cut : std::views::split(row, ' ')) {
    std::string_view field(cut.begin(), cut.end());
    while (!field.empty() && (field.front() == '\t' || field.front() == '\r')) field.remove_prefix(1);
    while (!field.empty() && (field.back() == '\t' || field.back() == '\r')) field.remove_suffix(1);
    if (!field.empty()) fields.push_back(field);
  }
  return fields.size() == 9 && fields[6].starts_with("127.0.0.1:") && (is_unsigned(fields[2]) || fields[2] == "CNCT");
}

std::optional<std::uint32_t> perk_bit(std::string_view perk) {
  const auto it = std::ranges::find(server::kPerkNames, perk);
  if (it == server::kPerkNames.end()) return std::nullopt;
  // The position in the name table is the bit number, so reordering the table changes which bit a
  // name means.
  return static_cast<std::uint32_t>(it - server::kPerkNames.begin());
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kName, "install not found");
  // A secret of this run alone: a password derived from something others can see would open the console.
  auto password = stages::random_secret("rc", "x");
  if (!password) return std::unexpected(std::move(password.error()));
  auto scratch = stages::ScratchFolder::create("orvik-net-rcon-");
  if (!scratch) return std::unexpected(std::move(scratch.error()));
  // The password and the scratch folder are locals of this function and stay alive until the
  // checks return, as the references in Checks require.
  return Checks{.ctx = ctx, .scratch = scratch->path(), .password = *password}.run();
}

}  // namespace harness::net_rcon
