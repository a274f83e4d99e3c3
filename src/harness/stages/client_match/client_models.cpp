/*
 * Judges the model showcase twice over: by the counts and clip names in the client's own report,
 * and by how many pixels differ between a run with players and a run without. The stage function
 * first settles whether there is a client, an install and a usable display, then hands over to
 * run_showcases. That calls run_showcase once per folder, and both runs must leave a screenshot
 * before anything is compared. Checks go from cause to effect, attachments and clips before
 * pixels, and the first failure ends the stage.
 */
#include "harness/stages/client_match/client_models.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/perf/perf.h"
#include "util/check.h"

namespace harness::client_models {
namespace {

// The array has room for the longest sequence and count says how many names are in use, so the
// empty name that fills up a shorter set is never compared.
struct ClipSet {
  std::string_view key;
  std::array<std::string_view, 4> names;
  std::size_t count;
};

// Order and repeats matter: the jump sequence has the same running loop before the takeoff and
// after the landing, and a list with only one of them does not match.
constexpr std::array<ClipSet, 2> kClipSets = {{
    {"jump",
     {"pb_combatrun_forward_loop", "pb_runjump_takeoff", "pb_runjump_land", "pb_combatrun_forward_loop"},
     4},
    {"stance change", {"pb_prone_crawl", "pb_prone2crouchrun", "pb_crouch_run_forward", ""}, 3},
}};

// Each name is written as a JSON string, so quotes, escapes and empty names stay visible in a
// failure text; no names at all give [].
std::string quoted_list(std::span<const std::string> names) {
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back(nlohmann::json(name).dump());
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// A count of the showcase section; anything but a non-negative integer reads as 0.
std::uint64_t showcase_count(const nlohmann::json& report, std::string_view key) {
  if (!report.is_object()) return 0;
  const auto showcase = report.find("showcase");
  if (showcase == report.end() || !showcase->is_object()) return 0;
  const auto value = showcase->find(key);
  if (value == showcase->end()) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The JSON library parses non-negative integers as unsigned, but a value built in code from a
  // signed integer keeps the signed type and is accepted here. A float such as 9.0 matches neither
  // test and reads as 0.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return 0;
}

std::string system_text(const std::filesystem::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", path.string(), error.message());
}

}  // namespace

std::vector<std::string> series_labels(std::int64_t first, std::int64_t last) {
  std::vector<std::string> labels;
  // Counted up to `last` itself without stepping past it, so that the largest value ends the range too.
  for (std::int64_t i = first; i <= last; ++i) {
    labels.push_back(fmt::format("s{}", i));
    if (i == last) break;
  }
  return labels;
}

std::vector<double> channel_diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t channel,
                                 std::size_t first, std::size_t end, const std::function<double(std::uint8_t)>& judge) {
  ORVIK_CHECK(channel < 3 && first <= end, "channel_diff: a channel of R, G, B and a pixel range");
  // The empty range is tested first because end - 1 would wrap round when end is 0. Otherwise the
  // highest byte needed is checked once for the whole loop: end 4 and channel 2 reach byte 11, so
  // each picture needs at least 12 bytes.
  ORVIK_CHECK(end == first || (3 * (end - 1) + channel < a.size() && 3 * (end - 1) + channel < b.size()),
              "channel_diff: both pictures hold every pixel of the range");
  std::vector<double> results;
  results.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t at = 3 * i + channel;
    // The smaller byte is taken from the larger as int, so the result stays within 0 to 255 and
    // the cast below loses nothing: 10 and 250 give 240.
    const int difference = a[at] > b[at] ? a[at] - b[at] : b[at] - a[at];
    results.push_back(judge(static_cast<std::uint8_t>(difference)));
  }
  return results;
}

std::string no_screenshot_text() { return std::string(kNoScreenshot); }

std::optional<std::string> check_clips(const nlohmann::json& client_report) {
  // Stays null when the report has no clips section. Every played list is then empty and the first
  // set fails with "played []", so missing data cannot pass as a match.
  const nlohmann::json* clips = nullptr;
  if (client_report.is_object()) {
    const auto showcase = client_report.find("showcase");
    if (showcase != client_report.end() && showcase->is_object()) {
      const auto found = showcase->find("clips");
      if (found != showcase->end()) clips = &*found;
    }
  }
  for (const ClipSet& set : kClipSets) {
    std::vector<std::string> played;
    if (clips != nullptr && clips->is_object()) {
      const auto list = clips->find(set.key);
      if (list != clips->end() && list->is_array()) {
        for (const auto& entry : *list) {
          if (entry.is_string()) played.push_back(entry.get<std::string>());
        }
      }
    }
    const std::vector<std::string> expected(set.names.begin(), set.names.begin() + static_cast<std::ptrdiff_t>(set.count));
    if (played != expected) {
      return fmt::format("the {} player played {}, not {}", set.key, quoted_list(played), quoted_list(expected));
    }
  }
  return std::nullopt;
}

double changed_share(const Screenshot& players, const Screenshot& empty) {
  ORVIK_CHECK(players.width == empty.width && players.height == empty.height, "changed_share: pictures of one size");
  // Integer division rounds the row count down: a height of 720 gives 396 rows, which at a width
  // of 1280 is 506880 pixels. Widening before the multiplication keeps the product from
  // overflowing 32 bits.
  const std::size_t rows = std::size_t{players.height} * 55 / 100;
  const std::size_t count = std::size_t{players.width} * rows;
  ORVIK_CHECK(players.pixels.size() >= count * 3 && empty.pixels.size() >= count * 3,
              "changed_share: both pictures hold their pixels");
  // A picture one row high has 55 / 100 = 0 rows to compare; returning here avoids dividing by
  // zero.
  if (count == 0) return 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < count * 3; i += 3) {
    int largest = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int a = players.pixels[i + c];
      const int b = empty.pixels[i + c];
      largest = std::max(largest, a > b ? a - b : b - a);
    }
    // The largest single channel decides, not the sum: a difference of (20, 20, 20) does not
    // count, (0, 0, 33) does, and exactly 32 does not.
    if (largest > 32) ++changed;
  }
  return static_cast<double>(changed) / static_cast<double>(count);
}

std::vector<std::string> showcase_args(const std::filesystem::path& install, const std::filesystem::path& folder,
                                       std::uint32_t model_count) {
  // Both runs must get the same words apart from the folder and the model count, or the pictures
  // would differ for reasons other than the players. The output folder is also where run_showcase
  // looks for the screenshot and run_showcases for client.json.
  return {"--install",     install.string(), "--config-dir", (folder / "config").string(), "--harness-profile",
          "--map",         "mp_ruins",       "--show-models", "--model-count", std::to_string(model_count),
          "--flythrough",  "--duration",     "3",            "--screenshot",  "--shadows",
          "off",           "--size",         "1280x720",     "--out",         folder.string()};
}

util::Result<std::filesystem::path> run_showcase(const stages::LoggedRunner& run, const std::filesystem::path& client,
                                                 const std::filesystem::path& install,
                                                 const std::filesystem::path& folder, std::uint32_t model_count) {
  // With an error code the file system calls report trouble through it instead of throwing, so a
  // folder that cannot be made becomes an ordinary failure text. A folder that already exists is
  // no error.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return util::fail(system_text(folder, error));
  const auto ended = run(client, showcase_args(install, folder, model_count), folder / "client.log", kRunLimit);
  if (!ended) return std::unexpected(ended.error());
  // The result has two layers: an error above means the runner itself failed, while an empty value
  // here means the client was killed at the time limit. Only after both tests is there an exit
  // status to read.
  if (!*ended) return util::fail(fmt::format("client hung (killed after {} s)", kRunLimit.count()));
  const platform::ExitStatus& status = **ended;
  if (status.signal || status.code != 0) {
    return util::fail(fmt::format("client exited with {} (see client.log)", static_cast<std::int32_t>(status.code_word())));
  }
  const std::filesystem::path shot = folder / "screenshot.png";
  // An exit code of 0 is not taken as proof of a picture. When the path cannot be examined, exists
  // returns false, and that also counts as no screenshot.
  if (!std::filesystem::exists(shot, error)) return util::fail(no_screenshot_text());
  return shot;
}

StageReport run_showcases(const stages::LoggedRunner& run, const std::filesystem::path& client,
                          const std::filesystem::path& install, const std::filesystem::path& stage_dir) {
  const std::string name(kName);
  const auto players_shot = run_showcase(run, client, install, stage_dir / "players", kShowcasePlayers);
  if (!players_shot) return StageReport::failed(name, players_shot.error().text());
  const auto empty_shot = run_showcase(run, client, install, stage_dir / "empty", 0);
  if (!empty_shot) return StageReport::failed(name, empty_shot.error().text());
  const auto players = read_screenshot(*players_shot);
  const auto empty = read_screenshot(*empty_shot);
  if (!players) return StageReport::failed(name, players.error().text());
  if (!empty) return StageReport::failed(name, empty.error().text());

  StageReport report = StageReport::make(name, Status::Passed);
  // Only the run with players is judged by its report; the empty run contributes nothing but its
  // picture.
  const auto client_report = perf::read_json(stage_dir / "players" / "client.json");
  if (!client_report) return std::move(report).fail(fmt::format("no client report: {}", client_report.error()));
  const std::uint64_t checked = showcase_count(*client_report, "heads_checked");
  const std::uint64_t resolved = showcase_count(*client_report, "heads_resolved");
  const std::uint64_t held = showcase_count(*client_report, "held_before_tick");
  // A missing count reads as 0, so without the first test a report lacking the section would pass
  // the heads check as 0 of 0. With 9 heads checked and 8 resolved the text says "8/9 heads
  // resolved".
  if (checked < 1 || resolved != checked || held != kShowcasePlayers) {
    return std::move(report).fail(
        fmt::format("attachment regression: {}/{} heads resolved, {}/{} weapons drawn before the first animation tick",
                    resolved, checked, held, kShowcasePlayers));
  }
  report.metrics["attachments.heads_resolved"] = static_cast<double>(resolved);
  report.metrics["attachments.held_before_tick"] = static_cast<double>(held);
  if (auto clips = check_clips(*client_report)) return std::move(report).fail(std::move(*clips));
  // This has to come before changed_share, which treats pictures of different sizes as a broken
  // precondition and not as a stage failure.
  if (players->width != empty->width || players->height != empty->height) {
    return std::move(report).fail("the two screenshots differ in size");
  }
  const double share = changed_share(*players, *empty);
  report.metrics["players.changed_pixel_share"] = share;
  report.notes.push_back(fmt::format("{} players change {:.1f}% of the upper picture", kShowcasePlayers, share * 100));
  report.files.push_back("players/screenshot.png");
  report.files.push_back("empty/screenshot.png");
  // The share is a fraction, so the limit is one percent: at 1280x720 that takes 5069 of the
  // 506880 compared pixels. The metric, note and file names are added before this test so that
  // they are in the report when it fails.
  if (share < 0.01) {
    return std::move(report).fail(fmt::format(
        "the players changed only {:.2f}% of the upper picture (need {:.0f}%): are they drawn?", share * 100, 1.0));
  }
  return report;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  const auto client = stages::client_binary();
  if (!client) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "orvik client binary not found next to the harness";
    return report;
  }
  if (!ctx.install) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "no install";
    return report;
  }
  auto probe = stages::list_display_modes(*client, kName);
  if (!probe) return std::unexpected(std::move(probe.error()));
  // The probe has three outcomes: an error is passed up, a finished report ends the stage as it
  // stands, and an empty value lets the showcases start.
  if (*probe) return std::move(**probe);
  return run_showcases(stages::logged_runner(), *client, *ctx.install, ctx.stage_dir);
}

}  // namespace harness::client_models
