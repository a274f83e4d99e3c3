// Helpers of the custom class stage that its click steps share.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_custom_class {

// One text per menu item, in order: "{name}/{text}{ (decoration)} at {rect}", the members as compact JSON
// (null when missing): what a failed click lists of the menu it looked at.
std::vector<std::string> describe_items(const nlohmann::json& items);

}  // namespace harness::client_custom_class
