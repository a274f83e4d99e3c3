#include "client/app/live_finish.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "client/netplay/netplay.h"

namespace app {
namespace {

// The HUD a run reports is the one its HUD menu counted draws in: the menus' state while they run (the
// game's own state then stays untouched), the game's otherwise, and none once the game has gone.
TEST(FinishHud, TheReportTakesTheHudStateTheMenusDrewFrom) {
  hudstate::HudState menus;
  menus.live = true;
  menus.drawn = {{81, 4}, {119, 4}};
  struct Case {
    const char* name;
    bool game;
    const hudstate::HudState* menus_hud;
    std::optional<std::string> drawn;  // the one id reported as drawn; none: no HUD record
  };
  const Case cases[] = {
      {"menus running", true, &menus, "81"},
      {"no menus", true, nullptr, "159"},
      {"game gone", false, &menus, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    app.running.emplace();
    std::unique_ptr<netplay::Netplay> netplay;
    GameSlot slot{.netplay = netplay};
    if (c.game) slot.parts.emplace().hud.drawn = {{159, 2}};
    RunReport report;
    LiveFinishSteps({.app = app, .game = &slot, .menus_hud = c.menus_hud}).gather(report);
    if (!c.drawn) {
      EXPECT_TRUE(report.hud.is_null()) << report.hud.dump();
      continue;
    }
    ASSERT_TRUE(report.hud.is_object()) << report.hud.dump();
    EXPECT_TRUE(report.hud["drawn"].contains(*c.drawn)) << report.hud.dump();
    EXPECT_EQ(report.hud["live"], c.menus_hud != nullptr);
  }
}

}  // namespace
}  // namespace app
