// The driver plays the client as a person does: keys by name or by the command bound to them, mouse
// buttons, typed text, the pointer and the wheel, the console opened with its key and a command typed into
// it, the chat field, and menu items clicked by their shown text at their place on screen. Each input is one
// control request, which the client turns into the events a keyboard and mouse would make.
//
//   if (auto clicked = control::click_menu_item(session, "Start|Play"); !clicked) return clicked.error();
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"

namespace harness::control {

// "tap" presses and releases, "down" holds, "up" releases.
enum class Action : std::uint8_t { Tap, Down, Up };
std::string_view action_word(Action action);

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

util::Result<void> key(ControlSession& session, std::string_view name, Action action);
util::Result<void> key_bind(ControlSession& session, std::string_view bind, Action action);
util::Result<void> button(ControlSession& session, std::string_view name, Action action);
util::Result<void> type_text(ControlSession& session, std::string_view text);
// The pointer to a place in the client's screen coordinates (those of the menu items' rectangles).
util::Result<void> mouse_to(ControlSession& session, double x, double y);
// A view turn in mouse counts.
util::Result<void> mouse_turn(ControlSession& session, double dx, double dy);
// Wheel notches; negative turns it down.
util::Result<void> wheel(ControlSession& session, double notches);

// Opens the team or the public chat field with its bind, types the text and sends it with enter.
util::Result<void> chat(ControlSession& session, std::string_view text, bool to_team);
inline util::Result<void> chat_line(ControlSession& session, std::string_view text, bool to_team) {
  return chat(session, text, to_team);
}

// Opens the console with its key, types the line, runs it with enter and closes the console again.
util::Result<void> console_command(ControlSession& session, std::string_view line);
// The console command, then up to 5 s for a new console line (not the echo of the typed line) that holds
// `reply`.
util::Result<void> console_await_reply(ControlSession& session, std::string_view line, std::string_view reply);
inline util::Result<void> expect_console_line(ControlSession& session, std::string_view line, std::string_view reply) {
  return console_await_reply(session, line, reply);
}

// An item's "text" when it has one, else its "name"; empty when it has neither.
std::string text_or_name_label(const Json& item);
// The labels of the visible items (those whose "visible" is true), in their order; an item without a
// label is passed over.
std::vector<std::string> visible_labels(const Json& items);
// The items whose "menu" is the menu's name, byte for byte, in their order.
std::vector<Json> items_of_menu(const Json& items, std::string_view menu);
// Clicks the first visible item of the top menu whose name or text is one of the "|"-separated
// alternatives (ASCII case ignored, the first alternative with a match decides): the point clicked.
util::Result<Point> click_menu_item(ControlSession& session, std::string_view wanted);

}  // namespace harness::control
