// A recording stand-in for the image, the video recorder, the menus and the screenshot files as the frame's
// recording steps see them. The image is a small read-back that a test sets; PNG files are written for real.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "client/app/recording.h"

namespace app::testing {

// A 2 × 1 picture, one pixel lit.
inline ReadBack small_image() { return ReadBack{.width = 2, .height = 1, .rgba = {0, 0, 0, 255, 200, 100, 50, 255}, .lit_fraction = 0.5}; }

// Menu calls keep a set of open names beside the call list, so `is_menu_open` follows what the
// recording steps opened and closed. Pictures, colours and missing images come straight from
// fields, and a set error text makes its call fail each time until the test clears it.
class FakeRecordSteps final : public RecordSteps {
 public:
  display::Size image_size() const override { return size; }
  std::expected<ReadBack, std::string> read_back() override {
    note("read_back");
    // The attempt is already in the list at this point, so a test can count failed read-backs as
    // well as good ones.
    if (read_error) return std::unexpected(*read_error);
    return image;
  }
  std::expected<void, std::string> start_video(const std::filesystem::path& path, display::Size s) override {
    // Only the file name goes into the line, which keeps it the same whichever folder the test
    // uses: "start_video clip.avi 1280x720".
    note("start_video " + path.filename().string() + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
    if (video_error) return std::unexpected(*video_error);
    return {};
  }
  void poll_video(float) override { note("poll_video"); }
  bool has_game_state() const override { return game_state; }
  bool shell_loaded() const override { return shell; }
  void close_all_menus() override {
    note("close_all_menus");
    open.clear();
  }
  void set_default_focus(std::uint8_t mode) override { note("set_default_focus " + std::to_string(mode)); }
  void set_scoreboard_rows(std::vector<ScoreboardRow> rows) override { note("set_scoreboard_rows " + std::to_string(rows.size())); }
  void open_menu(std::string_view name) override {
    note("open_menu " + std::string(name));
    // A set, so opening a menu twice leaves two lines but one entry.
    open.insert(std::string(name));
  }
  void run_menu_command(std::string_view menu, std::string_view command) override {
    note("run_menu_command " + std::string(menu) + " " + std::string(command));
  }
  bool is_menu_open(std::string_view name) const override { return open.contains(std::string(name)); }
  std::vector<std::array<float, 4>> item_colors(std::string_view, std::string_view) const override { return colours; }
  std::vector<std::string> missing_images() const override { return missing; }
  std::optional<std::filesystem::path> config_folder() const override { return config; }
  // An error comes before everything else. A requested name gets ".png" and leaves the caller's
  // counter alone; without a name the counter is used and then raised, so 7 gives "shot7.png" and
  // leaves 8. The folder is not searched for existing files, and no line is noted.
  std::expected<std::string, std::string> next_screenshot_name(const std::filesystem::path&,
                                                               const shell::ScreenshotRequest& request,
                                                               std::uint32_t& counter) override {
    if (name_error) return std::unexpected(*name_error);
    if (request.name) return *request.name + ".png";
    return "shot" + std::to_string(counter++) + ".png";
  }
  std::expected<void, std::string> write_screenshot(const std::filesystem::path& path, shell::ScreenshotFormat,
                                                    const ReadBack&) override {
    // Records the name without touching the disk; format and picture are ignored.
    note("write_screenshot " + path.filename().string());
    if (write_error) return std::unexpected(*write_error);
    return {};
  }
  // Grows with each read, 1000 then 2000 then 3000, so a test can tell from a value which read it
  // came from.
  std::uint64_t process_memory_bytes() override { return ++memory_reads * 1000; }

  display::Size size{1280, 720};
  ReadBack image = small_image();
  std::optional<std::string> read_error, video_error, name_error, write_error;
  bool game_state = true;
  bool shell = true;
  std::set<std::string> open;
  std::vector<std::array<float, 4>> colours{{1, 0, 0, 1}, {1, 0, 0, 1}};
  std::vector<std::string> missing{"ui/missing_icon"};
  std::optional<std::filesystem::path> config;
  std::uint64_t memory_reads = 0;
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace app::testing
