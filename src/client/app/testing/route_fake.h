// A recording stand-in for the menus, the console editor, the input state and the listen server as the
// input routing sees them: every call is appended to a call list as a short line; a test sets the menus'
// state, the owner classes of command words and the listen server's items.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/app/routing.h"
#include "util/ascii.h"

namespace app::testing {

// Input handling is checked through the order of lines in `calls`: console, scoreboard, menu and
// game input each leave a line of their own, so a test sees where an event went. Answers that
// steer the routing, such as focus, open menus and command classes, come from fields that a test
// may change between frames.
class FakeRouteSteps final : public RouteSteps {
 public:
  bool shell_loaded() const override { return shell; }
  bool menus_open() const override { return open_menus > 0; }
  std::uint8_t focus_mode() const override { return focus; }
  bool bind_capture_waiting() const override { return capture_waiting; }
  void key_codes(const input::InputEvent& event, std::vector<std::uint32_t>& codes) override {
    if (const auto* text = std::get_if<input::TextEvent>(&event)) {
      // One code per byte, not per character. The cast to unsigned matters where `char` is signed:
      // byte 0xC3 must give 195, while a direct conversion would give 4294967235.
      for (const char c : text->text) codes.push_back(static_cast<unsigned char>(c));
    } else if (const auto* key = std::get_if<input::KeyEvent>(&event); key != nullptr && key->pressed) {
      // Escape is looked at before the key's text, so it gives the single code 27 even when the
      // event also carries text. Released keys give no code at all.
      if (key->physical == input::PhysicalKey::Escape) {
        codes.push_back(27);
      } else if (key->text) {
        for (const char c : *key->text) codes.push_back(static_cast<unsigned char>(c));
      }
    }
  }
  void console_key(std::uint32_t code) override { note("console_key " + std::to_string(code)); }
  bool scoreboard_key(std::uint32_t code) override {
    note("scoreboard_key " + std::to_string(code));
    // The answer is fixed by the test and doesn't depend on the code; the line is left either way.
    return scoreboard_takes;
  }
  void menu_key(std::uint32_t code) override { note("menu_key " + std::to_string(code)); }
  void dispatch_cursor(float x, float y) override { note("dispatch_cursor " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
  void capture_bind_key(std::string_view name) override { note("capture_bind_key " + std::string(name)); }
  void mark_mouse_release() override { note("mark_mouse_release"); }
  // Only the index of the event's variant is noted, so two events of the same kind look alike in
  // the list.
  void game_input(const input::InputEvent& event) override { note("game_input " + std::to_string(event.index())); }
  void release_all_keys() override { note("release_all_keys"); }
  void clear_console_edit() override { note("clear_console_edit"); }
  // A reference to the fake's own queue, so what the routing adds or removes stays visible to the
  // test.
  PendingCommands& pending_commands() override { return pending; }
  void run_command(std::string_view text) override { note("run_command " + std::string(text)); }
  void mirror_log_lines() override { note("mirror_log_lines"); }
  bool has_listen_server() const override { return listen; }
  // Moves the items out and leaves an empty list, so each item is delivered once.
  std::vector<ListenConsoleItem> take_console_items() override { return std::exchange(listen_items, {}); }
  void route_unknown_command(std::span<const std::string> words) override {
    std::string line = "route_unknown_command";
    for (const auto& w : words) line += " " + w;
    note(line);
  }
  std::optional<std::uint8_t> command_class(std::string_view word) override {
    // The word is lowered before the search, so "QUIT" finds "quit"; keys that a test adds to
    // `classes` must therefore be lower case. A word that isn't in the table has no class.
    const auto found = classes.find(util::to_lower(word));
    if (found == classes.end()) return std::nullopt;
    return found->second;
  }
  void exec_text(std::string_view line) override { note("exec_text " + std::string(line)); }
  // Takes the first word as the name and ignores the rest; without words the name stays unset. It
  // always returns a request, so the refused case doesn't occur with this fake.
  std::optional<shell::ScreenshotRequest> parse_screenshot(bool jpeg, std::span<const std::string> words) override {
    shell::ScreenshotRequest request;
    request.format = jpeg ? shell::ScreenshotFormat::Jpeg : shell::ScreenshotFormat::Tga;
    if (!words.empty()) request.name = words.front();
    return request;
  }
  std::optional<std::string> main_menu_name() override { return main_menu; }
  void open_main_menu(std::string_view name) override {
    note("open_main_menu " + std::string(name));
    // Makes `menus_open` true from here on and sets the focus to match the name. `open_menu` and
    // `close_menu` only leave lines, so they don't change this count.
    open_menus += 1;
    focus = name == "scoreboard" ? 3 : 0;
  }
  void open_menu(std::string_view name) override { note("open_menu " + std::string(name)); }
  void close_menu(std::string_view name) override { note("close_menu " + std::string(name)); }
  void end_session() override { note("end_session"); }
  bool window_focused() const override { return focused; }
  bool has_game_state() const override { return game_state; }
  bool has_renderer() const override { return renderer; }

  bool shell = true;
  int open_menus = 0;
  std::uint8_t focus = 0;
  bool capture_waiting = false;
  bool scoreboard_takes = true;
  PendingCommands pending;
  bool listen = false;
  std::vector<ListenConsoleItem> listen_items;
  std::map<std::string, std::uint8_t> classes{{"quit", 3}, {"togglemenu", 3}, {"vid_restart", 2}, {"exec", 1},
                                             {"noclip", 5}, {"bind", 0}, {"say", 4}};
  std::optional<std::string> main_menu = "main";
  bool focused = true;
  bool game_state = true;
  bool renderer = true;
  std::vector<std::string> calls;

 private:
  void note(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace app::testing
