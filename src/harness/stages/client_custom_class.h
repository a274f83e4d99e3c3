// Helpers of the custom class stage that its click steps share.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_custom_class {

// The zones whose localized strings a stage may look up, in the order they are read.
inline constexpr std::array<std::string_view, 2> kLocalizedZones = {"localized_code_post_gfx_mp", "localized_common_mp"};

// Every localized string of the install's two localized zones (found as a map's fastfile with no mod),
// keyed by reference name exactly as stored, the later zone winning a name both hold; an error unless every
// wanted name is there ("the install has no localized string {name}", the first one missing), or a zone
// is missing ("the install has no zone {zone}"), unreadable ("{path}: {error}") or undecodable
// ("{zone}: {error}").
util::Result<std::unordered_map<std::string, std::string>> localized_strings(const std::filesystem::path& install,
                                                                             std::span<const std::string> names);

// One text per menu item, in order: "{name}/{text}{ (decoration)} at {rect}", the members as compact JSON
// (null when missing): what a failed click lists of the menu it looked at.
std::vector<std::string> describe_items(const nlohmann::json& items);

// The items whose "decoration" is the boolean false: an item without the member, or with another value, is
// not known to be clickable and is left out.
std::vector<nlohmann::json> undecorated_items(const nlohmann::json& items);

// Over the item lists one after another, the items of menu `menu` whose "visible" is the boolean true.
std::vector<nlohmann::json> visible_items_of(std::span<const nlohmann::json> lists, std::string_view menu);

// Polls "player.weapon" every 0.1 s of client running until it is a text beginning with `prefix`; past
// the limit "the weapon is {value in debug notation}, not one beginning {prefix}".
util::Result<void> wait_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit);

// The sprint budget of the run document's "hud.sprint_spawn", judged only when `earlier` passed; an earlier
// failure is handed on unchanged.
util::Result<void> check_spawn_sprint(const util::Result<void>& earlier, const nlohmann::json& document);

}  // namespace harness::client_custom_class
