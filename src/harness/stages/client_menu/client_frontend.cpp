/*
 * Sorts out the choice items of a menu, clicks the middle of an item and polls a cvar until it
 * shows a wanted value. The two list helpers only read the JSON they are given, while the click
 * and the poll send requests through the control session and hand the first failed one back to the
 * caller.
 */
#include "harness/stages/client_menu/client_frontend.h"

#include <cmath>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/json_lists.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/text_form.h"
#include "util/utf8.h"

namespace harness::client_frontend {

using Json = nlohmann::json;

// An item without a "value" counts as blank too. Items that are no array give an empty list, the
// same result as a list with no blanks.
std::vector<std::string> blank_choice_list(const Json& items) {
  std::vector<std::string> texts;
  if (!items.is_array()) return texts;
  for (const Json& item : items) {
    const Json* value = stages::member(item, "value");
    if (value != nullptr && value->is_string() && !util::trim_unicode(value->get_ref<const std::string&>()).empty()) continue;
    texts.push_back(fmt::format("{} {}", stages::member_text(item, "name"), stages::member_text(item, "text")));
  }
  return texts;
}

std::vector<Json> visible_choice_items(const Json& items) {
  std::vector<Json> kept;
  if (!items.is_array()) return kept;
  for (const Json& item : items) {
    if (stages::is_true(item, "visible") && stages::is_true(item, "choice")) kept.push_back(item);
  }
  return kept;
}

util::Result<void> click_rect(control::ControlSession& session, const Json& rect) {
  std::vector<double> numbers;
  if (rect.is_array()) {
    for (const Json& value : rect) {
      if (value.is_number()) numbers.push_back(value.get<double>());
    }
  }
  if (numbers.size() != 4) return util::fail(fmt::format("no rectangle to click: {}", devctrl::protocol::to_text(rect)));
  // For the rectangle 10, 20, 100, 40 the pointer goes to x = 10 + 50 = 60 and y = 20 + 20 = 40.
  auto moved = control::request(session, Json{{"cmd", "mouse"}, {"x", numbers[0] + numbers[2] / 2}, {"y", numbers[1] + numbers[3] / 2}});
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (auto stepped = control::step_frames(session, 1); !stepped) return stepped;
  if (auto pressed = control::button(session, "mouse1", control::Action::Down); !pressed) return pressed;
  if (auto stepped = control::step_frames(session, 1); !stepped) return stepped;
  return control::button(session, "mouse1", control::Action::Up);
}

}  // namespace harness::client_frontend

namespace harness::stages {

util::Result<void> expect_cvar(control::ControlSession& session, std::string_view name, std::string_view expected) {
  constexpr double kTolerance = 0.001;
  // The limit runs on the session's clock, the same one its waits are timed by.
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + std::chrono::seconds(2);
  for (;;) {
    auto reply = control::request(session, control::Json{{"cmd", "cvar"}, {"name", name}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    const nlohmann::json* shown = member(*reply, "value");
    const std::string value = shown != nullptr && shown->is_string() ? shown->get<std::string>() : std::string();
    if (value == expected) return {};
    // The number test comes second, so text values need an exact match. With "0.8" wanted,
    // "0.800000" passes here and "0.802" does not.
    const auto number = util::parse_double(util::trim(value));
    const auto wanted = util::parse_double(expected);
    if (number && wanted && std::abs(*number - *wanted) < kTolerance) return {};
    // Checked after the comparison, so the cvar is read at least once and a value that arrives
    // late still passes on the last read.
    if (clock.now() > deadline) {
      return util::fail(fmt::format("{} is {}, not {}", name, util::quoted_form(value), util::quoted_form(expected)));
    }
    if (auto ran = control::wait_frames(session, std::chrono::milliseconds(100)); !ran) return ran;
  }
}

}  // namespace harness::stages
