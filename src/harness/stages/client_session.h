// Helpers of the client-session checks that every controlled client stage shares: the lists a run's
// checks quote when they fail.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"

namespace harness::client_session {

// "{step} ({note})", both in JSON notation, for each step record whose "ok" is not the boolean true.
std::vector<std::string> failed_step_list(const nlohmann::json& steps);

// "{name} ({text})" for each member of the object in key order; the text is the member's string, else "?".
std::vector<std::string> material_failure_list(const nlohmann::json& failures);

// The entries of `a` equal to no entry of `b` (numbers of different kinds are different), in a's order.
std::vector<nlohmann::json> missing_entries(const nlohmann::json& a, const nlohmann::json& b);

// Every text of `shown` must be the name or the text (ASCII case ignored) of a visible item of the top open
// menu and none of `absent` may be: "{top}: missing {text}, unexpected {text}; open {menu.open}"; "no menu
// is open" without one.
util::Result<void> expect_top_menu_items(control::ControlSession& session, std::span<const std::string_view> shown,
                                         std::span<const std::string_view> absent);

}  // namespace harness::client_session
