// Helpers of the front-end stage's choice check: which choice items are shown and which show no value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"

namespace harness::client_frontend {

// "{name} {text}" in JSON notation for each item whose "value" is no string or only white space.
std::vector<std::string> blank_choice_list(const nlohmann::json& items);

// The items whose "visible" and "choice" are both the boolean true.
std::vector<nlohmann::json> visible_choice_items(const nlohmann::json& items);

// Moves the pointer to the centre of an item's "rect" (exactly four numbers x, y, w, h once other elements
// are skipped, else "no rectangle to click: {rect}") and clicks mouse1 there, a frame between each input.
util::Result<void> click_rect(control::ControlSession& session, const nlohmann::json& rect);

}  // namespace harness::client_frontend

namespace harness::stages {

// Reads the cvar every 0.1 s of client time for up to 2 s until its value (the empty text when it is no
// text) equals `expected`, or both read as numbers less than 0.001 apart: "{name} is "{value}", not
// "{expected}"".
util::Result<void> expect_cvar(control::ControlSession& session, std::string_view name, std::string_view expected);

}  // namespace harness::stages
