/*
 * Judges a run report in a fixed order and returns the text of the first problem: the steps, the
 * way out, the lit fraction, then the quit flag.
 */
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

}  // namespace

std::optional<std::string> check_exit_screen(const nlohmann::json& report) {
  if (auto ran = client_session::check_steps(report); !ran) return ran.error().message;
  const nlohmann::json& steps = *stages::member(report, "steps");
  // Gathers the absent steps in the order of kWayOut, so one message names them together.
  std::vector<std::string_view> missing;
  for (const std::string_view step : kWayOut) {
    if (stages::first_step_named(steps, step) == nullptr) missing.push_back(step);
  }
  if (!missing.empty()) return fmt::format("the run never reached {}", fmt::join(missing, ", "));
  // The dereference relies on the loop above: shot=home is in kWayOut, so a report without it has
  // already returned.
  const nlohmann::json* lit = stages::member(*stages::first_step_named(steps, "shot=home"), "lit_fraction");
  if (lit == nullptr || !lit->is_number()) return "no screenshot after leaving";
  const double fraction = lit->get<double>();
  if (fraction < 0.02) return fmt::format("the screen after leaving is black (lit {:.3f})", fraction);
  if (!stages::is_true(report, "quit")) return "Quit never reached the exit";
  return std::nullopt;
}

}  // namespace harness::client_leave
