// The helicopter steps and the listen server's counters they read, against a fake client.
#include "harness/stages/client_world/client_heli.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/stages/client_world/client_garage.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/common/testing/step_client.h"
#include "platform/whole_file.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness::client_heli {
namespace {

using namespace std::chrono_literals;
using stage_testing::StepClient;
using control::Json;

// A refusal is turned into a number only when a whole non-negative number follows "only"; any
// other text has to come back unchanged.
TEST(ClientHardpointCounter, TheRefusalCarriesTheCount) {
  struct Case {
    std::string_view failure;
    std::string outcome;  // the count, or the failure handed back
  };
  // A plus sign and a trailing space are accepted, so "+3 " reads as 3. A minus sign, a fraction
  // and trailing words are not, and the twenty nines exceed the largest 64-bit value,
  // 18446744073709551615.
  const Case cases[] = {
      {"expect helicopters 1000000000: only 0", "0"},
      {"expect helicopters 1000000000: only +3 ", "3"},
      {"expect helicopters 1000000000: only -1", "expect helicopters 1000000000: only -1"},
      {"expect helicopters 1000000000: only 1.5", "expect helicopters 1000000000: only 1.5"},
      {"expect helicopters 1000000000: only 2 more", "expect helicopters 1000000000: only 2 more"},
      {"expect helicopters 1000000000: only 99999999999999999999",
       "expect helicopters 1000000000: only 99999999999999999999"},
      {"the client runs no listen server", "the client runs no listen server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    StepClient client;
    client.on_server = [&](const Json&, Json&) { return Json{{"error", c.failure}}; };
    const auto count = client_hardpoint::server_exec(client.session, "helicopters");
    EXPECT_EQ(count ? std::to_string(*count) : count.error().message, c.outcome);
  }
}

TEST(ClientHardpointCounter, ReadsAndWaits) {
  StepClient c;
  // Above the probe minimum of 1000000000, so the fake server accepts the expectation and the read
  // gives the minimum, not the true 2000000000.
  std::uint64_t helicopters = 2'000'000'000;
  // The fake keeps hold of the variable itself, so the later assignments in this test change what
  // the server reports.
  c.server_counter("helicopters", helicopters);
  EXPECT_EQ(client_hardpoint::server_exec(c.session, "helicopters"), 1'000'000'000u);
  // No counter of this name was registered, and the server's usage text is handed back as the
  // error.
  EXPECT_EQ(client_hardpoint::server_exec(c.session, "heli_shots").error().message, "usage: expect <what> <minimum>");

  // Already there: one request, no pause.
  helicopters = 1;
  const std::size_t before = c.program.requests().size();
  EXPECT_EQ(client_hardpoint::server_exec_until(c.session, "helicopters", 1, 120s), 1u);
  EXPECT_EQ(c.program.requests().size(), before + 1);

  helicopters = 0;
  const auto missed = client_hardpoint::server_exec_until(c.session, "helicopters", 1, 20s);
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error().message, "the server's helicopters stayed at 0 for 20 s (want 1)");
}

TEST(ClientHeliSteps, TheBotCallsItInAndTheChaseCameraFollows) {
  StepClient c;
  std::uint64_t helicopters = 0;
  c.server_counter("helicopters", helicopters);
  // Plays the game's part: the first command raises the server's count, the second moves the
  // vehicle at index 1 to 500 units from the player. Without the commands neither step could pass.
  c.on_console = [&](std::string_view line, Json& doc) {
    if (line == "devhardpoint bot helicopter_mp") helicopters = 1;
    if (line == "devheli view human") doc["entities"]["list"][1]["origin"] = Json{300.0, 400.0, 0.0};
  };
  // Each entity guards one rule. The player entity is under 2 units away and would win if kinds
  // were ignored, the first vehicle starts beyond the 1000-unit limit, and the last has an origin
  // that is not a list.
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

// The setup function is called directly, so the expected texts carry no step name in front.
TEST(ClientHeliSteps, TheChaseCameraMissesByTheLastReading) {
  struct Case {
    Json list;
    std::string_view failure;
  };
  // A vehicle at exactly 1000 units still misses, because the limit is strict. One whose origin
  // has just two numbers counts as no vehicle at all, the same as an empty list.
  const Case cases[] = {
      {Json::array({Json{{"kind", "vehicle"}, {"origin", Json{0.0, 1500.0, 0.0}}}}),
       "the player stayed 1500 units from the nearest helicopter (want under 1000)"},
      {Json::array({Json{{"kind", "vehicle"}, {"origin", Json{0.0, 1000.0, 0.0}}}}),
       "the player stayed 1000 units from the nearest helicopter (want under 1000)"},
      {Json::array({Json{{"kind", "vehicle"}, {"origin", Json{0.0, 1.0}}}}), "the snapshots carried no helicopter"},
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
  // No radar counter is set in the fake client, yet the step passes: counters that never fill are
  // left to judge.
  ASSERT_TRUE(radar_on(c.session));
  EXPECT_EQ(c.typed, (std::vector<std::string>{"devperk bot 0", "devradar human 1"}));
  // Only the wait request is refused; returning nullopt leaves the others, the console commands
  // among them, to the fake's usual answers.
  c.on_request = [](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "wait") return Json{{"error", "the channel closed"}, {"ok", false}};
    return std::nullopt;
  };
  // The step's name is put in front of the error, which shows that check_step passed it on.
  EXPECT_EQ(radar_on(c.session).error().message, "radar on (setup): the channel closed");
}

TEST(ClientHeliSteps, AVehicleJustInsideTheLimitEndsTheWaitAtOnce) {
  StepClient c;
  c.edit([](Json& doc) {
    doc["player"] = Json{{"origin", Json{0, 0, 0}}};
    // Json::array keeps this a list of one entity; plain braces around a single object can be
    // taken as a copy of that object.
    doc["entities"] = Json{{"list", Json::array({Json{{"kind", "vehicle"}, {"origin", Json{999.9, 0, 0}}}})}};
  });
  EXPECT_EQ(chase_camera_behind_the_helicopter_setup(c.session, 10s), 999.9);
  // The fourth entry is not a number and must not matter, while a list of two numbers gives no
  // distance.
  EXPECT_EQ(distance(Json{0, 0, 0}, Json{3, 4, 0, "extra"}), 5.0);
  EXPECT_EQ(distance(Json{0, 0}, Json{3, 4, 0}), std::nullopt);
}

// A picture of one colour, with the first pixel's red channel raised by `first_red`.
std::filesystem::path picture(const std::filesystem::path& dir, std::string_view name, std::uint32_t width,
                              std::uint8_t value, int first_red = 0) {
  testkit::DecodedPng png{width, 10, std::vector<std::uint8_t>(std::size_t{width} * 10 * 4, value)};
  // The fill also wrote the colour value into the alpha bytes, the fourth of each pixel, so they
  // are set back to opaque.
  for (std::size_t i = 3; i < png.rgba.size(); i += 4) png.rgba[i] = 255;
  // The sum has to stay within 255 or the cast wraps around; the largest used here is 100 + 25.
  png.rgba[0] = static_cast<std::uint8_t>(value + first_red);
  const std::filesystem::path file = dir / name;
  const auto bytes = testkit::encode_png(png);
  // ASSERT_TRUE returns without a value and cannot be used in a function that returns a path, so a
  // failed write is only recorded.
  EXPECT_TRUE(platform::replace_file(file, std::string(bytes.begin(), bytes.end())));
  return file;
}

TEST(ClientHeliPicture, ChangedPixelsByTheChannelThreshold) {
  testkit::TempDir dir;
  // Ten by ten pixels, so a single changed pixel is a share of 0.01.
  const auto base = picture(dir.path(), "base.png", 10, 100);
  struct Case {
    std::filesystem::path other;
    std::string outcome;
  };
  // A channel that differs by 24 does not count as changed, one that differs by 25 does, and a red
  // channel alone is enough. The picture 11 pixels wide cannot be compared and gives the caller's
  // text.
  const Case cases[] = {
      {picture(dir.path(), "same.png", 10, 100), "0"},
      {picture(dir.path(), "near.png", 10, 124), "0"},
      {picture(dir.path(), "one.png", 10, 100, 25), "0.01"},
      {picture(dir.path(), "all.png", 10, 125), "1"},
      {picture(dir.path(), "wide.png", 11, 100), "the two screenshots differ in size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other.filename().string());
    const auto share =
        client_garage::changed_pixel_share(base, c.other, client_garage::kWholePicture, kScreenshotsDifferInSize);
    EXPECT_EQ(share ? fmt::format("{}", *share) : share.error().message, c.outcome);
  }
}

TEST(ClientHeliJudge, CountersVehiclesAndThePictureShare) {
  const Json full_hud{{"report", Json{{"vehicles_max", 1}, {"radar_lines", 3}, {"radar_pings", 2}, {"radar_marks", 1}}}};
  struct Case {
    Json report;
    Json hud;
    util::Result<double> share;
    std::vector<std::string> misses;
  };
  // The first case sits exactly on the share limit and passes. The last fails everything at once,
  // which pins the order of the misses: HUD counters, drawn vehicles, then the comparison's own
  // error.
  const Case cases[] = {
      {Json{{"vehicles_max_drawn", 1}}, full_hud, 0.002, {}},
      {Json{{"vehicles_max_drawn", 1}}, full_hud, 0.0,
       {"the picture changed by only 0.000% without vehicles (need 0.2%): is the helicopter in view?"}},
      {Json{{"vehicles_max_drawn", 1}}, full_hud, 0.0019,
       {"the picture changed by only 0.190% without vehicles (need 0.2%): is the helicopter in view?"}},
      {Json{{"vehicles_unloaded", Json{"vehicle_cobra"}}}, Json::object(), util::fail("the two screenshots differ in size"),
       {"the HUD never knew of the helicopter", "the minimap never drew the radar sweep",
        "the radar sweep never caught an enemy", "the minimap never marked an enemy the radar caught",
        R"(the client drew no vehicle (unloaded models: ["vehicle_cobra"]))", "the two screenshots differ in size"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.dump());
    StageReport report = StageReport::make("client-heli", Status::Passed);
    EXPECT_EQ(judge(Readings{1, 4, c.report, c.hud}, c.share, report), c.misses);
    EXPECT_EQ(report.metrics["heli_shots"], 4);
    // The metric must be missing, not 0, when the pictures could not be compared.
    EXPECT_EQ(report.metrics.contains("changed_pixel_share"), c.share.has_value());
  }
  // A share of 0 is still a measurement, so its note is written although the same run also has a
  // miss.
  StageReport report = StageReport::make("client-heli", Status::Passed);
  (void)judge(Readings{1, 0, Json{{"vehicles_max_drawn", 1}}, full_hud}, 0.0, report);
  EXPECT_EQ(report.notes, std::vector<std::string>{"the helicopter changes 0.00% of the picture"});
}

}  // namespace
}  // namespace harness::client_heli
