/*
 * Turns key, mouse, text and wheel input into control requests and builds chat lines, console
 * commands and menu clicks out of them. A simple input sends one request and keeps nothing of the
 * reply but its success or error. The composed ones chain such inputs, and between steps they wait
 * for a reported state or step a frame, because later input depends on the client having taken in
 * the earlier. The first error ends a chain and is handed to the caller. No state is kept here;
 * what is open or held is known to the client alone.
 */
#include "harness/control/input.h"


#include <fmt/format.h>

#include "harness/control/console.h"
#include "harness/control/json_member.h"
#include "harness/control/waits.h"
#include "util/ascii.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;

// The limit holds for each wait by itself, so a console command may spend it once on opening and
// once more on closing.
constexpr std::chrono::seconds kConsoleWait{5};

// Drops the reply's content; the result is taken by value so that its error can be moved out.
util::Result<void> sent(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// An absent member and one that isn't a string both give an empty text, so callers need only one
// test.
std::string text_member(const Json& value, std::string_view name) {
  const Json* found = member(value, name);
  return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

// The type is tested first because the JSON library throws when a number is asked of another type.
float number_or_zero(const Json& value) { return value.is_number() ? value.get<float>() : 0.0f; }

// Whether the item answers to one alternative of the wanted text.
bool answers_to(const Json& item, std::string_view alternative) {
  if (util::iequals(text_member(item, "name"), alternative)) return true;
  const std::string text = text_member(item, "text");
  return !text.empty() && util::iequals(text, alternative);
}

}  // namespace

std::string_view action_word(Action action) {
  switch (action) {
    case Action::Tap: return "tap";
    case Action::Down: return "down";
    case Action::Up: return "up";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new one is left out.
  return "tap";
}

util::Result<void> key(ControlSession& session, std::string_view name, Action action) {
  return sent(request(session, Json{{"cmd", "key"}, {"name", name}, {"action", action_word(action)}}));
}

// Same command as key(), but "bind" in place of "name" leaves it to the client to find the key.
util::Result<void> key_bind(ControlSession& session, std::string_view bind, Action action) {
  return sent(request(session, Json{{"cmd", "key"}, {"bind", bind}, {"action", action_word(action)}}));
}

util::Result<void> button(ControlSession& session, std::string_view name, Action action) {
  return sent(request(session, Json{{"cmd", "button"}, {"name", name}, {"action", action_word(action)}}));
}

util::Result<void> type_text(ControlSession& session, std::string_view text) {
  return sent(request(session, Json{{"cmd", "text"}, {"text", text}}));
}

util::Result<void> mouse_to(ControlSession& session, double x, double y) {
  return sent(request(session, Json{{"cmd", "mouse"}, {"x", x}, {"y", y}}));
}

// Shares the "mouse" command with mouse_to; dx and dy instead of x and y make it a relative move.
util::Result<void> mouse_turn(ControlSession& session, double dx, double dy) {
  return sent(request(session, Json{{"cmd", "mouse"}, {"dx", dx}, {"dy", dy}}));
}

util::Result<void> wheel(ControlSession& session, double notches) {
  return sent(request(session, Json{{"cmd", "wheel"}, {"y", notches}}));
}

// The client reports the open chat field through "console.open" too, so that is awaited before
// typing. Unlike console_command, this returns after enter without waiting for the field to close.
util::Result<void> chat(ControlSession& session, std::string_view text, bool to_team) {
  if (auto tapped = key_bind(session, to_team ? "chatmodeteam" : "chatmodepublic", Action::Tap); !tapped) return tapped;
  if (auto open = sent(expect_within(session, Json{{"console.open", true}}, kConsoleWait, "the chat field did not open"));
      !open) {
    return open;
  }
  if (auto typed = type_text(session, text); !typed) return typed;
  return key(session, "enter", Action::Tap);
}

// The console must be closed on entry, since the same key opens and closes it. The last wait makes
// sure that input sent after this call no longer meets an open console.
util::Result<void> console_command(ControlSession& session, std::string_view line) {
  if (auto tapped = key(session, "backquote", Action::Tap); !tapped) return tapped;
  if (auto open = sent(expect_within(session, Json{{"console.open", true}}, kConsoleWait, "the console did not open"));
      !open) {
    return open;
  }
  if (auto typed = type_text(session, line); !typed) return typed;
  if (auto entered = key(session, "enter", Action::Tap); !entered) return entered;
  if (auto tapped = key(session, "backquote", Action::Tap); !tapped) return tapped;
  return sent(expect_within(session, Json{{"console.open", false}}, kConsoleWait, "the console did not close"));
}

util::Result<void> console_await_reply(ControlSession& session, std::string_view line, std::string_view reply) {
  return client_commands::await_reply_line(session, std::string(line), reply, true, kConsoleWait);
}

std::string text_or_name_label(const Json& item) {
  std::string text = text_member(item, "text");
  if (!text.empty()) return text;
  return text_member(item, "name");
}

std::vector<std::string> visible_labels(const Json& items) {
  std::vector<std::string> labels;
  if (!items.is_array()) return labels;
  for (const Json& item : items) {
    const Json* visible = member(item, "visible");
    // Only a boolean true counts as visible; a number or a string does not.
    if (visible == nullptr || !visible->is_boolean() || !visible->get<bool>()) continue;
    if (std::string label = text_or_name_label(item); !label.empty()) labels.push_back(std::move(label));
  }
  return labels;
}

std::vector<Json> items_of_menu(const Json& items, std::string_view menu) {
  std::vector<Json> found;
  if (!items.is_array()) return found;
  for (const Json& item : items) {
    const Json* owner = member(item, "menu");
    if (owner != nullptr && owner->is_string() && owner->get<std::string>() == menu) found.push_back(item);
  }
  return found;
}

util::Result<Point> click_menu_item(ControlSession& session, std::string_view wanted) {
  auto menu = state(session, "menu");
  if (!menu) return std::unexpected(std::move(menu.error()));
  const Json* open = member(*menu, "open");
  // The order of the tests matters: back() may be called only on an array that isn't empty. The
  // last entry is the top menu.
  if (open == nullptr || !open->is_array() || open->empty() || !open->back().is_string()) {
    return util::fail("no menu is open");
  }
  const std::string top = open->back().get<std::string>();
  const Json* items_member = member(*menu, "items");
  // `chosen` points into this copy, so it has to live until the click is done.
  const Json items = items_member != nullptr && items_member->is_array() ? *items_member : Json::array();

  const Json* chosen = nullptr;
  // Alternatives form the outer loop, so an earlier one wins over an earlier item. For
  // "Start|Play" the first pass takes 0 to 5 and the second 6 to 10; then start is 11, past the
  // size of 10, and the loop ends.
  for (std::size_t start = 0; start <= wanted.size() && chosen == nullptr;) {
    const std::size_t bar = std::min(wanted.find('|', start), wanted.size());
    const std::string_view alternative = wanted.substr(start, bar - start);
    for (const Json& item : items) {
      const Json* owner = member(item, "menu");
      const Json* visible = member(item, "visible");
      if (owner == nullptr || !owner->is_string() || owner->get<std::string>() != top) continue;
      if (visible == nullptr || !visible->is_boolean() || !visible->get<bool>()) continue;
      if (answers_to(item, alternative)) {
        chosen = &item;
        break;
      }
    }
    start = bar + 1;
  }
  if (chosen == nullptr) {
    return util::fail(fmt::format("{} shows no item {}; it shows {}", top, wanted, fmt::join(visible_labels(items), ", ")));
  }
  const Json* rect = member(*chosen, "rect");
  if (rect == nullptr || !rect->is_array() || rect->size() != 4) {
    return util::fail(fmt::format("{} has no rectangle: {}", wanted, devctrl::protocol::to_text(*chosen)));
  }
  // The middle of x, y, width, height: [10,5,20,10] gives 20, 10.
  const Point point{number_or_zero((*rect)[0]) + number_or_zero((*rect)[2]) * 0.5f,
                    number_or_zero((*rect)[1]) + number_or_zero((*rect)[3]) * 0.5f};
  // A frame runs after the move and another after the press, so the client meets pointer, press
  // and release in separate frames. None is stepped after the release; seeing the click's effect
  // is left to the caller.
  if (auto moved = mouse_to(session, point.x, point.y); !moved) return std::unexpected(std::move(moved.error()));
  if (auto stepped = step_frames(session, 1); !stepped) return std::unexpected(std::move(stepped.error()));
  if (auto pressed = button(session, "mouse1", Action::Down); !pressed) return std::unexpected(std::move(pressed.error()));
  if (auto stepped = step_frames(session, 1); !stepped) return std::unexpected(std::move(stepped.error()));
  if (auto released = button(session, "mouse1", Action::Up); !released) {
    return std::unexpected(std::move(released.error()));
  }
  return point;
}

}  // namespace harness::control
