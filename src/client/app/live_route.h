// The input routing over the real modules: the shell's menus, console line and scoreboard, the input state
// with its binds and deferred commands, the listen server's console results and the session. The shell
// comes and goes (a headless client has none; a video restart makes it again), so it is reached through
// the slot that holds it; the text target lives in the App's routing and the console line's mode is kept
// in step with it both ways, because the line editor closes itself on Escape or a sent chat line.
//
//   app::LiveRouteSteps route({.input = input, .shell = shell_slot, .routing = app.routing,
//                              .session = session, .pending = pending, .commands = command_steps,
//                              .running = app.running});
//   app.route_steps = &route;
#pragma once

#include <memory>
#include <optional>

#include "client/app/commands.h"
#include "client/app/routing.h"
#include "client/app/session.h"
#include "client/app/start.h"
#include "client/input/state.h"
#include "client/shell/shell.h"

namespace app {

struct RouteModules {
  input::InputState& input;
  shell::Shell* const& shell;  // none while the client has no shell
  Routing& routing;
  Session& session;            // its listen server; ended by "togglemenu" during a load
  PendingRequest& pending;
  CommandSteps& commands;      // the unknown-command path
  const std::optional<Running>& running;
};

class LiveRouteSteps final : public RouteSteps {
 public:
  explicit LiveRouteSteps(RouteModules modules) : m_(modules) {}

  bool shell_loaded() const override { return m_.shell != nullptr; }
  bool menus_open() const override;
  std::uint8_t focus_mode() const override;
  bool bind_capture_waiting() const override;
  void key_codes(const input::InputEvent& event, std::vector<std::uint32_t>& codes) override;
  void console_key(std::uint32_t code) override;
  bool scoreboard_key(std::uint32_t code) override;
  void menu_key(std::uint32_t code) override;
  void dispatch_cursor(float x, float y) override;
  void capture_bind_key(std::string_view name) override;
  void mark_mouse_release() override;
  void game_input(const input::InputEvent& event) override;
  void release_all_keys() override;
  void clear_console_edit() override;
  PendingCommands& pending_commands() override;
  void run_command(std::string_view text) override;
  void mirror_log_lines() override;
  bool has_listen_server() const override { return m_.session.listen_server.has_value(); }
  std::vector<ListenConsoleItem> take_console_items() override;
  void route_unknown_command(std::span<const std::string> words) override;
  std::optional<std::uint8_t> command_class(std::string_view word) override;
  void exec_text(std::string_view line) override;
  std::optional<shell::ScreenshotRequest> parse_screenshot(bool jpeg, std::span<const std::string> words) override;
  std::optional<std::string> main_menu_name() override;
  void open_main_menu(std::string_view name) override;
  void open_menu(std::string_view name) override;
  void close_menu(std::string_view name) override;
  void end_session() override;
  bool window_focused() const override { return m_.input.focused; }
  bool has_game_state() const override { return m_.running && m_.running->game_state != nullptr; }
  bool has_renderer() const override { return m_.running && m_.running->renderer != nullptr; }

 private:
  void settle_pending();

  RouteModules m_;
  // The input state's deferred commands as the routing counts their wait down; the count it leaves is
  // written back before the next look.
  PendingCommands pending_;
  bool pending_lent_ = false;
};

}  // namespace app
