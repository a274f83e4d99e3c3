// Helpers of the custom class stage that its click steps share.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_custom_class {

// One text per menu item, in order: "{name}/{text}{ (decoration)} at {rect}", the members as compact JSON
// (null when missing): what a failed click lists of the menu it looked at.
std::vector<std::string> describe_items(const nlohmann::json& items);

// The items whose "decoration" is the boolean false: an item without the member, or with another value, is
// not known to be clickable and is left out.
std::vector<nlohmann::json> undecorated_items(const nlohmann::json& items);

// Over the item lists one after another, the items of menu `menu` whose "visible" is the boolean true.
std::vector<nlohmann::json> visible_items_of(std::span<const nlohmann::json> lists, std::string_view menu);

}  // namespace harness::client_custom_class
