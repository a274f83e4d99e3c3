// Helpers of the client-ui stage: the menus its report should name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_ui {

// "{name} missing from the report" for each expected name, in the expected order, that no entry's "menu"
// text equals.
std::vector<std::string> missing_menus(std::span<const std::string_view> expected, const nlohmann::json& entries);

}  // namespace harness::client_ui
