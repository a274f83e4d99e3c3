// The web-match stage: the browser build plays a match on a game server inside the driver over
// WebTransport, steered through the page's control endpoint. The page is first opened without the control
// flag and must still come up.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/perf/perf.h"
#include "harness/stages/net_server.h"
#include "harness/stages/programs.h"
#include "harness/stages/support.h"
#include "harness/stages/web_match.h"
#include "server/core/console.h"
#include "server/core/server.h"

namespace harness::web_match {
namespace {

namespace fs = std::filesystem;

StageReport with_status(Status status, std::string reason) {
  StageReport report = StageReport::make(std::string(kName), status);
  report.reason = std::move(reason);
  return report;
}

// The port is the one run_with gives the page server, so the browser opens the page that server
// hands out. "%20" is a space in a URL: the args value reads "--no-autojoin --duration 100000".
std::string disabled_address() {
  return fmt::format("http://localhost:{}/?dev-install=/install&autostart&debug&args=--no-autojoin%20--duration%20100000",
                     kMatchPort);
}

}  // namespace

// run_with executes these from first to last: the settings and the rotation are in place before
// "map" is executed, and the bots line ("bots 3") comes after it. The escaped quotes keep the
// whole rotation one value of its "set".
std::vector<std::string> match_lines() {
  return {"set g_gametype war",
          "set scr_war_timelimit 0",
          "set scr_war_scorelimit 0",
          "set sv_mapRotation \"gametype war map mp_yard gametype war map mp_ruins\"",
          "map mp_ruins",
          fmt::format("bots {}", 3)};
}

// Opens the page in a browser of its own, asks ready until it answers nothing or the limit passes,
// then kills the browser and removes its profile. A failure does not return early: it is put in
// run.error, cleanup still runs, and the document carries both. The caller gets a document to
// write in every case.
DisabledRun disabled_run(const fs::path& browser, const fs::path& profile, const fs::path& log, server::Server& server,
                         const Readiness& ready, std::chrono::nanoseconds limit) {
  DisabledRun run;
  run.document = {{"url", disabled_address()}, {"ready", false}};
  nlohmann::json cleanup = {{"profile", profile.string()}, {"errors", nlohmann::json::array()}};
  // Stays empty when the log cannot be opened or the browser does not start; the wait, the kill
  // and the reap below are then left out.
  std::optional<platform::ChildProcess> child;
  const platform::Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_fd) {
    run.error = fmt::format("{}: {}", log.string(), std::generic_category().message(errno));
  } else {
    // The browser's standard output is dropped; only its error stream goes to the log file.
    const platform::Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    std::vector<std::string> args(kBrowserSwitches.begin(), kBrowserSwitches.end());
    // A profile folder of its own keeps Chromium from handing the address to an instance that
    // already runs, and lets the whole folder be deleted afterwards.
    args.insert(args.end(), {"--autoplay-policy=no-user-gesture-required", fmt::format("--user-data-dir={}", profile.string()),
                             disabled_address()});
    auto started = platform::ChildProcess::start({.program = browser,
                                                  .args = std::move(args),
                                                  .folder = {},
                                                  .env = {.set = {}, .unset = {"LD_LIBRARY_PATH"}, .clear = false},
                                                  .in = platform::ChildInput::Null,
                                                  .pipe_output = false,
                                                  .pipe_error = false,
                                                  .out_fd = null_out.get(),
                                                  .err_fd = log_fd.get()});
    if (!started) {
      run.error = fmt::format("cannot start {}: {}", browser.string(), started.error().message());
    } else {
      child.emplace(std::move(*started));
    }
  }
  if (child) {
    // The limit is measured on the server's clock, the same server that run_for drives between the
    // questions.
    const auto start = server.clock->now();
    for (;;) {
      // An empty answer means ready; otherwise it holds the reason. The question comes before the
      // time check, so even a limit of zero asks once.
      const auto why_not = ready();
      if (!why_not) {
        run.document["ready"] = true;
        break;
      }
      // Each new reason replaces the one before, so the timeout text below, which dumps the
      // document, shows the latest.
      run.document["readiness_error"] = *why_not;
      if (server.clock->now() - start >= limit) {
        run.error = fmt::format("disabled page not ready within {} s: {}",
                                std::chrono::duration_cast<std::chrono::seconds>(limit).count(), run.document.dump());
        break;
      }
      // The game server lives in this process, so the pause between two questions is spent running
      // it for 100 ms instead of sleeping.
      server::run_for(server, std::chrono::milliseconds(100));
    }
    cleanup["process_group"] = child->pid();
    (void)child->kill_group();
    // The browser is reaped before its profile is removed, since a process that still runs could
    // write into the folder again.
    const auto ended = child->wait_exit();
    if (!ended) {
      cleanup["errors"].push_back(fmt::format("reap disabled browser: {}", ended.error().message()));
    } else {
      cleanup["reaped"] = true;
      cleanup["exit"] = stages::exit_text(*ended);
    }
  }
  // Runs even when no browser was started. remove_all does not treat a missing folder as an error,
  // so "profile_removed" is true in that case too.
  std::error_code removed;
  fs::remove_all(profile, removed);
  if (!removed) {
    cleanup["profile_removed"] = true;
  } else {
    cleanup["errors"].push_back(fmt::format("remove disabled browser profile: {}", removed.message()));
  }
  // The first failure wins: a cleanup error becomes the run's error only when there is none yet,
  // and otherwise stays in the document's "errors" list. Two cleanup errors become one text joined
  // by "; ".
  if (!cleanup["errors"].empty() && !run.error) {
    std::vector<std::string> errors;
    for (const auto& error : cleanup["errors"]) errors.push_back(error.get<std::string>());
    run.error = fmt::format("{}", fmt::join(errors, "; "));
  }
  run.document["cleanup"] = std::move(cleanup);
  // Set after the cleanup errors are merged, so a page that came up but left its profile behind
  // does not pass.
  run.document["passed"] = !run.error;
  if (run.error) run.document["error"] = *run.error;
  return run;
}

// What the machine lacks (web build, browser, client, install) gives a Skipped report before
// anything is created. A game server that cannot be set up gives a Failed report, while a folder
// that cannot be made or a python3 that does not start is an error of the call itself.
util::Result<StageReport> run_with(const StageCtx& ctx, const WebTools& tools) {
  if (!tools.web_dir) return with_status(Status::Skipped, std::string(kNoWebBuild));
  if (!tools.browser) return with_status(Status::Skipped, std::string(kNoChromium));
  if (!stages::client_binary()) return with_status(Status::Skipped, "orvik client binary not found next to the harness");
  if (!ctx.install) return with_status(Status::Skipped, std::string(kNoInstall));
  const fs::path folder = ctx.stage_dir / "web-match";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return util::fail(fmt::format("{}: {}", folder.string(), error.message()));

  // Port 0 lets the system choose, so the WebTransport address is not known in advance. The server
  // is given this file's path and the address is read back from it below.
  const fs::path info_file = folder / "wt-info.json";
  const std::vector<std::string> words = {"+set", "net_port",    "0", "+set", "net_wt", "127.0.0.1:0",
                                          "+set", "net_wt_info", info_file.string()};
  auto made = stages::new_server(*ctx.install, words, folder);
  if (!made) return with_status(Status::Failed, made.error());
  server::Server& server = **made;
  for (const std::string& line : match_lines()) {
    if (auto failed = server::exec_text(server, line)) return with_status(Status::Failed, fmt::format("{}: {}", line, *failed));
  }
  // A file that cannot be read, one without a URL and one without a certificate hash all end the
  // stage with the same reason.
  const auto info = perf::read_json(info_file);
  if (!info || !info_url(*info) || !cert_hash_param(*info)) return with_status(Status::Failed, std::string(kNoEndpoint));

  const platform::Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  auto started = platform::ChildProcess::start({.program = "python3",
                                                .args = web_server_args(*tools.web_dir, kMatchPort, *ctx.install),
                                                .folder = {},
                                                .env = {},
                                                .in = platform::ChildInput::Null,
                                                .pipe_output = false,
                                                .pipe_error = false,
                                                .out_fd = null_out.get(),
                                                .err_fd = null_out.get()});
  if (!started) return util::fail(fmt::format("python3: {}", started.error().message()));
  // A named local, so the guard keeps hold of the page server until this function returns, on
  // whichever path.
  const ChildGuard web_server(std::move(*started));
  // Gives the page server time to start listening before the browser asks for the page.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  StageReport report = StageReport::make(std::string(kName), Status::Passed);

  // The process id keeps two harness runs at the same time from sharing, and deleting, one
  // profile.
  const fs::path profile = fs::temp_directory_path(error) / fmt::format("orvik-webmatch-disabled-{}", ::getpid());
  // Readiness is read through Chromium's DevTools pipe, which this driver does not drive.
  const Readiness no_devtools = [] { return std::optional<std::string>(kNoReadiness); };
  const DisabledRun disabled =
      disabled_run(*tools.browser, profile, folder / "control-disabled-browser.log", server, no_devtools, kReadinessLimit);
  // The document is written and both files are listed before the error is looked at, so a failed
  // run still leaves its evidence in the report.
  if (auto written = stages::write_json_pretty(folder / "control-disabled.json", disabled.document)) {
    return std::move(report).fail(std::move(*written));
  }
  report.files.push_back("web-match/control-disabled.json");
  report.files.push_back("web-match/control-disabled-browser.log");
  if (disabled.error) return std::move(report).fail(*disabled.error);
  // The main run asks the page for its frames through its control endpoint and then probes its adapter
  // through the DevTools pipe, which this driver does not drive: it cannot get further than the probe.
  return std::move(report).fail(std::string(kNoAdapterProbe));
}

util::Result<StageReport> run(const StageCtx& ctx) { return run_with(ctx, find_tools()); }

}  // namespace harness::web_match
