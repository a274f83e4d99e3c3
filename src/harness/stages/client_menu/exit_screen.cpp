#include "harness/stages/client_menu/exit_screen.h"

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_leave {
namespace {

constexpr std::array<std::string_view, 4> kWayOut = {"click=Leave Game", "menu=popup_leavegame:5", "shot=home",
                                                     "click=Quit"};

const nlohmann::json* first_step(const nlohmann::json& steps, std::string_view name) {
  for (const nlohmann::json& step : steps) {
    const nlohmann::json* text = stages::member(step, "step");
    if (text != nullptr && text->is_string() && text->get_ref<const std::string&>() == name) return &step;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> check_exit_screen(const nlohmann::json& report) {
  if (auto ran = client_session::check_steps(report); !ran) return ran.error().message;
  const nlohmann::json& steps = *stages::member(report, "steps");
  std::vector<std::string_view> missing;
  for (const std::string_view step : kWayOut) {
    if (first_step(steps, step) == nullptr) missing.push_back(step);
  }
  if (!missing.empty()) return fmt::format("the run never reached {}", fmt::join(missing, ", "));
  const nlohmann::json* lit = stages::member(*first_step(steps, "shot=home"), "lit_fraction");
  if (lit == nullptr || !lit->is_number()) return "no screenshot after leaving";
  const double fraction = lit->get<double>();
  if (fraction < 0.02) return fmt::format("the screen after leaving is black (lit {:.3f})", fraction);
  if (!stages::is_true(report, "quit")) return "Quit never reached the exit";
  return std::nullopt;
}

}  // namespace harness::client_leave
