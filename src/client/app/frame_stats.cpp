/*
 * Ends a timed run by turning the recorded per-frame series into three CSV files and the rest of
 * the App's state into a JSON run report. The CSV files share one writer, which skips index 0 and
 * hands each later index to a callback that formats the line, so equal line numbers mean the same
 * frame. The report draws on the App and on `FinishSteps`, whose order matters: pending GPU times
 * merge before the CSV files are written, and `gather` fills in its values last.
 */
#include "client/app/frame_stats.h"

#include <cerrno>
#include <iterator>
#include <system_error>

#include <fcntl.h>

#include <fmt/format.h>

#include "client/app/frame.h"
#include "client/app/pose_row.h"
#include "platform/descriptor.h"

namespace app {
namespace {

// Lines gather in a buffer of a fixed size that goes to the file whenever it fills, so a long run writes in
// a few large pieces and never holds a whole file in memory.
class BufferedFile {
 public:
  // O_TRUNC drops what an earlier run left under the same name, so a shorter run leaves no old
  // lines at the end.
  static std::expected<BufferedFile, std::string> create(const std::filesystem::path& path) {
    platform::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return BufferedFile(std::move(fd));
  }
  std::string& line() { return buffer_; }
  // Called between lines, so the buffer passes the threshold by at most one line and each piece
  // sent to the file ends with a whole line.
  std::expected<void, std::string> settle() { return buffer_.size() >= kCsvBufferBytes ? flush() : std::expected<void, std::string>{}; }
  std::expected<void, std::string> flush() {
    if (buffer_.empty()) return {};
    auto written = platform::write_all(fd_.get(), buffer_, platform::Sink::File);
    // Cleared whether or not the write worked: the text of a failed write is not sent again.
    buffer_.clear();
    if (!written) return std::unexpected(written.error().message());
    return {};
  }

 private:
  // The extra 512 bytes hold the line that crosses the threshold, so lines up to that length never
  // make the buffer grow.
  explicit BufferedFile(platform::Fd fd) : fd_(std::move(fd)) { buffer_.reserve(kCsvBufferBytes + 512); }
  platform::Fd fd_;
  std::string buffer_;
};

template <class Line>
std::expected<void, std::string> write_csv(const std::filesystem::path& path, std::string_view header,
                                           std::size_t rows, Line&& line) {
  auto file = BufferedFile::create(path);
  if (!file) return std::unexpected(file.error());
  file->line().append(header);
  file->line().push_back('\n');
  for (std::size_t i = 1; i < rows; ++i) {
    line(file->line(), i);
    if (auto settled = file->settle(); !settled) return settled;
  }
  // The last lines rarely fill the buffer and no destructor writes them, so without this flush
  // they would be lost.
  return file->flush();
}

}  // namespace

// A missing GPU time leaves its field empty but keeps the comma, so later columns do not shift:
// 12.3456, none, 16.66666 and 1000 give "12.3456,,16.6667,1000".
void append_raw_line(std::string& out, const RawRow& row, std::optional<double> gpu_ms) {
  fmt::format_to(std::back_inserter(out), "{:.4f},", row.cpu_ms);
  if (gpu_ms) fmt::format_to(std::back_inserter(out), "{:.4f}", *gpu_ms);
  fmt::format_to(std::back_inserter(out), ",{:.4f},{}\n", row.gap_ms, row.memory_bytes);
}

void append_phase_line(std::string& out, const std::array<float, kPhaseColumns>& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    fmt::format_to(std::back_inserter(out), "{}{:.3f}", i == 0 ? "" : ",", static_cast<double>(row[i]));
  }
  out.push_back('\n');
}

std::expected<void, std::string> write_statistics_files(const std::filesystem::path& folder,
                                                        const StatisticsSeries& series,
                                                        std::span<const std::optional<double>> gpu_ms) {
  if (!folder.empty()) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return std::unexpected(made.message());
  }
  if (auto raw = write_csv(folder / kRawCsvName, kRawCsvHeader, series.raw.size(),
                           [&](std::string& out, std::size_t i) {
                             // The raw series sets the number of lines: a shorter GPU series gives
                             // empty fields, and entries past the last row are ignored.
                             const std::optional<double> gpu = i < gpu_ms.size() ? gpu_ms[i] : std::nullopt;
                             append_raw_line(out, series.raw[i], gpu);
                           });
      !raw) {
    return raw;
  }
  if (auto phases = write_csv(folder / kPhasesCsvName, kPhasesCsvHeader, series.phases.size(),
                              [&](std::string& out, std::size_t i) { append_phase_line(out, series.phases[i]); });
      !phases) {
    return phases;
  }
  return write_csv(folder / kPoseCsvName, kPoseCsvHeader, series.poses.size(),
                   [&](std::string& out, std::size_t i) {
                     out.append(pose_row(series.poses[i], i));
                     out.push_back('\n');
                   });
}

std::expected<void, std::string> write_frame_stats(App& app, FinishSteps& steps) {
  if (!steps.has_window()) return std::unexpected(std::string(kNoWindow));
  const std::filesystem::path folder = app.options.out.value_or(std::filesystem::path{});
  // Times finished since the last frame are still with the renderer; merged any later, they would
  // be absent from the raw file.
  const std::vector<GpuTiming> pending = steps.take_gpu_timings();
  store_gpu_timings(app.gpu_timings, pending);
  if (auto files = write_statistics_files(folder, app.recording.statistics, app.gpu_timings); !files) return files;

  RunReport report;
  const Recording& r = app.recording;
  if (r.screenshot_pose) {
    report.pose = PoseJson{std::string(shown_map(app)), r.screenshot_frame.value_or(0), app.options.fly_at, *r.screenshot_pose,
                           r.screenshot_size};
  }
  // The outer optional is empty when no recording ran, which is no error; only the inner value can
  // carry a failure.
  if (auto video = steps.finish_video()) {
    if (!*video) return std::unexpected(video->error());
    report.video = video_json(**video);
  }
  // Both end before anything is written: a failed write must not leave a session or a server running.
  report.net = steps.take_net_stats();
  report.server = steps.stop_listen_server();

  // Counts index 0 too, so this is one more than the lines below each CSV header: 61 samples give
  // 60 lines.
  report.frames = r.statistics.raw.size();
  report.late_builds.reserve(app.late_builds.size());
  for (const LateBuildRow& row : app.late_builds) report.late_builds.push_back(fmt::format("{} {}", row.frame, row.name));
  // The size asked for, or a default one, stands only while no surface with a nonzero width is
  // configured.
  report.mode.size = app.options.size.value_or(display::Size{});
  if (app.running && app.running->surface.configuration.width > 0) {
    // The surface as configured: the window may not have been given the size asked for.
    report.mode.size = {app.running->surface.configuration.width, app.running->surface.configuration.height};
  }
  report.mode.fullscreen = app.options.fullscreen;
  report.mode.fullscreen_requested = app.options.fullscreen;
  report.mode.present_mode = app.reported_present_mode;
  report.screenshot_saved = r.auto_screenshot_ok;
  report.settings = app.options.render;
  // Runs after the App's own values are set, so the steps can replace them, such as the fullscreen
  // flag with the window's actual kind.
  steps.gather(report);
  return write_run_report(folder, run_report_json(std::move(report)));
}

}  // namespace app
