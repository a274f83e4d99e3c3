/*
 * Plays a client against a dedicated server with bots on the same machine and judges the run from
 * both ends. run looks for the binaries and the install and skips the stage without them; play
 * starts the server, lets the client run to its end, reads the files it wrote, then asks the
 * server whether the player is gone. The server has to stay up for those questions and is stopped
 * only after its output has been copied. The checks gather their failures into one list, so a
 * single run reports them together, while a client that hangs or exits badly ends the stage at
 * once.
 */
#include "harness/stages/client_match/client_dedicated.h"

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/session.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/dedicated_server.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace harness::client_dedicated {
namespace {

using Json = nlohmann::json;

constexpr std::chrono::seconds kClientExitLimit{300};

std::string num(double value) { return util::shortest_double(value); }

}  // namespace

// Compares whole words, so a player whose name merely begins with the one asked for is not taken
// for it; for the same reason a name containing a blank could not match.
bool status_lists_player(std::span<const std::string> lines, std::string_view name) {
  for (const std::string& line : lines) {
    // Bot lines are passed over before the words are compared, so a bot bearing the player's name
    // does not count as the player.
    if (line.find(" bot ") != std::string::npos) continue;
    for (const std::string_view word : util::split_white_space(line)) {
      if (word == name) return true;
    }
  }
  return false;
}

// Looks at the last line only, as the marker means the end when nothing follows it.
bool output_closed(std::span<const std::string> lines) { return !lines.empty() && lines.back() == stages::kEndOfOutput; }

bool log_mentions_player(std::span<const std::string> lines, std::string_view text) {
  for (const std::string& line : lines) {
    // Both texts must stand on the same line, so another player's event does not count. Unlike the
    // status check, this is a substring search.
    if (line.find(kPlayerName) != std::string::npos && line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Turns the client's report and frame data into failure texts plus the numbers play records as
// metrics. It does not stop at the first failure.
ClientVerdict check_client_report(const Json& report, std::span<const double> frame_costs,
                                  const client_match::PhaseTable& phases) {
  ClientVerdict verdict;
  auto& failures = verdict.failures;
  client_match::ReportSection net = client_match::ReportSection::of(report, "net");
  verdict.snapshots = net.counter({"snapshots"});
  verdict.predictions = net.counter({"predictions"});
  verdict.corrections = net.counter({"prediction_corrections"});
  verdict.moved = net.counter({"moved"});
  const double path = net.counter({"path"});
  verdict.attack = net.counter({"attack_cmds"});
  verdict.bytes = net.counter({"bytes_in"});
  const double seen = net.counter({"players_seen_max"});

  if (!client_match::flag_at(net.section, {"connected"})) failures.emplace_back("the client never connected");
  if (!client_match::flag_at(net.section, {"spawned"})) failures.emplace_back("the server never gave the player a body");
  // Either measure is enough to pass: moved 120 with a path of 300 is accepted, moved 40 with a
  // path of 300 is not.
  if (verdict.moved < 100 && path < 500) {
    failures.push_back(fmt::format("the player barely moved ({:.0f} units walked)", path));
  }
  if (verdict.attack < 1) failures.emplace_back("the player never fired");
  if (seen < 1) failures.push_back(fmt::format("none of the {} bots was ever seen", kBots));
  if (verdict.snapshots < 450) failures.push_back(fmt::format("only {} snapshots in {} s", num(verdict.snapshots), kSeconds));
  // At most one correction in seven predictions is accepted: 700 predictions with 100 corrections
  // pass, 699 do not. Zero needs its own test, because 0 < 7 * 0 is false and a client that
  // predicted nothing would pass.
  if (verdict.predictions == 0 || verdict.predictions < 7 * verdict.corrections) {
    failures.push_back(fmt::format("the server corrected {} of {} predictions", num(verdict.corrections),
                                   num(verdict.predictions)));
  }
  // Has to follow the counter calls above, since net collects missing names as they are read. A
  // missing counter is NaN and makes the comparisons with it false, so this line is what fails
  // such a report.
  if (auto text = client_match::missing_counters_text(net)) failures.push_back(std::move(*text));
  if (auto render = client_session::check_render_report(report); !render) failures.push_back(render.error().message);
  for (std::string& text : client_match::frame_pacing(report, frame_costs, phases, false)) failures.push_back(std::move(text));
  return verdict;
}

// Repeats the status question until the player is no longer listed, the query fails, the output
// ends or the limit passes. Only the first of these sets gone. The limit is tested between
// questions, so the last answer may arrive after it; a limit of zero asks nothing.
DropWatch await_drop(const StatusQuery& status, std::chrono::nanoseconds limit, const platform::Clock& clock) {
  DropWatch watch;
  const auto deadline = clock.now() + limit;
  // No pause between questions: each status command waits for its own answer.
  while (clock.now() < deadline) {
    auto answer = status();
    if (!answer) break;
    // Kept on every round, so that the stage can quote the server's latest answer when it fails.
    watch.last_answer = std::move(*answer);
    if (!status_lists_player(watch.last_answer, kPlayerName)) {
      watch.gone = true;
      break;
    }
    // The player is still listed and the output has ended, so asking again could bring nothing
    // new; gone stays false.
    if (output_closed(watch.last_answer)) break;
  }
  return watch;
}

std::vector<std::string> check_server_side(std::span<const std::string> lines, const DropWatch& drop,
                                           std::optional<std::int32_t> server_exit) {
  std::vector<std::string> failures;
  if (!log_mentions_player(lines, "MP_CONNECTED")) failures.emplace_back("the server never announced the player joining");
  // A freed slot alone does not tell why it was freed, so the log must also show the player
  // leaving. This is asked only when the slot was freed; otherwise the next check reports the
  // lingering player instead.
  if (drop.gone && !log_mentions_player(lines, "left the game")) {
    failures.emplace_back("the player's slot was freed, but not by the player leaving (a timeout or a kick)");
  }
  if (!drop.gone) {
    failures.push_back(fmt::format("the server still lists the player {} s after the client quit: not a clean disconnect",
                                   kDropLimit.count()));
  }
  // An empty optional also differs from 0, so a server without an exit code fails here just like
  // one with a nonzero code.
  if (server_exit != 0) {
    failures.push_back(fmt::format("orvik-server did not exit cleanly on `quit`: {}", stages::exit_debug_text(server_exit)));
  }
  return failures;
}

// Has two ways to end badly: trouble in running the stage itself, such as a folder that cannot be
// made, is returned as an error, while a server that does not start or a client that misbehaves
// gives a failed report.
util::Result<StageReport> play(const std::filesystem::path& client, const std::filesystem::path& server,
                               const std::filesystem::path& install, const std::filesystem::path& stage_dir,
                               const platform::Clock& clock) {
  auto display = stages::list_display_modes(client, kName);
  if (!display) return std::unexpected(std::move(display.error()));
  // A report in the answer already settles the stage, so it is returned before any folder is made
  // or server started.
  if (*display) return std::move(**display);

  const std::filesystem::path folder = stage_dir / "dedicated";
  std::error_code created;
  std::filesystem::create_directories(folder / "server", created);
  if (created) return util::fail(fmt::format("{}: {}", (folder / "server").string(), client_match::error_text(created)));
  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  report.files = {"dedicated/server.log", "dedicated/client.log", "dedicated/client.json"};

  auto started = stages::start_server({.program = server,
                                       .install = install,
                                       .folder = folder / "server",
                                       .bot_count = kBots,
                                       .log_file = folder / "server.log",
                                       .control_file = std::nullopt},
                                      clock);
  if (!started) return std::move(report).fail(started.error().message);
  // Refers into started, so it must not be used once stop_server has been given the process.
  stages::ServerProc& proc = *started;

  // The port comes from the running server, so these arguments can be built only after the start
  // has succeeded.
  const std::vector<std::string> args = {
      "--install",   install.string(), "--connect",   fmt::format("127.0.0.1:{}", proc.port),
      "--name",      std::string(kPlayerName),       "--autoplay", "--duration",
      std::to_string(kSeconds),        "--size",     "1280x720",   "--no-sound",
      "--config-dir", (folder / "config").string(), "--harness-profile", "--out",
      folder.string()};
  const auto exited = stages::run_logged(client, args, folder / "client.log", kClientExitLimit, clock);
  if (!exited) return std::unexpected(exited.error());
  // The inner optional is empty when the client was killed at the limit, so it is tested before
  // the exit code is read.
  if (!*exited) return std::move(report).fail(fmt::format("client hung (killed after {} s)", kClientExitLimit.count()));
  if ((*exited)->code_word() != 0) {
    return std::move(report).fail(
        fmt::format("client exited with {} (see dedicated/client.log)", control::exit_status_text(**exited)));
  }
  const auto text = client_match::read_run_file(folder / "client.json");
  auto document = text ? client_match::parse_report(*text) : util::Result<Json>(std::unexpected(text.error()));
  if (!document) return std::move(report).fail(fmt::format("no client report: {}", document.error().message));

  const auto raw = client_match::read_run_file(folder / "frames.raw.csv");
  // An unreadable frame file gives an empty series instead of ending the stage, so the checks on
  // the report and on the server still run.
  std::vector<double> costs = raw ? client_match::csv_column(*raw, 0) : std::vector<double>();
  const auto phases_text = client_match::read_run_file(folder / "frames.phases.csv");
  const client_match::PhaseTable phases =
      client_match::read_phase_table(phases_text ? std::string_view(*phases_text) : std::string_view(), costs);
  ClientVerdict verdict = check_client_report(*document, costs, phases);
  std::vector<std::string>& failures = verdict.failures;

  // Asked once the client process has ended, so a player still listed is a slot the server has not
  // freed.
  const DropWatch drop = await_drop(
      [&] { return stages::server_command(proc, "status", kStatusLimit, clock); }, kDropLimit, clock);
  std::vector<std::string> lines;
  {
    const std::lock_guard lock(proc.lines->mutex);
    // Copied under the lock, which the inner scope releases before the server is stopped; the
    // checks then work on the copy. What the server prints while quitting is therefore not in it.
    lines = proc.lines->lines;
  }
  // Copied now because the next line moves the process away, and the metrics below still need the
  // port.
  const std::uint16_t port = proc.port;
  const std::optional<std::int32_t> server_exit = stages::stop_server(std::move(*started), clock);
  for (std::string& failure : check_server_side(lines, drop, server_exit)) failures.push_back(std::move(failure));

  // The metrics are filled in before the verdict, so a failed run carries its numbers too.
  auto& m = report.metrics;
  m["client.snapshots"] = verdict.snapshots;
  m["client.bytes_in"] = verdict.bytes;
  m["client.moved"] = verdict.moved;
  m["client.attack_cmds"] = verdict.attack;
  m["client.predictions"] = verdict.predictions;
  m["client.prediction_corrections"] = verdict.corrections;
  m["server.port"] = port;
  // Left out of the metrics when no share could be worked out, rather than recorded as 0.
  if (const auto share = client_match::hitch_share(costs)) m["client.frame_spike_share"] = *share;

  // The report was made as passed, and only a non-empty failure list changes that here. The reason
  // joins the failures in the order they were found, the client's first.
  if (!failures.empty()) {
    report.notes.push_back(fmt::format("server status at the end:\n{}", fmt::join(drop.last_answer, "\n")));
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

// The first thing found lacking gives the skip reason, in the order client, server, install.
util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kName, "orvik client binary not found next to the harness");
  const auto server = stages::server_binary();
  if (!server) return stages::skipped(kName, "orvik-server binary not found next to the harness");
  if (!ctx.install) return stages::skipped(kName, "no install");
  return play(*client, *server, *ctx.install, ctx.stage_dir);
}

}  // namespace harness::client_dedicated
