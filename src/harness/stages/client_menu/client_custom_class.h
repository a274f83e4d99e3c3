// Helpers of the custom class stage that its click steps share.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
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
// the limit "the weapon is {value in debug notation}, not one beginning {prefix}", the prefix in double quotes.
util::Result<void> wait_weapon(control::ControlSession& session, std::string_view prefix, std::chrono::nanoseconds limit);

// The sprint budget of the run document's "hud.sprint_spawn", judged only when `earlier` passed; an earlier
// failure is handed on unchanged.
util::Result<void> check_spawn_sprint(const util::Result<void>& earlier, const nlohmann::json& document);

inline constexpr std::string_view kStageName = "client-custom-class";

// The stage function: preconditions, the two localized button texts, the client with six bots in the stage
// folder, then `finish`.
util::Result<StageReport> run(const StageCtx& ctx);

// The install's localized texts by reference name ("WEAPON_P90" to the words the game shows).
using LocalizedTexts = std::unordered_map<std::string, std::string>;

// Whether the point lies in the item's "rect" of four numbers x, y, w, h, edges included.
bool rect_contains(double x, double y, const nlohmann::json& item);
// Items by the area w * h of their "rect"; one without four numbers counts as the largest finite area.
std::partial_ordering compare_rect_area(const nlohmann::json& a, const nlohmann::json& b);

// The live button of the top open menu that shows `text` (trimmed, ASCII case ignored), else the one named
// `name`, else the smallest live button under the centre of a label that shows `text`; clicked, then up to
// 10 s for `menu` on top and 0.5 s of frames. An empty text or name matches nothing.
util::Result<void> click_item(control::ControlSession& session, std::string_view name, std::string_view text,
                              std::string_view menu);

// Copies profile stat `index` into the cvar "zz_stat{index}" with statGetInDvar and reads it back: "statGetInDvar
// {index} left {cvar} at {value}" when it is no whole number, "{label}: stat {index} is {value}, not {expected}"
// when it differs.
util::Result<void> read_profile_stat(control::ControlSession& session, std::int32_t index, std::int64_t expected,
                                     std::string_view label);

// {"net.spawned": true, "player.alive": true} within the limit, else "the player did not spawn: ...".
util::Result<void> start_a_server_and_join_with_custom_class_5(control::ControlSession& session, std::chrono::seconds limit);

// The check steps of the custom class stage; each records itself and fails with "{step}: {note}".
util::Result<void> name_custom_class_5(control::ControlSession& session);
util::Result<void> create_a_class_custom_slot_5(control::ControlSession& session);
util::Result<void> primary_weapon_sub_machine_guns(control::ControlSession& session, const LocalizedTexts& texts);
util::Result<void> primary_weapon_p90(control::ControlSession& session, const LocalizedTexts& texts);
util::Result<void> perk_1_typed(control::ControlSession& session);
util::Result<void> custom_class_5_holds_the_p90_class(control::ControlSession& session);
util::Result<void> start_a_server_and_join_step(control::ControlSession& session);
util::Result<void> custom_capture(control::ControlSession& session);
util::Result<void> class_change_in_the_grace_period(control::ControlSession& session);
util::Result<void> the_profiles_perk_and_experience_survived(control::ControlSession& session);

// The steps in the stage's two groups: the second (the join, 6 s of frames, the capture, the class change
// and the profile's values) runs only when the whole first passed. The first failure.
util::Result<void> run_steps(control::ControlSession& session, const LocalizedTexts& texts);

// The steps, the control run, the quit and the verdict of a launched client whose folder is `folder`.
StageReport finish(control::ControlSession&& session, const std::filesystem::path& folder, const LocalizedTexts& texts);

}  // namespace harness::client_custom_class
