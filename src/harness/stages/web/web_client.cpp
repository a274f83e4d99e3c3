/*
 * Runs the browser for WebGL and then for WebGPU against the local web server and gathers both
 * results in one stage report. A page's report does not come over the browser's pipe but through
 * the web server, whose output a reader thread passes into a channel that adapter_probe polls.
 * record_backend judges each result and says whether to go on. Both runs share the channel, so it
 * is emptied before each. A pass comes from WebGL alone; WebGPU can fail the stage but not pass
 * it.
 */
#include "harness/stages/web/web_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/web/devtools.h"
#include "harness/stages/common/support.h"

namespace harness::web_client {
namespace {

// A number of the page's overlay: a number as it is, a text that reads as one, else NaN.
double overlay_number(const nlohmann::json& overlay, std::string_view key) {
  const nlohmann::json* value = stages::member(overlay, key);
  if (value == nullptr) return std::nan("");
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    return devctrl::protocol::read_decimal_word(value->get_ref<const std::string&>()).value_or(std::nan(""));
  }
  return std::nan("");
}

std::string json_text(const nlohmann::json* value) { return value == nullptr ? "null" : value->dump(); }

}  // namespace

std::expected<nlohmann::json, std::string> adapter_probe(const std::filesystem::path& browser, std::string_view backend,
                                                         const std::string& address, const std::filesystem::path& log,
                                                         util::Channel<std::string>& reports,
                                                         std::chrono::nanoseconds limit, const platform::Clock& clock) {
  const platform::Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_fd) return std::unexpected(fmt::format("{}: {}", log.string(), std::generic_category().message(errno)));
  const std::string args[] = {"--enable-logging=stderr", "--log-level=0", address};
  auto session = devtools::Session::start(browser, args, log_fd.get(), clock,
                                          fmt::format("orvik-web-{}-{}-", ::getpid(), backend));
  if (!session) return std::unexpected(session.error().text());
  // Taken before attaching, so attaching and waiting for the report share one limit: with 60 s, a
  // page attached after 20 s has 40 s left to report.
  const auto start = clock.now();
  // The page is there to be asked once the pipe has a page on it; its report comes from the web server.
  if (auto attached = session->attach_page(std::chrono::duration_cast<std::chrono::milliseconds>(limit)); !attached) {
    return std::unexpected(attached.error().message);
  }
  for (;;) {
    // Emptied before the limit is looked at, so a report already in the channel is taken even when
    // the time is up.
    while (auto line = reports.try_recv()) {
      // With exceptions off, a line that is not JSON parses to a discarded value, which is no
      // object and is passed over.
      nlohmann::json parsed = nlohmann::json::parse(*line, nullptr, false);
      if (parsed.is_object()) return parsed;
    }
    if (clock.now() - start >= limit) {
      return std::unexpected(fmt::format("the page sent no report within {} s",
                                         std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    // Serves as the loop's pause and keeps reading the browser's pipe, so a browser that goes ends
    // the probe then and not at the limit.
    if (auto watched = session->watch(std::chrono::milliseconds(100)); !watched) return std::unexpected(watched.error().message);
  }
}

std::string page_address(std::string_view backend) {
  return fmt::format("http://localhost:{}/?dev-install=/install&autostart&flythrough&report={}&backend={}", kPort, 120,
                     backend);
}

Next record_backend(StageReport& report, std::string_view backend,
                    const std::expected<nlohmann::json, std::string>& result, const std::filesystem::path& browser_log) {
  std::optional<std::string> error;
  if (!result) error = result.error();
  if (result) {
    const bool unavailable = stages::is_true(*result, "unavailable");
    // A WebGPU run that sent its report still fails when the browser's log holds a GPU error;
    // without an adapter the log is not looked at.
    if (backend == "webgpu" && !unavailable) {
      if (auto line = web_match::browser_gpu_errors(browser_log)) error = fmt::format("the WebGPU device failed: {}", *line);
    }
    report.notes.push_back(fmt::format("{} requestAdapter: {}", backend, json_text(stages::member(*result, "adapter"))));
    // A missing adapter is noted but neither fails nor passes the stage: the status stays as it
    // was.
    if (unavailable) {
      report.notes.emplace_back("webgpu: requestAdapter returned no adapter");
      return Next::Go;
    }
  }
  // Replaces a pass that the WebGL run may already have set.
  if (error) {
    report.status = Status::Failed;
    report.reason = std::move(*error);
    return Next::Stop;
  }
  // A failed result has set error and returned by now, so result holds a value here. A report
  // without an overlay is read as an empty one, which makes its metrics NaN.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json* found = stages::member(*result, "overlay");
  const nlohmann::json& overlay = found != nullptr ? *found : empty;
  const double surfaces = overlay_number(overlay, "surfaces drawn");
  report.metrics[fmt::format("{}_load_ms", backend)] = overlay_number(overlay, "load, play click to first frame (ms)");
  report.metrics[fmt::format("{}_cpu_ms", backend)] = overlay_number(overlay, "CPU ms/frame (last 60)");
  report.metrics[fmt::format("{}_wasm_mib", backend)] = overlay_number(overlay, "wasm memory MiB");
  report.metrics[fmt::format("{}_surfaces", backend)] = surfaces;
  report.notes.push_back(fmt::format("{}: {}", backend, json_text(stages::member(overlay, "backend"))));
  // The count is NaN when the overlay has no such number, and NaN > 0 is false, so a report
  // without it does not pass.
  if (backend == "webgl" && surfaces > 0) report.status = Status::Passed;
  return Next::Go;
}

util::Result<StageReport> run_with(const StageCtx& ctx, const web_match::WebTools& tools) {
  if (!tools.web_dir) return stages::skipped(kName, web_match::kNoWebBuild);
  if (!tools.browser) return stages::skipped(kName, web_match::kNoChromium);
  if (!ctx.install) return stages::skipped(kName, web_match::kNoInstall);
  auto started = web_match::start_web_server(*tools.web_dir, kPort, *ctx.install, true);
  if (!started) return std::unexpected(std::move(started.error()));
  std::optional<web_match::ChildGuard> web_server(std::move(*started));
  platform::Fd output = web_server->child().take_stdout();
  if (!output) return util::fail("no server output");
  util::Channel<std::string> reports(64);
  // The thread owns the output's descriptor but refers to the channel, so reports must outlive it.
  std::jthread reader([&reports, fd = std::move(output)]() mutable { web_match::report_reader(std::move(fd), reports); });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  StageReport report = StageReport::make(std::string(kName), Status::Failed);
  for (const std::string_view backend : {"webgl", "webgpu"}) {
    // A folder that cannot be made shows when the log in it cannot be opened, which adapter_probe
    // returns as its error.
    std::error_code ignored;
    std::filesystem::create_directories(ctx.stage_dir, ignored);
    // Lines a page of the back end before wrote after its report are none of this one's.
    while (reports.try_recv()) {
    }
    // The probe's profile is its own and removed after its run, so that nothing of a run is left in the
    // temporary folder (neither after an adapter that was not there).
    const std::filesystem::path log = ctx.stage_dir / fmt::format("browser-{}.log", backend);
    const auto result = adapter_probe(*tools.browser, backend, page_address(backend), log, reports, kReportLimit);
    if (record_backend(report, backend, result, log) == Next::Stop) break;
  }
  // Still without a reason when no run gave an error but WebGL counted no surfaces.
  if (report.status == Status::Failed && !report.reason) report.reason = "WebGL2 drew no surfaces";
  // The reader ends when its channel is closed or the web server's output ends: both go before it is joined.
  reports.close();
  web_server.reset();
  reader.join();
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) { return web_client::run_with(ctx, web_match::find_tools()); }

}  // namespace harness::web_client
