/*
 * Checks control::handle by two routes. The first tests call it directly on a fixture with a
 * manual clock, so time-outs fall on exact milliseconds; the later ones send JSON lines over a
 * loopback socket and let the run loop serve them. A wait gives no reply while pending and is kept
 * in the server's pending_waits between calls, so those tests pass the same request again until it
 * answers. Replies are compared as parsed JSON, which makes member order and spacing irrelevant.
 */
#include "server/core/control.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devctrl/channel.h"
#include "devctrl/transport.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/line_client.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using devctrl::Json;
using ::testing::ElementsAre;
using testing::ServerFixture;

// A pending wait is polled by passing the same request object again; a later wait on the same
// server gets its own sequence number.
devctrl::ControlRequest request(std::string_view line, std::uint64_t seq = 1) {
  auto parsed = devctrl::protocol::parse_request(line, 1, seq);
  EXPECT_TRUE(parsed.has_value()) << line;
  return *parsed;
}

// For requests that answer on the first call. The reply is written out and parsed back, so the
// tests see what a client would, envelope included; a request that may stay pending goes to
// control::handle directly.
Json answer(ServerFixture& f, std::string_view line, std::uint64_t seq = 1) {
  const ControlOutcome outcome = control::handle(*f.server, request(line, seq));
  EXPECT_TRUE(outcome.has_value()) << line;
  return Json::parse(devctrl::protocol::write_reply(*outcome));
}

TEST(Control, StateSections) {
  ServerFixture f;
  Json map = answer(f, R"({"cmd":"state","what":"map"})");
  // A request without an id is answered with a null one, and the section's name becomes a member
  // beside "ok".
  EXPECT_EQ(map, Json::parse(R"({"id":null,"ok":true,"map":{"gametype":"","level_loads":0,"map":"","running":false,"time_ms":0}})"));

  f.start_map("mp_ruins");
  // Written straight into the server, so time_ms can be compared exactly without running frames.
  f.server->level_time = 1234;
  print(*f.server, "one\ntwo\n");
  const Json whole = answer(f, R"({"cmd":"state","id":7})");
  EXPECT_EQ(whole["id"], 7);
  EXPECT_EQ(whole["map"], Json::parse(R"({"gametype":"war","level_loads":1,"map":"mp_ruins","running":true,"time_ms":1234})"));
  // An exact match, so it also requires that starting the map leaves no lines of its own in this
  // section.
  EXPECT_EQ(whole["console"]["lines"], Json::parse(R"(["one","two"])"));
  EXPECT_EQ(whole["cvars"]["sv_fps"], "30");
  for (const char* section : {"clients", "entities", "net", "script"}) EXPECT_TRUE(whole.contains(section)) << section;

  // "part" and "of" name a section too; an unknown one is null.
  EXPECT_EQ(answer(f, R"({"cmd":"state","part":"net"})"),
            Json::parse(R"({"id":null,"ok":true,"net":{"addr":null,"bytes_in":null,"bytes_out":null,"clients":0,"snapshots_out":null}})"));
  EXPECT_EQ(answer(f, R"({"cmd":"state","of":"nothing"})")["nothing"], nullptr);
}

TEST(Control, ConsoleSectionKeepsTheLast256Lines) {
  ServerFixture f;
  for (int i = 0; i < 300; ++i) print(*f.server, fmt::format("{}\n", i));
  // Flushed here so that the section must join lines already written out with one that is still
  // queued.
  flush_console_output(*f.server);
  print(*f.server, "queued\n");
  const Json lines = state_section(*f.server, "console")["lines"];
  ASSERT_EQ(lines.size(), 256u);
  // 301 lines were printed, 0 to 299 and then "queued". Keeping the last 256 drops the first 45,
  // which are 0 to 44, so "45" is the oldest left.
  EXPECT_EQ(lines.front(), "45");
  EXPECT_EQ(lines.back(), "queued");
}

TEST(Control, CvarsFilterAndPasswords) {
  // The second name is set in upper case but is listed as g_password below, since cvar names match
  // without regard to case.
  ServerFixture f({.startup_commands = {"set rcon_password hunter2", "set G_PASSWORD x"}});
  const Json lower = answer(f, R"({"cmd":"cvars","filter":"password"})");
  const Json upper = answer(f, R"({"cmd":"cvars","filter":"PASSWORD"})");
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower, Json::parse(R"({"id":null,"ok":true,"g_password":"*","rcon_password":"*","sv_privatePassword":"*"})"));
  const Json all = answer(f, R"({"cmd":"cvars"})");
  EXPECT_EQ(all["sv_hostname"], "VexaHost");
  // Searches the whole reply text rather than one member, so the password may not turn up under
  // another key either.
  EXPECT_EQ(all.dump().find("hunter2"), std::string::npos);

  // Neither the observed values nor the mismatch texts of a wait or an assert carry a password.
  const Json asserted = answer(f, R"({"cmd":"assert","state":{"cvars.rcon_password":"guess"}})");
  EXPECT_EQ(asserted["observed"]["cvars.rcon_password"], "*");
  EXPECT_EQ(asserted.dump().find("hunter2"), std::string::npos);
  const Json cvar = answer(f, R"({"cmd":"cvar","name":"rcon_password"})");
  EXPECT_EQ(cvar, Json::parse(R"({"id":null,"ok":true,"name":"rcon_password","value":"*"})"));
}

TEST(Control, WaitAnswersWhenTheStateHolds) {
  ServerFixture f;
  // The time-out is given as text here and as a number in the next test; both forms are accepted.
  const auto wait = request(R"({"cmd":"wait","state":{"map.running":true},"timeout_ms":"1000"})", 5);
  // The first call starts the waiting time, so the clock must not be moved before it.
  EXPECT_FALSE(control::handle(*f.server, wait).has_value());
  f.clock.advance(300ms);
  EXPECT_FALSE(control::handle(*f.server, wait).has_value());
  f.start_map();
  f.clock.advance(100ms);
  const auto reply = control::handle(*f.server, wait);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok);
  // 300 ms before the map starts plus 100 ms after it. Starting the map does not move the manual
  // clock.
  EXPECT_EQ(reply->members, Json::parse(R"({"observed":{"map.running":true},"waited_ms":400})"));
  // An answered wait must leave the list, whether it succeeded, as here, or timed out, as in the
  // next test.
  EXPECT_TRUE(f.server->pending_waits.empty());

  // Already true: answered at once with 0.
  EXPECT_EQ(answer(f, R"({"cmd":"wait","until":{"map.map":"mp_ruins"}})", 6)["waited_ms"], 0);
}

TEST(Control, WaitTimesOut) {
  ServerFixture f;
  // With a time-out of 0 the first call already answers, so the request is never seen as pending.
  const Json zero = answer(f, R"({"cmd":"wait","expect":{"map.running":true},"timeout_ms":0})", 2);
  EXPECT_EQ(zero, Json::parse(R"({"id":null,"ok":false,"timeout":true,"observed":{"map.running":false},
      "error":"timed out after 0 ms: map.running: expected true, observed false"})"));

  // No timeout_ms, so kDefaultWaitMs applies: still pending at 4999 ms, and timed out at exactly
  // 5000.
  const auto wait = request(R"({"cmd":"wait","state":{"map.running":true}})", 3);
  EXPECT_FALSE(control::handle(*f.server, wait).has_value());
  f.clock.advance(4999ms);
  EXPECT_FALSE(control::handle(*f.server, wait).has_value());
  f.clock.advance(1ms);
  const auto reply = control::handle(*f.server, wait);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->error, "timed out after 5000 ms: map.running: expected true, observed false");
  EXPECT_TRUE(f.server->pending_waits.empty());
}

TEST(Control, ErrorsAndSmallCommands) {
  ServerFixture f;
  struct Case {
    std::string_view line;
    std::string_view reply;
  };
  // The cases run in order on one server, and some rely on earlier ones: the numeric sv_hostname
  // value changes nothing, so its reply still shows the text set by the case before it. Keep such
  // pairs together when adding cases.
  const Case cases[] = {
      {R"({"cmd":"wait"})", R"({"id":null,"ok":false,"error":"wait needs the state to wait for"})"},
      {R"({"cmd":"assert"})", R"({"id":null,"ok":false,"error":"assert needs the expected state"})"},
      {R"({"cmd":"Frob"})", R"({"id":null,"ok":false,"error":"no such command: frob"})"},
      {R"({"cmd":"ping","id":"p"})", R"({"id":"p","ok":true,"server":"orvik-server","ticks":0})"},
      {R"({"cmd":"exec"})", R"({"id":null,"ok":false,"error":"exec needs the line"})"},
      {R"({"cmd":"exec","line":5})", R"({"id":null,"ok":false,"error":"exec needs the line"})"},
      {R"({"cmd":"exec","line":"echo a; fail b; echo c"})", R"({"id":null,"ok":false,"error":"fail: fail b"})"},
      {R"({"cmd":"exec","line":"echo a"})", R"({"id":null,"ok":true,"line":"echo a","ok":true})"},
      {R"({"cmd":"cvar"})", R"({"id":null,"ok":false,"error":"cvar needs a name"})"},
      {R"({"cmd":"cvar","name":"nothing"})", R"({"id":null,"ok":true,"name":"nothing","value":null})"},
      {R"({"cmd":"cvar","name":"sv_hostname","value":"say \"hi\""})",
       R"({"id":null,"ok":true,"name":"sv_hostname","value":"say 'hi'"})"},
      {R"({"cmd":"cvar","name":"sv_hostname","value":5})", R"({"id":null,"ok":true,"name":"sv_hostname","value":"say 'hi'"})"},
      {R"({"cmd":"cvar","name":"g_mantleBlockTimeBuffer","value":"7","force":true})",
       R"({"id":null,"ok":true,"name":"g_mantleBlockTimeBuffer","value":"7"})"},
      {R"({"cmd":"cvar","name":"sv_fps","value":"5000"})",
       R"({"id":null,"ok":false,"error":"'5000' is not a valid value for dvar 'sv_fps'"})"},
      {R"({"cmd":"cvar","name":"x; quit","value":"1"})", R"({"id":null,"ok":false,"error":"invalid variable name: x; quit"})"},
      {R"({"cmd":"assert","state":{"map.running":false}})", R"({"id":null,"ok":true,"observed":{"map.running":false}})"},
      {R"({"cmd":"assert","state":{"map.running":true,"map.map":"x"}})",
       R"({"id":null,"ok":false,"observed":{"map.map":"","map.running":false},
           "mismatches":["map.map: expected \"x\", observed \"\"","map.running: expected true, observed false"],
           "error":"map.map: expected \"x\", observed \"\"; map.running: expected true, observed false"})"},
  };
  // Mismatches are listed by path in alphabetical order, not in the order sent: map.map comes
  // before map.running although the request names map.running first. The error text joins them
  // with "; ".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(answer(f, c.line), Json::parse(c.reply));
  }
  // The cvar name "x; quit" was refused above, so the quit inside it must not have run.
  EXPECT_FALSE(f.server->quit);
  EXPECT_EQ(answer(f, R"({"cmd":"quit"})"), Json::parse(R"({"id":null,"ok":true,"quitting":true})"));
  EXPECT_TRUE(f.server->quit);
}

// The real channel on a loopback port, served by the run loop.
class ControlOverTcp : public ::testing::Test {
 protected:
  // The channel listens on a port the system chooses; the client connects to it.
  void SetUp() override {
    auto listener = devctrl::transport::start_listener(0);
    ASSERT_TRUE(listener.has_value()) << listener.error().text();
    // Taken before the listener is moved into the channel on the next line.
    const std::string address = (*listener)->address();
    f.server->control = std::make_unique<devctrl::ControlChannel>(std::move(*listener));
    auto connected = testkit::LineClient::connect(address);
    ASSERT_TRUE(connected.has_value());
    client.emplace(std::move(*connected));
  }

  // Runs short loop slices until the client reads a reply line (without a map the manual clock moves 50 ms a
  // pass); none after 400 slices.
  std::optional<Json> next_reply() {
    // Server and client take turns on this one thread, so a read without a limit would keep the
    // loop from ever producing the reply. At one pass a slice, 400 slices move the manual clock
    // 20,000 ms, well past the default wait of 5000.
    for (int i = 0; i < 400; ++i) {
      run_for(*f.server, std::chrono::milliseconds(10));
      if (auto line = client->read_line(std::chrono::milliseconds(5))) return Json::parse(*line);
    }
    return std::nullopt;
  }

  ServerFixture f{{.startup_commands = {"set rcon_password hunter2"}}};
  // Empty until SetUp connects. Declared after the fixture, so it is destroyed before the server
  // it talks to.
  std::optional<testkit::LineClient> client;
};

TEST_F(ControlOverTcp, PingBeforeAnyMap) {
  ASSERT_TRUE(client->send("{\"cmd\":\"ping\",\"id\":1}\n"));
  const auto reply = next_reply();
  ASSERT_TRUE(reply.has_value());
  // Ticks stay 0 however many passes the loop makes, because no map is running.
  EXPECT_EQ(*reply, Json::parse(R"({"id":1,"ok":true,"server":"orvik-server","ticks":0})"));
}

TEST_F(ControlOverTcp, CvarsMaskPasswords) {
  ASSERT_TRUE(client->send("{\"cmd\":\"cvars\",\"filter\":\"rcon\",\"id\":2}\n"));
  const auto reply = next_reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, Json::parse(R"({"id":2,"ok":true,"rcon_password":"*"})"));
}

TEST_F(ControlOverTcp, AWaitHoldsLaterRequestsUntilItTimesOut) {
  // Both lines go out in one send, so the ping is there to overtake the wait if the channel let
  // it.
  ASSERT_TRUE(client->send("{\"cmd\":\"wait\",\"id\":\"w\",\"state\":{\"map.running\":true},\"timeout_ms\":200}\n"
                           "{\"cmd\":\"ping\",\"id\":\"p\"}\n"));
  const auto first = next_reply();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)["id"], "w");
  EXPECT_EQ((*first)["timeout"], true);
  EXPECT_EQ((*first)["error"], "timed out after 200 ms: map.running: expected true, observed false");
  // The ping was held back, not dropped: it is answered once the time-out has released the
  // channel.
  const auto second = next_reply();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["id"], "p");
}

TEST_F(ControlOverTcp, AWaitEndsWhenAConsoleLineStartsTheMap) {
  auto lines = std::make_shared<util::Channel<std::string>>(4);
  f.server->console_lines = lines;
  ASSERT_TRUE(client->send("{\"cmd\":\"wait\",\"id\":1,\"state\":{\"map.running\":true}}\n{\"cmd\":\"ping\",\"id\":2}\n"));
  // The ping stays behind the pending wait for as long as it is pending.
  for (int i = 0; i < 20; ++i) {
    // At one pass a slice, these 20 slices use 1000 ms of the 5000 ms default, so the wait cannot
    // time out before the map command is sent.
    run_for(*f.server, 10ms);
    EXPECT_FALSE(client->read_line(1ms).has_value());
  }
  lines->try_send("map mp_ruins");
  const auto wait = next_reply();
  ASSERT_TRUE(wait.has_value());
  EXPECT_EQ((*wait)["id"], 1);
  EXPECT_TRUE((*wait)["ok"].get<bool>());
  const auto ping = next_reply();
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ((*ping)["id"], 2);
  // The ping was sent before the map existed but is handled only after the wait, so it already
  // counts frames.
  EXPECT_GT((*ping)["ticks"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace server
