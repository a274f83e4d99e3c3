// The client-session helpers that read a controlled client: the command-line run's checks, the menu item
// visibility test, the player observation and the same-life check, against a fake client.
#include "harness/stages/client_session.h"

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/temp_dir.h"

namespace harness::client_session {
namespace {

using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;

struct Fixture {
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session = std::move(*control::connect(program.address(), dir.path()));
};

TEST(ClientSessionCommandLine, TheCommandLineOutranksTheProfile) {
  struct Case {
    Json cvars;
    std::string error;
  };
  const Case cases[] = {
      {Json{{"cg_fov", "75"}, {"zz_cmdline_exec", "ran"}}, ""},
      {Json{{"cg_fov", 75}, {"zz_cmdline_exec", "ran"}},
       "+set cg_fov 75 did not outrank the profile's config: cg_fov is 75"},
      {Json{{"cg_fov", "75"}}, "+exec did not run the file: zz_cmdline_exec is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.client.document = Json{{"net", Json{{"connected", true}}}, {"cvars", c.cvars}};
    const auto checked = check_command_line(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

TEST(ClientSessionMenus, AnItemIsVisibleByNameOrShownText) {
  const Json state = Json::parse(R"({"items": [
      {"menu": "main", "name": "btn_play", "text": "", "visible": true},
      {"menu": "main", "name": "btn_opts", "text": "Options", "visible": true},
      {"menu": "main", "name": "btn_quit", "text": "Quit", "visible": false},
      {"menu": "other", "name": "btn_x", "text": "Extras", "visible": true}]})");
  struct Case {
    std::string_view menu;
    std::string_view text;
    bool visible;
  };
  const Case cases[] = {
      {"main", "BTN_PLAY", true}, {"main", "options", true}, {"main", "", false},
      {"main", "Quit", false},    {"main", "Extras", false}, {"Main", "Options", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(menu_item_visible(state, c.menu, c.text), c.visible);
  }
  EXPECT_FALSE(menu_item_visible(Json::object(), "main", "Options"));
}

TEST(ClientSessionLife, TheSameLifeNeedsTheSpawnAliveAndNoKillcam) {
  struct Case {
    Json player;
    bool same;
  };
  const Case cases[] = {
      {Json{{"alive", true}, {"killcam", false}, {"spawn_count", 2}}, true},
      {Json{{"alive", true}, {"killcam", true}, {"spawn_count", 2}}, false},
      {Json{{"alive", true}, {"killcam", false}, {"spawn_count", 3}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player.dump());
    Fixture f;
    f.client.document = Json{{"player", c.player}, {"hud", Json{{"deaths", 1}}}};
    std::vector<std::string> log;
    const auto seen = observe_player(f.session, log, "ready");
    ASSERT_TRUE(seen);
    EXPECT_EQ(log, std::vector<std::string>{"ready: player " + c.player.dump() + ", deaths 1"});
    const auto same = same_life(f.session, Json{{"spawn_count", 2}});
    EXPECT_EQ(same.has_value(), c.same);
    if (!same) {
      EXPECT_EQ(same.error().message, "the observation changed life: {\"spawn_count\":2} -> " + c.player.dump());
    }
  }
  EXPECT_FALSE(entry_changed("id", Json(9), Json{{"id", 4}}));
  EXPECT_TRUE(entry_changed("sv_voice", Json("1"), Json{{"sv_voice", "0"}}));
  EXPECT_TRUE(entry_changed("sv_voice", Json("1"), Json::object()));
}

}  // namespace
}  // namespace harness::client_session
