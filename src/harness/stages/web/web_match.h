// What the browser stages share: finding the browser and the browser build of the client, the guard that
// ends every process they start, the local web server's report lines, the WebTransport info the game server
// publishes, and one headless browser visit against a game server that runs inside the driver.
//
// The browser build (web/, with serve.py and pkg/orvik_bg.wasm) is not part of this tree: without it, or
// without a Chromium, every browser stage is Skipped before it starts anything.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/stage/stage.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/env.h"
#include "platform/process.h"
#include "util/channel.h"
#include "util/error.h"

namespace server {
struct Server;
}

namespace harness::web_match {

inline constexpr std::string_view kNoWebBuild = "web/pkg is not built or web/ is not next to the harness";
inline constexpr std::string_view kNoChromium = "no Chromium found (set ORVIK_CHROME)";
inline constexpr std::string_view kNoInstall = "no original install";
inline constexpr std::string_view kNoEndpoint = "the server did not publish a WebTransport endpoint (--wt-info)";

// True when both "{folder}/serve.py" and "{folder}/pkg/orvik_bg.wasm" exist.
bool web_files(const std::filesystem::path& folder);

// "no engine command {command}"
std::string no_engine_command(std::string_view command);

// The browser: ORVIK_CHROME as it is set (unchecked), else the first of chromium, chromium-browser,
// google-chrome, google-chrome-stable and chrome that is a regular file, in PATH order and that name order
// within an entry, else the macOS Chrome when it is there.
std::optional<std::filesystem::path> find_chromium(const platform::Environment& env);
std::optional<std::filesystem::path> find_chromium();

// The browser build: ORVIK_WEB_DIR when it holds one (nothing else is tried when it is set), else the first
// "web" folder that holds one in the driver's path or any folder above it, else "web" in `current`.
std::optional<std::filesystem::path> find_web_dir(const platform::Environment& env,
                                                  const std::optional<std::filesystem::path>& driver,
                                                  const std::optional<std::filesystem::path>& current);
std::optional<std::filesystem::path> find_web_dir();

// The browser build and the browser of this machine, as the browser stages find them before they start.
struct WebTools {
  std::optional<std::filesystem::path> web_dir;
  std::optional<std::filesystem::path> browser;
};
WebTools find_tools();

// The first PATH entry, in order, holding a regular file of one of the names (tried in their order within
// an entry); nothing without PATH or such a file. Programs are started by their path, never looked up.
std::optional<std::filesystem::path> find_on_path(const platform::Environment& env, std::span<const std::string_view> names);
// python3 from PATH; the bare name when PATH has none, whose start then fails with the system's reason.
std::filesystem::path python_program(const platform::Environment& env);

// The local web server that serves the browser build: python3 with serve.py, the port and the install.
std::vector<std::string> web_server_args(const std::filesystem::path& web_dir, std::uint16_t port,
                                         const std::filesystem::path& install);

// Owns a started browser, web server or client: dropping it kills the process and waits for it.
class ChildGuard {
 public:
  explicit ChildGuard(platform::ChildProcess child) : child_(std::move(child)) {}
  ChildGuard(ChildGuard&&) noexcept = default;
  ChildGuard& operator=(ChildGuard&&) = delete;
  ~ChildGuard();
  platform::ChildProcess& child() { return *child_; }

 private:
  std::optional<platform::ChildProcess> child_;
};

// The local web server on the port, its errors dropped and its output piped (for report_reader) or
// dropped. Error: "python3: {reason}".
util::Result<platform::ChildProcess> start_web_server(const std::filesystem::path& web_dir, std::uint16_t port,
                                                      const std::filesystem::path& install, bool pipe_output);
// Added after the fixed switches when the driver runs as root, where Chromium's sandbox cannot start.
inline constexpr std::string_view kNoSandbox = "--no-sandbox";

// A headless browser with kBrowserSwitches (and kNoSandbox as root) and then `args`, without the driver's
// LD_LIBRARY_PATH; its output is dropped and its errors go to `err_fd` (dropped too when -1); `pipes` become
// its descriptors 3, 4, … (the DevTools pipe's two ends). Error: "cannot start {browser}: {reason}".
util::Result<platform::ChildProcess> start_browser(const std::filesystem::path& browser,
                                                   std::span<const std::string> args, int err_fd = -1,
                                                   std::span<const int> pipes = {});

// The WebTransport info's "url" and "certHashSha256Base64" when they are texts.
std::optional<std::string> info_url(const nlohmann::json& info);
std::optional<std::string> cert_hash_param(const nlohmann::json& info);
// The port after the URL's last colon, trailing "/" dropped; 0 when that is no 16-bit number.
std::uint16_t endpoint_port(std::string_view url);
// The hash with "+", "/" and "=" percent-encoded for a query.
std::string query_safe(std::string_view hash);
// "1280x720" as its two numbers: both sides of the first "x" read whole as decimals, else nothing.
std::optional<std::pair<double, double>> canvas_size(std::string_view text);

// The members of the list, in order, that the set does not hold.
std::vector<std::int64_t> missing_values(std::span<const std::int64_t> list, const std::set<std::int64_t>& held);

// The first line of the browser's log, trimmed, that tells of a failed GPU device; nothing when the log
// cannot be read or no line does.
std::optional<std::string> browser_gpu_errors(const std::filesystem::path& log);

// The body of the thread on the local web server's output: the rest of every line that begins "REPORT ",
// sent over the channel, which is closed at the end of the output.
void report_reader(platform::Fd output, util::Channel<std::string>& lines);

// The loopback-only host rule: every name a page asks for resolves to nothing but the driver's own servers,
// so a page reaches no other machine. The page addresses the stages build name localhost, which the rule
// keeps, since Chromium would refuse it with the rest.
inline constexpr std::string_view kLoopbackOnly = "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost";

// The fixed switches of a headless browser on the software GPU, kept to the loopback.
inline constexpr std::array<std::string_view, 11> kBrowserSwitches = {
    "--headless=new",         "--no-first-run",         "--enable-unsafe-webgpu",      "--enable-features=Vulkan",
    "--use-angle=swiftshader", "--use-vulkan=swiftshader", "--use-webgpu-adapter=swiftshader", "--ignore-gpu-blocklist",
    "--enable-unsafe-swiftshader", "--window-size=1280,720", kLoopbackOnly};

// The human clients of the server in game, and whether one of them is playing (not spectating and not at
// the intermission).
struct People {
  std::uint64_t in_game = 0;
  bool playing = false;
};
People count_people(const server::Server& server);

// The server's network counters: snapshots sent, bytes sent, bytes received, connections accepted,
// clients timed out, queries dropped.
using NetCounters = std::array<std::uint64_t, 6>;
std::optional<NetCounters> net_counters(const server::Server& server);

struct BrowserRun {
  std::optional<double> first_spawn_ms;
  std::optional<NetCounters> server_net;
  std::optional<nlohmann::json> page_report;
  std::uint64_t peak_clients = 0;
  std::uint64_t final_clients = 0;
};

inline constexpr std::chrono::seconds kVisitLimit{400};
inline constexpr std::chrono::milliseconds kServerSlice{100};

// One visit: the browser on the page, the server run 100 ms at a time until a line of the channel is a JSON
// report or 400 s have passed, then the browser ended. Only a browser that cannot start is an error:
// "cannot start {browser}: {error}".
util::Result<BrowserRun> launch_browser(const std::filesystem::path& browser, const std::string& address,
                                        const std::filesystem::path& profile, util::Channel<std::string>& lines,
                                        server::Server& server);

inline constexpr std::string_view kName = "web-match";
inline constexpr std::uint16_t kMatchPort = 18092;
inline constexpr std::chrono::seconds kReadinessLimit{180};

// The console lines that set the web-match server up, in order.
std::vector<std::string> match_lines();

// The page without the control flag, served by the local web server at the port.
std::string disabled_address(std::uint16_t port = kMatchPort);
// What the page must answer through the DevTools pipe to be up: a loaded document that holds its canvas.
inline constexpr std::string_view kPageReady =
    "document.readyState === 'complete' && document.querySelector('canvas') !== null";

// The page without the control flag: it must still come up. The browser is started on its DevTools pipe
// with a private profile; every 100 ms (the server run meanwhile) the page is asked kPageReady until it
// answers true, the limit passes or the browser goes. The browser is then ended, its profile removed, and
// the document of the run (url, ready, readiness_error, cleanup, passed, error) returned with the run's
// error: "disabled page not ready within {} s: {document}", the log's or the start's error, or the clean-up
// errors joined with "; ".
struct DisabledRun {
  nlohmann::json document;
  std::optional<std::string> error;
};
DisabledRun disabled_run(const std::filesystem::path& browser, const std::string& address,
                         const std::filesystem::path& log, server::Server& server, std::chrono::nanoseconds limit);

// An HTTP answer taken apart at its first empty line: "no HTTP response: {answer}" without one, "bad HTTP
// status line: {head}" without a status number.
struct HttpReply {
  std::uint16_t status = 0;
  std::string body;
};
std::expected<HttpReply, std::string> split_http_answer(std::string_view answer);
// What a page control request's HTTP reply means: the JSON reply when it is 200 and "ok" is true, else the
// error in the stage's words, built from the request's `cmd`.
std::expected<nlohmann::json, std::string> judge_page_reply(const nlohmann::json& cmd, const HttpReply& reply);

// The body of the thread that posts one control request: the JSON text POSTed to /control of the local web
// server, always at 127.0.0.1 and the port given (web-match's own by default), read until the server closes;
// the whole HTTP answer or the system's error text is sent over the channel, which is then closed.
void post_control(std::string body, util::Channel<std::expected<std::string, std::string>>& answers,
                  std::uint16_t port = kMatchPort);

// The page's control endpoint: each request is POSTed to /control of the local web server from a thread of
// its own while `pump` keeps the game server running, so the page keeps playing while it answers.
class PageControl {
 public:
  PageControl(std::uint16_t port, std::function<void()> pump, const platform::Clock& clock);
  // One request with the next request number as "id"; the JSON reply or the error text.
  std::expected<nlohmann::json, std::string> request(nlohmann::json request);
  // The reply's member named by the path of a state request (null when absent).
  std::expected<nlohmann::json, std::string> state(std::string_view path);
  // Wait requests until one succeeds: "{label} within {limit} s: {last error}" once the limit has passed.
  std::expected<nlohmann::json, std::string> wait(const nlohmann::json& expectation, std::string_view label,
                                                  std::chrono::seconds limit);
  std::uint64_t requests() const { return next_id_ - 1; }

 private:
  std::uint16_t port_;
  std::function<void()> pump_;
  const platform::Clock& clock_;
  std::uint64_t next_id_ = 1;
};

// The gameplay HUD items both clients must draw, and the parity of the native and the browser HUD sets:
// nothing when both drew them, else "{native|browser} parity HUD lacks gameplay ownerdraws [..]".
inline constexpr std::array<std::int64_t, 3> kGameplayOwnerdraws = {119, 81, 159};
std::optional<std::string> parity_hud_gap(const std::vector<std::int64_t>& native, const std::vector<std::int64_t>& browser);

// The browser adapter probe: evaluated in the page over the DevTools pipe, it says whether the browser has
// WebGL2 and a WebGPU adapter; the page needs one of them. "the browser has no graphics adapter: {answer}"
// when it has neither.
inline constexpr std::string_view kAdapterProbe =
    "(async () => ({webgl2: !!document.createElement('canvas').getContext('webgl2'),"
    " webgpu: !!(navigator.gpu && await navigator.gpu.requestAdapter())}))()";
inline constexpr std::chrono::seconds kProbeLimit{30};
std::optional<std::string> probe_verdict(const nlohmann::json& answer);

// The match steps the page plays after the probe, each a wait on its state through the control endpoint.
struct MatchStep {
  std::string label;
  nlohmann::json expectation;
  std::chrono::seconds limit;
};
std::vector<MatchStep> match_steps();

// The native client's run of the same match: mp_ruins, 3 bots, 30 s of autoplay, its report in
// "{folder}/native". Its exit, its report and browser-parity.json are then held against each other
// (record_parity). Errors: the folder's, log's or start's text, "the native parity client did not finish
// within 180 s", "the native parity client exited with {}", a read or parse error, record_parity's.
inline constexpr std::chrono::seconds kNativeLimit{180};
inline constexpr std::string_view kNoClient = "orvik client binary not found next to the harness";
std::optional<std::string> native_parity(StageReport& report, const std::filesystem::path& client,
                                         const std::filesystem::path& install, const std::filesystem::path& folder,
                                         std::chrono::milliseconds limit = kNativeLimit);
// The HUD sets of the native report (hud.drawn, the client's record of each ownerdraw number and how often
// it drew it; a plain list of numbers is read too) and the browser's parity record (hud_drawn): the gameplay
// items both must draw (parity_hud_gap), then the finite metrics native_moved, native_path, native_shots,
// native_hud_drawn, parity_hud_missing, parity_hud_extra and the parity note.
std::optional<std::string> record_parity(StageReport& report, const nlohmann::json& native, const nlohmann::json& browser);

// The stage with its tools already looked up.
util::Result<StageReport> run_with(const StageCtx& ctx, const WebTools& tools);
util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::web_match
