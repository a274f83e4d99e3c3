// The UI family's test fixture (header only, included by *_test.cpp files only): a snippet runner on a
// started map, the handlers called as the VM calls them, and the client-view capture of what each client
// is told at the frame's end.
//
//   UiFixture f("main() { iprintln(\"hi\"); }");
//   f.run.call("main");
//   EXPECT_EQ(f.views().at(0).texts, ...);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "server/net/testing/client_view.h"
#include "server/game/testing/players.h"
#include "server/script/testing/script_runner.h"
#include "server/script/uicmd/handlers.h"
#include "server/script/uicmd/uicmd.h"

namespace server::script::testing {

struct UiFixture {
  explicit UiFixture(std::string_view source = "main() {}") : run(source) {}

  // A handler's result as text: "ok" (or the int it gave) on success, else its error text.
  static std::string outcome(const gsc::HostResult& result) {
    if (!result) return result.error();
    return result->kind() == gsc::ValueKind::Int ? std::to_string(result->as_int()) : "ok";
  }
  std::string function(FunctionHandler handler, std::vector<gsc::Value> args) {
    return outcome(handler(*run.host, run.vm(), {"function", args}));
  }
  std::string method(MethodHandler handler, std::uint16_t self, std::uint8_t kind, std::vector<gsc::Value> args) {
    return outcome(handler(*run.host, run.vm(), self, kind, {"method", args}));
  }
  // On the HUD element of a slot.
  std::string hud(MethodHandler handler, std::uint16_t slot, std::vector<gsc::Value> args) {
    return method(handler, static_cast<std::uint16_t>(kHudObjectBase + slot), kHudObjectKind, std::move(args));
  }
  // A new element's slot.
  std::uint16_t new_hud() {
    const auto made = uicmd::newhudelem(*run.host, run.vm(), {"newhudelem", {}});
    EXPECT_TRUE(made.has_value());
    return static_cast<std::uint16_t>(made->object().number - kHudObjectBase);
  }
  net::HudElemState& state(std::uint16_t slot) { return run.server().ui.hud_elems.at(slot).state; }

  std::uint16_t player(std::uint16_t number, game::testing::PlayerSpec spec = {}) {
    return game::testing::place_player(run.fixture, number, spec);
  }
  gsc::Value entity(std::uint16_t number) { return game::entity_value(run.vm(), number); }
  server::testing::ClientViews views() { return capture.take(run.server()); }

  ScriptRunner run;
  server::testing::ClientViewCapture capture;
};

}  // namespace server::script::testing
