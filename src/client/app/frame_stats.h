// The frame statistics files of a timed run: "frames.raw.csv" (frame cost, GPU time, frame interval,
// memory), "frames.phases.csv" (where each frame's time went) and "frames.pose.csv" (each frame's camera),
// written once when the run ends from the series the frame driver grew. Line k of each file describes the
// same frame; the first recorded frame (index 0) is never written, it only seeds the memory reading.
//
//   if (auto written = app::write_statistics_files(folder, app.recording.statistics, app.gpu_timings); !written)
//     the run fails with written.error()
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/recording.h"
#include "client/app/run_report.h"

namespace app {

inline constexpr std::string_view kRawCsvName = "frames.raw.csv";
inline constexpr std::string_view kPhasesCsvName = "frames.phases.csv";
inline constexpr std::string_view kPoseCsvName = "frames.pose.csv";
inline constexpr std::string_view kRawCsvHeader = "cpu_ms,gpu_ms,present_interval_ms,mem_bytes";
inline constexpr std::string_view kPhasesCsvHeader =
    "net_ms,acquire_ms,render_ms,present_ms,late_pipelines,late_pipeline_ms,late_passes,late_pass_ms,r_setup,"
    "r_dynamic,r_sun_shadow,r_spot_shadow,r_main_draws,r_lights,r_floatz,r_post_upload,r_encode,r_submit,"
    "input_ms,warm_ms,ui_ms";
inline constexpr std::string_view kPoseCsvHeader = "frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x";
inline constexpr std::size_t kCsvBufferBytes = 8192;

// One line each, with its line feed appended to `out` (pose lines are `app::pose_row`'s).
void append_raw_line(std::string& out, const RawRow& row, std::optional<double> gpu_ms);
void append_phase_line(std::string& out, const std::array<float, kPhaseColumns>& row);

// The three files in `folder` (made with its parents when missing; the empty path is the current folder),
// each truncated and written whole. Stops at the first failure with the system's text: the files finished
// before it stay.
std::expected<void, std::string> write_statistics_files(const std::filesystem::path& folder,
                                                        const StatisticsSeries& series,
                                                        std::span<const std::optional<double>> gpu_ms);

struct App;
struct GpuTiming;

// What the finishing step asks of the parts around the App. Each answers for what exists now.
class FinishSteps {
 public:
  virtual ~FinishSteps() = default;
  virtual bool has_window() const = 0;
  // The renderer's finished GPU timings not yet taken; none without a renderer.
  virtual std::vector<GpuTiming> take_gpu_timings() = 0;
  // None when no recording runs; else the finished recording's summary (`video::summary_json`) or why
  // finishing failed. A recording finishes only once.
  virtual std::optional<std::expected<nlohmann::ordered_json, std::string>> finish_video() = 0;
  // The netplay statistics, after which the connection is ended; null without a netplay.
  virtual devctrl::Json take_net_stats() = 0;
  // The listen server stopped and joined for its report; null when none runs.
  virtual devctrl::Json stop_listen_server() = 0;
  // The values the App does not hold: GPU, HUD, showcase, health, precache and zone timings, render
  // failures, the window's actual kind and refresh rate.
  virtual void gather(RunReport& report) = 0;
};

// Ends a timed run: the three statistics files, then client.json in the `--out` folder. "no window" without
// a window; the first failure's text otherwise (later files are not written). The session is ended and the
// listen server stopped before the report is written, so a failed write still leaves both ended.
std::expected<void, std::string> write_frame_stats(App& app, FinishSteps& steps);

}  // namespace app
