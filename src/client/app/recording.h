// What the frame does with a finished image before it is presented, and the rows it records after: the
// video recording (started once the size has held for ten frames), the automatic screenshot of a timed
// run, the menu tour with its "ui.json", console screenshots, the control channel's captures, and the
// frame-statistics series (raw, phase and pose rows, memory sampled every 30th frame). The image, the
// video recorder, the menus and the screenshot files come in through `RecordSteps`; the state between
// frames lives in the App's `Recording`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/app/read_back.h"
#include "client/shell/requests.h"
#include "client/app/support.h"
#include "client/display/client_options.h"

namespace app {

struct App;
class EventLoop;
struct FrameTimes;

inline constexpr std::uint32_t kStableFramesBeforeRecording = 10;
inline constexpr std::uint32_t kTourFramesPerMenu = 6;
inline constexpr std::uint64_t kMemorySampleEvery = 30;
inline constexpr std::string_view kResizeNote = "window resized during the recording; frames at the new size are not recorded";
inline constexpr std::string_view kScreenshotFailedLine = "ScreenShot: Couldn't create a file";
inline constexpr std::size_t kPhaseColumns = 21;
inline constexpr std::size_t kPoseColumns = 8;

// A capture the control channel asked for; its folder was checked where the request arrived.
struct CaptureRequest {
  std::optional<std::filesystem::path> folder;
  bool inline_png = false;
};

struct MenuTour {
  std::vector<std::string> menus;
  std::size_t index = 0;
  std::uint32_t frames = 0;
  std::vector<nlohmann::ordered_json> records;
};

struct RawRow {
  double cpu_ms = 0;
  double gap_ms = 0;
  std::uint64_t memory_bytes = 0;
  bool operator==(const RawRow&) const = default;
};

struct StatisticsSeries {
  std::vector<RawRow> raw;
  std::vector<std::array<float, kPhaseColumns>> phases;
  std::vector<std::array<float, kPoseColumns>> poses;
  std::uint64_t memory_sample = 0;
};

struct Recording {
  bool video_pending = false;
  bool recording = false;
  display::Size recording_size{};
  std::uint32_t stable_frames = 0;
  std::uint64_t view_mesh_count = 0;
  bool auto_screenshot_taken = false;
  bool auto_screenshot_ok = false;
  // The statistics frame and the pose (as in a pose row) of the automatic screenshot, for the run report.
  std::optional<std::uint64_t> screenshot_frame;
  std::optional<std::array<float, kPoseColumns>> screenshot_pose;
  display::Size screenshot_size{};  // of the image saved
  std::optional<MenuTour> tour;
  std::optional<shell::ScreenshotRequest> console_screenshot;
  std::uint32_t screenshot_counter = 0;
  std::optional<CaptureRequest> capture;
  bool capture_gate = false;  // while set, a capture waits for a frame that drew the world
  std::uint32_t capture_counter = 0;
  std::optional<std::expected<nlohmann::ordered_json, std::string>> capture_reply;
  StatisticsSeries statistics;
};

class RecordSteps {
 public:
  virtual ~RecordSteps() = default;
  virtual display::Size image_size() const = 0;
  virtual std::expected<ReadBack, std::string> read_back() = 0;  // the image about to be presented
  virtual std::expected<void, std::string> start_video(const std::filesystem::path& path, display::Size size) = 0;
  virtual void poll_video(float frame_time) = 0;
  virtual bool has_game_state() const = 0;
  virtual bool shell_loaded() const = 0;
  virtual void close_all_menus() = 0;
  virtual void set_default_focus(std::uint8_t mode) = 0;
  virtual void set_scoreboard_rows(std::vector<ScoreboardRow> rows) = 0;
  virtual void open_menu(std::string_view name) = 0;
  virtual void run_menu_command(std::string_view menu, std::string_view command) = 0;
  virtual bool is_menu_open(std::string_view name) const = 0;
  virtual std::vector<std::array<float, 4>> item_colors(std::string_view menu, std::string_view group) const = 0;
  virtual std::vector<std::string> missing_images() const = 0;
  virtual std::optional<std::filesystem::path> config_folder() const = 0;
  // `counter` is the numbering's place, kept by the app between screenshots and moved by the search.
  virtual std::expected<std::string, std::string> next_screenshot_name(const std::filesystem::path& folder,
                                                                       const shell::ScreenshotRequest& request,
                                                                       std::uint32_t& counter) = 0;
  virtual std::expected<void, std::string> write_screenshot(const std::filesystem::path& path,
                                                            shell::ScreenshotFormat format, const ReadBack& image) = 0;
  virtual std::uint64_t process_memory_bytes() = 0;
};

// The image read back and written as a PNG: its lit fraction.
std::expected<double, std::string> save_image_png(RecordSteps& steps, const std::filesystem::path& path);

// Before present: video, the automatic screenshot, the menu tour, a console screenshot and a capture.
void record_and_capture(App& app, RecordSteps& steps, EventLoop& loop, float frame_time);

// When the frame started and when its acquire and render began.
struct FrameMarks {
  std::chrono::nanoseconds start{};
  std::chrono::nanoseconds acquire_start{};
  std::chrono::nanoseconds render_start{};
};
// After present and the deferred requests: the frame's raw, phase and pose rows.
void record_statistics(App& app, RecordSteps& steps, const FrameTimes& times, const FrameMarks& marks);

}  // namespace app
