/*
 * Flies the client along a camera tour once for each planned display mode and judges what each run
 * leaves in its folder. `run` settles the program, the install and the times, then hands
 * `run_flythroughs` the two calls that start processes, so the logic can be driven with others.
 * That function asks for the display modes, plans the runs from one monitor and takes them one
 * after another; `check_run` then reads the client's report, the frame table, the video, the
 * screenshot and the pose. A run's failure is a text and the next run still goes ahead, while an
 * error result ends the stage. The runs share one StageReport, where the slug in front of metric,
 * series and file names keeps them apart.
 */
#include "harness/stages/client_match/client_flythrough.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devctrl/protocol.h"
#include "harness/control/session.h"
#include "harness/perf/perf.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/support.h"
#include "harness/text/text.h"
#include "platform/folders.h"
#include "platform/whole_file.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace harness::client_flythrough {
namespace {

constexpr std::string_view kPoseTable = "frames.pose.csv";
constexpr std::string_view kRawFrames = "frames.raw.csv";
// `check_pose` wants this line exactly and then reads the fields by position, so a change in the
// columns has to be made in both places.
constexpr std::string_view kPoseHeader = "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x";
// Upper limits for reading files whole: 64 MiB for client.json, 1 GiB for each of the two frame
// tables.
constexpr std::size_t kMaxReportBytes = 64u << 20;
constexpr std::size_t kMaxTableBytes = 1u << 30;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::string number(double value) { return util::shortest_double(value); }

std::string quoted_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string number_list(std::span<const double> values) {
  std::vector<std::string> texts;
  for (const double value : values) texts.push_back(number(value));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// A NaN on either side makes the comparison false, so a value that is no number never counts as a
// match.
bool within(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
  // Tested before adding, because an unsigned sum wraps silently: the top value plus 1 would come
  // out as 0 and look like a small count.
  if (a > kU64Max - b) return std::nullopt;
  return a + b;
}

// A row's first number as a frame number: the fraction dropped, NaN and negatives 0, the top of the range
// for anything beyond it.
std::uint64_t frame_number(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  // This is 2 to the 64th. The top integer has no exact double and would round up to this value,
  // so the test is "at least"; converting a double outside the integer's range is undefined.
  if (value >= 18446744073709551616.0) return kU64Max;
  return static_cast<std::uint64_t>(value);
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The entry is relative to the stage folder, in which each run has a subfolder named by its slug.
std::string file_entry(const FlythroughMode& mode, std::string_view file) { return fmt::format("{}/{}", mode.slug, file); }

// A file name the client's report gives for its run folder: one plain name, never a way out of the folder.
bool is_plain_name(std::string_view name) {
  // Both kinds of slash are refused on every platform, so the result does not depend on which one
  // the system treats as a separator.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// The name in the run folder of the file the client's report names: a plain name, or the client's path to
// it (the recorder reports the path it wrote) when that leads straight into the folder. None for anything else.
std::optional<std::string> name_in_folder(const std::filesystem::path& folder, std::string_view file) {
  if (is_plain_name(file)) return std::string(file);
  const std::filesystem::path path(file);
  const std::string name = path.filename().string();
  if (!path.is_absolute() || !is_plain_name(name)) return std::nullopt;
  std::error_code error;
  // The file system is asked whether both paths lead to the same folder, so another spelling of it
  // is accepted. A parent that does not exist sets the error and gives none.
  if (!std::filesystem::equivalent(path.parent_path(), folder, error) || error) return std::nullopt;
  return name;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// One data row of frames.raw.csv: four fields, blanks around them dropped; none when it breaks a rule.
std::optional<perf::FrameSample> raw_frame(std::string_view line) {
  std::vector<std::string_view> fields;
  // The field is stored before the test for a further comma, so the last one is kept even when it
  // is empty: "a,b," gives three fields.
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(util::trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 4) return std::nullopt;
  const auto cpu = devctrl::protocol::read_decimal_word(fields[0]);
  const auto present = devctrl::protocol::read_decimal_word(fields[2]);
  const auto memory = util::parse_decimal<std::uint64_t>(fields[3]);
  if (!cpu || !present || !memory) return std::nullopt;
  // An empty second field is a frame without a GPU time, as in "16.6,,16.7,1000", and the row is
  // kept. A field that is filled but cannot be read spoils the whole row.
  std::optional<double> gpu;
  if (!fields[1].empty()) {
    gpu = devctrl::protocol::read_decimal_word(fields[1]);
    if (!gpu) return std::nullopt;
  }
  return perf::FrameSample{.cpu_ms = *cpu, .gpu_ms = gpu, .present_interval_ms = *present, .mem_bytes = *memory};
}

std::string io_text(std::string_view what, const std::error_code& error) { return fmt::format("{}: {}", what, error.message()); }

nlohmann::json run_record(const FlythroughMode& mode, std::string_view outcome) {
  return {{"slug", mode.slug},
          {"width", mode.width},
          {"height", mode.height},
          {"refresh_mhz", mode.refresh_mhz},
          {"fullscreen", fullscreen_word(mode.fullscreen)},
          {"map", mode.map},
          {"present", mode.present},
          {"outcome", outcome}};
}

}  // namespace

nlohmann::json mode_json(const DisplayMode& mode) {
  return {{"width", mode.width}, {"height", mode.height}, {"refresh_mhz", mode.refresh_mhz}};
}

nlohmann::json monitors_json(std::span<const Monitor> monitors) {
  nlohmann::json list = nlohmann::json::array();
  for (const Monitor& monitor : monitors) {
    nlohmann::json modes = nlohmann::json::array();
    for (const DisplayMode& mode : monitor.modes) modes.push_back(mode_json(mode));
    list.push_back({{"name", monitor.name}, {"primary", monitor.primary}, {"native", mode_json(monitor.native)}, {"modes", std::move(modes)}});
  }
  return list;
}

// An unset or unreadable variable gives the fallback, but a readable 0 is kept. That is why
// `check_video` has its own handling of a duration of 0.
std::uint64_t setting_seconds(const platform::Environment& env, std::string_view variable, std::uint64_t fallback) {
  const auto text = env.get(variable);
  if (!text) return fallback;
  return util::parse_decimal<std::uint64_t>(util::trim(*text)).value_or(fallback);
}

std::string_view fullscreen_word(Fullscreen kind) {
  switch (kind) {
    case Fullscreen::Windowed: return "windowed";
    case Fullscreen::Borderless: return "borderless";
    case Fullscreen::Exclusive: return "exclusive";
  }
  // Reached only by a value outside the enumeration, since each named kind returns above.
  return "windowed";
}

// The first monitor marked primary wins, otherwise the first listed; null for an empty list. The
// pointer leads into `listing`, which has to outlive it.
const harness::Monitor* choose_monitor(const DisplayModes& listing) {
  for (const harness::Monitor& monitor : listing.monitors) {
    if (monitor.primary) return &monitor;
  }
  return listing.monitors.empty() ? nullptr : &listing.monitors.front();
}

// Builds the runs in the order they are flown. A 2560x1440 monitor at 60000 mHz that also lists
// this size at 144000 gets eight: native borderless, two windowed sizes, exclusive at 144000,
// immediate, mailbox and the two other maps at 1920x1080. A monitor smaller than 1280x720 with no
// second rate gets five. The slugs have to differ from each other, because each names a run's
// folder and its metrics.
std::vector<FlythroughMode> plan_runs(const harness::Monitor& monitor) {
  const harness::Mode& native = monitor.native;
  const auto mode = [&](std::string slug, std::uint32_t width, std::uint32_t height, std::uint32_t refresh,
                        Fullscreen kind, std::string_view map, std::string_view present) {
    return FlythroughMode{.slug = std::move(slug), .map = std::string(map), .present = std::string(present),
                          .width = width, .height = height, .refresh_mhz = refresh, .fullscreen = kind};
  };
  const bool full_hd = native.width >= 1920 && native.height >= 1080;
  const std::uint32_t wide = full_hd ? 1920 : 1280;
  const std::uint32_t high = full_hd ? 1080 : 720;
  std::vector<FlythroughMode> plan;
  plan.push_back(mode("native-borderless", native.width, native.height, native.refresh_mhz, Fullscreen::Borderless,
                      "mp_ruins", "auto"));
  if (full_hd) {
    // The highest rate over the listed modes of every size, not just 1920x1080. Starting from the
    // native rate gives a usable value even when the list is empty.
    std::uint32_t fastest = native.refresh_mhz;
    for (const harness::Mode& listed : monitor.modes) fastest = std::max(fastest, listed.refresh_mhz);
    plan.push_back(mode("1920x1080-windowed", 1920, 1080, fastest, Fullscreen::Windowed, "mp_ruins", "auto"));
  }
  if (native.width >= 1280 && native.height >= 720) {
    plan.push_back(mode("1280x720-windowed", 1280, 720, native.refresh_mhz, Fullscreen::Windowed, "mp_ruins", "auto"));
  }
  // The highest rate at the native size that is not the native rate itself; it may be lower. With
  // 144000 native and 60000 and 120000 listed it is 120000. Without such a mode there is no
  // exclusive run, as it would change nothing about the display.
  std::optional<std::uint32_t> other_rate;
  for (const harness::Mode& listed : monitor.modes) {
    if (listed.width != native.width || listed.height != native.height || listed.refresh_mhz == native.refresh_mhz) continue;
    other_rate = std::max(other_rate.value_or(0), listed.refresh_mhz);
  }
  if (other_rate) {
    plan.push_back(mode(fmt::format("exclusive-{}x{}-{}mhz", native.width, native.height, *other_rate), native.width,
                        native.height, *other_rate, Fullscreen::Exclusive, "mp_ruins", "auto"));
  }
  plan.push_back(mode("native-immediate", native.width, native.height, native.refresh_mhz, Fullscreen::Borderless,
                      "mp_ruins", "immediate"));
  plan.push_back(mode("native-mailbox", native.width, native.height, native.refresh_mhz, Fullscreen::Borderless,
                      "mp_ruins", "mailbox"));
  for (const std::string_view map : {"mp_marsh", "mp_ruins_snow"}) {
    plan.push_back(mode(fmt::format("{}-{}x{}", map, wide, high), wide, high, native.refresh_mhz, Fullscreen::Windowed,
                        map, "auto"));
  }
  return plan;
}

// Millihertz to hertz in the shortest form: 59940 becomes "59.94" and 144000 becomes "144".
std::string refresh_text(std::uint32_t refresh_mhz) { return util::shortest_double(refresh_mhz / 1000.0); }

// The runs share one config folder but each writes to its own folder under the slug. That has to
// be the folder which `run_flythroughs` creates and `check_run` reads.
std::vector<std::string> run_args(const FlythroughMode& mode, const std::filesystem::path& install,
                                  const std::filesystem::path& stage_dir, std::uint64_t seconds) {
  return {"--install",
          install.string(),
          "--config-dir",
          (stage_dir / "config").string(),
          "--harness-profile",
          "--map",
          mode.map,
          "--present",
          mode.present,
          "--flythrough",
          "--duration",
          std::to_string(seconds),
          "--out",
          (stage_dir / mode.slug).string(),
          "--video",
          "--screenshot",
          "--size",
          fmt::format("{}x{}", mode.width, mode.height),
          "--refresh",
          refresh_text(mode.refresh_mhz),
          "--fullscreen",
          std::string(fullscreen_word(mode.fullscreen))};
}

// Returns the first disagreement found, or none. The order matters: the fields of a table row are
// read by position only after every row is known to have nine of them.
std::optional<std::string> check_pose(const PoseJson& pose, std::string_view map, std::string_view pose_table,
                                      std::uint64_t timed_frames) {
  if (pose.map != map) return fmt::format("the pose names map {}, the run was {}", quoted_text(pose.map), map);

  const std::string_view line = pose.setviewpos;
  std::vector<double> words;
  // The prefix is 11 characters long, blank included. A line without it leaves `words` empty and
  // fails the count below.
  if (line.size() >= 11 && line.starts_with("setviewpos ")) {
    std::string_view rest = line.substr(11);
    for (;;) {
      const std::size_t blank = rest.find(' ');
      // A word that does not read as a number is left out, so a line with four good numbers and
      // one bad word comes up one short of five. At the last word `blank` is npos and the rest of
      // the line is taken.
      if (const auto value = devctrl::protocol::read_decimal_word(rest.substr(0, blank))) words.push_back(*value);
      if (blank == std::string_view::npos) break;
      rest.remove_prefix(blank + 1);
    }
  }
  const double expected_words[] = {pose.origin[0], pose.origin[1], pose.origin[2], pose.yaw, pose.pitch};
  bool line_agrees = words.size() == 5;
  // The count guards the index: with other than five words the loop does not start. The tolerance
  // lets values differ by one in the second decimal, so 12.34 agrees with 12.35 but not with
  // 12.32.
  for (std::size_t i = 0; line_agrees && i < 5; ++i) line_agrees = within(words[i], expected_words[i], 0.011);
  if (!line_agrees) {
    return fmt::format("the pose's line {} is not setviewpos with its eye {}, yaw {} and pitch {}", quoted_text(line),
                       number_list(pose.origin), number(pose.yaw), number(pose.pitch));
  }

  // Written as the wanted range negated, so that NaN fails too. Yaw is half open: -180 is accepted
  // and 180 is not.
  if (!(pose.yaw >= -180 && pose.yaw < 180 && std::fabs(pose.pitch) <= 90)) {
    return fmt::format("the pose's angles yaw {} pitch {} are outside the stock ranges", number(pose.yaw),
                       number(pose.pitch));
  }

  // Stands in for a height of 0 so that the division below has a divisor.
  const double height = pose.height == 0 ? 1.0 : static_cast<double>(pose.height);
  // Treats `cg_fov` as the horizontal angle of a 4:3 picture and widens it to the real aspect by
  // way of the half angle's tangent. At 1920x1080 the factor is 0.75 * 16/9 = 1.33, so 65 degrees
  // become about 80.7; at 4:3 the angle stays as it is.
  const double widened = 2 * std::atan(std::tan(pose.cg_fov * std::numbers::pi / 180 * 0.5) * 0.75 * pose.width / height) *
                         180 / std::numbers::pi;
  if (!(pose.cg_fov >= 65 && pose.cg_fov <= 80 && within(widened, pose.fov_x, 0.05))) {
    return fmt::format("the pose's cg_fov {} at {}x{} widens to {:.2f}, not its fov_x {}", number(pose.cg_fov), pose.width,
                       pose.height, widened, number(pose.fov_x));
  }

  LineCursor lines(pose_table);
  const auto header = lines.next();
  // An unreadable pose table reaches this function as empty text and is reported here as well.
  if (!header || *header != kPoseHeader) return fmt::format("{} is missing or has no header", kPoseTable);
  std::vector<std::vector<double>> rows;
  bool complete = true;
  while (auto row = csv_numbers(lines)) {
    // Reading goes on after a row of the wrong length, so that the message can give the full
    // number of rows.
    complete = complete && row->size() == 9;
    rows.push_back(std::move(*row));
  }
  // `timed_frames` was counted from the raw frame table, so this ties the two tables together: one
  // pose for each timed frame, no more and no fewer.
  if (!complete || rows.size() != timed_frames) {
    return fmt::format("{} has {} rows, not one complete row for each of the {} timed frames", kPoseTable, rows.size(),
                       timed_frames);
  }
  // Takes the first row with the screenshot's frame number. The field was read as a double, so it
  // goes through `frame_number` before it is compared with an integer.
  const auto shot = std::ranges::find_if(rows, [&](const std::vector<double>& row) { return frame_number(row[0]) == pose.frame; });
  if (shot == rows.end()) return fmt::format("{} has no row for the screenshot's frame {}", kPoseTable, pose.frame);
  const std::vector<double>& row = *shot;
  const double want[] = {pose.origin[0], pose.origin[1], pose.origin[2], pose.yaw, pose.pitch, pose.cg_fov, pose.fov_x};
  // Field 6, the roll, is left out: it has to be there, but it is not compared with the pose.
  const double got[] = {row[1], row[2], row[3], row[4], row[5], row[7], row[8]};
  for (std::size_t i = 0; i < 7; ++i) {
    if (!within(got[i], want[i], 0.011)) {
      return fmt::format("{} row for frame {} is {}, not the screenshot's pose", kPoseTable, pose.frame, number_list(row));
    }
  }
  // One exact difference in x, y or z between neighbouring rows is enough. Turning on the spot
  // does not count as moving, and a table with a single row fails.
  bool moved = false;
  for (std::size_t i = 1; i < rows.size() && !moved; ++i) {
    moved = rows[i][1] != rows[i - 1][1] || rows[i][2] != rows[i - 1][2] || rows[i][3] != rows[i - 1][3];
  }
  if (!moved) return fmt::format("{}: the camera never moved along the tour", kPoseTable);
  return std::nullopt;
}

// Collects every failure it finds instead of stopping at the first, except that a due interval
// without usable ends makes the later sums pointless. The note and the counts go into the report
// before anything is judged, so a failed recording shows its figures too.
std::vector<std::string> check_video(const VideoJson& video, const FlythroughMode& mode, std::uint64_t seconds,
                                     StageReport& report) {
  const std::string& slug = mode.slug;
  report.notes.push_back(fmt::format(
      "{}: recording {}x{} -> {}x{} at {} fps (required 30 fps); frames={}, ring_full={}, queue_full={}, map_failed={}, "
      "gpu_reset={}, pacing_missed={}",
      slug, video.source_width, video.source_height, video.width, video.height, video.fps, video.frames, video.ring_full,
      video.queue_full, video.map_failed, video.gpu_reset, video.pacing_missed));
  const auto metric = [&](std::string_view key, double value) { report.metrics[fmt::format("{}.video_{}", slug, key)] = value; };
  const std::pair<std::string_view, double> counts[] = {
      {"frames", static_cast<double>(video.frames)},         {"dropped", static_cast<double>(video.dropped)},
      {"ring_full", static_cast<double>(video.ring_full)},   {"queue_full", static_cast<double>(video.queue_full)},
      {"map_failed", static_cast<double>(video.map_failed)}, {"gpu_reset", static_cast<double>(video.gpu_reset)},
      {"pacing_missed", static_cast<double>(video.pacing_missed)},
      {"duration_ticks", static_cast<double>(video.duration_ticks)},
      {"width", video.width},                                {"height", video.height},
      {"source_width", video.source_width},                  {"source_height", video.source_height},
      {"target_fps", video.fps}};
  for (const auto& [key, value] : counts) metric(key, value);
  const std::pair<std::string_view, const std::optional<std::uint64_t>*> slots[] = {
      {"first_slot", &video.first_slot},
      {"last_slot", &video.last_slot},
      {"first_encoded_slot", &video.first_encoded_slot},
      {"last_encoded_slot", &video.last_encoded_slot}};
  // An absent slot adds no metric, which keeps it apart from slot 0.
  for (const auto& [key, slot] : slots) {
    if (*slot) metric(key, static_cast<double>(**slot));
  }

  std::vector<std::string> failures;
  // Bounded to 1280 x 720, the aspect kept, never scaled up, both sides even.
  double scale = 1;
  // The smaller quotient wins so that both sides fit, and the start value of 1 rules out scaling
  // up. 2560x1440 gives 0.5 and so 1280x720; 800x600 gives 1.6 and 1.2 and stays as it is. A
  // source side of 0 gives an infinite quotient, which changes nothing here and fails below as an
  // expected side of 0.
  for (const double quotient : {1280.0 / video.source_width, 720.0 / video.source_height}) {
    if (!std::isnan(quotient)) scale = std::min(scale, quotient);
  }
  const auto expected_side = [&](std::uint32_t source) {
    const double side = std::floor(source * scale);
    // Bounded before the conversion, because a double outside the integer's range has no defined
    // result. Clearing the lowest bit then makes the side even: 801 becomes 800.
    const double bounded = std::clamp(std::isnan(side) ? 0.0 : side, 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(bounded) & ~std::uint32_t{1};
  };
  const std::uint32_t expected_width = expected_side(video.source_width);
  const std::uint32_t expected_height = expected_side(video.source_height);
  if (expected_width == 0 || expected_height == 0 || video.width != expected_width || video.height != expected_height) {
    failures.push_back(fmt::format(
        "video dimensions {}x{} do not match bounded, aspect-preserved, even, no-upscale output {}x{} from {}x{}",
        video.width, video.height, expected_width, expected_height, video.source_width, video.source_height));
  }
  if (video.fps != 30) failures.push_back(fmt::format("video target fps is {}, expected 30", video.fps));
  // The sum is none when it overflows, and none is unequal to every count, so an overflow is
  // reported as a mismatch too.
  const auto losses = checked_add(video.ring_full, video.queue_full)
                          .and_then([&](std::uint64_t sum) { return checked_add(sum, video.map_failed); })
                          .and_then([&](std::uint64_t sum) { return checked_add(sum, video.gpu_reset); });
  if (losses != video.dropped) failures.emplace_back("video dropped does not equal loss breakdown");
  const double length = seconds == 0 ? 1.0 : static_cast<double>(seconds);
  const double kept = static_cast<double>(video.frames) / length;
  metric("fps", kept);
  // Over 10 s, 80 frames are just enough and 79 are not. For a duration of 0 the count is divided
  // by 1 instead.
  if (kept < 8) {
    failures.push_back(fmt::format("the recording kept {:.1f} fps of {} s: too few frames for the footage review", kept, seconds));
  }

  // The last condition keeps out the full 64-bit span, for which the "+ 1" below would wrap to 0
  // and leave the shares with a divisor of 0.
  if (!video.first_slot || !video.last_slot || *video.last_slot < *video.first_slot ||
      *video.last_slot - *video.first_slot == kU64Max) {
    failures.emplace_back("video due endpoints are missing, reversed, or overflow");
    return failures;
  }
  const std::uint64_t first = *video.first_slot;
  const std::uint64_t last = *video.last_slot;
  // Both ends count: slots 3 to 302 are 300 due slots.
  const std::uint64_t due = last - first + 1;
  // Each due slot has to end up in exactly one count. For 300 due slots, 285 frames, 5 dropped and
  // 10 missed add up.
  const auto accounted = checked_add(video.frames, video.dropped).and_then([&](std::uint64_t sum) {
    return checked_add(sum, video.pacing_missed);
  });
  if (accounted != due) failures.emplace_back("video frames + dropped + pacing_missed does not equal due interval");
  const auto missed = checked_add(video.pacing_missed, video.dropped);
  // An overflowing sum becomes an infinite share, which fails the limit below. In a normal run 15
  // lost of 300 are 5% and pass, while 16 are 5.3% and fail.
  const double missing_share = missed ? static_cast<double>(*missed) / static_cast<double>(due)
                                      : std::numeric_limits<double>::infinity();
  metric("missing_share", missing_share);
  metric("dropped_share", static_cast<double>(video.dropped) / static_cast<double>(due));
  if (missing_share > 0.05) {
    failures.push_back(fmt::format("video missing source opportunities exceed 5% ({:.1f}%)", missing_share * 100));
  }
  // At 30 slots a second, slot 30 lies one second in and is still allowed; slot 31 is not.
  if (first > 30) failures.emplace_back("video first due slot exceeds 1 second startup allowance");
  // Kept at 0 for a duration of 0, where the subtraction would wrap to a huge number. A run of 10
  // s needs 9 * 30 = 270 due slots.
  const std::uint64_t whole = seconds == 0 ? 0 : seconds - 1;
  const bool needed_overflows = whole > kU64Max / 30;
  // Where the product would not fit in 64 bits, the need is taken as the top value, so a wrapped
  // small product cannot let a short interval through.
  if (needed_overflows ? due != kU64Max : due < whole * 30) {
    failures.emplace_back("video due interval covers less than duration minus 1 second");
  }

  constexpr std::string_view kDisagree = "video encoded endpoints/duration_ticks disagree with frame count";
  // No first encoded slot is consistent only with a recording that is empty throughout: no ticks,
  // no frames and no last slot.
  if (!video.first_encoded_slot) {
    if (video.duration_ticks != 0 || video.frames != 0 || video.last_encoded_slot) failures.emplace_back(kDisagree);
  } else if (!video.last_encoded_slot || video.frames == 0) {
    failures.emplace_back(kDisagree);
  } else {
    const std::uint64_t first_encoded = *video.first_encoded_slot;
    const std::uint64_t last_encoded = *video.last_encoded_slot;
    const bool span_fits = last_encoded >= first_encoded && last_encoded - first_encoded != kU64Max;
    // The ticks span the encoded slots with both ends counted, so they may exceed the frames where
    // slots were skipped, but never fall below them. Slots 3 to 302 with 285 frames need 300
    // ticks.
    if (!span_fits || video.duration_ticks < video.frames || video.duration_ticks != last_encoded - first_encoded + 1) {
      failures.emplace_back("video duration_ticks does not match encoded endpoints or frame count");
    }
    if (first <= first_encoded && first_encoded <= last_encoded && last_encoded <= last) {
      // Each gap is below the due interval, so their sum fits.
      const std::uint64_t gaps = (first_encoded - first) + (last - last_encoded);
      // With 3 to 302 due and 10 to 297 encoded, the gaps are 7 + 5 = 12 slots of 300, or 4%, and
      // pass.
      if (static_cast<double>(gaps) / static_cast<double>(due) > 0.05) {
        failures.emplace_back("video encoded endpoint gaps exceed 5% of due interval");
      }
    } else {
      failures.emplace_back("video encoded endpoints are outside due interval or reversed");
    }
  }
  return failures;
}

// Three outcomes: an error when the harness could not do its own file work, which ends the stage;
// a text when the run failed; an empty value when it passed. Up to the frame table the first
// problem returns at once, since later checks need what came before; from there on failures are
// collected and joined.
util::Result<std::optional<std::string>> check_run(const std::filesystem::path& folder, const FlythroughMode& mode,
                                                  std::uint64_t seconds, const platform::ExitStatus& exit,
                                                  StageReport& report) {
  using Verdict = std::optional<std::string>;
  const auto report_bytes = platform::read_whole_file(folder / "client.json", kMaxReportBytes);
  if (!report_bytes) return Verdict(fmt::format("client exited with {} and wrote no client.json", control::exit_status_text(exit)));
  const auto client = ClientJson::from_json(text_of(*report_bytes));
  if (!client) return Verdict(fmt::format("bad client.json: {}", client.error().text()));
  // The client's own status comes before the exit code, so a run that reports an error and also
  // exits with a failure code is described by the client's words.
  if (client->status != "ok") {
    return Verdict(fmt::format("client reported status {}: {}", quoted_text(client->status),
                               client->error.value_or("no error given")));
  }
  if (exit.signal || exit.code != 0) return Verdict(fmt::format("client exited with {}", control::exit_status_text(exit)));

  const auto raw = platform::read_whole_file(folder / kRawFrames, kMaxTableBytes);
  // After a report of "ok" an unreadable frame table is an error of the stage, not a failed run.
  if (!raw) return util::fail(io_text(kRawFrames, raw.error()));
  const std::string raw_text = text_of(*raw);
  LineCursor lines(raw_text);
  // The entries are views into `raw_text`, which therefore has to be a named string that lives as
  // long as they are used.
  std::vector<std::string_view> all_lines;
  while (const auto line = lines.next()) all_lines.push_back(*line);
  // The header is not a frame: 601 lines are 600 timed frames. An empty table gives 0 instead of
  // wrapping below it.
  const std::uint64_t timed_frames = all_lines.empty() ? 0 : all_lines.size() - 1;
  auto writer = perf::write_frames_csv(folder / "frames.csv");
  if (!writer) return util::fail(io_text("frames.csv", writer.error()));
  for (std::size_t i = 1; i < all_lines.size(); ++i) {
    const auto sample = raw_frame(all_lines[i]);
    // The index starts at 0 for the header, so `i + 1` is the line number as an editor shows it.
    if (!sample) return Verdict(fmt::format("{} line {}: bad row {}", kRawFrames, i + 1, quoted_text(all_lines[i])));
    if (auto written = perf::record_frame(*writer, *sample); !written) return util::fail(io_text("frames.csv", written.error()));
  }
  auto series = perf::frame_series(std::move(*writer));
  if (!series) return util::fail(io_text("frames.csv", series.error()));
  std::error_code removed;
  // The raw table goes only after each row has been rewritten to frames.csv and the series has
  // been made. A run stopped by a bad row keeps its raw table for looking into.
  std::filesystem::remove(folder / kRawFrames, removed);
  if (removed) return util::fail(io_text(kRawFrames, removed));
  report.files.push_back(file_entry(mode, "frames.csv"));
  if (is_file(folder / "frames.phases.csv")) report.files.push_back(file_entry(mode, "frames.phases.csv"));
  if (series->empty()) return Verdict("no frames recorded");

  for (const auto& [name, summary] : *series) report.series[fmt::format("{}.{}", mode.slug, name)] = summary;
  const auto metric = [&](std::string_view key, double value) { report.metrics[fmt::format("{}.{}", mode.slug, key)] = value; };
  if (client->frames) metric("frames", static_cast<double>(*client->frames));
  if (client->zone_load_ms) metric("zone_load_ms", *client->zone_load_ms);
  if (client->world && client->world->surfaces_drawn_p50) metric("surfaces_drawn_p50", *client->world->surfaces_drawn_p50);

  std::vector<std::string> failures;
  if (mode.fullscreen == Fullscreen::Exclusive) {
    const std::optional<std::string> got = client->mode ? client->mode->fullscreen : std::nullopt;
    // A mode missing from the report compares unequal as well, so an exclusive run that does not
    // say what window it got fails as "unknown".
    if (got != "exclusive") {
      failures.push_back(fmt::format("asked for exclusive fullscreen, the window was {}", got.value_or("unknown")));
    }
  }
  if (auto clean = client_session::check_report_errors(client->gpu_health); !clean) {
    failures.push_back(std::move(clean.error().message));
  }
  // A lost device is counted and noted here but adds no failure of its own.
  if (const nlohmann::json* losses = stages::member(client->gpu_health, "device_losses");
      losses != nullptr && losses->is_array() && !losses->empty()) {
    metric("device_losses", static_cast<double>(losses->size()));
    std::vector<std::string> entries;
    for (const auto& entry : *losses) entries.push_back(stages::debug_text(entry));
    report.notes.push_back(
        fmt::format("{}: graphics device lost and recovered: [{}]", mode.slug, fmt::join(entries, ", ")));
  }
  if (!client->video) {
    failures.emplace_back("no video");
  } else {
    for (std::string& failure : check_video(*client->video, mode, seconds, report)) failures.push_back(std::move(failure));
    std::error_code error;
    const std::optional<std::string> video_name = name_in_folder(folder, client->video->file);
    // A name that was not accepted leaves the size at 0, and a failed lookup sets the error, so
    // both end in the same failure as an empty file. The name is used further down only where the
    // size is above 0, which needs a name.
    const std::uintmax_t size = video_name ? std::filesystem::file_size(folder / *video_name, error) : 0;
    if (error || size == 0) {
      failures.push_back(fmt::format("video {} missing or empty", client->video->file));
    } else {
      report.files.push_back(file_entry(mode, *video_name));
      metric("video_bytes", static_cast<double>(size));
    }
  }
  // Unlike the video, the screenshot has to be given as a plain name; a full path is not accepted
  // even when it leads into the run's folder.
  if (!client->screenshot || !is_plain_name(*client->screenshot) || !is_file(folder / *client->screenshot)) {
    failures.emplace_back("no screenshot");
  } else {
    report.files.push_back(file_entry(mode, *client->screenshot));
  }
  const auto pose_bytes = platform::read_whole_file(folder / kPoseTable, kMaxTableBytes);
  // An unreadable table becomes empty text, which `check_pose` turns into a failure of this run
  // rather than an error of the stage.
  const std::string pose_table = pose_bytes ? text_of(*pose_bytes) : std::string();
  if (!pose_table.empty()) report.files.push_back(file_entry(mode, kPoseTable));
  if (!client->pose) {
    failures.emplace_back("client.json has no pose for the screenshot");
  } else if (auto pose = check_pose(*client->pose, mode.map, pose_table, timed_frames)) {
    failures.push_back(std::move(*pose));
  }
  if (failures.empty()) return Verdict();
  return Verdict(fmt::format("{}", fmt::join(failures, "; ")));
}

// A machine without a display or monitor gives a skipped stage, other trouble with the listing a
// failed one or an error. After that the report starts as passed and turns to failed once at the
// end, if one of the runs failed.
util::Result<StageReport> run_flythroughs(const FlythroughClient& client, const std::filesystem::path& program,
                                          const std::filesystem::path& install, const std::filesystem::path& stage_dir,
                                          const FlythroughSettings& settings) {
  const auto listed = client.list_modes();
  if (!listed) return std::unexpected(listed.error());
  if (listed->exit_code != 0) {
    // The first line the client wrote to its error output decides: one starting with "no display"
    // skips the stage, another becomes the reason for the failure, and with none the exit code has
    // to serve.
    const std::string line = stages::first_nonblank_line(listed->err);
    if (line.empty()) {
      return StageReport::failed(std::string(kName),
                                 fmt::format("orvik --list-display-modes exited with exit code: {}", listed->exit_code));
    }
    if (line.starts_with("no display")) return stages::skipped(kName, line);
    return StageReport::failed(std::string(kName), line);
  }
  const auto listing = DisplayModes::from_json(listed->out);
  if (!listing) return util::fail(fmt::format("cannot parse orvik --list-display-modes output: {}", listing.error().text()));
  const harness::Monitor* monitor = choose_monitor(*listing);
  if (monitor == nullptr) return stages::skipped(kName, "no display: no monitors");

  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  nlohmann::json records = nlohmann::json::array();
  std::vector<std::string> failed;
  // The client ends by itself after the set seconds; the grace time on top covers starting,
  // loading and finishing its files before the run counts as hung.
  const std::chrono::seconds limit(settings.seconds + settings.grace_seconds);
  for (const FlythroughMode& mode : plan_runs(*monitor)) {
    const std::filesystem::path folder = stage_dir / mode.slug;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return util::fail(io_text(folder.string(), error));
    const auto ended = client.run(program, run_args(mode, install, stage_dir, settings.seconds), folder / "client.log", limit);
    // Two layers: an error here means that the run could not be carried out and ends the stage,
    // while an empty value inside means that the client was killed at the limit.
    if (!ended) return std::unexpected(ended.error());
    std::optional<std::string> failure;
    if (!*ended) {
      // A hung run is not passed to `check_run`, so it adds its log and a failure text but no
      // metrics.
      report.files.push_back(file_entry(mode, "client.log"));
      failure = fmt::format("Hung: killed after {} s", settings.seconds + settings.grace_seconds);
    } else {
      auto verdict = check_run(folder, mode, settings.seconds, **ended, report);
      if (!verdict) return std::unexpected(verdict.error());
      failure = std::move(*verdict);
      // Added after the checks whatever their verdict was, so a failed run's log and report are
      // listed too.
      for (const std::string_view file : {"client.log", "client.json"}) {
        if (is_file(folder / file)) report.files.push_back(file_entry(mode, file));
      }
    }
    records.push_back(run_record(mode, failure ? std::string_view(*failure) : std::string_view("ok")));
    report.notes.push_back(failure ? fmt::format("{}: {}", mode.slug, *failure) : fmt::format("{}: ok", mode.slug));
    if (failure) failed.push_back(mode.slug);
  }
  // The reason names only the slugs; what went wrong in each run stands in the notes and in its
  // record.
  if (!failed.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("failed runs: {}", fmt::join(failed, ", "));
  }
  // `plan_runs` works on the parsed listing's own types, while `monitors_json` takes the types of
  // this namespace, so the monitors are copied over field by field.
  std::vector<Monitor> monitors;
  for (const harness::Monitor& listed_monitor : listing->monitors) {
    Monitor copy{.name = listed_monitor.name, .primary = listed_monitor.primary, .native = {}, .modes = {}};
    const auto convert = [](const harness::Mode& m) {
      return DisplayMode{.width = m.width, .height = m.height, .refresh_mhz = m.refresh_mhz};
    };
    copy.native = convert(listed_monitor.native);
    for (const harness::Mode& m : listed_monitor.modes) copy.modes.push_back(convert(m));
    monitors.push_back(std::move(copy));
  }
  report.environment = nlohmann::json{
      {"gpu", listing->gpu},
      {"display_modes",
       {{"monitors", monitors_json(monitors)}, {"present_modes", listing->present_modes}, {"runs", std::move(records)}}}};
  return report;
}

// A missing client program or a missing install skips the stage instead of failing it, and no
// process is started in either case.
util::Result<StageReport> run(const StageCtx& ctx) {
  const auto program = stages::client_binary();
  if (!program) return stages::skipped(kName, "orvik client binary not found next to the harness");
  const platform::Environment& env = platform::system_environment();
  const FlythroughSettings settings{.seconds = setting_seconds(env, "ORVIK_FLYTHROUGH_SECS", kDefaultSeconds),
                                    .grace_seconds = setting_seconds(env, "ORVIK_FLYTHROUGH_GRACE_SECS", kDefaultGraceSeconds)};
  if (!ctx.install) return stages::skipped(kName, "no install");
  const FlythroughClient client{
      .list_modes = [&] { return stages::run_to_end(*program, {"--list-display-modes", "--json"}); },
      .run = stages::logged_runner()};
  return run_flythroughs(client, *program, *ctx.install, ctx.stage_dir, settings);
}

}  // namespace harness::client_flythrough
