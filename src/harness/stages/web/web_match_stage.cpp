// The web-match stage: the browser build plays a match on a game server inside the driver over
// WebTransport, steered through the page's control endpoint. The page is first opened without the control
// flag and must still come up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/json_member.h"
#include "harness/control/session.h"
#include "harness/perf/perf.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/net_server.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "harness/stages/web/devtools.h"
#include "harness/stages/web/web_match.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace harness::web_match {
namespace {

namespace fs = std::filesystem;

// Plays the browser match against a game server held in this process. run_with makes the server,
// starts the web server, proves that the page comes up without the control flag, and hands over to
// main_run for the steered match and the native comparison. The game server shares the stage's
// thread, so the waits on the page are cut into slices with run_for between them, and a control
// request blocks on a thread of its own. The page's parity record reaches the native comparison as
// browser-parity.json in the stage folder, so the match steps must come first. Missing tools or a
// missing install give a skipped report.
StageReport with_status(Status status, std::string reason) {
  StageReport report = StageReport::make(std::string(kName), status);
  report.reason = std::move(reason);
  return report;
}


// One POST of the body to 127.0.0.1:{port}/control, read until the peer closes: the whole answer, or the
// system's error text.
std::expected<std::string, std::string> post_answer(std::uint16_t port, const std::string& body) {
  const platform::Fd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return std::unexpected(std::generic_category().message(errno));
  // The limit holds for each read and not for the whole answer. It must stay above the 20 s that
  // PageControl::wait lets the page hold a request, or a wait still running would be cut off here
  // with an error.
  const timeval read_limit{.tv_sec = 45, .tv_usec = 0};
  ::setsockopt(socket_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(std::generic_category().message(errno));
  }
  // The loop below knows the end of the answer only by the peer closing, so the request asks for
  // "Connection: close". Content-Length counts the body's bytes.
  const std::string request = fmt::format(
      "POST /control HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      port, body.size(), body);
  if (!platform::write_all(socket_fd.get(), request, platform::Sink::Socket)) {
    return std::unexpected(std::generic_category().message(errno));
  }
  std::string answer;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(socket_fd.get(), buffer, sizeof buffer);
    // An interrupted read is repeated. Any other failure, the timeout included, drops what was
    // read so far and returns the error text alone.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::generic_category().message(errno));
    if (got == 0) return answer;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

// Declared ahead because run_with calls it, while its definition stands further down beside the
// helpers it uses.
util::Result<StageReport> main_run(StageReport report, const fs::path& browser, const fs::path& client,
                                   const fs::path& install, const fs::path& folder, server::Server& server,
                                   const nlohmann::json& info);

}  // namespace

// Runs on the request's own thread. The answer is sent before the channel closes, and
// PageControl::request relies on that order to tell a late answer from none.
void post_control(std::string body, util::Channel<std::expected<std::string, std::string>>& answers, std::uint16_t port) {
  answers.send(post_answer(port, body));
  answers.close();
}

// Cuts the answer at the first blank line. Of the head only the status is read: "HTTP/1.1 200 OK"
// leaves "200 OK" after the first space, and the part before the next space gives 200.
std::expected<HttpReply, std::string> split_http_answer(std::string_view answer) {
  const std::size_t blank = answer.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::unexpected(fmt::format("no HTTP response: {}", answer));
  const std::string_view head = answer.substr(0, blank);
  // A head of one line has no line break; find then gives npos and substr takes the whole head.
  // The same holds below for a status without a reason text.
  const std::string_view status_line = head.substr(0, head.find("\r\n"));
  std::optional<std::uint16_t> status;
  const std::size_t space = status_line.find(' ');
  if (space != std::string_view::npos) {
    const std::string_view rest = status_line.substr(space + 1);
    status = util::parse_decimal<std::uint16_t>(rest.substr(0, rest.find(' ')));
  }
  if (!status) return std::unexpected(fmt::format("bad HTTP status line: {}", head));
  return HttpReply{.status = *status, .body = std::string(answer.substr(blank + 4))};
}

// Turns a reply into the parsed JSON or one line of error. The status is judged before the body is
// parsed, so an error page that is not JSON is still quoted with its status.
std::expected<nlohmann::json, std::string> judge_page_reply(const nlohmann::json& cmd, const HttpReply& reply) {
  const std::string_view body = util::trim(reply.body);
  if (reply.status != 200) return std::unexpected(fmt::format("{} -> HTTP {}: {}", cmd.dump(), reply.status, body));
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& error) {
    return std::unexpected(fmt::format("bad reply {}: {}", body, error.what()));
  }
  // A 200 is not enough: a reply without "ok" set to true is a failure, with the page's own error
  // text when it gives one as a string.
  if (stages::is_true(parsed, "ok")) return parsed;
  const nlohmann::json* error = stages::member(parsed, "error");
  return std::unexpected(fmt::format("{}: {}", cmd.dump(),
                                     error != nullptr && error->is_string() ? error->get<std::string>()
                                                                            : std::string("the request failed")));
}

// The pump is called once in each pass of the request loop, which has no sleep of its own. It
// should therefore take a little time and then return, since it sets both the pace of the loop and
// the delay before an answer is seen.
PageControl::PageControl(std::uint16_t port, std::function<void()> pump, const platform::Clock& clock)
    : port_(port), pump_(std::move(pump)), clock_(clock) {}

// Posts one command and keeps pumping until its answer is there. The id is set here and replaces
// one the caller gave; the command's name is copied out only for the error texts.
std::expected<nlohmann::json, std::string> PageControl::request(nlohmann::json request) {
  request["id"] = next_id_++;
  const nlohmann::json cmd = request.contains("cmd") ? request["cmd"] : nlohmann::json();
  util::Channel<std::expected<std::string, std::string>> answers(1);
  // The thread holds the channel by reference and joins when it goes out of scope, so it must be
  // declared after the channel, which then outlives it. The port and the body are copies.
  std::jthread poster([&answers, port = port_, body = request.dump()] { post_control(body, answers, port); });
  for (;;) {
    pump_();
    // Closed is asked before the look for an answer, so an answer sent just before the close is still seen.
    const bool ended = answers.is_closed();
    if (auto answer = answers.try_recv()) {
      // Three layers are opened in turn: whether an answer has arrived, whether the exchange
      // worked, and the raw HTTP text itself.
      if (!*answer) return std::unexpected(answer->error());
      auto reply = split_http_answer(**answer);
      if (!reply) return std::unexpected(reply.error());
      return judge_page_reply(cmd, *reply);
    }
    if (ended) return std::unexpected(std::string("the request thread ended without an answer"));
  }
}

// Asks for one state path; the reply carries the value under a member named by that whole path. A
// reply without it gives null and no error, so callers have to check the kind of value they get.
std::expected<nlohmann::json, std::string> PageControl::state(std::string_view path) {
  auto reply = request({{"cmd", "state"}, {"what", path}});
  if (!reply) return reply;
  const nlohmann::json* value = stages::member(*reply, path);
  return value == nullptr ? nlohmann::json() : *value;
}

// Repeats the wait command until the page meets the expectation or the limit runs out. Any failed
// request counts as "not yet", even a refused connection, and only the last failure is reported. A
// 120 s limit the page never meets takes about six requests of 20 s.
std::expected<nlohmann::json, std::string> PageControl::wait(const nlohmann::json& expectation, std::string_view label,
                                                             std::chrono::seconds limit) {
  const auto start = clock_.now();
  std::string last_error;
  for (;;) {
    const auto elapsed = clock_.now() - start;
    if (elapsed >= limit) return std::unexpected(fmt::format("{} within {} s: {}", label, limit.count(), last_error));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed);
    // The last request asks only for the time that is left, so a page that answers at its timeout
    // does not carry the wait far beyond the limit.
    const auto timeout = std::min<std::chrono::milliseconds>(left, std::chrono::seconds(20));
    auto reply = request({{"cmd", "wait"}, {"state", expectation}, {"timeout_ms", timeout.count()}});
    if (reply) return reply;
    last_error = std::move(reply.error());
  }
}

// Names the first side that lacks a gameplay item, native before browser, so a gap on both sides
// is reported for the native one only. Items outside the gameplay table never matter here.
std::optional<std::string> parity_hud_gap(const std::vector<std::int64_t>& native, const std::vector<std::int64_t>& browser) {
  for (const auto& [side, drawn] : {std::pair{"native", &native}, std::pair{"browser", &browser}}) {
    std::vector<std::string> lacking;
    for (const std::int64_t item : kGameplayOwnerdraws) {
      if (std::ranges::count(*drawn, item) == 0) lacking.push_back(std::to_string(item));
    }
    if (!lacking.empty()) return fmt::format("{} parity HUD lacks gameplay ownerdraws [{}]", side, fmt::join(lacking, ", "));
  }
  return std::nullopt;
}

// The lines are run one by one in this order: the settings stand before the map line, and the bots
// are added to the map once it is loaded. The map and the 3 bots are repeated in native_parity's
// arguments and in the parity note, so change them together.
std::vector<std::string> match_lines() {
  return {"set g_gametype war",
          "set scr_war_timelimit 0",
          "set scr_war_scorelimit 0",
          "set sv_mapRotation \"gametype war map mp_yard gametype war map mp_ruins\"",
          "map mp_ruins",
          fmt::format("bots {}", 3)};
}

// Has neither the control flag nor a server to connect to, unlike the address in main_run. The %20
// keeps the client's arguments one query value, which decodes to "--no-autojoin --duration
// 100000".
std::string disabled_address(std::uint16_t port) {
  return fmt::format("http://localhost:{}/?dev-install=/install&autostart&debug&args=--no-autojoin%20--duration%20100000",
                     port);
}

// One interface is enough. An answer that is no object, such as null, has neither member and is
// quoted in the error.
std::optional<std::string> probe_verdict(const nlohmann::json& answer) {
  if (stages::is_true(answer, "webgl2") || stages::is_true(answer, "webgpu")) return std::nullopt;
  return fmt::format("the browser has no graphics adapter: {}", answer.dump());
}

// The order matters: a player has to spawn before it can move or fire. Each limit starts when its
// step does, so the three can take 240 s together. The label opens the error text, as in "the
// page's player never moved within 60 s: ...".
std::vector<MatchStep> match_steps() {
  return {{"the page's player never spawned", {{"net.phase", {{"eq", "spawned"}}}}, std::chrono::seconds(120)},
          {"the page's player never moved", {{"parity.moved", {{"gt", 0}}}}, std::chrono::seconds(60)},
          {"the page's player never fired", {{"parity.fire_events", {{"ge", 1}}}}, std::chrono::seconds(60)}};
}

namespace {

// Follows the names one level at a time; a missing one turns the rest of the walk into null, so no
// level needs its own check. The result is a reference and may point into the value, which must
// outlive it.
const nlohmann::json& at_path(const nlohmann::json& value, std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &value;
  for (const std::string_view name : path) at = &control::member_or_null(*at, name);
  return *at;
}

// Absent or non-numeric gives NaN and not 0, so a measure that was never taken can't pass for a
// real zero. record_parity depends on this to leave it out of the metrics.
double number_at(const nlohmann::json& value, std::initializer_list<std::string_view> path) {
  const nlohmann::json& at = at_path(value, path);
  return at.is_number() ? at.get<double>() : std::nan("");
}

// The ownerdraws a HUD drew: a list of their numbers, or the client's own record of them, each number (as
// text) with how often it was drawn; anything else is none.
std::set<std::int64_t> hud_set(const nlohmann::json& drawn_value) {
  // The set drops duplicates and keeps the items in order, which set_minus needs.
  std::set<std::int64_t> drawn;
  if (drawn_value.is_array()) {
    for (const nlohmann::json& item : drawn_value) {
      if (item.is_number_integer()) drawn.insert(item.get<std::int64_t>());
    }
  } else if (drawn_value.is_object()) {
    for (const auto& [key, count] : drawn_value.items()) {
      const auto number = util::parse_decimal<std::int64_t>(key);
      // {"81": 40, "160": 0, "x": 5} gives {81}: the client lists an item with a count of 0 when
      // it never drew it, and such an item must not count as drawn.
      if (number && count.is_number() && count.get<double>() > 0) drawn.insert(*number);
    }
  }
  return drawn;
}

// set_difference needs both inputs sorted, which std::set guarantees; the result is ascending as
// well.
std::vector<std::int64_t> set_minus(const std::set<std::int64_t>& from, const std::set<std::int64_t>& taken) {
  std::vector<std::int64_t> left;
  std::ranges::set_difference(from, taken, std::back_inserter(left));
  return left;
}

}  // namespace

// Compares the two HUDs and writes the measures into the report. Only a lacking gameplay item is
// an error; any other difference is just recorded.
std::optional<std::string> record_parity(StageReport& report, const nlohmann::json& native, const nlohmann::json& browser) {
  const std::set<std::int64_t> native_set = hud_set(at_path(native, {"hud", "drawn"}));
  const std::set<std::int64_t> browser_set = hud_set(control::member_or_null(browser, "hud_drawn"));
  // With native {3, 81, 119, 159} and browser {7, 81, 119, 159}, missing is [3] and extra is [7].
  const std::vector<std::int64_t> missing = set_minus(native_set, browser_set);
  const std::vector<std::int64_t> extra = set_minus(browser_set, native_set);
  // Must stay ahead of the writes to the report, so that a failed comparison adds neither metrics
  // nor a note.
  if (auto gap = parity_hud_gap({native_set.begin(), native_set.end()}, {browser_set.begin(), browser_set.end()})) return gap;
  const double moved = number_at(native, {"net", "moved"});
  const double path = number_at(native, {"net", "path"});
  const double shots = number_at(native, {"server", "person", "shots"});
  const std::pair<std::string_view, double> metrics[] = {
      {"native_moved", moved},
      {"native_path", path},
      {"native_shots", shots},
      {"native_hud_drawn", static_cast<double>(native_set.size())},
      {"parity_hud_missing", static_cast<double>(missing.size())},
      {"parity_hud_extra", static_cast<double>(extra.size())}};
  for (const auto& [key, value] : metrics) {
    // A NaN measure gets no entry at all, while the note below still prints it as nan.
    if (std::isfinite(value)) report.metrics[std::string(key)] = value;
  }
  // The doubled braces print as literal ones around the two sets, as in "HUD native {3, 81}".
  report.notes.push_back(fmt::format(
      "measured native/browser parity (mp_ruins war, {} bots): native moved {:.1f}, path {:.1f}, shots {:.0f}; browser "
      "moved {:.1f}, fire events {:.0f}; HUD native {{{}}}, browser {{{}}}, missing [{}], extra [{}]",
      3, moved, path, shots, number_at(browser, {"moved"}), number_at(browser, {"fire_events"}),
      fmt::join(native_set, ", "), fmt::join(browser_set, ", "), fmt::join(missing, ", "), fmt::join(extra, ", ")));
  return std::nullopt;
}

// Runs the client on the same map with the same number of bots, then compares its report with the
// page's. The folder must already hold browser-parity.json, which play_match_steps writes. The
// return value is the error text, empty on success.
std::optional<std::string> native_parity(StageReport& report, const fs::path& client, const fs::path& install,
                                         const fs::path& folder, std::chrono::milliseconds limit) {
  const fs::path native = folder / "native";
  std::error_code error;
  fs::create_directories(native, error);
  if (error) return fmt::format("{}: {}", native.string(), error.message());
  const std::vector<std::string> args = {"--install", install.string(), "--map",  "mp_ruins", "--listen",
                                         "--bots",    "3",              "--autoplay", "--duration", "30",
                                         "--size",    "1280x720",       "--out",  native.string()};
  // Two layers again: the outer one fails when the program could not be run, and the inner one is
  // empty when the limit passed before it ended.
  auto exited = stages::run_logged(client, args, native / "client.log", limit);
  if (!exited) return std::move(exited.error().message);
  if (!*exited) {
    // The limit is cut to whole seconds for the text, so one under a second reads as 0 s.
    return fmt::format("the native parity client did not finish within {} s",
                       std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  }
  if ((*exited)->code_word() != 0) {
    return fmt::format("the native parity client exited with {}", (*exited)->code_word());
  }
  // The reader's texts do not name the file; which of the two failed is said here.
  auto native_report = perf::read_json(native / "client.json");
  if (!native_report) return fmt::format("{}: {}", (native / "client.json").string(), native_report.error());
  auto browser = perf::read_json(folder / "browser-parity.json");
  if (!browser) return fmt::format("{}: {}", (folder / "browser-parity.json").string(), browser.error());
  if (auto gap = record_parity(report, *native_report, *browser)) return gap;
  // Listed only once the comparison has succeeded; after a failure the files may be on disk but
  // are not named in the report.
  report.files.push_back("web-match/native/client.json");
  report.files.push_back("web-match/native/client.log");
  return std::nullopt;
}

// Opens the page without the control flag and polls it over the DevTools pipe, as there is no
// control endpoint to ask. Failures are collected and not returned at once, so the document always
// gets its cleanup and its verdict, whatever went wrong.
DisabledRun disabled_run(const fs::path& browser, const std::string& address, const fs::path& log, server::Server& server,
                         std::chrono::nanoseconds limit) {
  DisabledRun run;
  run.document = {{"url", address}, {"ready", false}};
  nlohmann::json cleanup = {{"errors", nlohmann::json::array()}};
  std::optional<devtools::Session> session;
  const platform::Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_fd) {
    run.error = fmt::format("{}: {}", log.string(), std::generic_category().message(errno));
  } else {
    const std::string args[] = {"--autoplay-policy=no-user-gesture-required", address};
    auto started = devtools::Session::start(browser, args, log_fd.get(), *server.clock,
                                            fmt::format("orvik-webmatch-disabled-{}-", ::getpid()));
    if (!started) {
      run.error = started.error().text();
    } else {
      session.emplace(std::move(*started));
    }
  }
  // Skipped when the log could not be opened or the browser did not start; the error is already
  // set then, and there is nothing to close.
  if (session) {
    cleanup["profile"] = session->profile().string();
    const auto start = server.clock->now();
    // Can be negative once the limit has passed; the clamp below takes care of that.
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(limit - (server.clock->now() - start));
    };
    bool attached = false;
    for (;;) {
      // One pass: the page attached to once, then asked; a pass waits a second at least (an answer of the
      // page's takes some milliseconds), else no longer than the run has left, and ten at most.
      const auto pass_limit = std::clamp(left(), std::chrono::milliseconds(1'000), std::chrono::milliseconds(10'000));
      util::Result<nlohmann::json> answer = util::fail("no page yet");
      // After the first success the attach is replaced by an empty good result, so later passes go
      // straight to the question. A failed attach is tried again in the next pass.
      if (auto page = attached ? util::Result<void>() : session->attach_page(pass_limit); !page) {
        answer = std::unexpected(std::move(page.error()));
      } else {
        attached = true;
        answer = session->evaluate(kPageReady, pass_limit);
      }
      // Only the JSON value true counts as ready; false, null or a string keeps the loop going.
      if (answer && *answer == true) {
        run.document["ready"] = true;
        break;
      }
      // Each pass overwrites the reason, so the error built below, which quotes the whole
      // document, shows the latest one.
      run.document["readiness_error"] = answer ? fmt::format("the page answered {}", answer->dump()) : answer.error().message;
      // A closed pipe will not open again, so the loop ends at once and does not use up the rest
      // of the limit.
      const bool gone = !answer && answer.error().message == devtools::kPipeClosed;
      if (gone || server.clock->now() - start >= limit) {
        run.error = fmt::format("disabled page not ready within {} s: {}",
                                std::chrono::duration_cast<std::chrono::seconds>(limit).count(), run.document.dump());
        break;
      }
      // The game server stands still while the calls above block, so it gets a slice here before
      // the next pass.
      server::run_for(server, std::chrono::milliseconds(100));
    }
    // The pid is read before the session is closed, while the child is still there to ask.
    cleanup["process_group"] = session->child().pid();
    const devtools::Session::Closed closed = session->close();
    if (closed.reap_error) {
      cleanup["errors"].push_back(fmt::format("reap disabled browser: {}", *closed.reap_error));
    } else {
      cleanup["reaped"] = true;
      cleanup["exit"] = closed.exit ? control::exit_status_text(*closed.exit) : std::string("?");
    }
    if (closed.remove_error) {
      cleanup["errors"].push_back(fmt::format("remove disabled browser profile: {}", *closed.remove_error));
    } else {
      cleanup["profile_removed"] = true;
    }
  }
  // A cleanup failure fails a run that was otherwise good. After an earlier error it stays in the
  // document only, so that it does not hide the first cause.
  if (!cleanup["errors"].empty() && !run.error) {
    std::vector<std::string> errors;
    for (const auto& error : cleanup["errors"]) errors.push_back(error.get<std::string>());
    run.error = fmt::format("{}", fmt::join(errors, "; "));
  }
  // The move empties the local object, so the errors have to be gathered before it.
  run.document["cleanup"] = std::move(cleanup);
  run.document["passed"] = !run.error;
  if (run.error) run.document["error"] = *run.error;
  return run;
}

// Checks what the stage needs before it starts anything, and the first lack decides the reason for
// the skip. Once past these checks, trouble is a failed report or an error result, never a skip.
util::Result<StageReport> run_with(const StageCtx& ctx, const WebTools& tools) {
  if (!tools.web_dir) return with_status(Status::Skipped, std::string(kNoWebBuild));
  if (!tools.browser) return with_status(Status::Skipped, std::string(kNoChromium));
  if (!stages::client_binary()) return with_status(Status::Skipped, std::string(kNoClient));
  if (!ctx.install) return with_status(Status::Skipped, std::string(kNoInstall));
  const fs::path folder = ctx.stage_dir / "web-match";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return util::fail(fmt::format("{}: {}", folder.string(), error.message()));

  const fs::path info_file = folder / "wt-info.json";
  // Port 0 lets the system choose free ports, so the real WebTransport address is known only
  // afterwards, from the info file the server is told to write.
  const std::vector<std::string> words = {"+set", "net_port",    "0", "+set", "net_wt", "127.0.0.1:0",
                                          "+set", "net_wt_info", info_file.string()};
  auto made = stages::new_server(*ctx.install, words, folder);
  if (!made) return with_status(Status::Failed, made.error());
  server::Server& server = **made;
  for (const std::string& line : match_lines()) {
    // Stops at the first line the server rejects and names it, as the later lines build on the
    // earlier ones.
    if (auto failed = server::exec_text(server, line)) return with_status(Status::Failed, fmt::format("{}: {}", line, *failed));
  }
  const auto info = perf::read_json(info_file);
  // main_run dereferences both values without a test, so their presence has to be settled here.
  if (!info || !info_url(*info) || !cert_hash_param(*info)) return with_status(Status::Failed, std::string(kNoEndpoint));

  auto started = start_web_server(*tools.web_dir, kMatchPort, *ctx.install, false);
  if (!started) return std::unexpected(std::move(started.error()));
  // Held until this function returns, so the page is served through the disabled run and all of
  // main_run.
  const ChildGuard web_server(std::move(*started));
  // The child has only just been started; the pause gives it time to listen before a browser asks
  // for the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  StageReport report = StageReport::make(std::string(kName), Status::Passed);

  const DisabledRun disabled =
      disabled_run(*tools.browser, disabled_address(), folder / "control-disabled-browser.log", server, kReadinessLimit);
  // Written before the run's error is looked at, so a failed run leaves its document and is listed
  // with both files. A value here is the text of a write error.
  if (auto written = stages::write_json_pretty(folder / "control-disabled.json", disabled.document)) {
    return std::move(report).fail(std::move(*written));
  }
  report.files.push_back("web-match/control-disabled.json");
  report.files.push_back("web-match/control-disabled-browser.log");
  if (disabled.error) return std::move(report).fail(*disabled.error);
  return main_run(std::move(report), *tools.browser, *stages::client_binary(), *ctx.install, folder, server, *info);
}

namespace {

// Whether the browser has a graphics adapter for the page: WebGL2 or a WebGPU adapter, asked in the page
// over the DevTools pipe while the server goes on running.
std::optional<std::string> adapter_probe(devtools::Session& session, server::Server& server) {
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kProbeLimit);
  // evaluate needs an attached page, and nothing earlier in main_run attaches this session: the
  // waits before it go through the control endpoint.
  if (auto attached = session.attach_page(limit); !attached) {
    return fmt::format("browser adapter probe: {}", attached.error().message);
  }
  // Both DevTools calls block this thread, so the server gets a slice between them.
  server::run_for(server, std::chrono::milliseconds(50));
  auto answer = session.evaluate(kAdapterProbe, limit);
  if (!answer) return fmt::format("browser adapter probe: {}", answer.error().message);
  return probe_verdict(*answer);
}

// The match steps, each a wait on the page's state, then the page's parity record kept for the native run.
std::optional<std::string> play_match_steps(PageControl& page, const fs::path& folder) {
  // The first step that fails ends the match, and its error goes back as it is.
  for (const MatchStep& step : match_steps()) {
    if (auto done = page.wait(step.expectation, step.label, step.limit); !done) return std::move(done.error());
  }
  auto parity = page.state("parity");
  if (!parity) return std::move(parity.error());
  // PageControl::state gives null for a record the page does not have, so this is where a missing
  // one turns into an error.
  if (!parity->is_object()) return fmt::format("the page kept no parity record: {}", parity->dump());
  // native_parity reads this file back by the same name; a write error is returned as the step's
  // error.
  return stages::write_json_pretty(folder / "browser-parity.json", *parity);
}

// The page with the control flag, on its DevTools pipe and steered through its control endpoint: it must
// draw, have a graphics adapter, play the match steps, leave its parity record, and then the native client
// plays the same match for the HUD parity.
util::Result<StageReport> main_run(StageReport report, const fs::path& browser, const fs::path& client,
                                   const fs::path& install, const fs::path& folder, server::Server& server,
                                   const nlohmann::json& info) {
  // Adds to the disabled address the control flag, the player's name, and the endpoint and
  // certificate hash from the server's info file. The hash goes through query_safe because it
  // stands inside a query string.
  const std::string address = fmt::format(
      "http://localhost:{}/?dev-install=/install&autostart&debug&control&name={}&connect=127.0.0.1:{}&cert={}"
      "&args=--no-autojoin%20--duration%20100000",
      kMatchPort, "webplayer", endpoint_port(*info_url(info)), query_safe(*cert_hash_param(info)));
  const fs::path log = folder / "browser.log";
  const platform::Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_fd) return util::fail(fmt::format("{}: {}", log.string(), std::generic_category().message(errno)));
  // The logging flags send the browser's own messages to standard error and so into browser.log,
  // which browser_gpu_errors searches at the end.
  const std::string args[] = {"--autoplay-policy=no-user-gesture-required", "--enable-logging=stderr", "--log-level=0",
                              address};
  auto started = devtools::Session::start(browser, args, log_fd.get(), *server.clock,
                                          fmt::format("orvik-webmatch-{}-", ::getpid()));
  if (!started) return std::unexpected(std::move(started.error()));
  // Kept in an optional so that the browser can be closed before its log is read. The pump below
  // refers to it, so no request may be made after the reset.
  std::optional<devtools::Session> session(std::move(*started));
  const auto start = server.clock->now();
  // The pipe is read between the server's slices too, so that the browser never stalls on a full pipe of
  // events while the stage waits on the page.
  PageControl page(
      kMatchPort,
      [&server, &session] {
        // These 50 ms are what paces PageControl's request loop, and what keeps the match running
        // while the page is waited on.
        server::run_for(server, std::chrono::milliseconds(50));
        (void)session->watch(std::chrono::milliseconds(1));
      },
      *server.clock);
  std::optional<std::string> run_error;
  // The first wait also covers the loading of the page: requests that fail before it answers are
  // simply repeated until the 240 s are over.
  if (auto drew = page.wait({{"client.frames", {{"ge", 1}}}}, "the page never drew a frame", std::chrono::seconds(240));
      !drew) {
    run_error = std::move(drew.error());
  } else {
    // Counted from the moment the browser session had started, so loading is included but the
    // launch itself is not.
    report.metrics["first_frame_ms"] = std::chrono::duration<double, std::milli>(server.clock->now() - start).count();
    if (auto client_state = page.state("client"); !client_state) {
      run_error = std::move(client_state.error());
    } else {
      const nlohmann::json* gpu = stages::member(*client_state, "gpu");
      const auto text = [](const nlohmann::json* value) { return value == nullptr ? std::string("null") : value->dump(); };
      report.notes.push_back(fmt::format("gpu {} ({}), canvas {}", text(gpu ? stages::member(*gpu, "backend") : nullptr),
                                         text(gpu ? stages::member(*gpu, "name") : nullptr),
                                         text(stages::member(*client_state, "size"))));
      // Each step runs only while there is no error. The order is fixed by the data too, since the
      // match steps write the record that native_parity compares.
      run_error = adapter_probe(*session, server);
      if (!run_error) run_error = play_match_steps(page, folder);
      if (!run_error) run_error = native_parity(report, client, install, folder);
    }
  }
  // Closes the browser before its log is searched below, so that its last messages are looked at
  // as well.
  session.reset();
  // From here on the log, the request count and the duration are recorded for failed runs too.
  report.files.push_back("web-match/browser.log");
  report.metrics["requests"] = static_cast<double>(page.requests());
  report.metrics["seconds"] = std::chrono::duration<double>(server.clock->now() - start).count();
  // A WebGPU device error in the log fails the stage even when each step passed. If a step failed
  // as well, both texts go into one reason, since the device error may explain it.
  const auto gpu_line = browser_gpu_errors(log);
  if (run_error && gpu_line) return std::move(report).fail(fmt::format("{}; the browser's WebGPU device failed: {}", *run_error, *gpu_line));
  if (run_error) return std::move(report).fail(std::move(*run_error));
  if (gpu_line) return std::move(report).fail(fmt::format("the browser's WebGPU device failed: {}", *gpu_line));
  return report;
}

}  // namespace

// Looks up the tools on this machine; run_with takes them as an argument, so a test can pass its
// own web build and browser.
util::Result<StageReport> run(const StageCtx& ctx) { return run_with(ctx, find_tools()); }

}  // namespace harness::web_match
