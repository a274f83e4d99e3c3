// Helpers of the front-end stage's choice check: which choice items are shown and which show no value.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_frontend {

// "{name} {text}" in JSON notation for each item whose "value" is no string or only white space.
std::vector<std::string> blank_choice_list(const nlohmann::json& items);

// The items whose "visible" and "choice" are both the boolean true.
std::vector<nlohmann::json> visible_choice_items(const nlohmann::json& items);

}  // namespace harness::client_frontend
