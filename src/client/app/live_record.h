// What the frame records over the real modules: the shell's menus for the menu tour, the scoreboard rows,
// the console screenshots through the screenshot module (names in the screenshots folder, TGA or JPEG
// files), the configuration folder of the input state and the process's memory. The image about to be
// presented and the video recorder live with the GPU surface, which the composition owns: it hands them in
// as `RecordHooks`; without them a read-back fails with `kNoImage` and no video starts.
//
//   app::LiveRecordSteps record({.input = input, .shell = shell_slot, .netplay = netplay_slot, .hooks = {...}});
//   app.record_steps = &record;
#pragma once

#include <functional>

#include "client/app/recording.h"
#include "client/input/state.h"
#include "client/netplay/netplay.h"
#include "client/shell/shell.h"

namespace app {

inline constexpr std::string_view kNoImage = "no image to read back";
inline constexpr std::string_view kNoRecorder = "no video recorder";

struct RecordHooks {
  std::function<display::Size()> image_size;
  std::function<std::expected<ReadBack, std::string>()> read_back;
  std::function<std::expected<void, std::string>(const std::filesystem::path& path, display::Size size)> start_video;
  std::function<void(float frame_time)> poll_video;
};

struct RecordModules {
  input::InputState& input;
  shell::Shell* const& shell;  // none in a headless client
  netplay::Netplay* const& netplay;
  RecordHooks hooks;
};

class LiveRecordSteps final : public RecordSteps {
 public:
  explicit LiveRecordSteps(RecordModules modules) : m_(std::move(modules)) {}

  display::Size image_size() const override;
  std::expected<ReadBack, std::string> read_back() override;
  std::expected<void, std::string> start_video(const std::filesystem::path& path, display::Size size) override;
  void poll_video(float frame_time) override;
  bool has_game_state() const override { return m_.netplay != nullptr; }
  bool shell_loaded() const override { return m_.shell != nullptr; }
  void close_all_menus() override;
  void set_default_focus(std::uint8_t mode) override;
  void set_scoreboard_rows(std::vector<ScoreboardRow> rows) override;
  void open_menu(std::string_view name) override;
  void run_menu_command(std::string_view menu, std::string_view command) override;
  bool is_menu_open(std::string_view name) const override;
  std::vector<std::array<float, 4>> item_colors(std::string_view menu, std::string_view group) const override;
  std::vector<std::string> missing_images() const override {
    return m_.shell != nullptr ? shell::missing_images(*m_.shell) : std::vector<std::string>{};
  }
  std::optional<std::filesystem::path> config_folder() const override { return input::config_dir(m_.input); }
  std::expected<std::string, std::string> next_screenshot_name(const std::filesystem::path& folder,
                                                               const shell::ScreenshotRequest& request,
                                                               std::uint32_t& counter) override;
  std::expected<void, std::string> write_screenshot(const std::filesystem::path& path, shell::ScreenshotFormat format,
                                                    const ReadBack& image) override;
  std::uint64_t process_memory_bytes() override;

 private:
  RecordModules m_;
};

}  // namespace app
