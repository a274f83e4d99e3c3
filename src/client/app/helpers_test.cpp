/*
 * Checks the client helpers one by one against exact results: number parsing, the report's JSON,
 * the error file, the packets sent on leaving a server and the watch texts. Fakes stand in for the
 * dvars, the window library and the transport, and files go to a temporary folder, so no display
 * or network is needed. The cases lean towards the edges, such as the ends of the 32-bit range, a
 * NaN coordinate or a byte that is not UTF-8.
 */
#include "client/app/helpers.h"

#include <numbers>

#include <gtest/gtest.h>

#include "client/display/testing/fake_dvars.h"
#include "client/display/testing/fake_window.h"
#include "net/testing/transport.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using display::testing::FakeDvars;

TEST(CvarInt, Forms) {
  struct Case {
    std::optional<std::string_view> text;
    std::int32_t want;
  };
  // No case holds the text "-1", so a result of -1 can only be the fallback. 2147483648 is one
  // past the top of the range and is refused, while -2147483648 is the lowest value and is kept.
  const Case cases[] = {{" 42 ", 42}, {"+", -1}, {"4x", -1}, {"2147483648", -1}, {"-2147483648", INT32_MIN},
                        {"+7", 7}, {"", -1}, {"--1", -1}, {"1 2", -1}, {std::nullopt, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    FakeDvars dvars;
    // Stored as "rate" and asked for as "RATE": the lookup has to ignore case for the good numbers
    // to come back.
    if (c.text) dvars.set("rate", *c.text);
    EXPECT_EQ(cvar_int(dvars, "RATE", -1), c.want);
  }
}

TEST(PoseJson, DegreesAndTheViewPosLine) {
  const Pose pose{.map = "mp_x", .frame = 12, .fly_at = 2.5f, .origin = {1, -2.345f, 3}, .yaw = std::numbers::pi_v<float>,
                  .pitch = 0.1f, .roll = 0, .cg_fov = 65, .fov_x = std::numbers::pi_v<float> / 2, .width = 1280, .height = 720};
  const devctrl::Json json = pose_json(pose);
  EXPECT_NEAR(json["yaw"].get<double>(), -180, 1e-3);
  EXPECT_NEAR(json["pitch"].get<double>(), -5.7296, 1e-3);
  EXPECT_NEAR(json["fov_x"].get<double>(), 90, 1e-3);
  EXPECT_EQ(json["fly_at"], 2.5);
  EXPECT_EQ(json["frame"], 12);
  EXPECT_EQ(json["width"], 1280);
  EXPECT_EQ(json["setviewpos"], "setviewpos 1.00 -2.35 3.00 -180.00 -5.73");

  // Both angles are the same heading as π: -180 + 180 is 0, and 540 + 180 is 720, which fmod also
  // takes to 0, so each ends at -180.
  for (const float yaw : {-std::numbers::pi_v<float>, 3 * std::numbers::pi_v<float>}) {
    Pose turned = pose;
    turned.yaw = yaw;
    EXPECT_NEAR(pose_json(turned)["yaw"].get<double>(), -180, 1e-3) << yaw;
  }
  Pose quarter = pose;
  quarter.yaw = -std::numbers::pi_v<float> / 2;
  quarter.fly_at.reset();
  EXPECT_NEAR(pose_json(quarter)["yaw"].get<double>(), -90, 1e-3);
  EXPECT_TRUE(pose_json(quarter)["fly_at"].is_null());

  // One NaN coordinate turns only its own entry null, but it removes the whole setviewpos line,
  // and the report can still be written out.
  Pose broken = pose;
  broken.origin[1] = std::numeric_limits<float>::quiet_NaN();
  const devctrl::Json refused = pose_json(broken);
  EXPECT_TRUE(refused["origin"][1].is_null());
  EXPECT_TRUE(refused["setviewpos"].is_null());
  EXPECT_NO_THROW((void)refused.dump());
}

TEST(GpuHealth, ErrorsAccumulate) {
  DeviceLossRecord record;
  record.losses = {"lost at frame 3"};
  EXPECT_EQ(gpu_health_json(record, {"validation: a", "oom"}).dump(),
            R"({"device_losses":["lost at frame 3"],"errors":["validation: a","oom"]})");
  // Two calls with nothing new must agree: the errors are neither repeated in the list nor cleared
  // by being reported.
  const devctrl::Json again = gpu_health_json(record, {});
  EXPECT_EQ(again, gpu_health_json(record, {}));
  EXPECT_EQ(again["errors"].size(), 2u);
}

TEST(WindowMonitor, RefreshAndName) {
  display::testing::FakeWindowLibrary library;
  library.monitors = {{.info = {.name = "DP-1", .left = 0, .top = 0, .right = 10, .bottom = 10, .current_refresh_mhz = 144000,
                                .dpi = std::nullopt},
                       .modes = {}}};
  library.current_monitor = 0;
  auto window = library.create_window({});
  ASSERT_TRUE(window);
  EXPECT_EQ(display_refresh_mhz(library, **window), 144000u);
  EXPECT_EQ(monitor_name(library, **window), "DP-1");
  // Takes the existing window off its monitor through the library's own list, so the same window
  // is asked again with no monitor.
  library.windows[0]->current_monitor.reset();
  EXPECT_FALSE(display_refresh_mhz(library, **window));
  EXPECT_EQ(monitor_name(library, **window), "unknown");
}

TEST(ErrorReport, WrittenOrRefused) {
  const testkit::TempDir dir;
  ASSERT_TRUE(write_error_report(dir.path(), "no \"GPU\""));
  EXPECT_EQ(devctrl::Json::parse(testkit::read_text(dir / "client.json")),
            (devctrl::Json{{"status", "error"}, {"error", "no \"GPU\""}}));
  // 0xff cannot occur in UTF-8, so this goes through the lossy second attempt. Only the status is
  // checked, which leaves the replacement text open.
  ASSERT_TRUE(write_error_report(dir.path(), "bad \xff byte"));
  EXPECT_EQ(devctrl::Json::parse(testkit::read_text(dir / "client.json"))["status"], "error");
  // The folder is not created on demand: a missing one gives an error.
  EXPECT_FALSE(write_error_report(dir / "missing", "x"));
  EXPECT_EQ(single_player_error("no install"), "cannot start Single Player: no install");
}

TEST(LeaveServer, ThreePacketsOnlyWhenConnected) {
  const net::Address server = net::testing::loopback_v4(28960);
  net::ServerConnection connecting;
  // The connection's socket takes ownership on the next line; the raw pointer is kept to look at
  // what was sent and is valid only while the connection lives.
  auto* idle = new net::testing::RecordingTransport();
  connecting.socket.reset(idle);
  // A socket alone is not enough: the default state is not Connected, so nothing goes out.
  leave_server(connecting);
  EXPECT_TRUE(idle->sent.empty());

  net::ServerConnection connected;
  auto* socket = new net::testing::RecordingTransport();
  connected.socket.reset(socket);
  connected.state = net::connection::Connected{
      std::make_unique<net::ClientSession>(net::session::new_client_session(server, 1234))};
  leave_server(connected);
  // Stops the test here on a wrong count, before the checks on each datagram and on the session's
  // own counter.
  ASSERT_EQ(socket->sent.size(), 3u);
  for (const auto& datagram : socket->sent) EXPECT_EQ(datagram.to, server);
  const auto& session = *std::get<net::connection::Connected>(connected.state).session;
  EXPECT_EQ(session.sent_datagrams, 3u);
}

TEST(WatchTexts, Forms) {
  EXPECT_EQ(watch_present_flag(true), "1");
  EXPECT_EQ(watch_present_flag(false), "0");
  EXPECT_EQ(watch_pair({-20, 40}), "-20 40");
  // With no dvars set, the sample's own starting values show through.
  EXPECT_EQ(watch_film_sample(FakeDvars{}), "0.00 1.00 0.50");
  EXPECT_EQ(watch_film_sample(FakeDvars{{"sv_cheats", "1"}, {"r_contrast", "2"}, {"r_brightness", "0.25"}}), "0.25 2.00 0.50");
  // The driver's film check reads brightness, contrast and desaturation in that order.
  EXPECT_EQ(watch_film_sample(FakeDvars{{"sv_cheats", "1"}, {"r_contrast", "2"}, {"r_desaturation", "0"}}), "0.00 2.00 0.25");
  EXPECT_EQ(watch_level_fade(500, 0.1f, 1.0f), "in 500");
  EXPECT_EQ(watch_level_fade(500, 0.1f, 0.5f), "500ms start 0.10 after_300ms Some(0.5)");
  EXPECT_EQ(watch_level_fade(0, 0.75f, std::nullopt), "0ms start 0.75 after_300ms None");
  ViewRecord view;
  view.outdoor = true;
  view.outdoor_away_bias = 31.6f;
  // A negative half, to pin the rounding: -2.5 must become -3, while 31.6 becomes 32. The 8 at the
  // end of the expected text is the record's default feather.
  view.outdoor_down_bias = -2.5f;
  EXPECT_EQ(watch_outdoor(view), "1 32 -3 8");
  const FilmRecord film{.contrast = 1.4f, .brightness = 0, .desaturation = 0.2f, .light_tint = {1.1f, 1.05f, 0.85f},
                        .dark_tint = {0.7f, 0.85f, 1}, .enabled = true, .invert = true};
  EXPECT_EQ(watch_film_tweak(film), "1.4 0 0.2 1 1.1 1.05 0.85 0.7 0.85 1");
}

}  // namespace
}  // namespace app
