// What the stages that join a real orvik-server read of its "status" answer: whether a line lists a person
// of that name (bots are listed with " bot " in their line and never count).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harness::client_dedicated {

bool status_lists_player(const std::vector<std::string>& lines, std::string_view name);

}  // namespace harness::client_dedicated
