#include "client/app/live_route.h"

#include <utility>

#include "client/app/driver_helpers.h"
#include "client/configure/console_line/console_line.h"
#include "client/console/route.h"
#include "client/input/config.h"
#include "client/input/dispatch.h"
#include "client/input/events.h"
#include "client/listen/listen.h"
#include "client/shell/command.h"
#include "client/shell/scoreboard_scroll.h"
#include "client/shell/ui_env.h"
#include "client/ui/keys.h"
#include "client/ui/runtime.h"
#include "client/ui/values.h"
#include "util/check.h"

namespace app {

namespace {

shell::Shell& shell_of(const RouteModules& m) {
  ORVIK_CHECK(m.shell != nullptr, "a shell call while the client has no shell");
  return *m.shell;
}

}  // namespace

bool LiveRouteSteps::menus_open() const { return m_.shell != nullptr && !m_.shell->ui.open_stack.empty(); }

std::uint8_t LiveRouteSteps::focus_mode() const { return m_.shell != nullptr ? m_.shell->ui.menu_context : 0; }

bool LiveRouteSteps::bind_capture_waiting() const { return m_.shell != nullptr && m_.shell->ui.bind_wait.has_value(); }

void LiveRouteSteps::key_codes(const input::InputEvent& event, std::vector<std::uint32_t>& codes) {
  append_key_codes(event, codes);
}

void LiveRouteSteps::console_key(std::uint32_t code) {
  shell::Shell& shell = shell_of(m_);
  configure::console_key(shell, m_.input, code);
  // Escape and a sent chat line close the line from inside the editor.
  m_.routing.text_target = static_cast<std::uint8_t>(shell.console_input.mode);
}

bool LiveRouteSteps::scoreboard_key(std::uint32_t code) {
  shell::Shell& shell = shell_of(m_);
  return shell::scoreboard_scroll_key(shell, shell.ui, code);
}

void LiveRouteSteps::menu_key(std::uint32_t code) {
  shell::Shell& shell = shell_of(m_);
  if (shell.ui.open_stack.empty()) return;
  shell::ShellUiEnv env(shell, m_.input);
  (void)ui::menu_key(shell.ui, env, shell.ui.open_stack.back(), code, true);
}

void LiveRouteSteps::dispatch_cursor(float x, float y) {
  shell::Shell& shell = shell_of(m_);
  shell::ShellUiEnv env(shell, m_.input);
  ui::dispatch_cursor(shell.ui, env, x, y);
}

void LiveRouteSteps::capture_bind_key(std::string_view name) {
  shell::Shell& shell = shell_of(m_);
  shell::ShellUiEnv env(shell, m_.input);
  (void)ui::finish_bind(shell.ui, env, name);
}

void LiveRouteSteps::mark_mouse_release() {
  // The released button ends a thumb drag or a held scroll arrow; else the slider would follow the cursor
  // for good.
  shell_of(m_).ui.drag.kind = ui::DragKind::None;
}

void LiveRouteSteps::game_input(const input::InputEvent& event) { input::handle_event(m_.input, event); }

void LiveRouteSteps::release_all_keys() { input::release_all_keys(m_.input); }

void LiveRouteSteps::clear_console_edit() {
  shell::Shell& shell = shell_of(m_);
  console::ConsoleInput& line = shell.console_input;
  line.chars.clear();
  line.cursor = 0;
  line.history_pos.reset();
  // The editor takes keys only while its mode says it is open: it follows the routing's new target.
  line.mode = static_cast<console::ConsoleMode>(m_.routing.text_target);
}

void LiveRouteSteps::settle_pending() {
  if (std::exchange(pending_lent_, false) && pending_.wait) m_.input.wait = pending_.frames;
}

PendingCommands& LiveRouteSteps::pending_commands() {
  input::InputState& input = m_.input;
  settle_pending();
  pending_ = {};
  for (const input::QueuedCommand& command : input.pending) {
    if (!pending_.text.empty()) pending_.text += "; ";
    pending_.text += input::config::join_args(command.args);
  }
  pending_.wait = input.wait.has_value();
  pending_.frames = input.wait.value_or(0);
  pending_lent_ = true;
  return pending_;
}

void LiveRouteSteps::run_command(std::string_view) {
  // The text is the routing's copy; the commands themselves, with their origins, wait in the input state.
  pending_lent_ = false;
  input::InputState& input = m_.input;
  input.wait.reset();
  std::deque<input::QueuedCommand> queue = std::exchange(input.pending, {});
  input::run_command(input, queue, false, nullptr);
}

void LiveRouteSteps::mirror_log_lines() {
  // A count the routing took down while there was no shell is the input state's before the shell goes on.
  settle_pending();
  // The shell's pump prints the captured log lines and runs the deferred commands once their wait is over.
  shell::pump_console(shell_of(m_), m_.input);
}

std::vector<ListenConsoleItem> LiveRouteSteps::take_console_items() {
  std::vector<ListenConsoleItem> items;
  for (listen::ConsoleResult& result : listen::take_console_results()) {
    if (result.not_handled) {
      items.push_back({std::move(result.line), std::nullopt});
    } else {
      items.push_back({std::move(result.line), std::move(result.output)});
    }
  }
  return items;
}

void LiveRouteSteps::route_unknown_command(std::span<const std::string> words) {
  if (words.empty()) return;
  forward_unknown_command(m_.commands, m_.input, words);
}

std::optional<std::uint8_t> LiveRouteSteps::command_class(std::string_view word) {
  const auto owner = console::route_command(word);
  if (!owner) return std::nullopt;
  return static_cast<std::uint8_t>(owner->kind);
}

void LiveRouteSteps::exec_text(std::string_view line) {
  // A shell word runs in the shell's dispatcher, which hands the input's own words back to the input state;
  // the input state's path alone would only queue it for an owner that has no queue.
  if (m_.shell != nullptr) return shell::run_command_text(*m_.shell, m_.input, line, input::CommandOrigin::Bind);
  input::exec_command_text(m_.input, line, std::nullopt, true);
}

std::optional<shell::ScreenshotRequest> LiveRouteSteps::parse_screenshot(bool jpeg, std::span<const std::string> words) {
  return screenshot::parse_args(jpeg ? screenshot::ScreenshotFormat::Jpeg : screenshot::ScreenshotFormat::Tga, words);
}

std::optional<std::string> LiveRouteSteps::main_menu_name() {
  const auto name = input::cvar::get(m_.input.dvars, "g_scriptMainMenu");
  if (!name || name->empty()) return std::nullopt;
  return std::string(*name);
}

void LiveRouteSteps::open_main_menu(std::string_view name) { open_menu(name); }

void LiveRouteSteps::open_menu(std::string_view name) {
  shell::Shell& shell = shell_of(m_);
  shell::ShellUiEnv env(shell, m_.input);
  shell::open_menu(shell, env, name);
}

void LiveRouteSteps::close_menu(std::string_view name) {
  shell::Shell& shell = shell_of(m_);
  shell::ShellUiEnv env(shell, m_.input);
  shell::close_menu(shell, env, name);
}

void LiveRouteSteps::end_session() { app::end_session(m_.pending, m_.session); }

}  // namespace app
