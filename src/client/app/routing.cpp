/*
 * Carries one frame's input from the queue to whoever should act on it, then applies the bind
 * commands that the game, the loading screen or the menus fired. `route_input` swaps the queue in
 * and picks a receiver for each event from three things: whether a shell is loaded, `text_target`,
 * and the menus' focus mode. Bind commands can change that target, run text at once or put
 * requests in `app.deferred`, which `finish_commands` later hands to `connect`. The control
 * functions move the channel out of the App for the length of a call and keep `pending` and
 * `taken` in step with the answers.
 */
#include "client/app/routing.h"

#include <algorithm>

#include "client/app/connect.h"
#include "client/app/frame.h"
#include "client/app/video.h"
#include "client/control/host.h"
#include "client/input/config.h"
#include "client/input/key_names.h"
#include "client/shell/shell.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/check.h"

namespace app {

namespace {

using input::InputEvent;

// Releases and repeats do not count, so holding the key down toggles the console once.
bool is_console_key(const InputEvent& event) {
  const auto* key = std::get_if<input::KeyEvent>(&event);
  return key != nullptr && key->physical == input::PhysicalKey::Backquote && key->pressed && !key->repeat;
}

// A vertical movement of zero counts as down.
std::uint32_t wheel_code(const input::WheelEvent& wheel) { return wheel.y > 0 ? kKeyWheelUp : kKeyWheelDown; }

// Once the target leaves the game, `route_event` no longer passes key releases to it. Releasing
// the keys here keeps one that was held during the switch from staying down.
void toggle_text_target(App& app, RouteSteps& steps, std::uint8_t target) {
  app.routing.text_target = target;
  steps.clear_console_edit();
  steps.release_all_keys();
}

// Scoreboard mode: a pressed key or the wheel scrolls the scoreboard; what it does not take goes to the game.
void route_scoreboard(App& app, RouteSteps& steps, const InputEvent& event) {
  std::vector<std::uint32_t>& codes = app.routing.codes;
  codes.clear();
  if (const auto* key = std::get_if<input::KeyEvent>(&event); key != nullptr && key->pressed) {
    steps.key_codes(event, codes);
  } else if (const auto* wheel = std::get_if<input::WheelEvent>(&event)) {
    codes.push_back(wheel_code(*wheel));
  }
  bool taken = false;
  // The call stands before `|| taken` so that every code reaches the scoreboard; the other way
  // round, the first one taken would short-circuit the rest.
  for (const std::uint32_t code : codes) taken = steps.scoreboard_key(code) || taken;
  // Events that yield no codes, such as releases and pointer movement, always end up here.
  if (!taken) steps.game_input(event);
}

void menu_code(RouteSteps& steps, std::uint32_t code) {
  if (!steps.scoreboard_key(code)) steps.menu_key(code);
}

// An empty result does not consume the event: `route_menu` goes on and treats it as ordinary menu
// input.
std::optional<std::string> capture_name(const InputEvent& event) {
  if (const auto* key = std::get_if<input::KeyEvent>(&event)) {
    if (!key->pressed || key->repeat || key->physical == input::PhysicalKey::Escape) return std::nullopt;
    if (const auto name = input::bind_name_for_key(key->physical)) return std::string(*name);
    return std::nullopt;
  }
  if (const auto* button = std::get_if<input::MouseButtonEvent>(&event); button != nullptr && button->pressed) {
    return input::mouse_button_name(button->button);
  }
  if (const auto* wheel = std::get_if<input::WheelEvent>(&event)) return std::string(wheel->y > 0 ? "mwheelup" : "mwheeldown");
  return std::nullopt;
}

void route_menu(App& app, RouteSteps& steps, const InputEvent& event) {
  // A release still reaches the game, so that a bind held when the menu opened ends.
  const auto* key = std::get_if<input::KeyEvent>(&event);
  const auto* button = std::get_if<input::MouseButtonEvent>(&event);
  if ((key != nullptr && !key->pressed) || (button != nullptr && !button->pressed)) steps.game_input(event);

  if (steps.bind_capture_waiting()) {
    if (const auto name = capture_name(event)) return steps.capture_bind_key(*name);
  }
  // Repeats stop here, so a held key acts once in a menu. Releases pass the test but produce no
  // codes.
  if ((key != nullptr && !key->repeat) || std::holds_alternative<input::TextEvent>(event)) {
    std::vector<std::uint32_t>& codes = app.routing.codes;
    codes.clear();
    steps.key_codes(event, codes);
    for (const std::uint32_t code : codes) menu_code(steps, code);
  } else if (const auto* cursor = std::get_if<input::CursorPositionEvent>(&event)) {
    steps.dispatch_cursor(cursor->x, cursor->y);
  } else if (button != nullptr && button->button <= 1) {
    if (button->pressed) {
      if (const auto& at = app.routing.pointer) steps.dispatch_cursor((*at)[0], (*at)[1]);
      menu_code(steps, button->button == 0 ? kKeyMouse1 : kKeyMouse2);
    } else {
      steps.mark_mouse_release();
    }
  } else if (const auto* wheel = std::get_if<input::WheelEvent>(&event)) {
    menu_code(steps, wheel_code(*wheel));
  }
}

void route_event(App& app, RouteSteps& steps, const InputEvent& event) {
  Routing& r = app.routing;
  // Recorded before any early return, so a position that the console or the game consumed is still
  // known when a menu is clicked later.
  if (const auto* cursor = std::get_if<input::CursorPositionEvent>(&event)) r.pointer = {cursor->x, cursor->y};
  const bool shell = steps.shell_loaded();
  // Tested ahead of the text target so that the same key can close the console as well as open it.
  // Without a shell it is an ordinary key.
  if (shell && is_console_key(event)) {
    return toggle_text_target(app, steps, r.text_target == kTextConsole ? kTextGame : kTextConsole);
  }
  if (r.text_target != kTextGame) {
    // With no shell there is no console to type into, and the event is dropped rather than given
    // to the game.
    if (!shell) return;
    r.codes.clear();
    steps.key_codes(event, r.codes);
    for (const std::uint32_t code : r.codes) steps.console_key(code);
    return;
  }
  if (!shell || !steps.menus_open()) return steps.game_input(event);
  if (steps.focus_mode() == kScoreboardFocus) return route_scoreboard(app, steps, event);
  route_menu(app, steps, event);
}

void run_queued_commands(RouteSteps& steps) {
  if (steps.shell_loaded()) return steps.mirror_log_lines();
  PendingCommands& pending = steps.pending_commands();
  if (pending.text.empty()) return;
  // With `wait` set and `frames` at 1, the first call lowers the count to 0 and returns, and the
  // second call runs the text.
  if (pending.wait && pending.frames > 0) {
    pending.frames -= 1;
    return;
  }
  pending.wait = false;
  // The queue is emptied before the command runs, so text queued by the command itself is kept for
  // a later frame.
  steps.run_command(std::exchange(pending.text, {}));
}

void take_listen_items(App& app, RouteSteps& steps) {
  if (!steps.has_listen_server()) return;
  for (ListenConsoleItem& item : steps.take_console_items()) {
    if (item.console_text) {
      std::string_view text = *item.console_text;
      // Splits at each newline: "a\r\nb" gives "a" and "b". A closing newline adds no empty line,
      // and a carriage return is removed only when a newline follows it.
      while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        append_console_line(app.routing, std::string(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
      }
      continue;
    }
    const auto commands = input::config::split_commands(item.command);
    // Only the first command of an item is routed: "kick bot1; status" passes on "kick bot1".
    if (!commands.empty()) steps.route_unknown_command(commands.front());
  }
}

// Matches the whole command text, case included, so "QUIT" does not fire "quit".
bool fired(const input::InputFrame& frame, std::string_view command) {
  return std::ranges::find(frame.commands, command) != frame.commands.end();
}

std::string join_words(std::span<const std::string> words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

}  // namespace

// Called by the channel while it is being polled. An empty reply leaves the request waiting, and
// its number stays in `pending` until a later call produces the answer.
std::optional<devctrl::ControlReply> App::handle(const devctrl::ControlRequest& request) {
  ORVIK_CHECK(control_requests != nullptr, "a control request without its handler");
  std::optional<devctrl::ControlReply> reply = control_requests->dispatch(*this, request);
  if (routing.control) {
    ControlHost& host = *routing.control;
    host.taken.insert(request.seq);
    if (!reply) {
      // A waiting request is offered again on later polls; the comparison with the newest entry
      // keeps that one from being listed twice.
      if (host.pending.empty() || host.pending.back() != request.seq) host.pending.push_back(request.seq);
    } else {
      std::erase(host.pending, request.seq);
    }
  }
  return reply;
}

void append_console_line(Routing& routing, std::string line) {
  // With printing off the line is discarded, not stored for later.
  if (routing.console_print_off) return;
  if (routing.console != nullptr) return shell::print_console(*routing.console, line);
  routing.console_lines.push_back(std::move(line));
  while (routing.console_lines.size() > kConsoleLineLimit) routing.console_lines.pop_front();
}

void attach_console(Routing& routing, shell::Shell* console) {
  routing.console = console;
  if (console == nullptr) return;
  for (const std::string& line : routing.console_lines) shell::print_console(*console, line);
  // Cleared so that attaching another console later does not print the same lines again.
  routing.console_lines.clear();
}

namespace {

// Numbers below the oldest waiting one are dropped. With `pending` {5, 8} and `taken` {3, 5, 6,
// 8}, only 3 goes.
void forget_answered(ControlHost& host) {
  if (host.pending.empty()) {
    host.taken.clear();
  } else {
    const std::uint64_t oldest = host.pending.front();
    std::erase_if(host.taken, [&](std::uint64_t n) { return n < oldest; });
  }
}

}  // namespace

void poll_control(App& app) {
  if (app.routing.control && app.routing.control->channel) {
    // Taken out for the call: the handler is the App, which holds the channel.
    std::unique_ptr<devctrl::ControlChannel> channel = std::move(app.routing.control->channel);
    const std::size_t answered = devctrl::channel::poll_requests(*channel, app);
    // During the call `channel` was null while `control` stayed engaged, which is what lets
    // `handle` keep its records.
    app.routing.control->channel = std::move(channel);
    if (answered > 0) logging::debug("orvik::app", "control: requests answered", {{"answered", answered}});
    forget_answered(*app.routing.control);
  }
}

bool wait_at_head(const App& app) {
  if (!app.routing.control || !app.routing.control->channel) return false;
  const devctrl::ControlRequest* head = devctrl::channel::head(*app.routing.control->channel);
  return head != nullptr && host::offered_after_the_step(*head);
}

void answer_met_wait(App& app) {
  if (!wait_at_head(app)) return;
  // `wait_at_head` has already established that both `control` and its channel exist.
  std::unique_ptr<devctrl::ControlChannel> channel = std::move(app.routing.control->channel);
  const bool answered = devctrl::channel::answer_head(*channel, app);
  app.routing.control->channel = std::move(channel);
  if (answered) forget_answered(*app.routing.control);
}

void route_input(App& app, RouteSteps& steps) {
  // Swapped rather than copied: both vectors keep their storage from frame to frame.
  std::swap(app.routing.events, app.input_events);
  // Events queued while these are routed land in the emptied vector and wait for the next frame,
  // leaving the loop's vector untouched.
  app.input_events.clear();
  for (const InputEvent& event : app.routing.events) route_event(app, steps, event);
  app.routing.events.clear();
  run_queued_commands(steps);
  take_listen_items(app, steps);
}

bool menu_has_focus(const RouteSteps& steps) {
  return steps.shell_loaded() && steps.menus_open() && steps.focus_mode() != kScoreboardFocus;
}

void game_bind_commands(App& app, RouteSteps& steps, EventLoop& loop, input::InputFrame& frame) {
  const bool shell = steps.shell_loaded();
  Routing& r = app.routing;
  // Autoplay discards every command, "quit" included, and keeps just two button bits.
  if (app.options.autoplay) {
    frame.commands.clear();
    frame.held_buttons.clear();
    frame.buttons &= input::kButtonFrag | input::kButtonSmoke;
  } else if (!shell || r.text_target == kTextGame) {
    if (menu_has_focus(steps)) {
      frame.commands.clear();
      frame.held_buttons.clear();
      frame.buttons = 0;
    }
  } else {
    // The commands stay, so a bind can still switch the target back while text is being typed.
    frame.held_buttons.clear();
    frame.buttons = 0;
  }

  if (shell) {
    for (const std::string& text : frame.commands) {
      // The toggles must be the entire bind text; anything longer is split into commands below.
      const std::string lower = util::to_lower(text);
      if (lower == "chatmodeteam") {
        toggle_text_target(app, steps, kTextTeamChat);
        continue;
      }
      if (lower == "chatmodepublic") {
        toggle_text_target(app, steps, kTextPublicChat);
        continue;
      }
      if (lower == "toggleconsole") {
        toggle_text_target(app, steps, r.text_target == kTextConsole ? kTextGame : kTextConsole);
        continue;
      }
      for (const input::config::Command& command : input::config::split_commands(text)) {
        const std::string first = util::to_lower(command.front());
        if (first == "screenshot" || first == "screenshotjpeg") {
          const std::span<const std::string> words(command.begin() + 1, command.end());
          // Arguments that do not parse queue nothing, yet the command still counts as handled.
          if (auto request = steps.parse_screenshot(first == "screenshotjpeg", words)) {
            app.deferred.emplace_back(shell::request::Screenshot{*request});
          }
          continue;
        }
        const std::optional<std::uint8_t> owner = steps.command_class(command.front());
        // Class 1 runs immediately. Classes 2 and 5 and unknown words are deferred until
        // `finish_commands`; the remaining classes do nothing here.
        if (owner == 1) {
          steps.exec_text(join_words(command));
        } else if (!owner || owner == 2 || owner == 5) {
          app.deferred.emplace_back(shell::request::Command{join_words(command)});
        }
      }
    }
  }

  if (fired(frame, "quit")) loop.exit();
  if (shell && fired(frame, "togglemenu")) {
    if (const auto menu = steps.main_menu_name()) steps.open_main_menu(*menu);
    // If no menu took the focus, `pointer_step` would grab the pointer again; the flag prevents
    // that.
    if (!steps.menus_open() || steps.focus_mode() == kScoreboardFocus) app.keep_pointer_free = true;
  }
}

// `scoreboard_shown` turns the held button into single open and close calls, however many frames
// it is held.
void game_late_bind_commands(App& app, RouteSteps& steps, const input::InputFrame& frame) {
  const bool scores = std::ranges::find(frame.held_buttons, "scores") != frame.held_buttons.end();
  if (scores && !app.routing.scoreboard_shown) {
    app.routing.scoreboard_shown = true;
    steps.open_menu("scoreboard");
  } else if (!scores && app.routing.scoreboard_shown) {
    app.routing.scoreboard_shown = false;
    steps.close_menu("scoreboard");
  }
  if (fired(frame, "togglemenu")) release_pointer(app);
  if (fired(frame, "togglefullscreen")) app.running->window->toggle_fullscreen();
}

void loading_bind_commands(RouteSteps& steps, EventLoop& loop, const input::InputFrame& frame) {
  if (fired(frame, "quit")) loop.exit();
  if (fired(frame, "togglemenu")) steps.end_session();
}

void menu_bind_commands(App& app, EventLoop& loop, const input::InputFrame& frame) {
  if (fired(frame, "quit")) loop.exit();
  if (fired(frame, "togglemenu")) release_pointer(app);
  if (fired(frame, "togglefullscreen")) app.running->window->toggle_fullscreen();
}

void pointer_step(App& app, RouteSteps& steps) {
  const bool focused_menu = menu_has_focus(steps);
  if (focused_menu) {
    release_pointer(app);
  } else {
    app.video->update_cursor();
  }
  if (focused_menu) {
    // Reset while a menu has the focus, so the pointer can be grabbed again once the menu closes.
    app.keep_pointer_free = false;
    return;
  }
  if (steps.has_game_state() && steps.has_renderer() && !app.options.autoplay && !app.options.flythrough &&
      steps.window_focused() && !app.pointer_grabbed && !app.keep_pointer_free) {
    grab_pointer(app);
  }
}

void hand_capture_key(App& app, RouteSteps& steps) {
  // Taken out even when no shell is loaded, so an old key cannot reach a capture started later.
  auto key = std::exchange(app.routing.pending_capture_key, std::nullopt);
  if (key && steps.shell_loaded()) steps.capture_bind_key(*key);
}

std::expected<void, std::string> finish_commands(App& app, RouteSteps& steps, EventLoop& loop) {
  const bool shell = steps.shell_loaded();
  for (std::string& line : std::exchange(app.routing.command_output, {})) {
    if (shell) {
      append_console_line(app.routing, std::move(line));
    } else {
      logging::info("orvik::app", "command output", {{"text", line}});
    }
  }
  std::vector<shell::ShellRequest> requests = std::exchange(app.deferred, {});
  // Without a shell the requests are discarded, but `connect` still runs with an empty list.
  if (!shell) requests.clear();
  return connect(app, loop, std::move(requests));
}

}  // namespace app
