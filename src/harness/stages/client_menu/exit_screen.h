// The judgement of the client-leave run: the client left a match through the in-game menu, photographed
// the main menu it came back to and quit from there. The run passes when every step ran, the four steps
// of the way out were reached, the picture after leaving is not black and Quit reached the exit.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace harness::client_leave {

// Nothing when the run report shows the whole way out; else the first problem, as the stage's reason.
std::optional<std::string> check_exit_screen(const nlohmann::json& report);

}  // namespace harness::client_leave
