/*
 * Turns a frame's UI events into command texts and the events left for the menus. menu_responses
 * walks the events in order and steers by the caller's counter: a map event sets it to 0, a class
 * menu raises it, and 0 means that menus are still being answered. menu_response builds the text
 * of one command.
 */
#include "net/menu_answers.h"

#include "net/ui_text.h"

namespace net::ui {
namespace {

constexpr std::string_view kTeamMenuPrefix = "team_";
constexpr std::string_view kClassMenu = "changeclass";

}  // namespace

std::string menu_response(std::string_view menu, std::string_view response) {
  std::string out = "menuresponse ";
  quote(menu, out);
  out.push_back(' ');
  quote(response, out);
  return out;
}

MenuAnswers menu_responses(std::uint64_t& class_counter, std::vector<UiEvent> events, bool repeat) {
  MenuAnswers out;
  for (UiEvent& event : events) {
    // Read before the counter moves, so the class menu that raises it from 0 is itself still
    // answered and held back.
    const bool answering = class_counter == 0 || repeat;
    if (std::holds_alternative<event::Map>(event)) {
      class_counter = 0;
      out.remaining.push_back(std::move(event));
      continue;
    }
    if (const auto* open = std::get_if<event::OpenMenu>(&event)) {
      std::string answer;
      if (open->name.starts_with(kTeamMenuPrefix)) {
        answer = menu_response(open->name, "autoassign");
      } else if (open->name.starts_with(kClassMenu)) {
        const std::uint64_t old = class_counter++;
        // A counter of 0 gives (0 + 1) % 5 = 1, specops_mp, and 4 wraps to 0, assault_mp. The
        // answer names the bare prefix, whatever suffix the opened menu had.
        answer = menu_response(kClassMenu, kAutoClasses[(old % kAutoClasses.size() + 1) % kAutoClasses.size()]);
      }
      if (answering && !answer.empty()) out.commands.push_back(std::move(answer));
    }
    const bool is_menu = std::holds_alternative<event::OpenMenu>(event) ||
                         std::holds_alternative<event::CloseMenu>(event) ||
                         std::holds_alternative<event::CloseIngameMenu>(event);
    if (is_menu && answering) continue;
    out.remaining.push_back(std::move(event));
  }
  return out;
}

}  // namespace net::ui
