/*
 * Runs a script stage against a server built in the same process and turns what happened into a
 * stage report. run_stage constructs the server, installs a TickHook as its frame observer and
 * drives the script through ServerConsole by way of run_with_server. While frames run, the hook
 * collects memory samples and timing rows in cells that run_stage also holds, and the console
 * collects map loads in another. After the script, measurements, memory, ticks, script findings
 * and cvars are read from the live server, and only then is it torn down.
 */
#include "harness/script/server_run.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/thread.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "server/core/words.h"
#include "server/game/play/play.h"
#include "server/main/program_seams.h"

namespace harness::script {
namespace {

constexpr std::uint32_t kRssEvery = 30;
constexpr std::size_t kErrorNotes = 5;

std::string joined_line(const ScriptCommand& command) {
  // Prefers the script's own spelling and falls back to the lowered word for a command built
  // without one.
  std::string line = command.written.empty() ? command.command : command.written;
  for (const std::string& arg : command.args) {
    line += ' ';
    line += arg;
  }
  return line;
}

// The first reason wins: a later failure still sets the status but leaves the earlier reason in
// place. A caller whose message must not get lost adds a note too.
void fail(StageReport& report, std::string reason) {
  report.status = Status::Failed;
  if (!report.reason) report.reason = std::move(reason);
}

// The builtins that ran as logged no-ops, "{name}x{count}" by name.
std::vector<std::string> noop_builtin_counts(server::Server& server) {
  std::vector<std::string> entries;
  // Null when the server has no game or runs other rules than PlayRules; there is then nothing to
  // count.
  auto* play = dynamic_cast<server::play::PlayRules*>(server.game.get());
  if (play == nullptr) return entries;
  std::vector<std::pair<std::string, std::uint64_t>> calls(play->state().stub_calls.begin(), play->state().stub_calls.end());
  // Sorted by name so that the note reads the same whatever order the counts are stored in.
  std::ranges::sort(calls);
  for (const auto& [name, count] : calls) entries.push_back(fmt::format("{}x{}", name, count));
  return entries;
}

// The builtins the loaded scripts bound that have neither a handler nor a stub.
std::size_t unimplemented_builtins(const server::Server& server) {
  const auto* play = dynamic_cast<const server::play::PlayRules*>(server.game.get());
  if (play == nullptr) return 0;
  // Counts a binding only if it was found and has neither handler nor stub; a stubbed one shows up
  // among the no-ops once it is called.
  const auto unserved = [](const auto& binding) { return binding.found && binding.handler == nullptr && binding.stub.empty(); };
  return static_cast<std::size_t>(std::ranges::count_if(play->bindings().functions, unserved) +
                                  std::ranges::count_if(play->bindings().methods, unserved));
}

void add_measurements(StageReport& report, const server::Server& server, double boot_ms,
                      std::span<const MapLoad> loads) {
  report.metrics["server.boot_ms"] = boot_ms;
  report.metrics["server.ticks"] = static_cast<double>(server.frames_run);
  // The map name is the key, so a map loaded twice keeps the time of its later load. The
  // navigation figures below behave the same way.
  for (const MapLoad& load : loads) report.metrics[fmt::format("map_load_ms.{}", load.map)] = load.ms;
  const server::MatchCounters& counters = server.level.counters;
  const std::array<std::pair<std::string_view, std::uint64_t>, 7> match = {{{"match.kills", counters.kills},
                                                                             {"match.deaths", counters.deaths},
                                                                             {"match.spawns", counters.spawns},
                                                                             {"match.respawns", counters.respawns},
                                                                             {"match.shots", counters.shots},
                                                                             {"match.hits", counters.hits},
                                                                             {"match.rounds_ended", counters.rounds}}};
  for (const auto& [key, value] : match) report.metrics[std::string(key)] = static_cast<double>(value);
  for (const server::NavBuildRecord& build : server.nav_builds) {
    const std::string map = build.map_name.value_or("?");
    report.metrics[fmt::format("nav_ms.{}", map)] = static_cast<double>(build.build_ms);
    report.metrics[fmt::format("nav_nodes.{}", map)] = static_cast<double>(build.node_count);
  }
}

void add_memory(StageReport& report, std::span<const double> samples, std::uint64_t frames) {
  if (const auto peak = perf::cgroup_memory_peak()) report.metrics["rss.cgroup_peak_bytes"] = static_cast<double>(*peak);
  // Absent without usable samples; the slack is then left out as well, as it only qualifies the
  // steady figure.
  if (const auto steady = steady_rss(samples)) {
    report.metrics["rss.steady_bytes"] = *steady;
    // The kernel keeps its resident-size counters per processor of the machine, held to fewer or not.
    report.metrics["rss.counter_slack_bytes"] = counter_slack_bytes(std::max(platform::machine_processors(), 1u));
  }
  // Frames ran but no memory reading succeeded, so the stage fails. With zero frames an empty list
  // is expected and passes.
  if (samples.empty() && frames > 0) {
    constexpr std::string_view kNoSamples = "rss: no samples over a running server";
    fail(report, std::string(kNoSamples));
    // Repeated as a note because an earlier failure, such as a bad command, may already hold the
    // reason.
    report.notes.emplace_back(kNoSamples);
  }
  if (const auto now = perf::process_memory()) report.metrics["rss.final_bytes"] = static_cast<double>(*now);
}

// Takes the log by value because reading the series consumes it. A series that can't be read costs
// only a note, and the file is listed in any case.
void add_ticks(StageReport& report, std::optional<perf::TickCsv> log) {
  if (log) {
    if (auto series = perf::tick_series(std::move(*log)); !series) {
      report.notes.push_back(fmt::format("ticks.csv: {}", series.error().message()));
    } else {
      const auto total = series->find("tick.ms");
      const auto bot = series->find("tick.bot_ms");
      // Both series must exist, and the positive mean keeps the division sound. Means of 2 ms for
      // bots and 8 ms in total give a share of 0.25.
      if (total != series->end() && bot != series->end() && total->second.mean > 0) {
        report.metrics["tick.bot_share"] = bot->second.mean / total->second.mean;
      }
      report.series.merge(*series);
    }
  }
  report.files.emplace_back("ticks.csv");
}

Json cvar_environment(const server::Server& server) {
  Json cvars = Json::object();
  for (const auto& [key, cvar] : server.cvars.vars) cvars[cvar.name] = std::string(server::shown_value(cvar));
  return Json{{"cvars", std::move(cvars)}};
}

}  // namespace

// Needs the server alive, since it reads the game rules and the error log. No-ops and missing
// builtins only add notes; logged script errors can fail the stage.
void add_script_findings(StageReport& report, server::Server& server) {
  if (const std::vector<std::string> noops = noop_builtin_counts(server); !noops.empty()) {
    report.notes.push_back(fmt::format("builtins that ran as logged no-ops: {}", fmt::join(noops, ", ")));
  }
  if (const std::size_t missing = unimplemented_builtins(server); missing > 0) {
    report.notes.push_back(fmt::format("{} bound builtins have no implementation", missing));
  }
  const auto& errors = server.script_error_log;
  if (errors.empty()) return;
  // At most the first five errors become notes, while the reason below gives the full number.
  for (std::size_t i = 0; i < std::min(errors.size(), kErrorNotes); ++i) {
    report.notes.push_back(fmt::format("{}: {}", errors[i].first, errors[i].second));
  }
  // A stage that has already failed keeps its status and reason; the errors then show in the notes
  // alone.
  if (report.status == Status::Passed) fail(report, fmt::format("{} script runtime errors", errors.size()));
}

bool ServerConsole::accepts(std::string_view command) {
  const auto server = server_.borrow();
  // A cvar's name counts as a command word too, so a script line may begin with one.
  return server::is_server_command(command) || server::cvar::exists((*server)->cvars, command);
}

std::expected<void, std::string> ServerConsole::execute(const ScriptCommand& command) {
  const auto server = server_.borrow();
  // A value here is the error text. Returning it at once also keeps a failed `map` out of the
  // recorded loads.
  if (auto error = server::exec_text(**server, joined_line(command))) return std::unexpected(std::move(*error));
  // The word as the script spells it: "Map" may run on the server, but it is not what this counts.
  if (command.written == "map" || command.written == "devmap") {
    loads_.borrow()->push_back({.map = (*server)->map_name.value_or("?"), .ms = (*server)->map_load_ms});
  }
  return {};
}

void TickHook::operator()(const server::FrameTiming& timing) {
  // Reads memory only at counts divisible by 30: 0, 30, 60 and so on. The rows between repeat
  // last_rss, and a failed reading leaves the previous value standing.
  if (count % kRssEvery == 0) {
    if (const auto rss = read_rss()) {
      last_rss = *rss;
      samples.borrow()->push_back(static_cast<double>(*rss));
    }
  }
  // Advanced before the log is looked at, so sampling keeps its rhythm even when no log is open.
  ++count;
  const auto open = log.borrow();
  if (!*open) return;
  // The order matters: the values carry no names and have to line up with the phases from
  // tick_phases() that run_stage gives to write_ticks_csv.
  const std::array<double, 5> phases = {timing.world_ms, timing.bot_ms, timing.think_ms, timing.net_ms, timing.rest_ms};
  // A row that cannot be written is lost; the frames after it still try.
  (void)perf::record_tick(**open, timing.total_ms, phases, last_rss);
}

StageReport run_with_server(std::string name, std::string_view text, ConsoleHost& console, const ServerCell& server,
                            const ScriptEffects& effects) {
  const auto commands = parse_text(text);
  if (!commands) {
    return StageReport::failed(std::move(name), fmt::format("line {}: {}", commands.error().line, commands.error().message));
  }
  StageReport report = StageReport::make(std::move(name), Status::Passed);
  report.commands = run_commands(*commands, console, effects, [&](std::chrono::nanoseconds duration) {
    // Borrowed for one `wait` only and released before the next command, so it doesn't overlap the
    // borrows ServerConsole makes for itself.
    const auto held = server.borrow();
    server::run_for(**held, duration);
  });
  for (const CommandReport& command : report.commands) {
    if (command.outcome.kind != OutcomeKind::Failed) continue;
    fail(report, fmt::format("line {}: {}", command.line, command.outcome.detail));
    break;
  }
  return report;
}

// Takes the median of the later half, so growth during start-up weighs less. Of five samples the
// first two are dropped and the other three count; a single sample is kept.
std::optional<double> steady_rss(std::span<const double> samples) {
  const auto later = samples.subspan(samples.size() / 2);
  const auto summary = perf::percentiles(later);
  if (!summary) return std::nullopt;
  return summary->p50;
}

double counter_slack_bytes(std::uint32_t processors) {
  const double p = processors;
  // Up to 16 processors the floor of 32 applies and the slack grows evenly: 8 give 32 * 8 * 4096 =
  // 1048576 bytes. Above that it grows with the square: 32 give 64 * 32 * 4096 = 8388608.
  return std::max(2 * p, 32.0) * p * 4096;
}

StageReport run_stage(const std::filesystem::path& stage_dir, const std::optional<std::filesystem::path>& install,
                      std::string name, std::string_view text, const ScriptEffects& effects) {
  // Without an install the stage is Skipped, not Failed, and the script text isn't even parsed.
  if (!install) {
    StageReport report = StageReport::make(std::move(name), Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  const platform::Clock& clock = platform::system_clock();
  // Taken before the configuration is built, so server.boot_ms covers that as well as the
  // construction.
  const auto started = clock.now();
  const std::vector<std::string> words = {"+set", "net_port", "0"};
  server::ServerConfig config = server::main::server_config(*install, words);
  config.data_folder = stage_dir;
  auto made = server::construct(std::move(config));
  if (!made) return StageReport::failed(std::move(name), std::move(made.error()));
  const double boot_ms = std::chrono::duration<double, std::milli>(clock.now() - started).count();
  const ServerCell server(std::move(*made));

  auto ticks = perf::write_ticks_csv(stage_dir / "ticks.csv", tick_phases());
  if (!ticks) return StageReport::failed(std::move(name), ticks.error().message());
  TickHook hook{.log = SharedCell<std::optional<perf::TickCsv>>(std::move(*ticks)), .samples = {}};
  // Both handles are taken before the hook is moved into the server; after the run the rows and
  // samples are read back through them.
  const auto log = hook.log;
  const auto samples = hook.samples;
  (*server.borrow())->frame_observer = std::move(hook);
  const SharedCell<std::vector<MapLoad>> loads;
  ServerConsole console(server, loads);

  StageReport report = run_with_server(std::move(name), text, console, server, effects);
  {
    const auto held = server.borrow();
    // From here until the reset the server must still exist, as the report is filled from its
    // counters, error log and cvars.
    add_measurements(report, **held, boot_ms, *loads.borrow());
    add_memory(report, *samples.borrow(), (*held)->frames_run);
    std::optional<perf::TickCsv> finished = std::move(*log.borrow());
    // An optional that was moved from still counts as filled, so it is emptied by hand; the hook
    // tests for that before it writes a row.
    log.borrow()->reset();
    add_ticks(report, std::move(finished));
    add_script_findings(report, **held);
    report.environment = cvar_environment(**held);
    // The hook goes with the server; the cells it shares outlive neither.
    (*held)->frame_observer = nullptr;
    // Ends the server inside this block, while the borrow is held and after the last read from it.
    held->reset();
  }
  return report;
}

}  // namespace harness::script
