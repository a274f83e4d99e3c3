/*
 * Runs wait_top_menu and finish_control_run against a fake client whose state document each test
 * writes itself. Time is a manual clock that the fixture moves by 0.1 s for every wait request, so
 * limits of seconds pass without real waiting and the number of waits can be checked. The summary
 * tests also look for the record file in a temporary folder, on success and on failure.
 */
#include "harness/stages/common/client_run.h"

#include <gtest/gtest.h>

#include "devctrl/protocol.h"
#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::stages {
namespace {

using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using namespace std::chrono_literals;

// A fake client whose every wait lets 0.1 s pass on the session's clock, and whose menu list may change
// after a number of waits.
struct Fixture {
  // The order of these members matters: the script is made from client, and session needs the
  // program's address, the folder and a pointer to clock. Destruction runs the other way, so the
  // session goes before the things it uses.
  platform::ManualClock clock;
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));
  int waits = 0;

  // The session is already connected when this body fills in the document and the hook. The
  // default of -1 for open_after never matches, since waits counts up from 1, so the menu list
  // then stays as given.
  explicit Fixture(Json document, int open_after = -1, Json later = Json()) {
    client.document = std::move(document);
    client.hook = [this, open_after, later](const Json& request, Json& doc) -> std::optional<Json> {
      if (request.value("cmd", "") == "wait") {
        // Without this step the deadline in wait_top_menu would never pass and the failing cases
        // would loop for ever.
        clock.advance(100ms);
        if (++waits == open_after) doc["menu"]["open"] = later;
      }
      return std::nullopt;
    };
  }
};

TEST(WaitTopMenu, OnlyTheLastOpenMenuCounts) {
  struct Case {
    std::string label;
    Json open;
    std::string wanted;
    bool met;
  };
  const Case cases[] = {
      {"on top", Json::array({"main", "popup"}), "popup", true},
      {"letter case aside", Json::array({"Main"}), "main", true},
      {"covered", Json::array({"main", "popup"}), "main", false},
      {"nothing open and nothing wanted", Json::array(), "", true},
      {"nothing open", Json::array(), "main", false},
      {"the last entry is no text", Json::array({"main", 3}), "main", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f(Json{{"menu", Json{{"open", c.open}}}});
    const auto waited = wait_top_menu(f.session, c.wanted, 2s);
    EXPECT_EQ(waited.has_value(), c.met);
    if (c.met) {
      // A menu that is already on top must be found by the first reading, before any wait.
      EXPECT_EQ(f.waits, 0);
    } else {
      EXPECT_EQ(waited.error().message, c.wanted + " was not the top menu within 2 s; open " + devctrl::protocol::to_text(c.open));
      // Twenty waits of 0.1 s bring the clock to the 2 s limit, and the function gives up only
      // beyond it.
      EXPECT_GE(f.waits, 20);
    }
  }
}

TEST(WaitTopMenu, KeepsLookingUntilTheMenuComesUp) {
  Fixture f(Json{{"menu", Json{{"open", Json::array()}}}}, 5, Json::array({"main"}));
  EXPECT_TRUE(wait_top_menu(f.session, "main", 10s));
  // The list changes during the fifth wait, at 0.5 s, so the next reading must end the loop; a
  // sixth wait would mean the change was missed.
  EXPECT_EQ(f.waits, 5);
}

// The hud section here has no report, so its place in the summary is null, and members such as
// in_world and other must not leak into it.
TEST(FinishControlRun, TheSummaryCopiesItsSourcesAndNullsTheMissing) {
  Fixture f(Json{{"client", Json{{"gpu_health", Json{{"ok", true}}}, {"in_world", false}}},
                 {"render", Json{{"fps", 60}}},
                 {"report", Json{{"bytes", 5}}},
                 {"hud", Json{{"other", 1}}}});
  f.session.add_step(control::make_step("first", true, "", 0.5));
  const auto summary = finish_control_run(f.session, "control-run.json");
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(*summary, (Json{{"gpu_health", Json{{"ok", true}}},
                            {"hud", nullptr},
                            {"net", Json{{"bytes", 5}}},
                            {"render", Json{{"fps", 60}}},
                            {"steps", Json::array({control::make_step("first", true, "", 0.5)})}}));
  EXPECT_TRUE(std::filesystem::exists(f.dir / "control-run.json"));
}

TEST(FinishControlRun, NoGpuHealthFailsAfterTheRecordIsWritten) {
  struct Case {
    Json document;
    std::string error;
  };
  // Three ways to lack the value: the key is absent, the key is null, or there is no client
  // section at all.
  const Case cases[] = {
      {Json{{"client", Json{{"in_world", true}}}}, R"(the state document has no client.gpu_health: {"in_world":true})"},
      {Json{{"client", Json{{"gpu_health", nullptr}}}}, R"(the state document has no client.gpu_health: {"gpu_health":null})"},
      {Json::object(), "the state document has no client.gpu_health: null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f(c.document);
    const auto summary = finish_control_run(f.session, "control-run.json");
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error().message, c.error);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "control-run.json"));
  }
}

}  // namespace
}  // namespace harness::stages
