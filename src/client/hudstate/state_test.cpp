/*
 * Exercises three parts of the HUD state: the JSON report, the radar sweep that pings enemy
 * players, and the sending of voice mutes to the server. The tests build a state with HudBuilder
 * or by hand, set the few fields that matter, call the function under test and compare its result
 * or the state it changed. The stepping tests set radar_swept_ms by hand, since a step's length
 * comes from the time the previous step left there. The mute tests run sync_mutes against a
 * connection put straight into its Connected state.
 */
#include "client/hudstate/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "client/hudstate/testing/hud_builder.h"
#include "logging/capture.h"
#include "net/connection.h"
#include "net/session.h"
#include "net/testing/transport.h"
#include "platform/clock.h"

namespace hudstate {
namespace {

using testing::HudBuilder;
using Json = nlohmann::json;

TEST(HudReport, HoldsEveryKeyInByteOrderWithNullsForAbsentParts) {
  HudState hud = HudBuilder(5000).frag(2).build();
  const Json report = report_stats(hud);
  // Absent parts keep their keys, so even this nearly empty state yields 45; adding or dropping a
  // report key means changing the number here.
  EXPECT_EQ(report.size(), 45u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // at() throws for a missing key, so a passing is_null() shows that the key is there and holds
  // null.
  EXPECT_TRUE(report.at("weapon").is_null());
  EXPECT_TRUE(report.at("second").is_null());
  EXPECT_EQ(report.at("frag"), 2);
  EXPECT_TRUE(report.at("map").is_null());
  EXPECT_TRUE(report.at("sprint_spawn").is_null());
  EXPECT_EQ(report.at("stance"), "Stand");
  EXPECT_EQ(report.at("live"), true);
}

TEST(HudReport, WeaponTalkersPlayersAndDrawCounts) {
  HudState hud = HudBuilder()
                     .weapon("WEAPON_AK47", 30, 90, AmmoCounterKind::ShortMagazine)
                     .talker(3, "Ann", true)
                     .talker(7, "Bob")
                     .player(1, {0, 0}, true)
                     .player(2, {5, 5})
                     .player(4, {9, 9})
                     .build();
  hud.weapon->icon = "hud_icon_ak47";
  hud.drawn = {{5, 2}, {117, 1}};
  const Json report = report_stats(hud);
  EXPECT_EQ(report.at("weapon"), (Json{{"clip", 30},
                                       {"counter", "ShortMagazine"},
                                       {"icon", "hud_icon_ak47"},
                                       {"name", "WEAPON_AK47"},
                                       {"stock", 90}}));
  EXPECT_EQ(report.at("talkers").dump(), R"([[3,"Ann",true],[7,"Bob",false]])");
  EXPECT_EQ(report.at("friendlies"), 1);
  EXPECT_EQ(report.at("enemies"), 2);
  EXPECT_EQ(report.at("drawn").dump(), R"({"117":1,"5":2})");  // text order of the ids
}

TEST(HudReport, NonFiniteFloatsAreNull) {
  HudState hud = HudBuilder().build();
  hud.record_level = std::numeric_limits<float>::quiet_NaN();
  hud.objectives_alpha = std::numeric_limits<float>::infinity();
  hud.record_meter_rect = {1, std::numeric_limits<float>::quiet_NaN(), 3, 4};
  hud.objective_draws.push_back(ObjectiveDraw{{16, 16}, 100, 2500, 1, 0.5f, 2, 1, true, false});
  const Json report = report_stats(hud);
  // dump() prints a NaN or infinite number as null too, so is_null() on the value itself is what
  // shows that the report stored a real null.
  EXPECT_TRUE(report.at("record_level").is_null());
  EXPECT_TRUE(report.at("objectives_alpha").is_null());
  // A bad element is nulled alone; the finite ones beside it keep their places in the array.
  EXPECT_EQ(report.at("record_meter_rect").dump(), "[1.0,null,3.0,4.0]");
  EXPECT_EQ(report.at("objective_draws").dump(),
            R"([{"alpha":0.5,"clipped":true,"current":false,"dist":100.0,"edge":1.0,"line_width":2.0,"lines":1,)"
            R"("range":2500.0,"size":[16.0,16.0]}])");
}

// The pulse rises from 0 to 1 over the 1,000 ms after time 1,000, so at 1,250 it stands at 250 /
// 1,000 = 0.25. The cases at 900 and 2,500 check that it holds its end values outside that span
// and does not run on to -0.1 or 1.5.
TEST(HudReport, OverlayAlphaFollowsTheFader) {
  struct Case {
    std::int32_t now_ms;
    float alpha;
  };
  for (const Case c : {Case{1000, 0.0f}, Case{1250, 0.25f}, Case{900, 0.0f}, Case{2000, 1.0f}, Case{2500, 1.0f}}) {
    HudState hud = HudBuilder(c.now_ms).build();
    hud.low_health_pulse = LowHealthPulse{0, 1, 1000, 1000};
    EXPECT_FLOAT_EQ(report_stats(hud).at("overlay_alpha").get<float>(), c.alpha) << c.now_ms;
  }
}

TEST(HudReport, UnresolvedTextsStopGrowingAtTheLimitAndCountTheRest) {
  HudState hud;
  // 300 different keys against a limit of 256 leave 44 that are counted but not stored.
  for (int i = 0; i < 300; ++i) note_unresolved(hud, "KEY_" + std::to_string(i));
  note_unresolved(hud, "KEY_0");  // already held: neither added nor counted
  EXPECT_EQ(hud.unresolved_text.size(), kMaxUnresolvedTexts);
  const Json report = report_stats(hud);
  EXPECT_EQ(report.at("unresolved_text").size(), 256u);
  EXPECT_EQ(report.at("unresolved_text_overflow"), 44);
  // The earliest texts are the ones kept; later ones do not push them out.
  EXPECT_EQ(report.at("unresolved_text").front(), "KEY_0");
}

// Erasing the entry first makes nullopt mean that the variable is absent, not that it has whatever
// value the new table gave it.
input::DvarTable dvars_with(std::optional<std::string_view> period) {
  input::DvarTable dvars = input::cvar::new_table();
  dvars.erase("compassradarupdatetime");
  if (period) input::cvar::set(dvars, "compassRadarUpdateTime", *period, false);
  return dvars;
}

// Text that reads as a number is held between 0.01 and 60 seconds, so "0" is raised and "120"
// lowered. "-inf" counts as a number and ends at the lower bound, while "nan", "abc" and an absent
// variable all give 4.
TEST(RadarSweep, UpdateTimeIsReadAndHeld) {
  struct Case {
    std::optional<std::string_view> text;
    float seconds;
  };
  for (const Case c : {Case{std::nullopt, 4}, Case{"abc", 4}, Case{"0", 0.01f}, Case{"120", 60}, Case{" 2.5 ", 2.5f},
                       Case{"nan", 4}, Case{"-inf", 0.01f}}) {
    EXPECT_FLOAT_EQ(radar_update_period(dvars_with(c.text)), c.seconds) << c.text.value_or("(none)");
  }
}

// With no compass range the line is the map's own: half width 75 on a 1,000-wide map, a span of 1,150
// units, crossing a point 500 units down the map at phase 0.5.
constexpr RadarSweepSettings kMapOnly{4, 0, 0.4f, 0.15f};

// The phase grows by elapsed seconds over the 4-second period. Here 1,000 ms have passed but only
// 250 count: 0.25 / 4 = 0.0625, where the full second would have given 0.25.
TEST(RadarSweep, AFreezeAdvancesOnlyAQuarterSecond) {
  HudState hud = HudBuilder(1000).radar_map(1000).build();
  hud.radar_swept_ms = 1000;
  step_radar_sweep(hud, 2000, kMapOnly);
  EXPECT_FLOAT_EQ(hud.radar_phase, 0.0625f);
  // The stored time still moves all the way to 2,000, so the 750 ms left out are dropped and not
  // caught up by later steps.
  EXPECT_EQ(hud.radar_swept_ms, 2000);
  step_radar_sweep(hud, 1900, kMapOnly);  // time went back: no step
  EXPECT_FLOAT_EQ(hud.radar_phase, 0.0625f);
}

// With everything in place this step would ping: the phase would go from 0.45 to 0.5125 and the
// line from 1,150 x 0.45 - 75 = 442.5 to 514.4, passing the player at 500. Each round takes away
// one condition, so a zero result comes from that loss alone.
TEST(RadarSweep, WithoutMapLivenessOrRadarThePhaseIsZeroAndNothingPings) {
  for (int lost = 0; lost < 3; ++lost) {
    HudState hud = HudBuilder(1250).radar_map(1000).player(1, {0, -500}).build();
    hud.radar_phase = 0.45f;
    hud.radar_swept_ms = 1000;
    if (lost == 0) hud.map.reset();
    if (lost == 1) hud.live = false;
    if (lost == 2) hud.radar_active = false;
    step_radar_sweep(hud, 1250, kMapOnly);
    EXPECT_EQ(hud.radar_phase, 0.0f) << lost;
    EXPECT_EQ(hud.radar_pings, 0u) << lost;
    EXPECT_EQ(hud.players.at(1).ping_ms, 0) << lost;
  }
}

// The 250 ms step carries the line from 442.5 to about 514.4 units down the map, which is negative
// y here. It passes the player at -500 and stops short of the one at -800. The two age cases fix
// the limit: 1,500 ms since last seen still pings, 1,501 does not.
TEST(RadarSweep, PingsOnlyFreshEnemiesTheLinePasses) {
  struct Case {
    const char* what;
    bool friendly;
    bool excluded;
    std::int32_t seen_ms;
    float y;
    bool pinged;
  };
  const std::int32_t now = 10'000;
  for (const Case c : {Case{"enemy passed", false, false, now, -500, true},
                       Case{"seen 1,500 ago", false, false, now - 1500, -500, true},
                       Case{"seen 1,501 ago", false, false, now - 1501, -500, false},
                       Case{"friendly", true, false, now, -500, false},
                       Case{"excluded", false, true, now, -500, false},
                       Case{"not reached", false, false, now, -800, false}}) {
    HudState hud = HudBuilder(now).radar_map(1000).player(1, {0, c.y}, c.friendly, c.seen_ms).build();
    // The builder has no call for exclusion, so the flag is set on the player it made.
    hud.players.at(1).ping_excluded = c.excluded;
    hud.radar_phase = 0.45f;
    hud.radar_swept_ms = now - 250;
    step_radar_sweep(hud, now, kMapOnly);
    EXPECT_EQ(hud.radar_pings, c.pinged ? 1u : 0u) << c.what;
    const TrackedPlayer& player = hud.players.at(1);
    EXPECT_EQ(player.ping_ms, c.pinged ? now : 0) << c.what;
    if (c.pinged) {
      EXPECT_EQ(player.ping_position, player.position) << c.what;
    }
  }
}

TEST(RadarSweep, AWrapPingsAPlayerWhoCrossedTheOldLine) {
  // The line stands at 1,150 x 0.98 - 75 = 1,052 when the phase wraps; a player who moved across it in
  // that frame is pinged, one who stayed on one side is not.
  HudState hud = HudBuilder(5000).radar_map(1000).player(1, {0, -1100}).player(2, {0, -1100}).build();
  // Player 1 moves from 1,000 to 1,100 and so crosses 1,052, while player 2 keeps the builder's
  // equal positions. The sweep ends at 1,150 - 75 = 1,075, short of both players, so only a
  // player's own movement can cause a ping here.
  hud.players.at(1).previous = {0, -1000};
  hud.radar_phase = 0.98f;
  hud.radar_swept_ms = 4750;
  step_radar_sweep(hud, 5000, kMapOnly);
  // 0.98 + 0.0625 = 1.0425 wraps to 0.0425; the subtraction costs float precision, hence the
  // tolerance.
  EXPECT_NEAR(hud.radar_phase, 0.0425f, 1e-5f);
  EXPECT_EQ(hud.players.at(1).ping_ms, 5000);
  EXPECT_EQ(hud.players.at(2).ping_ms, 0);
  EXPECT_EQ(hud.radar_pings, 1u);
}

// A connection the server has accepted, whose reliable queue the tests read.
struct Accepted {
  // Declared before the connection that is given it, so it is built first and destroyed last.
  platform::ManualClock clock;
  net::ServerConnection connection;
  // No handshake runs: the state is overwritten with a Connected one holding a new session, made
  // with the same number 9 as the connection.
  Accepted() {
    const net::Address server = net::Address::v4({127, 0, 0, 1}, 28'960);
    connection = net::client::connect_to(server, std::make_unique<net::testing::RecordingTransport>(), clock, 9,
                                         "player", "");
    connection.state =
        net::connection::Connected{std::make_unique<net::ClientSession>(net::session::new_client_session(server, 9))};
  }
  // Works only while the state is Connected, since std::get throws for any other. The reference
  // points into the session and ends with it.
  net::ReliableQueue& queue() { return std::get<net::connection::Connected>(connection.state).session->reliable; }
};

// Clients in wanted but not in sent are muted first, then those only in sent are unmuted, each
// group in ascending order. Going from {6} to {4} gives "mute 4", "unmute 6"; equal sets queue
// nothing.
TEST(VoiceMutes, SendsTheDifferenceMutesFirst) {
  struct Case {
    MuteSet wanted;
    MuteSet sent;
    std::deque<std::string> commands;
  };
  for (const Case& c : {Case{{3, 5}, {5}, {"mute 3"}}, Case{{}, {2}, {"unmute 2"}},
                        Case{{4}, {6}, {"mute 4", "unmute 6"}}, Case{{1, 2}, {1, 2}, {}}, Case{{}, {}, {}},
                        Case{{1, 9}, {}, {"mute 1", "mute 9"}}}) {
    Accepted client;
    MuteSet sent = c.sent;
    sync_mutes(sent, c.wanted, client.connection);
    EXPECT_EQ(client.queue().texts, c.commands);
    EXPECT_EQ(sent, c.wanted);
  }
}

// sent records what was really queued, not what was asked for. If it took on the wanted set
// despite the drop, the next call would find no difference and the commands would be lost for
// good.
TEST(VoiceMutes, ACommandTheFullQueueDroppedIsSentAgainNextFrame) {
  Accepted client;
  net::ReliableQueue& queue = client.queue();
  for (std::size_t i = 0; i < net::kMaxQueuedCommands; ++i) net::client::queue_command(queue, "say filler");
  MuteSet sent = {6};
  const MuteSet wanted = {4};
  const auto events = logging::capture_events([&] { sync_mutes(sent, wanted, client.connection); });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "reliable command dropped: the send queue is full");
  EXPECT_EQ(sent, MuteSet{6});  // nothing reached the server

  // Acknowledging as many commands as were queued clears all the fillers, so the retry has room
  // and its two commands stand alone in the queue.
  net::session::acknowledge(queue, static_cast<std::uint32_t>(net::kMaxQueuedCommands));
  sync_mutes(sent, wanted, client.connection);
  EXPECT_EQ(queue.texts, (std::deque<std::string>{"mute 4", "unmute 6"}));
  EXPECT_EQ(sent, wanted);
}

// sent stays empty, so client 3 still counts as a difference for a later call made once connected.
TEST(VoiceMutes, NothingIsToldWhileNotConnected) {
  Accepted client;
  client.connection.state = net::connection::Disconnected{"gone"};
  MuteSet sent;
  sync_mutes(sent, {3}, client.connection);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace hudstate
