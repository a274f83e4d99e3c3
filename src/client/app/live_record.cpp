/*
 * Serves the frame recorder's steps from the live modules: menu and scoreboard steps act on the
 * shell, image and video steps forward to the hooks, and screenshot steps go through the
 * screenshot module. The shell and the hooks are tested on each call, so a missing one gives an
 * empty result, an error string or no action. Menu steps that act through the shell build a
 * short-lived environment from the shell and the input state.
 */
#include "client/app/live_record.h"

#include "client/app/commands.h"
#include "client/screenshot/screenshot.h"
#include "client/shell/ui_env.h"
#include "client/ui/lookups.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "util/ascii.h"

namespace app {

display::Size LiveRecordSteps::image_size() const {
  return m_.hooks.image_size ? m_.hooks.image_size() : display::Size{};
}

std::expected<ReadBack, std::string> LiveRecordSteps::read_back() {
  // Calling an empty std::function throws, so the missing hook is turned into an error value
  // first.
  if (!m_.hooks.read_back) return std::unexpected(std::string(kNoImage));
  return m_.hooks.read_back();
}

std::expected<void, std::string> LiveRecordSteps::start_video(const std::filesystem::path& path, display::Size size) {
  if (!m_.hooks.start_video) return std::unexpected(std::string(kNoRecorder));
  return m_.hooks.start_video(path, size);
}

void LiveRecordSteps::poll_video(float frame_time) {
  if (m_.hooks.poll_video) m_.hooks.poll_video(frame_time);
}

void LiveRecordSteps::close_all_menus() {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  ui::close_all_menus(m_.shell->ui, env);
}

void LiveRecordSteps::set_default_focus(std::uint8_t mode) {
  if (m_.shell == nullptr) return;
  // The mode is held both by the shell and by its UI state; both are written together so that they
  // agree.
  m_.shell->menu_context = mode;
  m_.shell->ui.menu_context = mode;
}

void LiveRecordSteps::set_scoreboard_rows(std::vector<ScoreboardRow> rows) {
  if (m_.shell == nullptr) return;
  std::vector<hud::ScoreboardRow>& out = m_.shell->scoreboard.rows;
  // The new rows replace the old ones, so an empty list clears the scoreboard.
  out.clear();
  out.reserve(rows.size());
  for (ScoreboardRow& row : rows) {
    // The names can be moved because the list was taken by value. The icon stays empty and the
    // rank 0, as the incoming row supplies neither here.
    out.push_back({.name = std::move(row.name), .status_icon = {}, .score = row.score, .kills = row.kills,
                   .deaths = row.deaths, .assists = row.assists, .ping = row.ping, .client = row.client_number,
                   .team = row.team, .rank = 0});
  }
}

void LiveRecordSteps::open_menu(std::string_view name) {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  shell::open_menu(*m_.shell, env, name);
}

void LiveRecordSteps::run_menu_command(std::string_view menu, std::string_view command) {
  if (m_.shell == nullptr) return;
  shell::ShellUiEnv env(*m_.shell, m_.input);
  shell::run_menu_script(*m_.shell, env, menu, command);
}

bool LiveRecordSteps::is_menu_open(std::string_view name) const {
  if (m_.shell == nullptr) return false;
  // Only the requested name is folded, so a match relies on the open menu names being lower case
  // already.
  const std::string folded = util::to_lower(name);
  for (const std::string_view open : ui::open_menu_names(m_.shell->ui)) {
    if (open == folded) return true;
  }
  return false;
}

std::vector<std::array<float, 4>> LiveRecordSteps::item_colors(std::string_view menu, std::string_view group) const {
  std::vector<std::array<float, 4>> colours;
  if (m_.shell == nullptr) return colours;
  const ui::UiState& ui = m_.shell->ui;
  const auto found = ui::find_menu(ui, menu);
  if (!found) return colours;
  // Several items may share the group name; each adds one colour, in the order the lookup returns
  // them.
  for (const std::size_t item : ui::items_named(ui, *found, group)) colours.push_back(ui.menus[*found].items[item].back_color);
  return colours;
}

std::expected<std::string, std::string> LiveRecordSteps::next_screenshot_name(const std::filesystem::path& folder,
                                                                              const shell::ScreenshotRequest& request,
                                                                              std::uint32_t& counter) {
  const auto path = screenshot::next_name(folder, request, counter);
  if (!path) return std::unexpected(std::string("no free file name"));
  // Only the file name is returned, so the caller has to join it to the folder again before
  // writing.
  return path->filename().string();
}

std::expected<void, std::string> LiveRecordSteps::write_screenshot(const std::filesystem::path& path,
                                                                   shell::ScreenshotFormat format,
                                                                   const ReadBack& image) {
  // The cast comes before the multiplication so that the product is formed in size_t.
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  // This check keeps the loop below inside the buffer: a 4 by 2 image needs 32 bytes. A longer
  // buffer passes and its tail is ignored.
  if (image.rgba.size() < pixels * 4) return std::unexpected(std::string("the image is shorter than its size"));
  // The files take three bytes a pixel; the read-back's alpha is always opaque.
  std::vector<std::uint8_t> rgb(pixels * 3);
  // Pixel 1, for example, moves from bytes 4 to 6 of the source to bytes 3 to 5 of the result.
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb[i * 3 + 0] = image.rgba[i * 4 + 0];
    rgb[i * 3 + 1] = image.rgba[i * 4 + 1];
    rgb[i * 3 + 2] = image.rgba[i * 4 + 2];
  }
  return screenshot::write(path, format, {.pixels = rgb, .width = image.width, .height = image.height});
}

std::uint64_t LiveRecordSteps::process_memory_bytes() { return resident_memory(); }

}  // namespace app
