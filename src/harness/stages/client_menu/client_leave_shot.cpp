/*
 * Looks up the home shot's step record and answers it as a copy that outlives the step list.
 */
#include "harness/stages/client_menu/client_leave_shot.h"

#include "harness/stages/common/json_lists.h"

namespace harness::client_leave {

std::optional<nlohmann::json> find_home_shot(const nlohmann::json& steps) {
  if (const nlohmann::json* shot = stages::first_step_named(steps, "shot=home")) return *shot;
  return std::nullopt;
}

}  // namespace harness::client_leave
