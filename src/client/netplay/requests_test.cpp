/*
 * Runs the per-frame HUD handover, the rcon send, the prop strike and the channel-volume commands
 * against a netplay built on fakes. Time is a manual clock, so each interval is stepped by the
 * test instead of waited for. Outcomes are read where they land: score requests in the session's
 * reliable texts, flags in the HUD object, datagrams in a recording transport, and volume changes
 * in a list of sound calls.
 */
#include "client/netplay/requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <map>

#include "client/netplay/demo.h"
#include "client/netplay/testing/fakes.h"
#include "net/oob.h"
#include "net/session.h"
#include "net/testing/transport.h"

namespace netplay {
namespace {

using namespace std::chrono_literals;

// Keeps the time of each refresh so that a test can count handovers. The fields the tests check
// are inherited from Hud and stay set from one handover to the next.
class RecordingHud final : public Hud {
 public:
  void refresh(const Netplay&, std::uint64_t now_ms, const std::optional<View>&) override { refreshed.push_back(now_ms); }
  std::vector<std::uint64_t> refreshed;
};

// The services and the clock are declared before the netplay built from them. Members are
// constructed in that order and destroyed in reverse, so both outlive it.
struct Fixture {
  testing::Services services;
  platform::ManualClock clock;
  std::unique_ptr<Netplay> netplay = *new_netplay(testing::weapons_registry(), testing::stairs_map(),
                                                  net::Address::v4({127, 0, 0, 1}, 28960), clock, {}, services,
                                                  services.sound());
  RecordingHud hud;

  // Puts a session straight into the connected state, with no handshake. The reference is taken
  // before the pointer is moved; the session itself stays at its address, so the reference holds
  // until the state is replaced.
  net::ClientSession& connect() {
    auto session = std::make_unique<net::ClientSession>(net::session::new_client_session(netplay->connection.server, 1));
    net::ClientSession& s = *session;
    netplay->connection.state = net::connection::Connected{std::move(session)};
    return s;
  }
  // Counts over the whole life of the session, so a second request shows as 2 and not as another
  // 1.
  std::size_t scores_sent(const net::ClientSession& s) const {
    return static_cast<std::size_t>(std::count(s.reliable.texts.begin(), s.reliable.texts.end(), "score"));
  }
  // One HUD handover every 100 ms for `span`.
  void frames(std::chrono::milliseconds span) {
    // The handover comes before the clock step: a span of 5000 ms gives 50 handovers, at 0, 100
    // and so on up to 4900 ms, and leaves the clock at 5000.
    for (auto t = 0ms; t < span; t += 100ms) {
      update_hud(*netplay, hud);
      clock.advance(100ms);
    }
  }
};

TEST(NetplayHud, ScoreboardAsksEveryTwoSeconds) {
  Fixture f;
  net::ClientSession& s = f.connect();
  f.hud.scoreboard_shown = true;
  f.hud.wants_scores = true;
  f.frames(5000ms);
  EXPECT_EQ(f.scores_sent(s), 3u) << "at once, after 2 s and after 4 s";
  EXPECT_EQ(f.hud.server_text, "127.0.0.1:28960");
  EXPECT_EQ(f.hud.refreshed.size(), 50u);

  // A single handover with the scoreboard hidden must forget the last request.
  f.hud.scoreboard_shown = false;
  f.frames(100ms);
  EXPECT_FALSE(f.netplay->scores_requested);
}

// The scoreboard stays hidden here, so the stale flag is the sole source of requests.
TEST(NetplayHud, ServerRequestsAtMostEveryTenSeconds) {
  Fixture f;
  net::ClientSession& s = f.connect();
  s.game_state.scores_stale = true;
  f.frames(100ms);
  EXPECT_EQ(f.scores_sent(s), 1u);
  EXPECT_FALSE(s.game_state.scores_stale) << "the flag is taken";
  // The frame before took 100 ms, so the second flag is raised 5100 ms after the first request,
  // inside the 10 s.
  f.clock.advance(5000ms);
  s.game_state.scores_stale = true;
  f.frames(100ms);
  EXPECT_EQ(f.scores_sent(s), 1u) << "dropped within the 10 s";
  // This brings the third flag to 10200 ms after the first request. The dropped one must not have
  // restarted the wait, or this one would come only 5100 ms into it.
  f.clock.advance(5000ms);
  s.game_state.scores_stale = true;
  f.frames(100ms);
  EXPECT_EQ(f.scores_sent(s), 2u);
}

TEST(NetplayHud, InterruptedAfterTwoSecondsOfSilenceWhileConnected) {
  struct Case {
    std::chrono::milliseconds silent;
    bool interrupted;
  };
  // The limit itself is not yet an interruption: the silence has to exceed 2000 ms.
  for (const Case c : {Case{2000ms, false}, Case{2001ms, true}}) {
    SCOPED_TRACE(c.silent.count());
    Fixture f;
    f.connect();
    f.clock.advance(1000ms);
    // Silence counts from this moment. Counted from the fixture's start, the first case would be
    // 3000 ms long and come out as interrupted.
    f.netplay->connection.last_heard = net::client::now_ms(f.netplay->connection);
    f.clock.advance(c.silent);
    update_hud(*f.netplay, f.hud);
    EXPECT_EQ(f.hud.connection_interrupted, c.interrupted);
  }
  Fixture f;
  // These twelve bytes are enough to open a demo and start its playback. The 10 s that follow are
  // five times the limit for a live connection.
  const std::vector<std::uint8_t> header{'O', 'V', 'K', 'D', 'E', 'M', 'O', 0, 28, 0, 0, 0};
  ASSERT_TRUE(start_demo_playback(*f.netplay, *net::snapshot::open_demo_bytes(header)));
  f.clock.advance(10'000ms);
  update_hud(*f.netplay, f.hud);
  EXPECT_FALSE(f.hud.connection_interrupted) << "a demo is never interrupted";
}

// The look's running shock reaches the HUD state at the frame's server time, its screen type with it.
TEST(NetplayHud, TheRunningShockIsHandedOver) {
  // Reports screen type 1 before server time 2000 and no shock from then on. The asked time is
  // mutable because the query is const.
  class ShockedLook final : public LookState {
   public:
    void reset_for_level() override {}
    std::optional<std::uint8_t> running_shock(std::int32_t now) const override {
      asked = now;
      return now < 2000 ? std::optional<std::uint8_t>(1) : std::nullopt;
    }
    mutable std::int32_t asked = -1;
  };
  Fixture f;
  auto look = std::make_unique<ShockedLook>();
  ShockedLook& shocked = *look;
  f.netplay->look_state = std::move(look);
  f.netplay->play.server_time = 1500;
  update_hud(*f.netplay, f.hud);
  EXPECT_EQ(shocked.asked, 1500);
  EXPECT_TRUE(f.hud.shock_running);
  EXPECT_EQ(f.hud.shock_screen, 1);
  // The HUD object still holds true and 1 from the handover above, so the second one has to reset
  // both fields, not just leave them alone.
  f.netplay->play.server_time = 2500;
  update_hud(*f.netplay, f.hud);
  EXPECT_FALSE(f.hud.shock_running);
  EXPECT_EQ(f.hud.shock_screen, 0);
}

TEST(NetplayRcon, SendsOneDatagramUnlessThePasswordIsRefused) {
  Fixture f;
  auto fake = std::make_unique<net::testing::RecordingTransport>();
  // Taken before the transport moves into the connection, which owns it from then on; the list
  // stays readable through this pointer.
  auto* sent = &fake->sent;
  f.netplay->connection.socket = std::move(fake);
  // The fixture has no session here: the send needs the socket and the server address, not a
  // connected state.
  send_rcon(*f.netplay, "secret", "status");
  ASSERT_EQ(sent->size(), 1u);
  EXPECT_EQ((*sent)[0].to, f.netplay->connection.server);
  EXPECT_EQ((*sent)[0].bytes, net::oob::encode(net::oob::Rcon{"secret", "status"}));

  // A line break and a double quote are each refused, and the count below stays at the one
  // datagram already sent.
  send_rcon(*f.netplay, "line\nbreak", "status");
  send_rcon(*f.netplay, "quote\"", "status");
  EXPECT_EQ(sent->size(), 1u);
}

TEST(NetplayProps, StrikeNeedsAViewAndAProp) {
  Fixture f;
  auto r = strike_prop(*f.netplay, f.services);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no view to strike a prop from");
  // A default view is enough, and the map the fixture loads has a prop that can move.
  f.netplay->view = View{};
  EXPECT_TRUE(strike_prop(*f.netplay, f.services));
  // The view is still set, so the error that follows can come only from the empty prop list.
  f.netplay->dynamic_props.clear();
  r = strike_prop(*f.netplay, f.services);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no prop on the map can move");
}

// Paths are noted before the lookup, so a read that fails is listed too. That shows the fall back
// to the default file as two reads in order.
class Shocks final : public ShockFiles {
 public:
  std::map<std::string, std::vector<std::pair<std::string, float>>> files;
  std::vector<std::string> read;
  std::optional<std::vector<std::pair<std::string, float>>> channel_volumes(std::string_view path) override {
    read.emplace_back(path);
    const auto it = files.find(std::string(path));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

TEST(NetplayChannelVolumes, Commands) {
  struct Case {
    const char* text;
    bool taken;
    std::vector<std::string> read;
    std::string sound;  // the last sound call, or empty
  };
  // The sound text lists volumes in percent. With VOICE at 0.1 and weapon at 1.0, flashbang gives
  // "50 10 100 50": names match in any case and unlisted channels take the default 0.5. An
  // unreadable or missing fade counts as 0. A good number with no shock name is taken but changes
  // nothing, while a number such as 300, a lone sign or trailing letters leave the text to the
  // caller.
  const Case cases[] = {
      {"chanvol 3 flashbang 500", true, {"shock/flashbang.shock"}, "volumes 3 fade 500: 50 10 100 50"},
      {"chanvol +3 nothing", true, {"shock/nothing.shock", "shock/default.shock"}, "volumes 3 fade 0: 20 50 50 50"},
      {"chanvol 3 ../../etc/flashbang 7", true, {"shock/default.shock"}, "volumes 3 fade 7: 20 50 50 50"},
      {"chanvol 3 flashbang soon", true, {"shock/flashbang.shock"}, "volumes 3 fade 0: 50 10 100 50"},
      {"chanvol 3", true, {}, ""},
      {"chanvoloff 3", true, {}, "volumes off 3 fade 0"},
      {"chanvoloff 255 250", true, {}, "volumes off 255 fade 250"},
      {"chanvol 300 flashbang", false, {}, ""},
      {"chanvol - flashbang", false, {}, ""},
      {"chanvol + flashbang", false, {}, ""},
      {"chanvol 3x flashbang", false, {}, ""},
      {"chanvol", false, {}, ""},
      {"chanvolume 3 flashbang", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> calls;
    testing::Services::Sound sound(calls, 1);
    Shocks shocks;
    shocks.files["shock/flashbang.shock"] = {{"VOICE", 0.1f}, {"weapon", 1.0f}};
    shocks.files["shock/default.shock"] = {{"music", 0.2f}};
    EXPECT_EQ(channel_volume_command(c.text, sound, shocks), c.taken);
    EXPECT_EQ(shocks.read, c.read);
    EXPECT_EQ(calls.empty() ? std::string() : calls.back(), c.sound);
  }
  // The length limit is inclusive: 63 bytes still form a path, and 64 give the default file.
  EXPECT_EQ(shock_path(std::string(64, 'a')), "shock/default.shock");
  EXPECT_EQ(shock_path(std::string(63, 'a')), "shock/" + std::string(63, 'a') + ".shock");
}

}  // namespace
}  // namespace netplay
