// The client-match stage: the client's own listen-server match, played by itself, and the judgement of
// what it leaves behind; and the uncontrolled client run that the client-dedicated stage shares.
#include <fcntl.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/control/session.h"
#include "harness/perf/perf.h"
#include "harness/stages/client_match/client_match.h"
#include "harness/stages/client_match/client_models.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "platform/whole_file.h"
#include "util/decimal.h"

namespace harness::client_match {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// A match report or a frame table of a 90 s run is a few megabytes; far more is no file of the client's.
constexpr std::size_t kRunFileMaxBytes = std::size_t{512} << 20;
// A share, compared strictly: of the 921600 pixels of a 1280x720 frame, 1843 magenta ones pass and
// 1844 fail the stage.
constexpr double kMagentaLimit = 0.002;

// Report files are named relative to the stage directory, so the prefix must stay the same as the
// folder that play_match creates there.
std::string rel(std::string_view file) { return fmt::format("match/{}", file); }

// Without a summary no keys are written, so the metrics are absent rather than a misleading zero.
void store_percentiles(StageReport& report, std::string_view prefix, std::span<const double> values) {
  const auto summary = perf::percentiles(values);
  if (!summary) return;
  report.metrics[fmt::format("{}_p50", prefix)] = summary->p50;
  report.metrics[fmt::format("{}_p99", prefix)] = summary->p99;
  report.metrics[fmt::format("{}_max", prefix)] = summary->max;
}

// The share of magenta pixels of the last frame, or why it could not be read.
util::Result<double> magenta_share(const std::filesystem::path& png) {
  const auto image = client_models::read_screenshot(png);
  if (!image) return std::unexpected(image.error());
  // The pixel buffer holds three values a pixel. The minimum of 1 keeps an empty image from
  // dividing by zero; its share is then taken over one pixel.
  const std::size_t pixels = std::max<std::size_t>(image->pixels.size() / 3, 1);
  return static_cast<double>(magenta_pixels(image->pixels)) / static_cast<double>(pixels);
}

// Flattens the report's "net" and "server" sections into named metrics. It judges nothing: the
// failures are decided in play_match, and these numbers are stored whether or not there are any.
void store_match_metrics(StageReport& report, const Json& document) {
  ReportSection net = ReportSection::of(document, "net");
  ReportSection server = ReportSection::of(document, "server");
  // These are references into the two section objects above, which must therefore live to the end
  // of the function.
  const Json& n = net.section;
  const Json& s = server.section;
  // The rates below divide by the duration the client was asked to play, not by a measured one.
  const double seconds = kMatchSeconds;
  auto& m = report.metrics;
  {
    const std::string_view channels[] = {"bulletimpact"};
    m["sound.impacts_heard"] = channel_sum(json_at(n, {"sound"}), channels);
  }
  m["fx.ragdolls"] = number_at(n, {"fx", "ragdolls"});
  m["client.script_models_drawn"] = net.counter({"script_models_drawn"});
  {
    const Json& attachments = json_at(n, {"player_attachments"});
    // The metric is the length of the list; a value that is no list counts as 0 models.
    m["client.player_attachment_models"] = attachments.is_array() ? static_cast<double>(attachments.size()) : 0;
  }
  m["fx.quads_max"] = number_at(n, {"fx", "quads_max"});
  m["fx.decals_max"] = number_at(n, {"fx", "decals_max"});
  m["fx.live_elems_max"] = number_at(n, {"fx", "live_elems_max"});
  m["sound.started"] = number_at(n, {"sound", "started"});
  m["sound.refused"] = number_at(n, {"sound", "refused"});
  m["sound.replaced"] = number_at(n, {"sound", "replaced"});
  m["sound.underruns"] = number_at(n, {"sound", "underruns"});
  m["client.snapshots_per_s"] = net.counter({"snapshots"}) / seconds;
  m["client.bytes_in_per_s"] = number_at(n, {"bytes_in"}) / seconds;
  m["client.bytes_out_per_s"] = number_at(n, {"bytes_out"}) / seconds;
  m["client.prediction_corrections"] = net.counter({"prediction_corrections"});
  m["client.cmd_minus_drawn_ms.median"] = number_at(n, {"cmd_minus_drawn_ms", "median"});
  m["client.cmd_minus_drawn_ms.p95"] = number_at(n, {"cmd_minus_drawn_ms", "p95"});
  m["client.cmd_minus_drawn_ms.max"] = number_at(n, {"cmd_minus_drawn_ms", "max"});
  m["client.players_seen_max"] = number_at(n, {"players_seen_max"});
  m["client.walked"] = number_at(n, {"path"});
  m["client.event_bullet_impacts"] = number_at(n, {"events", "bullet_impact"});
  m["client.fx_flesh_hits"] = number_at(n, {"fx", "flesh_hits"});
  m["client.fx_blood"] = number_at(n, {"fx", "played", "blood"});
  m["match.shots"] = server.counter({"person", "shots"});
  m["match.hits"] = server.counter({"person", "hits"});
  m["match.eye_jerk"] = number_at(n, {"eye_speed", "over_twice_median"});
  m["match.kills"] = number_at(s, {"stats", "kills"});
  m["server.tick_ms_p50"] = number_at(s, {"tick_ms_p50"});
  m["server.tick_ms_p99"] = number_at(s, {"tick_ms_p99"});
  m["server.net_ms_per_client_p50"] = number_at(s, {"net_ms_p50"});
}

}  // namespace

// Reads a file that the client left behind, refusing to load more than kRunFileMaxBytes, and turns
// a platform error into the text that the callers put in their reasons.
util::Result<std::string> read_run_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, kRunFileMaxBytes);
  if (!bytes) return util::fail(error_text(bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

// Runs the client to its end, then judges its files. An error result means that the run could not
// be set up or started; a client that hangs, exits badly or leaves a poor report gives a Failed
// report instead.
util::Result<StageReport> play_match(const std::filesystem::path& client, const std::filesystem::path& install,
                                     const std::filesystem::path& stage_dir, const platform::Clock& clock) {
  auto display = stages::list_display_modes(client, kStageName);
  if (!display) return std::unexpected(std::move(display.error()));
  // The outer result carries an error, while the inner optional carries a finished stage report.
  // If there is one, it is the answer of this stage and no match is played.
  if (*display) return std::move(**display);

  const std::filesystem::path folder = stage_dir / "match";
  std::error_code created;
  // With the error_code overload a folder that already exists is no error, so a stage directory
  // can be used again.
  std::filesystem::create_directories(folder, created);
  if (created) return util::fail(fmt::format("{}: {}", folder.string(), error_text(created)));
  // "--out" names the same folder from which the report, the frame tables and the screenshot are
  // read below, so the two must change together.
  const std::vector<std::string> args = {
      "--install",  install.string(), "--config-dir", (folder / "config").string(), "--harness-profile",
      "--map",      std::string(kMatchMap), "--listen", "--bots",
      std::to_string(kMatchBots),     "--autoplay",   "--duration",
      std::to_string(kMatchSeconds),  "--screenshot", "--size",
      "1280x720",   "--out",          folder.string()};
  const auto exited = stages::run_logged(client, args, folder / "client.log", kClientExitLimit, clock);
  if (!exited) return std::unexpected(exited.error());
  // An empty optional inside a successful result means that the client ran past kClientExitLimit
  // and was killed; there is no exit status to look at.
  if (!*exited) {
    return StageReport::failed(std::string(kStageName),
                               fmt::format("client hung (killed after {} s)", kClientExitLimit.count()));
  }

  // The status starts as Passed and is lowered by the checks below. The three files are listed
  // before those checks, so the early returns also point to the log.
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  report.files = {rel("client.log"), rel("client.json"), rel("screenshot.png")};
  // A bad exit ends the judgement here, before any of the client's output is read.
  if (const platform::ExitStatus& status = **exited; status.code_word() != 0) {
    report.status = Status::Failed;
    report.reason =
        fmt::format("client exited with {} (see match/client.log)", control::exit_status_text(status));
    return report;
  }
  const auto text = read_run_file(folder / "client.json");
  // Carries a read error over into the parse result, so that a missing file and a malformed one
  // both end in the single "no client report" branch.
  auto document = text ? parse_report(*text) : util::Result<Json>(std::unexpected(text.error()));
  if (!document) {
    report.status = Status::Failed;
    report.reason = fmt::format("no client report: {}", document.error().message);
    return report;
  }

  const auto raw = read_run_file(folder / "frames.raw.csv");
  // Column 0 holds each frame's cost and column 2, read further down, its interval. If the file
  // cannot be read the costs are empty, and the checks run without them.
  std::vector<double> costs = raw ? csv_column(*raw, 0) : std::vector<double>();
  const auto phases_text = read_run_file(folder / "frames.phases.csv");
  // An unreadable phase file becomes an empty text, which gives a table without rows that still
  // holds the costs: hitches can be counted but not attributed to a phase.
  const PhaseTable phases = read_phase_table(phases_text ? std::string_view(*phases_text) : std::string_view(), costs);

  MatchVerdict verdict = check_match_report(*document, costs, phases);
  // From here on problems are collected instead of returned, so one run shows all its failures.
  // This is a reference into verdict, and the later checks append to that same list.
  std::vector<std::string>& failures = verdict.failures;
  report.notes = std::move(verdict.notes);
  if (auto render = client_session::check_render_report(*document); !render) failures.push_back(render.error().message);

  if (const auto share = magenta_share(folder / "screenshot.png"); !share) {
    // A screenshot that cannot be read is a failure in itself, since a missing texture could
    // otherwise go unnoticed.
    failures.push_back(fmt::format("no screenshot to check for magenta: {}", share.error().message));
  } else {
    // The share is stored before it is compared, so that it is also on record for runs within the
    // limit.
    report.metrics["client.magenta_pixel_share"] = *share;
    if (*share > kMagentaLimit) {
      failures.push_back(fmt::format("{:.2f}% of the last frame is magenta (a missing texture or lighting)", *share * 100));
    }
  }

  store_match_metrics(report, *document);
  // Tests the file, not the costs, because the second column is parsed from the same text.
  if (raw) {
    store_percentiles(report, "client.cpu_ms", costs);
    store_percentiles(report, "client.frame_interval_ms", csv_column(*raw, 2));
  }
  // The phase table is optional, so unlike the three fixed files it is listed only when it exists.
  if (std::filesystem::exists(folder / "frames.phases.csv")) report.files.push_back(rel("frames.phases.csv"));

  const double seconds = kMatchSeconds;
  const Json& net = json_at(*document, {"net"});
  const Json& server = json_at(*document, {"server"});
  // A KB here is 1000 bytes. The note is added before the status is settled, so failed runs carry
  // it too.
  report.notes.push_back(fmt::format(
      "{} bots, {} s: {:.1f} KB/s down, {:.1f} KB/s up, server tick p50 {:.2f} ms p99 {:.2f} ms, {} shots {} hits",
      kMatchBots, kMatchSeconds, number_at(net, {"bytes_in"}) / seconds / 1000,
      number_at(net, {"bytes_out"}) / seconds / 1000, number_at(server, {"tick_ms_p50"}),
      number_at(server, {"tick_ms_p99"}), util::shortest_double(verdict.shots), util::shortest_double(verdict.hits)));
  // NaN (no counter) is not below 1: only a counted zero says that no bot hit the player.
  if (verdict.damage_events < 1) report.notes.emplace_back("damage feedback on screen untested: no bot hit the player");

  // Must stay after the last check, since it turns the collected failures into the status and
  // joins them into one reason.
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
  }
  return report;
}

// A missing client binary or install skips the stage instead of failing it. The binary is looked
// for first, so its reason is the one given when both are missing.
util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kStageName, "orvik client binary not found next to the harness");
  if (!ctx.install) return stages::skipped(kStageName, "no install");
  return play_match(*client, *ctx.install, ctx.stage_dir);
}

}  // namespace harness::client_match
