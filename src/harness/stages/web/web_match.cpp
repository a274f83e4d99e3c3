/*
 * Finds the browser and the browser build on this machine, starts the web server and the browser
 * as child processes, and runs a game server in the driver while the page plays. The work meets in
 * launch_browser, which gives the server a slice of time, samples its clients and then looks in a
 * channel for the page's report. That channel is filled by report_reader from the web server's
 * piped output, so the web server has to be started with its output piped and the reader needs a
 * thread of its own beside the visit. The lookup and parsing helpers answer with an empty
 * optional, or 0 for a port, where the input does not fit.
 */
#include "harness/stages/web/web_match.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/stages/common/dedicated_server.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "server/core/client.h"
#include "server/core/server.h"
#include "server/net/network.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace harness::web_match {
namespace {

constexpr std::array<std::string_view, 5> kBrowserNames = {"chromium", "chromium-browser", "google-chrome",
                                                           "google-chrome-stable", "chrome"};
// An application bundle is not normally on PATH, so this full path is tried by itself.
constexpr std::string_view kMacChrome = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
// Matched as case-sensitive pieces of a log line, so they must be spelled exactly as the browser
// writes them.
constexpr std::array<std::string_view, 4> kGpuFailures = {"device lost", "Unable to create shared image",
                                                          "Could not find SharedImageBackingFactory",
                                                          "Invalid CommandBuffer"};

// The error_code overload makes a missing or unreadable path count as false instead of throwing,
// so a bad PATH entry does not end a search.
bool is_regular(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The type is checked before get, which throws when the member is not a string; a number or null
// under the name therefore reads as absent.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

bool web_files(const std::filesystem::path& folder) {
  return is_regular(folder / "serve.py") && is_regular(folder / "pkg" / "orvik_bg.wasm");
}

std::string no_engine_command(std::string_view command) { return fmt::format("no engine command {}", command); }

// Duplicates in the list stay: the list 119, 81, 81 against a set holding 119 gives 81, 81.
std::vector<std::int64_t> missing_values(std::span<const std::int64_t> list, const std::set<std::int64_t>& held) {
  std::vector<std::int64_t> missing;
  for (const std::int64_t value : list) {
    if (!held.contains(value)) missing.push_back(value);
  }
  return missing;
}

std::optional<std::filesystem::path> find_on_path(const platform::Environment& env, std::span<const std::string_view> names) {
  const auto path = env.get("PATH");
  if (!path) return std::nullopt;
  // The bound is <= so that an empty entry after a trailing colon is still visited: "/bin:" has
  // size 5, the second round starts at 5 with an empty entry, and the next start of 6 ends the
  // loop.
  for (std::size_t start = 0; start <= path->size();) {
    // Without a further colon, find returns npos, the largest size_t, and min turns that into the
    // end of the text.
    const std::size_t colon = std::min(path->find(':', start), path->size());
    // An empty entry joins to a bare name, which is looked up in the current folder.
    const std::filesystem::path entry(path->substr(start, colon - start));
    // Names are tried inside the entry loop, so "chrome" in an earlier folder wins over "chromium"
    // in a later one.
    for (const std::string_view name : names) {
      if (is_regular(entry / name)) return entry / name;
    }
    start = colon + 1;
  }
  return std::nullopt;
}

std::filesystem::path python_program(const platform::Environment& env) {
  constexpr std::array<std::string_view, 1> kPython = {"python3"};
  return find_on_path(env, kPython).value_or(std::filesystem::path("python3"));
}

std::optional<std::filesystem::path> find_chromium(const platform::Environment& env) {
  if (const auto named = env.get("ORVIK_CHROME")) return std::filesystem::path(*named);
  if (auto found = find_on_path(env, kBrowserNames)) return found;
  if (is_regular(kMacChrome)) return std::filesystem::path(kMacChrome);
  return std::nullopt;
}

std::optional<std::filesystem::path> find_chromium() { return find_chromium(platform::system_environment()); }

std::optional<std::filesystem::path> find_web_dir(const platform::Environment& env,
                                                  const std::optional<std::filesystem::path>& driver,
                                                  const std::optional<std::filesystem::path>& current) {
  if (const auto named = env.get("ORVIK_WEB_DIR")) {
    if (web_files(*named)) return std::filesystem::path(*named);
    return std::nullopt;
  }
  if (!driver) return std::nullopt;
  // The walk begins at the driver's own path, not its folder. For /opt/orvik/bin/harness it tries
  // /opt/orvik/bin/harness/web, /opt/orvik/bin/web, /opt/orvik/web, /opt/web and /web.
  for (std::filesystem::path at = *driver;; at = at.parent_path()) {
    if (web_files(at / "web")) return at / "web";
    // The root is its own parent, so an absolute path stops on the second test; a relative one
    // such as bin/harness stops at "bin", which has no parent. Without both tests the loop would
    // not end.
    if (!at.has_parent_path() || at.parent_path() == at) break;
  }
  if (current && web_files(*current / "web")) return *current / "web";
  return std::nullopt;
}

std::optional<std::filesystem::path> find_web_dir() {
  // When the current folder cannot be read, the search merely loses its last candidate.
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return find_web_dir(platform::system_environment(), platform::executable_path(),
                      error ? std::nullopt : std::optional(current));
}

WebTools find_tools() { return {.web_dir = find_web_dir(), .browser = find_chromium()}; }

std::vector<std::string> web_server_args(const std::filesystem::path& web_dir, std::uint16_t port,
                                         const std::filesystem::path& install) {
  return {(web_dir / "serve.py").string(), std::to_string(port), "--install", install.string()};
}

// The kill comes before the wait, because waiting on a running server or browser would block for
// as long as it runs. Both results are dropped, since a destructor has no way to return them.
ChildGuard::~ChildGuard() {
  if (!child_) return;
  (void)child_->kill_group();
  (void)child_->wait_exit();
}

// Success means that python3 was started, not that the port answers yet; nothing here waits for
// that.
util::Result<platform::ChildProcess> start_web_server(const std::filesystem::path& web_dir, std::uint16_t port,
                                                      const std::filesystem::path& install, bool pipe_output) {
  const platform::Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  auto started = platform::ChildProcess::start({.program = python_program(platform::system_environment()),
                                                .args = web_server_args(web_dir, port, install),
                                                .folder = {},
                                                .env = {},
                                                .in = platform::ChildInput::Null,
                                                .pipe_output = pipe_output,
                                                .pipe_error = false,
                                                .out_fd = pipe_output ? -1 : null_out.get(),
                                                .err_fd = null_out.get()});
  if (!started) return util::fail(fmt::format("python3: {}", started.error().message()));
  return std::move(*started);
}

// `err_fd` and `pipes` are plain descriptor numbers, so the caller has to keep them open until
// this returns.
util::Result<platform::ChildProcess> start_browser(const std::filesystem::path& browser,
                                                   std::span<const std::string> args, int err_fd,
                                                   std::span<const int> pipes) {
  const platform::Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::vector<std::string> all(kBrowserSwitches.begin(), kBrowserSwitches.end());
  // Chromium's sandbox cannot start as root, and Chromium refuses to run without it unless told; every
  // other user keeps it.
  if (::geteuid() == 0) all.emplace_back(kNoSandbox);
  // The caller's arguments come last, which leaves the page address at the end of the command
  // line, after the switches.
  all.insert(all.end(), args.begin(), args.end());
  auto started = platform::ChildProcess::start({.program = browser,
                                                .args = std::move(all),
                                                .folder = {},
                                                .env = {.set = {}, .unset = {"LD_LIBRARY_PATH"}, .clear = false},
                                                .in = platform::ChildInput::Null,
                                                .pipe_output = false,
                                                .pipe_error = false,
                                                .out_fd = null_out.get(),
                                                .err_fd = err_fd >= 0 ? err_fd : null_out.get(),
                                                .passed_fds = std::vector<int>(pipes.begin(), pipes.end())});
  if (!started) return util::fail(fmt::format("cannot start {}: {}", browser.string(), started.error().message()));
  return std::move(*started);
}

std::optional<std::string> info_url(const nlohmann::json& info) { return text_member(info, "url"); }

std::optional<std::string> cert_hash_param(const nlohmann::json& info) { return text_member(info, "certHashSha256Base64"); }

std::uint16_t endpoint_port(std::string_view url) {
  const std::size_t colon = url.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view port = url.substr(colon + 1);
  while (port.ends_with('/')) port.remove_suffix(1);
  return util::parse_decimal<std::uint16_t>(port).value_or(0);
}

// These are the base64 characters with a meaning of their own in a URL; a bare "+" is commonly
// read as a space. "a+b/c=" becomes "a%2Bb%2Fc%3D". "%" is not touched, so text that is already
// encoded comes back unchanged.
std::string query_safe(std::string_view hash) {
  std::string out;
  for (const char c : hash) {
    if (c == '+') out += "%2B";
    else if (c == '/') out += "%2F";
    else if (c == '=') out += "%3D";
    else out += c;
  }
  return out;
}

// Splitting at the first "x" leaves "720x2" as the height of "1280x720x2", which is no decimal, so
// the whole text is refused.
std::optional<std::pair<double, double>> canvas_size(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = devctrl::protocol::read_decimal_word(text.substr(0, x));
  const auto height = devctrl::protocol::read_decimal_word(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::pair(*width, *height);
}

std::optional<std::string> browser_gpu_errors(const std::filesystem::path& log) {
  const auto bytes = platform::read_whole_file(log, std::size_t{1} << 30);
  if (!bytes) return std::nullopt;
  // A view into `bytes`, made without a copy; the matching line is therefore copied into a string
  // before it is returned.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Here the bound is <, unlike the PATH search: an empty piece after the last newline could not
  // match.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    for (const std::string_view failure : kGpuFailures) {
      if (line.find(failure) != std::string_view::npos) return std::string(util::trim(line));
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Lines without the prefix are read and dropped rather than left in the pipe, since a full pipe
// would block the web server on its next write.
void report_reader(platform::Fd output, util::Channel<std::string>& lines) {
  stages::read_output_lines(output, [&](std::string line) {
    // The prefix is 7 characters long, so "REPORT {}" sends "{}".
    if (line.starts_with("REPORT ")) return lines.send(line.substr(7));
    return true;
  });
  // The pipe is let go before the channel closes, so a receiver that sees the channel closed knows
  // the reader is finished with it.
  output.reset();
  lines.close();
}

People count_people(const server::Server& server) {
  People people;
  for (const server::GameClient& client : server.level.clients) {
    if (client.connection_state != server::GameClient::kInGame || client.bot) continue;
    ++people.in_game;
    // A dead client still counts as playing: it has already spawned, and a sample may fall between
    // its death and its respawn.
    if (client.session_state == server::GameClient::kPlaying || client.session_state == server::GameClient::kDead) {
      people.playing = true;
    }
  }
  return people;
}

std::optional<NetCounters> net_counters(const server::Server& server) {
  // The cast gives null both when there is no network object and when it is of another kind, so
  // one test covers the two.
  const auto* state = dynamic_cast<const server::NetState*>(server.network.get());
  if (state == nullptr || !state->net) return std::nullopt;
  const auto& net = *state->net;
  // The values are told apart by position alone and share one type, so a changed order would still
  // compile; keep it in step with NetCounters.
  return NetCounters{net.snapshots_sent,        net.bytes_sent,        net.bytes_received,
                     net.connections_accepted, net.clients_timed_out, net.queries_dropped};
}

util::Result<BrowserRun> launch_browser(const std::filesystem::path& browser, const std::string& address,
                                        const std::filesystem::path& profile, util::Channel<std::string>& lines,
                                        server::Server& server) {
  // Taken before the browser starts, so both the visit limit and first_spawn_ms include the
  // browser's start-up time.
  const auto start = std::chrono::steady_clock::now();
  const std::string args[] = {fmt::format("--user-data-dir={}", profile.string()), address};
  auto started = start_browser(browser, args);
  if (!started) return std::unexpected(std::move(started.error()));
  // From here on, leaving the function by any path ends the browser.
  ChildGuard guard(std::move(*started));
  BrowserRun run;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The limit is tested between slices, in whole seconds: 399.9 s counts as 399 and allows one
    // more slice.
    if (run.page_report || std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= kVisitLimit) break;
    // The game server advances only inside this call, so the loop has to keep coming back to it
    // for the page to be served.
    server::run_for(server, kServerSlice);
    const People people = count_people(server);
    run.peak_clients = std::max(run.peak_clients, people.in_game);
    // Only the first sighting is kept. It is noticed after a slice has run, so the time can be
    // late by about one slice.
    if (!run.first_spawn_ms && people.playing) {
      run.first_spawn_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // try_recv does not wait, so the server keeps running while no report is there. At most one
    // line is taken per slice.
    if (auto line = lines.try_recv()) {
      // The false turns exceptions off: malformed text yields a discarded value, the line is
      // passed over and the visit goes on.
      auto parsed = nlohmann::json::parse(util::trim(*line), nullptr, false);
      if (!parsed.is_discarded()) run.page_report = std::move(parsed);
    }
  }
  // Both figures are read while the guard still holds the browser, so they show the server as the
  // last slice left it, before the page is cut off.
  run.final_clients = count_people(server).in_game;
  run.server_net = net_counters(server);
  return run;
}

}  // namespace harness::web_match
