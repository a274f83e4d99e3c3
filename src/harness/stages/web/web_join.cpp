/*
 * Runs a game server inside the driver, serves the browser build from a local web server, and
 * judges one or two headless Chromium visits to it. run prepares the install, server, web server
 * and browser profile in that order, since the page address needs the port and certificate hash
 * that the running server wrote to its info file. A reader thread passes the page's reports
 * through a channel to launch_browser, whose BrowserRun results go to judge_visits. judge_visits
 * does no I/O, so it can be tested on made-up visits. Unreadable numbers travel as NaN, and the
 * checks count NaN as a failure.
 */
#include "harness/stages/web/web_join.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/perf/perf.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/net_server.h"
#include "harness/stages/net/net_info.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "util/decimal.h"

namespace harness::web_join {
namespace {

namespace fs = std::filesystem;

// Half the vertical view, as a tangent, that a horizontal 75 degrees gives on a 4:3 screen. It
// belongs to kKeptFov and to the cg_fov that page_address seeds: the three must change together.
constexpr double kHalfFov75At4By3 = 0.5754952409842202;  // tan(37.5 degrees) * 3/4
constexpr double kKeptFov = 75;
// The lowest count that passes: 15 snapshots are enough, 14 are a problem.
constexpr double kMinSnapshots = 15;

StageReport with_status(const WebJoinConfig& config, Status status, std::string reason) {
  StageReport report = StageReport::make(std::string(config.name), status);
  report.reason = std::move(reason);
  return report;
}

const nlohmann::json* overlay_of(const nlohmann::json& report) { return stages::member(report, "overlay"); }

// The pointer leads into `report`, which must outlive it. A missing overlay and a missing key both
// give null, so callers need one check only.
const nlohmann::json* overlay_member(const nlohmann::json& report, std::string_view key) {
  const nlohmann::json* overlay = overlay_of(report);
  return overlay == nullptr ? nullptr : stages::member(*overlay, key);
}

// A missing value or one that is no string becomes the empty text, which then fails the "open"
// check and gives a NaN datagram count.
std::string overlay_text(const nlohmann::json& report, std::string_view key) {
  const nlohmann::json* value = overlay_member(report, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Strings keep their JSON quotes, so a reason reads `net phase is "connecting"`, while an absent
// value reads `null`.
std::string json_text(const nlohmann::json* value) { return value == nullptr ? "null" : value->dump(); }

std::string number(double value) { return util::shortest_double(value); }

// A number with a fixed count of decimals; NaN as the other texts write it.
std::string fixed(double value, int decimals) {
  // fmt would write a NaN in lower case, unlike the "NaN" that number() gives in the same reasons.
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.{}f}", value, decimals);
}

// Each path is dumped as a JSON string, so quotes and backslashes in it are escaped; an empty list
// gives `[]`.
std::string saved_list(const std::vector<std::string>& saved) {
  std::vector<std::string> quoted;
  for (const std::string& path : saved) quoted.push_back(nlohmann::json(path).dump());
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

}  // namespace

// The copy's name is also spelled out in build_download_install, and judge_visits builds the
// expected download path from this one, so they must agree.
std::string_view map_of(const WebJoinConfig& config) { return config.download ? "mp_ruinscopy" : "mp_ruins"; }

// The page sends some numbers as text, such as "4.5", so both forms are read. A boolean is no JSON
// number here and gives NaN, as do null and a text like "x".
double report_number(const nlohmann::json* value) {
  if (value == nullptr) return std::nan("");
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    return devctrl::protocol::read_decimal_word(value->get_ref<const std::string&>()).value_or(std::nan(""));
  }
  return std::nan("");
}

double received_count(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n", start);
    if (begin == std::string_view::npos) break;
    // The last word has no blank after it: find_first_of gives npos there, which min cuts to the
    // text's length.
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", begin), text.size());
    words.push_back(text.substr(begin, end - begin));
    start = end;
  }
  // Stops one short of the end, so a closing "received" with nothing after it gives NaN. The first
  // "received" that has a follower decides, even when that follower is no number: "sent 10
  // received 42 datagrams" gives 42.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "received") return devctrl::protocol::read_decimal_word(words[i + 1]).value_or(std::nan(""));
  }
  return std::nan("");
}

std::vector<std::string> saved_paths(const nlohmann::json& report) {
  std::vector<std::string> paths;
  const nlohmann::json* saved = stages::member(report, "saved");
  if (saved == nullptr || !saved->is_array()) return paths;
  for (const nlohmann::json& entry : *saved) {
    // Entries that are no strings are skipped, not reported: ["a.ff", 3, "b.ff"] gives two paths.
    if (entry.is_string()) paths.push_back(entry.get<std::string>());
  }
  return paths;
}

std::string page_address(std::uint16_t port, std::string_view cert) {
  // The seed is a percent-encoded JSON object from a settings file's path to its text, here the
  // line `seta cg_fov "75"`. It goes into the query unchanged, so an edit must keep it encoded.
  // The canvas check in judge_visits relies on this value reaching the game.
  const std::string seed = fmt::format(
      "%7B%22players%2Fprofiles%2Fdefault%2Fconfig_mp.cfg%22%3A%22seta%20cg_fov%20%5C%22{}%5C%22%5Cn%22%7D", 75);
  // Two ports meet here: kPort is the web server that serves the page, `port` the game server's
  // WebTransport endpoint. `cert` is inserted as it stands, so the caller must have made it
  // query-safe.
  return fmt::format("http://localhost:{}/?dev-install=/install&autostart&debug&backend=webgl&seed={}&connect=127.0.0.1:{}"
                     "&cert={}&report={}&args=--autoplay%20--duration%20100000%20--no-sound",
                     kPort, seed, port, cert, 15);
}

// The `map` line comes last, so the settings are in place when the map starts. The rotation is
// quoted because its value holds spaces.
std::vector<std::string> setup_lines(std::string_view map) {
  return {fmt::format("set sv_mapRotation \"gametype war map {}\"", map),
          "set g_gametype war",
          "set scr_war_timelimit 0",
          "set scr_war_scorelimit 0",
          "set sv_allowDownload 1",
          fmt::format("map {}", map)};
}

// Problems are gathered rather than returned at the first one, so a single failed run tells
// everything that went wrong, and the metrics are written before the checks so that a failed
// report has them too.
StageReport judge_visits(const WebJoinConfig& config, const web_match::BrowserRun& first,
                         const std::optional<web_match::BrowserRun>& second) {
  StageReport report = StageReport::make(std::string(config.name), Status::Passed);
  // Without a page report there is nothing to measure, so this returns with no metrics and never
  // looks at the second visit.
  if (!first.page_report) {
    report.status = Status::Failed;
    report.reason = fmt::format("no page report within {} s; server saw {} people, one playing: {}",
                                web_match::kVisitLimit.count(), first.peak_clients, first.first_spawn_ms.has_value());
    return report;
  }
  const nlohmann::json& page = *first.page_report;
  const auto metric = [&](std::string_view name, double value) { report.metrics[std::string(name)] = value; };
  const std::string net_line = overlay_text(page, "net");
  const double snapshots = report_number(overlay_member(page, "net snapshots"));
  const double surfaces = report_number(overlay_member(page, "surfaces drawn"));
  metric("connect_ms", report_number(overlay_member(page, "spawned at (ms)")));
  metric("snapshots", snapshots);
  metric("page_datagrams_in", received_count(net_line));
  metric("cpu_ms", report_number(overlay_member(page, "CPU ms/frame (last 60)")));
  metric("wasm_mib", report_number(overlay_member(page, "wasm memory MiB")));
  metric("frames", report_number(overlay_member(page, "frames")));
  metric("surfaces", surfaces);
  metric("server_people", static_cast<double>(first.final_clients));
  // Without the server's counters these two metrics are left out, whereas a value missing from the
  // page is stored as NaN.
  if (first.server_net) {
    metric("server_snapshots_out", static_cast<double>((*first.server_net)[0]));
    metric("server_joins", static_cast<double>((*first.server_net)[3]));
  }
  report.notes.push_back(fmt::format("{}; page: {}; server saw a person playing at {} ms",
                                     json_text(overlay_member(page, "backend")), net_line,
                                     fixed(first.first_spawn_ms.value_or(std::nan("")), 3)));

  std::vector<std::string> problems;
  // Both sizes stay NaN unless the canvas text reads as "{width}x{height}"; the NaN then carries
  // through the arithmetic into `expected` and fails the check below.
  double width = std::nan("");
  double height = std::nan("");
  const nlohmann::json* canvas = overlay_member(page, "canvas");
  if (canvas != nullptr && canvas->is_string()) {
    const std::string& text = canvas->get_ref<const std::string&>();
    const std::size_t x = text.find('x');
    if (x != std::string::npos) {
      width = devctrl::protocol::read_decimal_word(std::string_view(text).substr(0, x)).value_or(std::nan(""));
      height = devctrl::protocol::read_decimal_word(std::string_view(text).substr(x + 1)).value_or(std::nan(""));
    }
  }
  // Keeps the vertical view of 75 degrees at 4:3 and widens the horizontal one to the canvas. For
  // 1280x720: 0.5755 * 1280 / 720 = 1.0231, whose arc tangent is 45.65 degrees, doubled 91.3. A
  // 4:3 canvas gives 75 again.
  const double expected = 2 * std::atan(kHalfFov75At4By3 * width / height) * 180 / std::numbers::pi;
  const double fov_x = report_number(overlay_member(page, "fov_x"));
  metric("fov_x", fov_x);
  // The NaN tests are needed because a comparison with NaN is false, which would let an unreadable
  // value pass.
  if (std::isnan(expected) || std::isnan(fov_x) || std::fabs(expected - fov_x) >= 0.2) {
    problems.push_back(fmt::format("the field of view is {}, not the {} the kept settings (cg_fov {}) give on a {}x{} canvas",
                                   number(fov_x), fixed(expected, 1), number(kKeptFov), number(width), number(height)));
  }
  const nlohmann::json* phase = overlay_member(page, "net phase");
  if (phase == nullptr || !phase->is_string() || *phase != "spawned") {
    problems.push_back(fmt::format("the page's net phase is {}", json_text(phase)));
  }
  // Only the start is compared, since counts follow the state, as in "open, received 212
  // datagrams".
  if (!net_line.starts_with("open")) problems.push_back(fmt::format("the WebTransport state is `{}`", net_line));
  if (std::isnan(snapshots) || snapshots < kMinSnapshots) {
    problems.push_back(fmt::format("only {} snapshots reached the page", number(snapshots)));
  }
  // Written as a negation so that a NaN count is a problem as well as zero.
  if (!(surfaces > 0)) problems.emplace_back("the page drew no surfaces");
  if (!first.first_spawn_ms) {
    // Gives the peak count, not the final one: it tells a client that connected but never played
    // from one that never came.
    problems.push_back(fmt::format("the server never had a person playing ({} connected)", first.peak_clients));
  }
  if (first.final_clients == 0) problems.emplace_back("the server lost the browser's client");
  if (!first.server_net || (*first.server_net)[0] == 0) problems.emplace_back("the server sent no snapshots");

  if (config.download) {
    const std::string wanted = fmt::format("usermaps/{}/{}.ff", map_of(config), map_of(config));
    const std::vector<std::string> saved = saved_paths(page);
    if (std::ranges::count(saved, wanted) == 0) {
      problems.push_back(fmt::format("the first visit did not download {} (it kept {})", wanted, saved_list(saved)));
    }
    // run makes no second visit when the first gave no report, but that case has returned above,
    // so here it means the second visit itself brought nothing.
    if (!second || !second->page_report) {
      problems.emplace_back("the second visit gave no report");
    } else {
      const nlohmann::json* second_phase = overlay_member(*second->page_report, "net phase");
      if (second_phase == nullptr || !second_phase->is_string() || *second_phase != "spawned") {
        problems.push_back(fmt::format("the second visit's net phase is {}", json_text(second_phase)));
      }
      const std::vector<std::string> again = saved_paths(*second->page_report);
      // A single saved file of whatever name is a problem: the second visit shares the first one's
      // profile and should find the map there.
      if (!again.empty()) {
        problems.push_back(fmt::format("the second visit downloaded {} instead of finding it kept in the browser",
                                       saved_list(again)));
      }
    }
  }
  if (!problems.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(problems, "; "));
  }
  return report;
}

util::Result<std::optional<fs::path>> build_download_install(const fs::path& install, const fs::path& work) {
  const fs::path map = install / "zone" / "english" / "mp_ruins.ff";
  std::error_code error;
  // An absent map is no error: the empty optional lets run skip the stage.
  if (!fs::is_regular_file(map, error)) return std::optional<fs::path>();
  const fs::path root = work / "install";
  // Links in place of copies: the whole install is there for the server, and the game install itself is
  // never written. Its own custom maps stay out, so that the copy is the only one.
  constexpr std::string_view kLeftOut[] = {"usermaps"};
  // The links live in the work folder, so their targets must be absolute; a relative install path
  // would be resolved from there.
  if (auto mirrored = stages::mirror_folder(fs::absolute(install, error), root, kLeftOut); !mirrored) {
    return std::unexpected(std::move(mirrored.error()));
  }
  // This must be a real folder in the work tree. Were usermaps linked in with the rest, the copy
  // below would be written through the link into the game install.
  const fs::path custom = root / "usermaps" / "mp_ruinscopy";
  fs::create_directories(custom, error);
  if (error) return util::fail(fmt::format("{}: {}", custom.string(), error.message()));
  fs::copy_file(map, custom / "mp_ruinscopy.ff", fs::copy_options::overwrite_existing, error);
  if (error) return util::fail(fmt::format("{}: {}", (custom / "mp_ruinscopy.ff").string(), error.message()));
  return std::optional<fs::path>(root);
}

// Missing tools or data give a Skipped report, and a game server that won't start or take its
// set-up gives a Failed one. Trouble with scratch folders, the web server or launching the browser
// comes back as an error instead.
util::Result<StageReport> run(const StageCtx& ctx, const WebJoinConfig& config, const web_match::WebTools& tools) {
  if (!tools.web_dir) return with_status(config, Status::Skipped, std::string(web_match::kNoWebBuild));
  if (!tools.browser) return with_status(config, Status::Skipped, std::string(web_match::kNoChromium));
  if (!ctx.install) return with_status(config, Status::Skipped, std::string(web_match::kNoInstall));
  // The work folder is private (mode 0700, a name nobody can take first) and goes whatever road the stage
  // takes, its links removed and never followed.
  std::optional<stages::ScratchFolder> work;
  fs::path server_install = *ctx.install;
  if (config.download) {
    auto made_work = stages::ScratchFolder::create(fmt::format("orvik-webdl-{}-", ::getpid()));
    if (!made_work) return std::unexpected(std::move(made_work.error()));
    work.emplace(std::move(*made_work));
    auto built = build_download_install(*ctx.install, work->path());
    if (!built) return std::unexpected(built.error());
    if (!*built) {
      return with_status(config, Status::Skipped, "the install has no zone/english/mp_ruins.ff to copy as a custom map");
    }
    server_install = **built;
  }
  const fs::path info_file = ctx.stage_dir / "wt-info.json";
  // Port 0 lets the system choose free ports, so the endpoint's real one has to be read back from
  // the info file.
  const std::vector<std::string> words = {"+set", "net_port",    "0", "+set", "net_wt", "127.0.0.1:0",
                                          "+set", "net_wt_info", info_file.string()};
  auto made = stages::new_server(server_install, words, ctx.stage_dir);
  if (!made) return with_status(config, Status::Failed, made.error());
  server::Server& server = **made;
  for (const std::string& line : setup_lines(map_of(config))) {
    if (auto error = server::exec_text(server, line)) return with_status(config, Status::Failed, fmt::format("{}: {}", line, *error));
  }
  if (auto error = server::exec_text(server, fmt::format("bots {}", kBots))) return with_status(config, Status::Failed, *error);
  // Read once, with no waiting: the server must have written the file by the time the console
  // lines above have run.
  const auto info = perf::read_json(info_file);
  const auto url = info ? web_match::info_url(*info) : std::nullopt;
  const auto cert = info ? web_match::cert_hash_param(*info) : std::nullopt;
  if (!url || !cert) return with_status(config, Status::Failed, std::string(web_match::kNoEndpoint));

  // The page is given the plain game install, not server_install. It lacks mp_ruinscopy, which is
  // what forces the download.
  auto started = web_match::start_web_server(*tools.web_dir, kPort, *ctx.install, true);
  if (!started) return std::unexpected(std::move(started.error()));
  std::optional<web_match::ChildGuard> web_server(std::move(*started));
  platform::Fd output = web_server->child().take_stdout();
  if (!output) return util::fail("no server output");
  util::Channel<std::string> reports(64);
  // From here on each return must call stop_reader first. Locals are destroyed in reverse order,
  // so the thread's own destructor would join it while the web server still runs and its output is
  // still open.
  std::jthread reader([&reports, fd = std::move(output)]() mutable { web_match::report_reader(std::move(fd), reports); });
  // The reader ends when its channel is closed or the web server's output ends: both go before it is joined.
  const auto stop_reader = [&] {
    reports.close();
    web_server.reset();
    reader.join();
  };
  // A fixed pause between starting the web server and loading the page; no sign of readiness is
  // awaited.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  // One private profile for the run: web-download's second visit must find the map the first one kept.
  auto profile_folder = stages::ScratchFolder::create(fmt::format("orvik-webjoin-{}-", ::getpid()));
  if (!profile_folder) {
    stop_reader();
    return std::unexpected(std::move(profile_folder.error()));
  }
  const fs::path profile = profile_folder->path();
  const std::string address = page_address(web_match::endpoint_port(*url), web_match::query_safe(*cert));
  auto first = web_match::launch_browser(*tools.browser, address, profile, reports, server);
  if (!first) {
    stop_reader();
    return std::unexpected(first.error());
  }
  std::optional<web_match::BrowserRun> second;
  // Skipped after a first visit without a report, since judge_visits would not look at the second.
  if (config.download && first->page_report) {
    auto again = web_match::launch_browser(*tools.browser, address, profile, reports, server);
    if (!again) {
      stop_reader();
      return std::unexpected(again.error());
    }
    second = std::move(*again);
  }
  stop_reader();
  return judge_visits(config, *first, second);
}

util::Result<StageReport> run_join(const StageCtx& ctx) { return run(ctx, kJoin, web_match::find_tools()); }
util::Result<StageReport> run_download(const StageCtx& ctx) { return run(ctx, kDownload, web_match::find_tools()); }

}  // namespace harness::web_join
