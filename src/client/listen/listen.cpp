/*
 * Runs a game server on a thread inside the client process and carries work between the two.
 * `start` claims the single slot and launches `boot`, which builds the server, runs its settings
 * and sends an address or an error over a channel. `wait_boot` turns that into a handle, and
 * `stop` joins the thread and hands out the run's report. In between, the client leaves commands,
 * console lines and requests in the tables of `shared()`, each behind its own lock, and `run_pass`
 * drains them on the server's thread.
 */
#include "client/listen/listen.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "client/listen/console_capture.h"
#include "client/listen/debug_lists.h"
#include "client/listen/script_errors.h"
#include "logging/log.h"
#include "net/server_command.h"
#include "net/transport.h"
#include "server/core/console.h"
#include "server/core/control.h"
#include "server/core/listen.h"
#include "server/game/play/play.h"
#include "server/main/program_seams.h"
#include "util/ascii.h"

namespace listen {
namespace {

using Reply = std::expected<devctrl::Json, std::string>;

// No port follows the last one.
constexpr std::uint16_t kLastPortTried = 65535;

// Boot settings reach the server's console as text that `exec_text` splits at these.
bool holds_separator(std::string_view text) { return text.find_first_of(";\r\n") != std::string_view::npos; }

// Gives the error text, or nothing when neither part holds a separator. A value such as `1;quit`
// would otherwise run `quit` as a command of its own.
std::optional<std::string> check_setting(std::string_view name, std::string_view value) {
  if (holds_separator(value) || holds_separator(name)) {
    return fmt::format("listen server setting {} holds a command separator", name);
  }
  return std::nullopt;
}

// `set a 1` gives `set`. A one-word line has no blank to find, and `substr` then keeps the whole
// of it.
std::string first_word(std::string_view text) {
  text = util::trim(text);
  return std::string(text.substr(0, text.find_first_of(" \t")));
}

std::optional<std::string> run_line(server::Server& server, const std::string& line) {
  if (auto error = server::exec_text(server, line)) return fmt::format("{}: {}", line, *error);
  return std::nullopt;
}

// Sends the one reply and closes the channel. A starter that gave up has already closed it from
// its side, so the send fails and leaves just a debug line.
void send_boot_reply(util::Channel<BootReply>& channel, BootReply reply) {
  if (channel.try_send(std::move(reply)) != util::SendResult::Sent) {
    logging::debug(kTarget, "nobody waits for the listen server's boot");
  }
  channel.close();
}

// However the thread ends: a starter still waiting learns the boot died, and the process-wide marks are
// cleared so that a failed server does not block the next.
struct ThreadEnd {
  util::Channel<BootReply>& reply;
  ~ThreadEnd() {
    reply.close();
    // `running` falls before `claimed`: once the claim is free the next server may raise
    // `running`, and clearing it later would wipe that server's mark.
    ListenShared& s = shared();
    s.running = false;
    s.claimed = false;
  }
};

// One turn of the server's loop: take what the client queued, run it, advance the game by
// `kSlice`, then publish what came of it. The tables are locked for the copy or swap and not while
// the server works, so the client's frame does not wait for a command to finish. `errors_seen` and
// `kept_person` carry over from pass to pass.
void run_pass(server::Server& server, std::uint64_t& errors_seen, devctrl::Json& kept_person) {
  ListenShared& s = shared();
  std::vector<std::string> commands;
  {
    auto held = s.commands.lock();
    // The swap empties the shared list in one step; text queued after it waits for the next pass.
    if (!held.poisoned()) commands.swap(*held);
  }
  std::vector<devctrl::ControlRequest> requests;
  {
    auto held = s.requests.lock();
    if (!held.poisoned()) {
      for (ListenShared::QueuedRequest& queued : *held) {
        if (queued.taken) continue;
        // The entry stays in the queue while it is worked on, so `post_request` still sees it as
        // pending. The mark keeps it from being picked up a second time.
        queued.taken = true;
        requests.push_back(queued.request);
      }
    }
  }
  for (const devctrl::ControlRequest& request : requests) {
    Reply reply = server::control::handle_request(server, request);
    {
      auto held = s.replies.lock();
      if (!held.poisoned()) held->emplace_back(request.seq, std::move(reply));
    }
    // Only once its reply is in the table: a poll in between finds one or the other.
    auto held = s.requests.lock();
    // Found again by `seq` rather than by position, since the client may have added entries while
    // the request ran.
    if (!held.poisoned()) std::erase_if(*held, [&](const auto& queued) { return queued.request.seq == request.seq; });
  }
  // The client's console settings are the listen server's too: one process, one set of settings.
  for (const std::string& text : take_settings_for_server()) commands.push_back(text);
  for (const std::string& text : commands) {
    // A refused line is logged and the rest still run, unlike in `boot`, where the first refusal
    // ends the start.
    if (auto error = server::exec_text(server, text)) {
      logging::warn(kTarget, "the listen server's console refused a line", {{"verb", first_word(text)}, {"error", *error}});
    }
  }
  std::vector<std::string> lines;
  {
    auto held = s.console_lines.lock();
    if (!held.poisoned()) lines.swap(*held);
  }
  for (std::string& line : lines) {
    std::optional<std::string> output = server::exec_server_line(server, line);
    // The last field is true when the call gave no value at all, which tells that case from a
    // command whose output was empty.
    ConsoleResult result{std::move(line), output.value_or(""), !output.has_value()};
    auto held = s.console_results.lock();
    if (!held.poisoned()) held->push_back(std::move(result));
  }

  server::run_for(server, kSlice);

  // `errors_seen` is an index into the log, so a report is logged once. With 2 seen and 5 in the
  // log, entries 2, 3 and 4 are written and the count ends at 5.
  for (; errors_seen < server.script_error_log.size(); ++errors_seen) {
    const auto& [map, report] = server.script_error_log[errors_seen];
    const ScriptErrorSplit split = split_script_error(report);
    logging::warn(kTarget, "script error on the listen server",
                  {{"map", map}, {"cause", split.message}, {"at", split.at}, {"error", report}});
  }
  // With other rules, or none, the cast gives null and the shared debug lists stay as they were.
  if (auto* rules = dynamic_cast<server::play::PlayRules*>(server.game.get())) {
    publish_debug(shared_debug_lists(), rules->state().debug_draw);
  }
  devctrl::Json found = person(server);
  // The last person found is kept, so a player who left before the stop still appears in the
  // report.
  if (!found.is_null()) kept_person = std::move(found);
}

// Runs after the last pass. `running` goes down first, so `queue_console_line` turns new lines
// away before their table is emptied. The capture is switched off before it is drained, so no line
// can follow the drain.
void end_of_run() {
  ListenShared& s = shared();
  s.running = false;
  set_console_capture(false);
  (void)take_captured_console_lines();
  {
    auto held = shared_debug_lists().lock();
    // Otherwise the last published frame would stay in the store for the client to draw.
    if (!held.poisoned()) *held = {};
  }
  {
    auto held = s.console_lines.lock();
    if (!held.poisoned()) held->clear();
  }
  // A request of this run must not meet a reply of the next: both go with the server that took them.
  {
    auto held = s.requests.lock();
    if (!held.poisoned()) held->clear();
  }
  {
    auto held = s.replies.lock();
    if (!held.poisoned()) held->clear();
  }
}

// The body of the listen thread: build the server, reply to the starter, loop until a stop is
// requested, then leave the report in `*report`. After a failed boot the report stays null.
void boot(const std::filesystem::path& install, const ListenSettings& settings, const ServerMaker& make_server,
          std::stop_token stop, const std::shared_ptr<util::Channel<BootReply>>& reply,
          const std::shared_ptr<devctrl::Json>& report) {
  // Declared before the server and so destroyed after it: the slot is free for another start only
  // once this server is gone.
  const ThreadEnd end{*reply};
  *report = nullptr;
  std::unique_ptr<server::Server> server;
  std::vector<server::FrameTiming> frames;
  const std::uint32_t bots = settings.bots_override.value_or(settings.bot_count);

  // Gathers the ways a boot can fail into one result, so the clean-up and the reply below are
  // written once.
  auto booted = [&]() -> std::expected<net::Address, std::string> {
    // Built before a port is bound, so a bad setting fails without constructing a server.
    auto lines = boot_lines(settings);
    if (!lines) return std::unexpected(lines.error());
    const std::optional<std::string_view> mod =
        settings.fs_game.empty() ? std::nullopt : std::optional<std::string_view>(settings.fs_game);
    std::optional<net::Address> bound;
    std::uint16_t port = settings.port;
    // With port 5000 taken and 5001 free, the first try builds nothing, `port` steps to 5001 and
    // the second try builds the server there, if `kPortTries` allows two. Port 0 gets a single try
    // and no reservation.
    for (std::uint16_t tries = 1;; ++tries) {
      // A picked port is only free when it is picked: another program (two started together pick the same
      // one) may bind it first, and then the next one is this server's. The port is held from here until
      // the server's construction binds it, however long the construction takes.
      std::optional<net::UdpTransport> reserved;
      if (port != 0) {
        auto held = net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port));
        if (held) reserved.emplace(std::move(*held));
      }
      if (port == 0 || reserved) {
        std::optional<server::HeldUdpPort> hold;
        // `hold` takes over the bound socket and stays in scope across `make_server`, which is
        // what keeps the port held during construction.
        if (reserved) hold.emplace(std::move(*reserved));
        auto made = make_server(install, server::listen_start_args(port, mod));
        // A construction error ends the boot at once; the next port is tried only when there is no
        // bound address.
        if (!made) return std::unexpected(made.error());
        server = std::move(*made);
        // Asked of the server itself. When it has no address the loop goes on just as it does for
        // a taken port.
        bound = server::local_address(*server);
      }
      // Stopping at the last port keeps `++port` from wrapping round to 0.
      if (bound || port == 0 || port == kLastPortTried || tries == kPortTries) break;
      logging::info(kTarget, "the listen server's port is taken; trying the next", {{"port", port}});
      // A server that came up without an address is destroyed before the next one is built.
      server.reset();
      ++port;
    }
    if (!bound) return std::unexpected(std::string(kNoSocket));
    for (const std::string& line : *lines) {
      if (auto error = run_line(*server, line)) return std::unexpected(*error);
    }
    // The map line is the last of the boot lines, and the server runs for `kBootPlay` before the
    // bot lines follow it.
    server::run_for(*server, kBootPlay);
    for (const std::string& line : bot_lines(settings)) {
      if (auto error = run_line(*server, line)) return std::unexpected(*error);
    }
    // The client is in the same process, so it gets the loopback address with the port that was
    // really bound, which may be higher than the one asked for.
    return net::Address::v4({127, 0, 0, 1}, bound->port);
  }();

  if (!booted) {
    logging::error(kTarget, "the listen server cannot start", {{"map", settings.map}, {"error", booted.error()}});
    // Destroyed before the reply goes out, so when the starter hears of the failure the server no
    // longer exists.
    server.reset();
    send_boot_reply(*reply, std::unexpected(booted.error()));
    return;
  }
  // Adds one entry per observed frame for the whole run; `run_report` turns them into percentiles.
  server->frame_observer = [&frames](const server::FrameTiming& timing) { frames.push_back(timing); };
  (void)take_captured_console_lines();
  // Switched on after the drain, so lines left from an earlier capture do not reach this server.
  set_console_capture(true);
  // Raised before the reply is sent, so a starter returning from `wait_boot` can queue console
  // lines straight away.
  shared().running = true;
  logging::info(kTarget, "the listen server is up", {{"map", settings.map}, {"addr", net::format_address(*booted)}});
  send_boot_reply(*reply, *booted);

  std::uint64_t errors_seen = 0;
  devctrl::Json kept_person = nullptr;
  while (!stop.stop_requested()) run_pass(*server, errors_seen, kept_person);

  end_of_run();
  // The callback refers to the local `frames`, so it is dropped before the report reads them.
  server->frame_observer = nullptr;
  *report = run_report(*server, frames, bots, kept_person);
  server.reset();
}

// Sorts in place and takes the element at floor(n * q), held to the last index. Ten values give
// index 5 for 0.5 and floor(9.9) = 9 for 0.99. The list must not be empty, or `n - 1` would wrap.
double percentile(std::vector<double>& values, double q) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  const auto index = static_cast<std::size_t>(std::floor(static_cast<double>(n) * q));
  return values[std::min(n - 1, index)];
}

}  // namespace

ListenShared& shared() {
  static ListenShared state;
  return state;
}

ServerMaker real_server() {
  return [](const std::filesystem::path& install, std::span<const std::string> words) {
    return server::construct(server::main::server_config(install, words, false));
  };
}

// Checks the settings first, then builds the lines with the map line last, so the others are set
// when it runs. For map `mp_test` with nothing else given: `set g_gametype war`, the two zero
// limits, `set sv_mapRotation "gametype war map mp_test"`, `map mp_test`.
std::expected<std::vector<std::string>, std::string> boot_lines(const ListenSettings& settings) {
  if (auto error = check_setting("map", settings.map)) return std::unexpected(*error);
  if (auto error = check_setting("fs_game", settings.fs_game)) return std::unexpected(*error);
  if (settings.gametype) {
    if (auto error = check_setting("gametype", *settings.gametype)) return std::unexpected(*error);
  }
  if (settings.rotation) {
    if (auto error = check_setting("rotation", *settings.rotation)) return std::unexpected(*error);
  }
  for (const auto& [name, value] : settings.cvars) {
    if (auto error = check_setting(name, value)) return std::unexpected(*error);
  }
  // Both go into the rotation between quotes and on the map line bare: a blank or quote would split them.
  if (!net::ui::is_plain_map_name(settings.map)) {
    return std::unexpected(fmt::format("listen server setting map is not a plain name: {}", settings.map));
  }
  if (settings.gametype && !net::ui::is_plain_map_name(*settings.gametype)) {
    return std::unexpected(fmt::format("listen server setting gametype is not a plain name: {}", *settings.gametype));
  }

  const std::string gametype = settings.gametype.value_or("war");
  std::vector<std::string> lines;
  lines.push_back("set g_gametype " + gametype);
  // These defaults go before the caller's cvars, so a `scr_war_timelimit` given there runs later
  // and replaces the 0.
  if (!settings.gametype) {
    lines.emplace_back("set scr_war_timelimit 0");
    lines.emplace_back("set scr_war_scorelimit 0");
  }
  for (const auto& [name, value] : settings.cvars) {
    std::string quoted = value;
    // The value sits between double quotes, so an inner one would end it early: `say "hi"` becomes
    // `say 'hi'`.
    std::ranges::replace(quoted, '"', '\'');
    lines.push_back(fmt::format("set {} \"{}\"", name, quoted));
  }
  const std::string rotation = settings.rotation.value_or(fmt::format("gametype {} map {}", gametype, settings.map));
  lines.push_back(fmt::format("set sv_mapRotation \"{}\"", rotation));
  lines.push_back(fmt::format("{} {}", settings.devmap ? "devmap" : "map", settings.map));
  return lines;
}

// An override wins even when it is 0: a `bot_count` of 4 with an override of 0 gives `set
// bot_count 4` and `bots 0`.
std::vector<std::string> bot_lines(const ListenSettings& settings) {
  return {fmt::format("set bot_count {}", settings.bot_count),
          fmt::format("bots {}", settings.bots_override.value_or(settings.bot_count))};
}

ListenBoot& ListenBoot::operator=(ListenBoot&& other) noexcept {
  if (this != &other) {
    // The boot being replaced learns that nobody waits before its thread is overwritten. The
    // moved-from `other` is left with null pointers, which the destructor's check allows for.
    if (reply) reply->close();
    thread = std::move(other.thread);
    reply = std::move(other.reply);
    report = std::move(other.report);
  }
  return *this;
}

ListenBoot::~ListenBoot() {
  // Closed first, so that a boot still under way learns nobody waits; the thread member then stops and joins.
  if (reply) reply->close();
}

// The probing socket lives only for the test, so the answer can be out of date by the time `boot`
// binds the port again; `boot` then steps to the next. 0 means that no port in the range could be
// bound.
std::uint16_t pick_port() {
  for (std::uint16_t port = kFirstPort; port <= kLastPort; ++port) {
    if (net::transport::bind_socket(net::Address::v4({0, 0, 0, 0}, port))) return port;
  }
  return 0;
}

// Returns as soon as the thread is launched. From then on the claim is given back by `ThreadEnd`;
// only when no thread could be created does the catch below release it.
std::expected<ListenBoot, std::string> start(const std::filesystem::path& install, ListenSettings settings,
                                             ServerMaker make_server) {
  bool expected = false;
  // Check and claim are one atomic step, so of two starts at the same moment just one gets
  // through.
  if (!shared().claimed.compare_exchange_strong(expected, true)) return std::unexpected(std::string(kAlreadyRuns));
  ListenBoot started;
  // With room for one reply, the boot can leave it there before anyone waits in `recv`. The thread
  // shares ownership of the channel and the report, so both outlive a dropped `ListenBoot`.
  started.reply = std::make_shared<util::Channel<BootReply>>(1);
  started.report = std::make_shared<devctrl::Json>(nullptr);
  try {
    started.thread = platform::Thread(
        "listen-server", [install, settings = std::move(settings), make_server = std::move(make_server),
                          reply = started.reply, report = started.report](std::stop_token stop) {
          boot(install, settings, make_server, stop, reply, report);
        });
  } catch (const std::system_error& e) {
    shared().claimed = false;
    logging::error(kTarget, "cannot start the listen server's thread", {{"error", e.what()}});
    return std::unexpected(std::string(e.what()));
  }
  return started;
}

// Blocks until the boot replies or its channel closes. An empty result means the channel closed
// without a reply; an error inside the reply is the boot's own message.
std::expected<ListenServer, std::string> wait_boot(ListenBoot boot) {
  std::optional<BootReply> reply = boot.reply->recv();
  if (!reply) {
    logging::error(kTarget, kDiedWhileStarting);
    return std::unexpected(std::string(kDiedWhileStarting));
  }
  // `boot` was taken by value, so returning here also destroys it and joins the thread that
  // failed.
  if (!*reply) return std::unexpected(reply->error());
  ListenServer server;
  server.address = **reply;
  server.report = std::move(boot.report);
  server.thread = std::move(boot.thread);
  boot.reply.reset();
  return server;
}

std::expected<ListenServer, std::string> start_and_wait(const std::filesystem::path& install, ListenSettings settings,
                                                        ServerMaker make_server) {
  auto boot = start(install, std::move(settings), std::move(make_server));
  if (!boot) return std::unexpected(boot.error());
  return wait_boot(std::move(*boot));
}

// Waits for the pass under way and the clean-up after it. The report is read only after the join,
// when the thread can no longer write it, so it needs no lock. Null comes back when nothing was
// running or the thread failed.
devctrl::Json stop(ListenServer& server) {
  if (!server.thread.joinable()) return nullptr;
  server.thread.request_stop();
  auto joined = server.thread.join();
  // With an empty thread in its place, a second call returns null at the first check.
  server.thread = platform::Thread();
  if (!joined) {
    logging::error(kTarget, "the listen server's thread panicked", {{"error", joined.error()}});
    return nullptr;
  }
  return server.report ? std::exchange(*server.report, nullptr) : devctrl::Json(nullptr);
}

namespace {

// The reply filed for this request, taken out of the table; none while it has not come.
std::optional<RequestAnswer> take_reply(ListenShared& s, std::uint64_t seq) {
  auto held = s.replies.lock();
  // Its replies would be dropped and the request asked again every frame: no answer can come.
  if (held.poisoned()) return std::unexpected(std::string(kRequestQueueGone));
  auto found = std::ranges::find(*held, seq, [](const auto& entry) { return entry.first; });
  if (found == held->end()) return std::nullopt;
  Reply reply = std::move(found->second);
  held->erase(found);
  return RequestAnswer(std::move(reply));
}

}  // namespace

// Meant to be called with the same request until the answer is no longer `Pending`: the first call
// queues it, later ones find it queued or collect its reply. `seq` alone identifies a request, so
// two with the same number count as one.
RequestAnswer post_request(const devctrl::ControlRequest& request) {
  ListenShared& s = shared();
  if (auto answer = take_reply(s, request.seq)) return *answer;
  {
    auto held = s.requests.lock();
    if (held.poisoned()) return std::unexpected(std::string(kRequestQueueGone));
    if (std::ranges::any_of(*held, [&](const auto& entry) { return entry.request.seq == request.seq; })) {
      return Pending{};
    }
  }
  // Not queued: either never asked, or the listen thread answered it between the two looks above. It files
  // the reply before it drops the request, so a second look at the replies tells the two apart; without it
  // the request would be queued again and answered twice.
  if (auto answer = take_reply(s, request.seq)) return *answer;
  auto held = s.requests.lock();
  if (held.poisoned()) return std::unexpected(std::string(kRequestQueueGone));
  held->push_back({request});
  return Pending{};
}

// Does not look at `running` and reports nothing back: the text waits in the table until a pass
// takes it.
void queue_command(std::string_view text) {
  auto held = shared().commands.lock();
  if (!held.poisoned()) held->emplace_back(text);
}

// False means the line was not queued. The output of a queued line comes later, through
// `take_console_results`.
bool queue_console_line(std::string_view text) {
  ListenShared& s = shared();
  if (!s.running) return false;
  auto held = s.console_lines.lock();
  if (held.poisoned()) return false;
  held->emplace_back(text);
  return true;
}

std::vector<ConsoleResult> take_console_results() {
  std::vector<ConsoleResult> results;
  auto held = shared().console_results.lock();
  if (!held.poisoned()) results.swap(*held);
  return results;
}

bool is_running() { return shared().running; }

FramePercentiles frame_percentiles(std::span<const server::FrameTiming> frames) {
  // `percentile` needs at least one value, so an empty run stops here.
  if (frames.empty()) return {};
  std::vector<double> total, net;
  total.reserve(frames.size());
  net.reserve(frames.size());
  for (const server::FrameTiming& frame : frames) {
    total.push_back(frame.total_ms);
    net.push_back(frame.net_ms);
  }
  FramePercentiles result;
  result.tick_p50 = percentile(total, 0.5);
  result.tick_p99 = percentile(total, 0.99);
  result.net_p50 = percentile(net, 0.5);
  return result;
}

// A later slot overwrites an earlier one, so with people in slots 1 and 3 the result is slot 3. It
// is null when nobody but bots is in the game.
devctrl::Json person(const server::Server& server) {
  devctrl::Json found = nullptr;
  const auto& clients = server.level.clients;
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const server::GameClient& client = clients[slot];
    if (client.connection_state != server::GameClient::kInGame || client.bot) continue;
    found = {{"slot", slot},
             {"shots", client.shots_fired},
             {"hits", client.enemy_hits},
             {"kills", client.kills},
             {"deaths", client.deaths}};
  }
  return found;
}

devctrl::Json run_report(const server::Server& server, std::span<const server::FrameTiming> frames, std::uint32_t bots,
                         const devctrl::Json& person) {
  const FramePercentiles p = frame_percentiles(frames);
  auto number = [](std::optional<double> value) { return value ? devctrl::Json(*value) : devctrl::Json(nullptr); };
  // Without a network the traffic figures below are written as 0, whereas a missing percentile
  // becomes null.
  const std::optional<server::NetworkTraffic> traffic = server.network ? server.network->traffic() : std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(server.script_error_log.size());
  // Only the report text is passed on; the map stored beside it is left out.
  for (const auto& entry : server.script_error_log) texts.push_back(entry.second);
  const server::MatchCounters& counters = server.level.counters;
  return {{"tick", frames.size()},
          {"tick_ms_p50", number(p.tick_p50)},
          {"tick_ms_p99", number(p.tick_p99)},
          {"net_ms_p50", number(p.net_p50)},
          {"snapshots_out", traffic ? traffic->snapshots_out : 0},
          {"bytes_out", traffic ? traffic->bytes_out : 0},
          {"bytes_in", traffic ? traffic->bytes_in : 0},
          {"bots", bots},
          {"script_errors", server.script_error_log.size()},
          {"script_error_sites", script_error_sites(texts)},
          {"level_time_ms", server.level_time},
          {"stats",
           {{"shots", counters.shots},
            {"hits", counters.hits},
            {"kills", counters.kills},
            {"deaths", counters.deaths},
            {"plants", counters.plants},
            {"defuses", counters.defuses},
            {"frag_suicides", counters.frag_suicides}}},
          {"person", person}};
}

}  // namespace listen
