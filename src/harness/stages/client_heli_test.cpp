// The helicopter steps and the listen server's counters they read, against a fake client.
#include "harness/stages/client_heli.h"

#include <gtest/gtest.h>

#include "harness/stages/client_hardpoint.h"
#include "harness/stages/testing/step_client.h"

namespace harness::client_heli {
namespace {

using namespace std::chrono_literals;
using stage_testing::StepClient;
using control::Json;

TEST(ClientHardpointCounter, TheRefusalCarriesTheCount) {
  struct Case {
    std::string_view failure;
    std::optional<std::uint64_t> count;
  };
  // A single plus and outer blanks are accepted. A minus, a fraction, trailing words, a bare plus,
  // 20 nines (more than 64 bits hold) and another counter's name are not.
  const Case cases[] = {
      {"expect helicopters 1000000000: only 0", 0},
      {"expect helicopters 1000000000: only +3 ", 3},
      {"expect helicopters 1000000000: only -1", std::nullopt},
      {"expect helicopters 1000000000: only 1.5", std::nullopt},
      {"expect helicopters 1000000000: only 2 more", std::nullopt},
      {"expect helicopters 1000000000: only +", std::nullopt},
      {"expect helicopters 1000000000: only 99999999999999999999", std::nullopt},
      {"expect airstrikes 1000000000: only 4", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(client_hardpoint::count_in_refusal("helicopters", c.failure), c.count);
  }
}

TEST(ClientHardpointCounter, ReadsAndWaits) {
  StepClient c;
  // Above the probe minimum, so the probe passes and the read below gives 1,000,000,000, not the
  // 2,000,000,000 held. The fake follows this variable, and the later assignments change its
  // answers.
  std::uint64_t helicopters = 2'000'000'000;
  c.server_counter("helicopters", helicopters);
  EXPECT_EQ(client_hardpoint::server_exec(c.session, "helicopters"), 1'000'000'000u);
  // A failure that is no refusal of the probe must come back with its text unchanged.
  EXPECT_EQ(client_hardpoint::server_exec(c.session, "heli_shots").error().message, "usage: expect <what> <minimum>");

  // Already there: one request, no pause.
  helicopters = 1;
  const std::size_t before = c.program.requests().size();
  EXPECT_EQ(client_hardpoint::server_exec_until(c.session, "helicopters", 1, 120s), 1u);
  EXPECT_EQ(c.program.requests().size(), before + 1);

  // The count stays short, so the deadline ends the loop and the message names the last count and
  // the limit in seconds.
  helicopters = 0;
  const auto missed = client_hardpoint::server_exec_until(c.session, "helicopters", 1, 20s);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().message, "the server's helicopters stayed at 0 for 20 s (want 1)");
}

TEST(ClientHeliSteps, TheBotCallsItInAndTheChaseCameraFollows) {
  StepClient c;
  std::uint64_t helicopters = 0;
  c.server_counter("helicopters", helicopters);
  c.on_console = [&](std::string_view line, Json& doc) {
    if (line == "devhardpoint bot helicopter_mp") helicopters = 1;
    // List entry 1 is the first vehicle. Its new place is 500 units from the player at 0, 0, 0,
    // since 300 and 400 are the sides of a right angle.
    if (line == "devheli view human") doc["entities"]["list"][1]["origin"] = Json{300.0, 400.0, 0.0};
  };
  // The one usable vehicle starts 3000 units away, beyond the 1000 limit. The nearer player entity
  // must be passed over for its kind, and the last vehicle for an origin that is no list.
  c.edit([](Json& doc) {
    doc["player"] = Json{{"origin", Json{0.0, 0.0, 0.0}}};
    doc["entities"] = Json{{"list", Json{Json{{"kind", "player"}, {"origin", Json{1.0, 1.0, 1.0}}},
                                         Json{{"kind", "vehicle"}, {"origin", Json{3000.0, 0.0, 0.0}}},
                                         Json{{"kind", "vehicle"}, {"origin", "nowhere"}}}}};
  });
  ASSERT_TRUE(a_bot_calls_the_helicopter_in(c.session));
  EXPECT_EQ(chase_camera_behind_the_helicopter(c.session), 500.0);
  EXPECT_EQ(c.typed, (std::vector<std::string>{"devhardpoint bot helicopter_mp", "devheli view human"}));
}

TEST(ClientHeliSteps, TheChaseCameraMissesByTheLastReading) {
  struct Case {
    Json list;
    std::string_view failure;
  };
  // The first vehicle is measurable but beyond 1000 units. The second has two coordinates, which
  // make no point, so it counts as no vehicle, just like the empty list.
  const Case cases[] = {
      {Json{Json{{"kind", "vehicle"}, {"origin", Json{0.0, 1500.0, 0.0}}}},
       "the chase camera held the player 1500 units from the helicopter"},
      {Json{Json{{"kind", "vehicle"}, {"origin", Json{0.0, 1.0}}}}, "the snapshots carried no helicopter"},
      {Json::array(), "the snapshots carried no helicopter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    StepClient client;
    client.edit([&](Json& doc) {
      doc["player"] = Json{{"origin", Json{0.0, 0.0, 0.0}}};
      doc["entities"] = Json{{"list", c.list}};
    });
    const auto chased = chase_camera_behind_the_helicopter_setup(client.session, 10s);
    ASSERT_FALSE(chased);
    EXPECT_EQ(chased.error().message, c.failure);
  }
}

TEST(ClientHeliSteps, TheRadarStepOnlyWaits) {
  StepClient c;
  // Nothing here supplies radar counts and the step must still succeed, so its success says
  // nothing about what the radar drew.
  ASSERT_TRUE(radar_on(c.session));
  EXPECT_EQ(c.typed, (std::vector<std::string>{"devperk bot 0", "devradar human 1"}));
  // Only the wait request is answered with an error, which lets both console commands through and
  // makes the wait the part that fails.
  c.on_request = [](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "wait") return Json{{"error", "the channel closed"}, {"ok", false}};
    return std::nullopt;
  };
  // An error, unlike a timeout, comes out of the step with the step's name in front.
  EXPECT_EQ(radar_on(c.session).error().message, "radar on (setup): the channel closed");
}

}  // namespace
}  // namespace harness::client_heli
