/*
 * Polls the client's menu state through the control session and measures the limit on the
 * session's own clock.
 */
#include "harness/stages/menu_waits.h"

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/console.h"
#include "harness/control/waits.h"
#include "util/ascii.h"

namespace harness::stages {

util::Result<void> wait_top_menu(control::ControlSession& session, std::string_view menu, std::chrono::seconds limit) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    auto open = control::state_value(session, "menu.open");
    if (!open) return std::unexpected(std::move(open.error()));
    // With no menu open the top reads as an empty string, which equals no menu name but an empty
    // one.
    if (util::iequals(client_commands::top_menu(*open).value_or(""), menu)) return {};
    // The deadline is tested after the state was read, so even a limit of zero looks once.
    if (clock.now() > deadline) {
      return util::fail(fmt::format("{} was not the top menu within {} s; open {}", menu, limit.count(),
                                    devctrl::protocol::to_text(*open)));
    }
    if (auto ran = control::wait_frames(session, std::chrono::milliseconds(100)); !ran) return ran;
  }
}

}  // namespace harness::stages
