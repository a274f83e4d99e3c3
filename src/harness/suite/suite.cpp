/*
 * Turns a list of selected stages into one zip of their results. run makes the scratch folder and
 * owns its removal; run_stages does the work inside it, from opening the log and looking for the
 * install to running the children, judging the skips and packing. The open log is state of the
 * whole process behind a mutex, so log_line can be called at any time and only prints while no run
 * has the log open. The log and the crash-dump server are both shut before the folder is packed.
 */
#include "harness/suite/suite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "harness/bundle/bundle.h"
#include "harness/crash/crash.h"
#include "harness/manifest/manifest.h"
#include "harness/report/json_writer.h"
#include "harness/scrub/scrub.h"
#include "harness/stages/server/asset_load.h"
#include "harness/stages/table.h"
#include "harness/watchdog/watchdog.h"
#include "install/locate.h"
#include "logging/log.h"
#include "platform/folders.h"
#include "util/check.h"
#include "util/utf8.h"

namespace harness::suite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "harness::suite";
constexpr std::string_view kAccepted = "skipped: --allow-skip names the stage, so the run accepts it";
constexpr std::string_view kUnexpected = "skipped: a skip fails the run unless --allow-skip names the stage";

// harness.log while a run has it open; every line goes in under the lock.
struct HarnessLog {
  std::mutex lock;
  // Null while no run has the log open; append_to_log then drops the text without a word.
  std::FILE* file = nullptr;
};

// A static local is built on first use, safely even from several threads, and the same object is
// shared by every caller.
HarnessLog& harness_log() {
  static HarnessLog log;
  return log;
}

// Flushes after each line, so the transcript is on file up to the last line even if the harness
// dies. A failed write is only a warning and does not stop the run. The mutex is not recursive:
// nothing called while it is held may come back to log_line.
void append_to_log(std::string_view text) {
  HarnessLog& log = harness_log();
  const std::scoped_lock hold(log.lock);
  if (log.file == nullptr) return;
  if (std::fwrite(text.data(), 1, text.size(), log.file) != text.size() || std::fputc('\n', log.file) == EOF ||
      std::fflush(log.file) != 0) {
    logging::warn(kTarget, fmt::format("cannot write harness.log: {}", std::strerror(errno)));
  }
}

void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Closes harness.log on every way out of run_stages.
struct OpenLog {
  OpenLog() = default;
  // Not copyable, since the destructor of a copy would close the log while the run still writes to
  // it.
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  ~OpenLog() { close(); }
  // May be called twice: run_stages calls it before packing, and the destructor then finds a null
  // file and does nothing.
  static void close() {
    HarnessLog& log = harness_log();
    const std::scoped_lock hold(log.lock);
    if (log.file != nullptr) std::fclose(log.file);
    log.file = nullptr;
  }
};

// Creates or replaces the file. Closing counts as part of the write, because buffered bytes may
// reach the disk only then and a full disk may show only there.
util::Result<void> write_text(const fs::path& path, std::string_view text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return util::fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Kept before fclose, which may overwrite errno; the message then names the failure that came
  // first.
  const int error = errno;
  // fclose stands first in the condition so that the file is closed even when the write has
  // already failed.
  if (std::fclose(file) != 0 || !written) {
    return util::fail(fmt::format("{}: {}", path.string(), std::strerror(written ? errno : error)));
  }
  return {};
}

std::uint64_t wall_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of a huge unsigned number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Stops the crash-dump server on every way out of run_stages.
struct DumpServer {
  std::unique_ptr<CrashServer> server;
  DumpServer() = default;
  DumpServer(const DumpServer&) = delete;
  DumpServer& operator=(const DumpServer&) = delete;
  ~DumpServer() { stop(); }
  // Harmless when repeated: the pointer is empty after the first call, so the destructor does
  // nothing once run_stages has stopped the server itself.
  void stop() {
    if (server) crash::stop_server(*server);
    server.reset();
  }
};

Json names_array(const std::vector<std::string>& names) {
  // Begins as an array, so an empty list of names is still written as a list.
  Json array = Json::array();
  for (const std::string& name : names) array.push_back(name);
  return array;
}

}  // namespace

std::string stamp_text(std::uint64_t seconds) {
  // The manifest's form without its separators: "1970-01-01T00:00:00Z" -> "19700101-000000".
  const std::string utc = manifest::utc_text(seconds);
  std::string stamp;
  // Digits are kept and "T" becomes the dash; the other dashes, the colons and the "Z" match
  // neither test and fall away.
  for (const char c : utc) {
    if (c >= '0' && c <= '9') stamp += c;
    if (c == 'T') stamp += '-';
  }
  return stamp;
}

std::vector<std::string> skipped_stage_names(std::span<const StageReport> reports) {
  std::vector<std::string> names;
  for (const StageReport& report : reports) {
    if (report.status == Status::Skipped) names.push_back(report.name);
  }
  return names;
}

// Works on decoded characters, not bytes, so a character of several bytes becomes a single "-".
// The result is safe to join into a path: no slash or dot survives, and "a/b.c" gives "a-b-c".
std::string folder_slug(std::string_view name) {
  std::string slug;
  slug.reserve(name.size());
  while (!name.empty()) {
    const util::Utf8Char next = util::decode_one(name);
    const char32_t c = next.code;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    slug += keep ? static_cast<char>(c) : '-';
    // Moves on by at least one byte whatever length the decoder gives; a length of 0 would
    // otherwise loop forever.
    name.remove_prefix(std::max<std::size_t>(next.length, 1));
  }
  return slug;
}

// Two digits are the least width, not a limit: 1 gives "01" and 100 gives "100". The position
// keeps the folders apart when one stage is selected twice.
std::string stage_folder_name(std::size_t position, std::string_view name) {
  return fmt::format("{:02}-{}", position, folder_slug(name));
}

std::string script_name(const fs::path& script) { return "script:" + script.filename().stem().string(); }

void log_line(std::string_view text) {
  print_line(text);
  append_to_log(text);
}

// Failures after the scratch folder exists are stored in outcome rather than returned, so that the
// removal at the end is reached on those paths too.
util::Result<RunOutcome> run(const RunOptions& options) {
  const std::uint64_t start = wall_seconds();
  const std::string stamp = stamp_text(start);
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) temp = "/tmp";
  // A private folder with a name nobody can take first: mkdtemp makes it 0700 and fails on any existing path.
  std::string pattern = (temp / fmt::format("orvik-harness-{}-{}-XXXXXX", ::getpid(), stamp)).string();
  // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return util::fail(fmt::format("{}: {}", pattern, std::strerror(errno)));
  }
  const fs::path scratch = pattern;
  // One level below scratch, because only run_dir is packed: what lies beside it, such as the
  // files of the crash-dump server, stays out of the bundle.
  const fs::path run_dir = scratch / "bundle";
  util::Result<RunOutcome> outcome;
  if (fs::create_directories(run_dir, error); error) {
    outcome = util::fail(fmt::format("{}: {}", run_dir.string(), error.message()));
  } else {
    outcome = run_stages(options, start, stamp, scratch, run_dir);
  }
  // remove_all removes links themselves and never follows them out of the folder.
  if (fs::remove_all(scratch, error); error) {
    logging::warn(kTarget, fmt::format("cannot remove scratch dir: {}", error.message()), {{"path", scratch.string()}});
  }
  return outcome;
}

util::Result<RunOutcome> run_stages(const RunOptions& options, std::uint64_t start_seconds, std::string_view stamp,
                                    const fs::path& scratch, const fs::path& run_dir) {
  const fs::path log_path = run_dir / "harness.log";
  {
    // The block ends before the first log_line, which takes the same mutex and would block forever
    // if it were still held here.
    HarnessLog& log = harness_log();
    const std::scoped_lock hold(log.lock);
    log.file = std::fopen(log_path.c_str(), "wb");
    if (log.file == nullptr) return util::fail(fmt::format("{}: {}", log_path.string(), std::strerror(errno)));
  }
  OpenLog log_guard;
  log_line(fmt::format("orvik-harness 0.0.0 ({}), linux x86_64", build_id()));

  const install::InstallLookup lookup = install::find_install({.arg_label = "--vexa",
                                                               .arg_path = options.install.transform([](const std::string& p) { return fs::path(p); }),
                                                               .exe_dir = options.program_dir,
                                                               .allow_prompt = options.prompt});
  // A missing install does not end the run: stages that need one fail one by one below, and the
  // others still run.
  std::optional<fs::path> install;
  if (lookup.found) {
    install = lookup.found->path;
    log_line(fmt::format("install: {} ({})", lookup.found->path.string(), lookup.found->label));
  } else {
    print_line("install not found. Looked at:");
    append_to_log("install not found. Looked at:");
    for (const std::string& place : lookup.looked_at) log_line(fmt::format("  {}", place));
  }

  // Stays empty both without an install and when the zones cannot be listed, so the manifest can
  // tell "unknown" from a count of 0.
  std::optional<std::uint64_t> zone_count;
  if (install) {
    if (auto zones = asset_load::list_zones(*install)) {
      zone_count = zones->size();
    } else {
      logging::warn(kTarget, fmt::format("cannot list mp zones: {}", zones.error().message), {{"path", install->string()}});
    }
  }

  // Declared after log_guard and so destroyed before it: on an early return the server stops while
  // the log is still open.
  DumpServer dumps;
  std::optional<std::string> crash_error;
  if (auto server = crash::start_server(scratch)) {
    dumps.server = std::move(*server);
  } else {
    // Without crash capture the stages still run, with a null crash_server, and the error's text
    // goes into the manifest.
    crash_error = server.error();
    const std::string text = fmt::format("crash capture unavailable: {}", server.error());
    logging::warn(kTarget, text);
    log_line(text);
  }

  // The path of the running executable itself, which the watchdog is given as the program for each
  // stage's child.
  const std::optional<fs::path> program = platform::executable_path();
  if (!program) return util::fail("cannot find the path of this program");

  RunOutcome outcome;
  const std::size_t count = options.selections.size();
  // Counts from 1 because the number is shown ("[1/3]") and begins the stage's folder name; the
  // selection is therefore at i - 1.
  for (std::size_t i = 1; i <= count; ++i) {
    const Selection& selection = options.selections[i - 1];
    std::string name;
    WholeSeconds own_timeout = kScriptTimeout;
    bool needs_install = false;
    if (selection.kind == SelectionKind::Stage) {
      const StageDef* row = find_stage(selection.stage);
      ORVIK_CHECK(row != nullptr, "a stage selection names a row of the stage table");
      name = row->name;
      own_timeout = row->timeout;
      needs_install = row->needs_install;
    } else {
      name = script_name(selection.script);
    }
    // A timeout in the options replaces every stage's own one, both the table's and the 600 s of a
    // script.
    const WholeSeconds timeout = options.timeout.value_or(own_timeout);
    log_line(fmt::format("[{}/{}] {} ...", i, count, name));
    StageReport report;
    // No child is started in this case, so the stage has a failed report but no output of a child.
    if (needs_install && !install) {
      report = StageReport::failed(name, "install not found");
    } else {
      const std::string folder = stage_folder_name(i, name);
      // stage_dir and rel_dir name the same folder, once as a full path and once from the root of
      // the bundle.
      report = watchdog::run_child({.install = install,
                                    .program = *program,
                                    .name = name,
                                    .stage_dir = run_dir / "stages" / folder,
                                    .rel_dir = "stages/" + folder,
                                    .crash_server = dumps.server.get(),
                                    .selection = selection,
                                    .timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout)});
    }
    // The reason appears only when there is one, and 1500 ms is shown as "1.5 s".
    log_line(fmt::format("[{}/{}] {}: {}{} ({:.1f} s)", i, count, name, display_text(report.status),
                         report.reason ? ": " + *report.reason : std::string(), report.wall_ms / 1000.0));
    for (const std::string& note : report.notes) log_line(fmt::format("    {}", note));
    outcome.reports.push_back(std::move(report));
  }
  // Taken before the writing and packing, so the finish time covers the stages only.
  const std::uint64_t finish_seconds = wall_seconds();

  const Json manifest_value = manifest::build(start_seconds, lookup, zone_count, crash_error, outcome.reports);
  if (auto written = write_text(run_dir / "manifest.json", json::to_pretty_text(manifest_value)); !written) {
    return std::unexpected(written.error());
  }

  const std::vector<std::string> skipped = skipped_stage_names(outcome.reports);
  // Splits the skips by exact name into accepted and unexpected and adds the matching note. The
  // manifest is already built and the stage lines are already logged, so these notes reach
  // summary.json and the outcome but neither of those.
  for (StageReport& report : outcome.reports) {
    if (report.status != Status::Skipped) continue;
    const bool accepted = std::ranges::find(options.allow_skip, report.name) != options.allow_skip.end();
    (accepted ? outcome.accepted_skips : outcome.unexpected_skips).push_back(report.name);
    report.notes.emplace_back(accepted ? kAccepted : kUnexpected);
  }
  Json summary = Json::object();
  summary["allowed_skips"] = names_array(outcome.accepted_skips);
  summary["build"] = std::string(build_id());
  summary["finished"] = manifest::utc_text(finish_seconds);
  // Asked only now, after the skips have been sorted into their two lists in the outcome.
  summary["ok"] = run_passed(outcome);
  summary["schema"] = 2;
  summary["skipped"] = names_array(skipped);
  summary["stages"] = to_json_value(outcome.reports);
  summary["started"] = manifest::utc_text(start_seconds);
  summary["unexpected_skips"] = names_array(outcome.unexpected_skips);
  if (auto written = write_text(run_dir / "summary.json", json::to_pretty_text(summary)); !written) {
    return std::unexpected(written.error());
  }

  // Both are shut before packing, so that nothing adds to harness.log while it is read into the
  // bundle. Nothing after this line can be logged to the file.
  dumps.stop();
  OpenLog::close();

  std::error_code error;
  // Created only now, so a run that fails earlier leaves no empty output folder behind.
  if (fs::create_directories(options.out_dir, error); error) {
    return util::fail(fmt::format("{}: {}", options.out_dir.string(), error.message()));
  }
  // The stamp is that of the start of the run, the same one the scratch folder's name carries.
  auto bundle = bundle::write(run_dir, options.out_dir / fmt::format("orvik-run-{}.zip", stamp), scrub::from_environment(),
                              bundle::kSuiteCap);
  if (!bundle) return std::unexpected(bundle.error());
  outcome.zip_path = std::move(bundle->path);
  outcome.zip_bytes = bundle->bytes;
  outcome.left_out = std::move(bundle->left_out);
  return outcome;
}

}  // namespace harness::suite
