// Helpers of the client-leave stage: which of its expected steps the run never recorded, and which errors
// of the control channel are the client going away after its Quit menu item was clicked.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace harness::client_leave {

// The expected names, in their order, that no recorded step object carries as a `step` text; every name
// when `steps` holds no steps (or is no array).
std::vector<std::string> missing_steps(std::span<const std::string_view> expected, const nlohmann::json& steps);

// True when the error text, ASCII letters lowered, tells of the channel closing under the driver: after
// the Quit click the client ending is the success the step waits for.
bool click_quit(std::string_view error);
// The same test under the name the check steps know it by.
inline bool channel_closed(std::string_view error) { return click_quit(error); }

}  // namespace harness::client_leave
