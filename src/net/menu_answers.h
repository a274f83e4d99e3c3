// Automatic answers to the team and class menus a server opens after a map starts, for a client that joins
// without a player at the keys: the team menu gets automatic assignment and the class menu a class from a
// fixed list. The client's frame passes the events it drained through menu_responses, sends the commands
// as reliable client commands and hands the remaining events to the menus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/game_state.h"

namespace net::ui {

inline constexpr std::array<std::string_view, 5> kAutoClasses = {"assault_mp", "specops_mp", "heavygunner_mp",
                                                                 "demolitions_mp", "sniper_mp"};

struct MenuAnswers {
  std::vector<std::string> commands;
  std::vector<UiEvent> remaining;  // in the order received
};

// "menuresponse" with the menu name and the response as quoted tokens.
std::string menu_response(std::string_view menu, std::string_view response);

// `class_counter` lives across frames and starts again at each new map. Menus are answered until the first
// class answer after a map start, or always when `repeat` is set; while they are answered, every menu
// opened or closed is kept from the player.
MenuAnswers menu_responses(std::uint64_t& class_counter, std::vector<UiEvent> events, bool repeat);

}  // namespace net::ui
