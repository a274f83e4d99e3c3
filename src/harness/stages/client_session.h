// Helpers of the client-session checks that every controlled client stage shares: the lists a run's
// checks quote when they fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_session {

// "{step} ({note})", both in JSON notation, for each step record whose "ok" is not the boolean true.
std::vector<std::string> failed_step_list(const nlohmann::json& steps);

// "{name} ({text})" for each member of the object in key order; the text is the member's string, else "?".
std::vector<std::string> material_failure_list(const nlohmann::json& failures);

// The entries of `a` equal to no entry of `b` (numbers of different kinds are different), in a's order.
std::vector<nlohmann::json> missing_entries(const nlohmann::json& a, const nlohmann::json& b);

// The render record of an object's "render" member: no material the renderer could not prepare and no
// image that did not load.
util::Result<void> check_render_report(const nlohmann::json& document);

// An object's "steps": at least one ran, and none failed.
util::Result<void> check_steps(const nlohmann::json& document);

// Reads the player section and hud.deaths, logs "{label}: player {player}, deaths {deaths}" and answers the
// player section.
util::Result<nlohmann::json> observe_player(control::ControlSession& session, std::vector<std::string>& log,
                                            std::string_view label);
// The player is alive, out of the kill-cam and on the spawn of `earlier`; "the observation changed life: …".
util::Result<void> same_life(control::ControlSession& session, const nlohmann::json& earlier);
// Whether a member of a new reply differs from the earlier reply: "ok" and "id" never do.
bool entry_changed(std::string_view key, const nlohmann::json& value, const nlohmann::json& earlier);

// The client-session run launched with "+set", "+exec" and "+connect": the client joined, cg_fov is the
// command line's "75" and the executed file set zz_cmdline_exec to "ran".
util::Result<void> check_command_line(control::ControlSession& session);

// Whether a visible item of the named menu has that name, or that non-empty text (ASCII case ignored).
bool menu_item_visible(const nlohmann::json& menu_state, std::string_view menu, std::string_view text);

}  // namespace harness::client_session
