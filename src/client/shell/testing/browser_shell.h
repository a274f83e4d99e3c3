// A shell for tests of the browser helpers, menu words and owner-draw items: three game types, four maps,
// one fake clock shared by the shell and its server list, and the server list's socket on an in-process
// network, so that refreshes and status queries are sent there and can be read back. `localize` adds a
// localized string; rows come from fake_browser.h's `answered_server`.
//
//   shell::testing::BrowserShell b;
//   b.set("ui_netSource", "1");
//   shell::refresh_browser(b.shell, b.input, b.shell.ui, true);
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/cvar.h"
#include "client/serverlist/testing/in_process_net.h"
#include "client/shell/frame.h"
#include "client/shell/shell.h"
#include "client/shell/testing/fake_browser.h"
#include "client/shell/ui_env.h"
#include "platform/clock.h"

namespace shell::testing {

struct BrowserShell {
  platform::ManualClock clock{std::chrono::hours(1)};
  client::serverlist::testing::InProcessNet lan{clock};
  Shell shell;
  input::InputState input;
  FrameFields frame;
  ShellUiEnv env{shell, input, &frame};

  BrowserShell() {
    shell.clock = &clock;
    shell.start_instant = clock.now();
    shell.server_list.seams = lan.seams();
    shell.tables.game_types = {{"war", "Team Deathmatch", "", ""}, {"dm", "Free-for-all", "", ""},
                               {"sd", "Search and Destroy", "", ""}};
    shell.tables.maps = {{"mp_alpha", "Alpha", "loadscreen_mp_alpha", {}},
                         {"mp_bravo", "Bravo", "loadscreen_mp_bravo", {"dm"}},
                         {"mp_ruins", "Ruins", "loadscreen_mp_ruins", {"war", "dm"}},
                         {"mp_yard", "Yard", "loadscreen_mp_yard", {"sd"}}};
  }
  void set(std::string_view name, std::string_view value) { input::cvar::set(input.dvars, name, value, false); }
  std::string dvar(std::string_view name) const { return input::cvar::text_or_empty(input.dvars, name); }
  void localize(std::string key, std::string text) {
    shell.ui.assets.localized[std::move(key)] = std::make_shared<const std::string>(std::move(text));
  }
  std::vector<std::string> lines() const { return {shell.console_lines.begin(), shell.console_lines.end()}; }
};

}  // namespace shell::testing
