#include "harness/stages/client_menu/client_leave_shot.h"

#include "harness/stages/common/json_lists.h"

namespace harness::client_leave {

std::optional<nlohmann::json> find_home_shot(const nlohmann::json& steps) {
  if (!steps.is_array()) return std::nullopt;
  for (const nlohmann::json& step : steps) {
    const nlohmann::json* name = stages::member(step, "step");
    if (name != nullptr && name->is_string() && name->get_ref<const std::string&>() == "shot=home") return step;
  }
  return std::nullopt;
}

}  // namespace harness::client_leave
