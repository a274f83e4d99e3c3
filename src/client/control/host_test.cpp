/*
 * Feeds JSON command lines to the client's control-request handler and compares the replies with
 * their exact text. A test sets fields of a FakeHost, sends lines through answer(), which parses
 * them and calls handle_request, and then looks at what the fake recorded: queued events, built
 * sections, posted requests or the capture slot. A request that cannot finish yet gives no reply;
 * the test asks again under the same sequence number after moving the manual clock or changing the
 * fake, since progress is kept in the host between calls. One test polls a ControlChannel instead,
 * and another compares the dispatch tables with the documentation.
 */
#include "client/control/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/control/testing/fake_host.h"
#include "devctrl/expectation.h"
#include "devctrl/testing/fake_sink.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using host::testing::FakeHost;

// The line must parse as a request, since the result is dereferenced after the check; a command
// the host refuses is fine, malformed JSON is not. A test that repeats a pending request passes
// the same seq each time.
devctrl::ControlRequest request(std::string_view line, std::uint64_t seq = 1) {
  auto parsed = devctrl::protocol::parse_request(line, 1, seq);
  EXPECT_TRUE(parsed.has_value()) << line;
  return *parsed;
}

// The reply as the channel writes it, or "pending".
std::string answer(FakeHost& host, std::string_view line, std::uint64_t seq = 1) {
  // An empty optional means the request is still being worked on. "pending" cannot be mistaken for
  // a reply, because a written reply is a JSON object and starts with a brace.
  const auto reply = handle_request(host, request(line, seq));
  return reply ? devctrl::protocol::write_reply(*reply) : "pending";
}

TEST(ControlDispatch, RepliesAndErrors) {
  FakeHost host;
  host.frames = 12;
  // The dvar table and the document below disagree on purpose of the rows: the cvar command goes
  // through the table ("name"), while cvars lists the document's section ("Name").
  host.dvars = {{"name", "Player"}, {"sv_hostname", "box"}, {"cg_fov", "65"}};
  // FakeHost::cvar refuses a name that is present here, whatever the bool says.
  host.read_only = {{"cg_fov", true}};
  host.document = Json::parse(R"({"cvars":{"Name":"Player","sv_hostname":"box"},"binds":{"w":"+forward"},
                                  "player":{"origin":[1,2,3]}})");
  struct Case {
    std::string_view line, reply;
  };
  // Commands match without regard to case: PING answers, and Teleport is named in lower case in
  // its error. Reply members come in byte order, so the capital Name stands before id. A cursor
  // position passes through float, so 0.3 reads back as 0.30000001192092896, while a motion keeps
  // 0.3 and also takes the text "-2" as a number. "é!" is three bytes in UTF-8 but counts as 2
  // typed. An origin of two numbers does not place the view; the reply shows the document's origin
  // with set false. The R"j( delimiter is needed where the text itself contains )".
  const Case cases[] = {
      {R"({"cmd":"PING","id":7})", R"({"client":"orvik","frame":12,"id":7,"ok":true})"},
      {R"({"cmd":"key","action":"hold","id":1})", R"j({"error":"no such action: hold (down, up or tap)","id":1,"ok":false})j"},
      {R"({"cmd":"key","name":3,"id":1})", R"({"error":"key needs a name or a bind","id":1,"ok":false})"},
      {R"({"cmd":"key","bind":"+speed","id":1})", R"({"error":"nothing is bound to +speed","id":1,"ok":false})"},
      {R"({"cmd":"key","name":"a","id":1})", R"({"action":"tap","id":1,"name":"a","ok":true})"},
      {R"({"cmd":"pad","stick":"left","x":0.5,"id":1})",
       R"({"error":"pad needs a button's name or a stick with x and y","id":1,"ok":false})"},
      {R"({"cmd":"pad","stick":"left","x":0.3,"y":-1,"id":1})", R"({"id":1,"ok":true,"stick":"left"})"},
      {R"({"cmd":"pad","button":"pad_b","id":1})", R"({"id":1,"ok":true,"pad":"pad_b"})"},
      {R"({"cmd":"button","id":1})", R"({"error":"button needs a name","id":1,"ok":false})"},
      {R"({"cmd":"button","name":"uparrow","id":1})", R"({"error":"no mouse button is named uparrow","id":1,"ok":false})"},
      {R"({"cmd":"mouse","x":0.3,"y":2,"id":1})", R"({"cursor":[0.30000001192092896,2.0],"id":1,"ok":true})"},
      {R"({"cmd":"mouse","x":4,"dx":0.3,"dy":"-2","id":1})", R"({"id":1,"motion":[0.3,-2.0],"ok":true})"},
      {R"({"cmd":"mouse","x":4,"id":1})",
       R"j({"error":"mouse needs x and y (a position) or dx and dy (a turn)","id":1,"ok":false})j"},
      {R"({"cmd":"wheel","id":1})", R"({"error":"wheel needs y","id":1,"ok":false})"},
      {R"({"cmd":"text","text":"é!","id":1})", R"({"id":1,"ok":true,"typed":2})"},
      {R"({"cmd":"text","id":1})", R"({"error":"text needs the text","id":1,"ok":false})"},
      {R"({"cmd":"exec","id":1})", R"({"error":"exec needs the line","id":1,"ok":false})"},
      {R"({"cmd":"cvar","id":1})", R"({"error":"cvar needs a name","id":1,"ok":false})"},
      {R"({"cmd":"cvar","name":"nope","id":1})", R"({"id":1,"name":"nope","ok":true,"value":null})"},
      {R"({"cmd":"cvar","name":"cg_fov","value":"90","id":1})",
       R"({"error":"cg_fov did not take the value","id":1,"ok":false})"},
      {R"({"cmd":"cvar","name":"name","value":"Other","id":1})", R"({"id":1,"name":"name","ok":true,"value":"Other"})"},
      {R"({"cmd":"cvars","id":1})", R"({"Name":"Player","id":1,"ok":true,"sv_hostname":"box"})"},
      {R"({"cmd":"cvars","filter":"NAM","id":1})", R"({"Name":"Player","id":1,"ok":true,"sv_hostname":"box"})"},
      {R"({"cmd":"cvars","filter":"host","id":1})", R"({"id":1,"ok":true,"sv_hostname":"box"})"},
      {R"({"cmd":"binds","id":1})", R"({"binds":{"w":"+forward"},"id":1,"ok":true})"},
      {R"({"cmd":"state","what":"binds","id":1})", R"({"binds":{"w":"+forward"},"id":1,"ok":true})"},
      {R"({"cmd":"dev","id":1})", R"({"error":"dev needs an op","id":1,"ok":false})"},
      {R"({"cmd":"dev","op":"x","id":1})", R"({"arg":"","id":1,"ok":true,"op":"x"})"},
      {R"({"cmd":"watch","id":1})", R"({"error":"watch needs a game in progress","id":1,"ok":false})"},
      {R"({"cmd":"viewpos","origin":[1,2],"id":1})", R"({"id":1,"ok":true,"origin":[1,2,3],"set":false})"},
      {R"({"cmd":"Teleport","id":1})", R"({"error":"no such command: teleport","id":1,"ok":false})"},
  };
  // The rows share one host and run in order. The cvars rows follow the write of "Other" and still
  // list "Player", because the write changes the dvar table and not the document.
  for (const Case& c : cases) EXPECT_EQ(answer(host, c.line), c.reply) << c.line;
  EXPECT_EQ(host.dvars["name"], "Other");
  // Checked before the quit request is sent, so the flag seen afterwards can only come from that
  // request.
  EXPECT_FALSE(host.quit);
  EXPECT_EQ(answer(host, R"({"cmd":"quit","id":1})"), R"({"id":1,"ok":true,"quitting":true})");
  EXPECT_TRUE(host.quit);
}

TEST(ControlDispatch, InputRequestsQueueEventsInOrderAndFailuresQueueNone) {
  FakeHost host;
  // Binds match without regard to case: "+attack" finds both mouse1 and w, and leaves out space,
  // which is bound to something else.
  host.input.binds = {{"mouse1", "+ATTACK"}, {"space", "+gostand"}, {"w", "+attack"}};
  EXPECT_EQ(answer(host, R"({"cmd":"key","bind":"+attack","action":"down","id":1})"),
            R"({"bind":"+attack","id":1,"keys":["mouse1","w"],"ok":true})");
  // Two keys with one phase each give two events. No cursor event precedes the mouse press,
  // because nothing has placed the pointer on this host.
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(std::get<input::MouseButtonEvent>(host.events[0]).button, 0);
  EXPECT_EQ(std::get<input::KeyEvent>(host.events[1]).physical, input::PhysicalKey::KeyW);

  // A toggle on a key and a pad button is pressed once, on the key; a command on the pad alone on the pad.
  host.events.clear();
  host.input.binds = {{"escape", "togglemenu"}, {"pad_start", "togglemenu"}, {"pad_back", "+scores"}};
  EXPECT_EQ(answer(host, R"({"cmd":"key","bind":"togglemenu","id":2})"),
            R"({"bind":"togglemenu","id":2,"keys":["escape"],"ok":true})");
  EXPECT_EQ(answer(host, R"({"cmd":"key","bind":"+scores","action":"down","id":3})"),
            R"({"bind":"+scores","id":3,"keys":["pad_back"],"ok":true})");
  // The request without an action is a tap, so escape gives events 0 and 1 (down, up); the single
  // down of pad_back is event 2.
  ASSERT_EQ(host.events.size(), 3u);
  EXPECT_EQ(std::get<input::KeyEvent>(host.events[0]).physical, input::PhysicalKey::Escape);
  EXPECT_EQ(std::get<input::PadButtonEvent>(host.events[2]).name, "pad_back");

  host.events.clear();
  // The replies are ignored here; what counts is that a refused request leaves nothing queued. "A"
  // is no key name because key names are matched exactly, and a mouse position needs y as well as
  // x. The list is not cleared between the lines, so an event from one of them would still be
  // there at the check.
  for (const std::string_view line :
       {R"({"cmd":"key","name":"A"})", R"({"cmd":"button","name":"mouse1","action":"Tap"})",
        R"({"cmd":"pad","name":"pad_a","action":"x"})", R"({"cmd":"mouse","x":1})"}) {
    answer(host, line);
  }
  EXPECT_TRUE(host.events.empty());

  answer(host, R"({"cmd":"wheel","y":-1})");
  answer(host, R"({"cmd":"text","text":"hi"})");
  answer(host, R"({"cmd":"button","name":"RMB"})");
  // One wheel event, one text event for the whole of "hi" rather than one for each character, and
  // two for the button, whose missing action means a tap.
  ASSERT_EQ(host.events.size(), 4u);
  EXPECT_EQ(std::get<input::WheelEvent>(host.events[0]).y, -1.0f);
  EXPECT_EQ(std::get<input::TextEvent>(host.events[1]).text, "hi");
  EXPECT_TRUE(std::get<input::MouseButtonEvent>(host.events[2]).pressed);
  EXPECT_FALSE(std::get<input::MouseButtonEvent>(host.events[3]).pressed);
}

// The window's own report of the pointer (as when a released grab puts it back in the middle) can come
// after the channel moved it: a press the channel makes still goes down where the channel put the pointer.
TEST(ControlDispatch, PressesGoDownWhereTheChannelLastPutThePointer) {
  struct Case {
    std::string_view press;
    std::vector<std::string> events;  // after the window's report
  };
  // A cursor event is expected once, ahead of the first down phase: a tap of mouse2 gives cursor,
  // down, up, with no second move before the release. A lone release, a keyboard key and a refused
  // action get none. The key rows show that the rule also holds when a mouse button is reached by
  // its name or through a bind.
  const std::vector<Case> cases = {
      {R"({"cmd":"button","name":"mouse1","action":"down"})", {"cursor 439,294", "button 0 down"}},
      {R"({"cmd":"button","name":"mouse2"})", {"cursor 439,294", "button 1 down", "button 1 up"}},
      {R"({"cmd":"key","name":"mouse1","action":"tap"})", {"cursor 439,294", "button 0 down", "button 0 up"}},
      {R"({"cmd":"key","bind":"+attack","action":"down"})", {"cursor 439,294", "button 0 down"}},
      {R"({"cmd":"button","name":"mouse1","action":"up"})", {"button 0 up"}},
      {R"({"cmd":"key","name":"w","action":"down"})", {"key"}},
      {R"({"cmd":"button","name":"mouse1","action":"twice"})", {}},
  };
  // Turns an event into short text so that whole sequences can be compared and printed on failure.
  // Anything that is neither a cursor nor a mouse button event is called "key", which suffices for
  // the rows above.
  const auto described = [](const input::InputEvent& event) -> std::string {
    if (const auto* at = std::get_if<input::CursorPositionEvent>(&event)) {
      return fmt::format("cursor {},{}", at->x, at->y);
    }
    if (const auto* button = std::get_if<input::MouseButtonEvent>(&event)) {
      return fmt::format("button {} {}", button->button, button->pressed ? "down" : "up");
    }
    return "key";
  };
  for (const bool placed : {true, false}) {
    for (const Case& c : cases) {
      // Each row needs its own host, since a placed pointer stays in the host after the request
      // that set it and would leak into the runs with no pointer placed.
      FakeHost host;
      host.input.binds = {{"mouse1", "+attack"}};
      if (placed) answer(host, R"({"cmd":"mouse","x":439,"y":294})");
      // Replaces the whole list, which drops the cursor event of the mouse request and leaves the
      // window's report at 640,360 as the only entry, as if a later frame had begun.
      host.events.assign({input::CursorPositionEvent{640, 360}});
      answer(host, c.press);
      std::vector<std::string> seen;
      // Index 0 is the window's report put there above; the press appends behind it.
      for (std::size_t i = 1; i < host.events.size(); ++i) seen.push_back(described(host.events[i]));
      std::vector<std::string> wanted = c.events;
      // With no pointer placed the same presses are expected without the move: the first row
      // shrinks to "button 0 down".
      if (!placed) std::erase(wanted, "cursor 439,294");
      EXPECT_EQ(seen, wanted) << c.press << (placed ? " after a placed pointer" : " with no pointer placed");
    }
  }
}

TEST(ControlDispatch, ViewposAndWatchHandTheirArgumentsOn) {
  FakeHost host;
  // FakeHost::watch gives no value outside a game, and the request would then be refused.
  host.in_game = true;
  EXPECT_EQ(answer(host, R"({"cmd":"viewpos","origin":[1,-2,0.5],"angles":[1,2],"id":1})"),
            R"({"id":1,"ok":true,"set":true})");
  EXPECT_EQ(host.placed_origin, (std::array<float, 3>{1, -2, 0.5f}));
  // Angles of two numbers are handed on as absent, and the origin is still placed: a list of the
  // wrong length is dropped without failing the request.
  EXPECT_FALSE(host.placed_angles);
  // The host gets the request's arguments without cmd and id, so only op is left in args.
  EXPECT_EQ(answer(host, R"({"cmd":"watch","op":"add","id":1})"), R"({"args":{"op":"add"},"id":1,"ok":true})");
}

TEST(ControlWaits, WaitAnswersAtOnceTimesOutOrStaysPending) {
  FakeHost host;
  host.document = Json::parse(R"({"client":{"map":"mp_ruins","frames":3}})");
  // The expected state may stand under "until", "state" or "expect"; this test uses all three. A
  // state that already holds is answered on the first call with waited_ms 0.
  EXPECT_EQ(answer(host, R"({"cmd":"wait","until":{"client.map":"mp_ruins"},"id":1})"),
            R"({"id":1,"observed":{"client.map":"mp_ruins"},"ok":true,"waited_ms":0})");
  EXPECT_EQ(answer(host, R"({"cmd":"wait","id":1})"), R"({"error":"wait needs the state to wait for","id":1,"ok":false})");
  // A timeout of 0 still checks the state once and then fails in the same call. It may be written
  // as text, and the error reply carries what was observed.
  EXPECT_EQ(answer(host, R"({"cmd":"wait","state":{"client.frames":4},"timeout_ms":"0","id":2})", 2),
            R"({"error":"timed out after 0 ms: client.frames: expected 4, observed 3","id":2,"observed":{"client.frames":3},"ok":false,"timeout":true})");

  const std::string_view waiting = R"({"cmd":"wait","expect":{"client.frames":{"ge":5}},"id":3})";
  // This first call starts the wait at the manual clock's present time; later calls with seq 3
  // measure from it.
  EXPECT_EQ(answer(host, waiting, 3), "pending");
  // One millisecond short of the 5000 ms that apply when the request names no timeout, so the wait
  // must still be pending.
  host.manual_clock.advance(4999ms);
  EXPECT_EQ(answer(host, waiting, 3), "pending");
  host.document["client"]["frames"] = 5;
  // The clock is now at 4999 + 250 = 5249 ms, past the limit, yet the reply is ok: a state that
  // holds wins over a timeout noticed in the same call.
  host.manual_clock.advance(250ms);
  EXPECT_EQ(answer(host, waiting, 3), R"({"id":3,"observed":{"client.frames":5},"ok":true,"waited_ms":5249})");
  EXPECT_TRUE(host.table.empty());  // answered requests leave no entry

  const std::string_view late = R"({"cmd":"wait","expect":{"client.frames":9},"id":4})";
  EXPECT_EQ(answer(host, late, 4), "pending");
  // Exactly 5000 ms counts as timed out, so the limit is inclusive.
  host.manual_clock.advance(5000ms);
  const auto reply = handle_request(host, request(late, 4));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error, "timed out after 5000 ms: client.frames: expected 9, observed 5");
  // A wait that fails must give up its table entry just as one that succeeds does.
  EXPECT_TRUE(host.table.empty());
}

// A wait is checked every frame while it is pending: it builds only the sections its paths start in, and
// answers as it would over the whole document (a path into no section observes nothing either way).
TEST(ControlWaits, WaitsAndAssertsBuildOnlyTheSectionsTheirPathsName) {
  struct Case {
    std::string_view line, reply;
    std::vector<std::string> built;
  };
  // Sections are built once each and in sorted order: player.alive, client.map and player.team
  // build client, then player. A path without a dot, such as hud, observes the whole section. An
  // assert builds both sections it names but lists only the path that failed as a mismatch.
  const Case cases[] = {
      {R"({"cmd":"wait","state":{"client.frames":3},"id":1})",
       R"({"id":1,"observed":{"client.frames":3},"ok":true,"waited_ms":0})", {"client"}},
      {R"({"cmd":"wait","state":{"player.alive":true,"client.map":"mp_ruins","player.team":2},"id":1})",
       R"({"id":1,"observed":{"client.map":"mp_ruins","player.alive":true,"player.team":2},"ok":true,"waited_ms":0})",
       {"client", "player"}},
      {R"({"cmd":"wait","state":{"hud":{"exists":true}},"id":1})",
       R"({"id":1,"observed":{"hud":{"drawn":1}},"ok":true,"waited_ms":0})", {"hud"}},
      {R"({"cmd":"wait","state":{"clientx.frames":3,"server.clients":1,"frames":3},"timeout_ms":0,"id":1})",
       R"({"error":"timed out after 0 ms: clientx.frames: expected 3, observed nothing; frames: expected 3, observed nothing; server.clients: expected 1, observed nothing","id":1,"observed":{"clientx.frames":null,"frames":null,"server.clients":null},"ok":false,"timeout":true})",
       {}},
      {R"({"cmd":"assert","state":{"player.team":1,"client.frames":{"ge":3}},"id":1})",
       R"({"error":"player.team: expected 1, observed 2","id":1,"mismatches":["player.team: expected 1, observed 2"],"observed":{"client.frames":3,"player.team":2},"ok":false})",
       {"client", "player"}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // The top-level "frames" is a number outside any section. A wait on the path "frames" must
    // observe nothing although the fake's document holds the very value it expects.
    host.document = Json::parse(R"({"client":{"map":"mp_ruins","frames":3},"player":{"alive":true,"team":2},
                                    "hud":{"drawn":1},"frames":3})");
    EXPECT_EQ(answer(host, c.line), c.reply) << c.line;
    // The fake records a section each time it is asked for, so a section built twice or in another
    // order fails here, even when the reply is right.
    EXPECT_EQ(host.sections_built, c.built) << c.line;
  }
}

TEST(ControlWaits, StepCountsHandlings) {
  FakeHost host;
  // A step of 0 frames is raised to 1 and answers at once, since the call that brings the request
  // is itself counted.
  EXPECT_EQ(answer(host, R"({"cmd":"step","frames":0,"id":1})", 1), R"({"id":1,"ok":true,"steps":1})");
  const std::string_view three = R"({"cmd":"step","frames":3,"id":2})";
  // The first handling counts as step 1 and the second as step 2, so the third one answers.
  EXPECT_EQ(answer(host, three, 2), "pending");
  EXPECT_EQ(answer(host, three, 2), "pending");
  EXPECT_EQ(answer(host, three, 2), R"({"id":2,"ok":true,"steps":3})");
  EXPECT_TRUE(host.table.empty());
}

// Through the channel: a pending step holds every request behind it until it answers.
TEST(ControlWaits, PendingStepHoldsTheChannel) {
  FakeHost host;
  ClientControl control(host);
  auto owned = std::make_unique<devctrl::testing::FakeSink>();
  // Moving the unique_ptr into the channel does not move the sink itself, so this reference stays
  // valid for as long as the channel lives.
  devctrl::testing::FakeSink& sink = *owned;
  devctrl::ControlChannel channel(std::move(owned));
  sink.arrive(1, R"({"cmd":"step","frames":3,"id":1})");
  sink.arrive(1, R"({"cmd":"ping","id":2})");
  // The result is the number of requests answered by this poll. The ping has already arrived, but
  // must not overtake the step.
  EXPECT_EQ(devctrl::channel::poll_requests(channel, control), 0u);
  EXPECT_EQ(devctrl::channel::poll_requests(channel, control), 0u);
  EXPECT_TRUE(sink.sent.empty());
  // The third poll completes the step and goes on to the ping in the same call, which makes two
  // answers in their order of arrival.
  EXPECT_EQ(devctrl::channel::poll_requests(channel, control), 2u);
  ASSERT_EQ(sink.sent.size(), 2u);
  EXPECT_EQ(sink.sent[0].second, R"({"id":1,"ok":true,"steps":3})");
  EXPECT_EQ(sink.sent[1].second, R"({"client":"orvik","frame":0,"id":2,"ok":true})");
}

TEST(ControlWaits, AssertReportsEveryMismatchAndWhatItSaw) {
  FakeHost host;
  host.document = Json::parse(R"({"client":{"map":"mp_ruins","frames":3}})");
  // Three different ways to miss: another text, a bound that 3 does not exceed, and a path into a
  // section that does not exist, which is observed as null.
  const auto reply = handle_request(
      host, request(R"({"cmd":"assert","state":{"client.map":"mp_dome","client.frames":{"gt":3},"net.ping":1}})"));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  const auto mismatches = reply->members.at("mismatches");
  ASSERT_EQ(mismatches.size(), 3u);
  // The error is the list of mismatches joined by "; ". Building it from the list checks that link
  // without repeating the wording of each entry.
  EXPECT_EQ(*reply->error, mismatches[0].get<std::string>() + "; " + mismatches[1].get<std::string>() + "; " +
                               mismatches[2].get<std::string>());
  EXPECT_EQ(reply->members.at("observed"),
            Json::parse(R"({"client.frames":3,"client.map":"mp_ruins","net.ping":null})"));
  EXPECT_EQ(answer(host, R"({"cmd":"assert","id":1})"), R"({"error":"assert needs the expected state","id":1,"ok":false})");
  // A passing assert still reports what it observed, but has no mismatches member.
  EXPECT_EQ(answer(host, R"({"cmd":"assert","expect":{"client.frames":3},"id":1})"),
            R"({"id":1,"observed":{"client.frames":3},"ok":true})");
}

TEST(ControlWaits, ListenServerRequests) {
  FakeHost host;
  // Without a listen server its state is a valid null, whereas an operation on it is an error.
  // Neither may post anything.
  EXPECT_EQ(answer(host, R"({"cmd":"state","what":"server","id":1})"), R"({"id":1,"ok":true,"server":null})");
  EXPECT_EQ(answer(host, R"({"cmd":"server","op":"status","id":1})"),
            R"({"error":"this client runs no listen server","id":1,"ok":false})");
  EXPECT_TRUE(host.posted.empty());

  host.listen_server = true;
  // No answer has been queued in the fake yet, so the request stays pending.
  EXPECT_EQ(answer(host, R"({"cmd":"server","op":"status","id":1})"), "pending");
  // Queued answers are used up one per call: the next call takes Pending and stays pending, the
  // one after it gets the object, whose members are merged into the reply.
  host.server_answers.push_back(listen::Pending{});
  host.server_answers.push_back(std::expected<Json, std::string>(Json::object({{"players", 2}})));
  EXPECT_EQ(answer(host, R"({"cmd":"server","op":"status","id":1})"), "pending");
  EXPECT_EQ(answer(host, R"({"cmd":"server","op":"status","id":1})"), R"({"id":1,"ok":true,"players":2})");
  // What reaches the server is the request without its cmd and id.
  EXPECT_EQ(host.posted.back(), Json::parse(R"({"op":"status"})"));

  host.server_answers.push_back(std::expected<Json, std::string>(Json(nullptr)));
  EXPECT_EQ(answer(host, R"({"cmd":"state","part":"server","id":2})"), R"({"id":2,"ok":true,"server":null})");
  // Asking for the server's state is posted as an operation named "state". The selector may be
  // written as "what", "part" or "of".
  EXPECT_EQ(host.posted.back(), Json::parse(R"({"op":"state"})"));
  host.server_answers.push_back(std::unexpected(std::string(listen::kRequestQueueGone)));
  EXPECT_EQ(answer(host, R"({"cmd":"state","of":"server","id":3})"),
            R"({"error":"the listen server's request queue is gone","id":3,"ok":false})");
}

TEST(ControlWaits, CaptureWaitsForTheFrameDriver) {
  FakeHost host;
  // An unknown "after" is refused at once, whereas a valid capture stays pending.
  EXPECT_EQ(answer(host, R"({"cmd":"capture","after":"soon","id":1})"),
            R"j({"error":"capture after soon: only \"distortion\" is known","id":1,"ok":false})j");
  EXPECT_EQ(answer(host, R"({"cmd":"capture","dir":"/tmp/shots","base64":true,"id":1})"), "pending");
  ASSERT_TRUE(host.capture.request);
  EXPECT_EQ(host.capture.request->dir, "/tmp/shots");
  EXPECT_TRUE(host.capture.request->base64);
  // The test plays the frame driver here: it leaves a result in the slot, which the next call
  // under the same sequence number turns into the reply.
  host.capture.result = Json::object({{"path", "/tmp/shots/control-1.png"}});
  EXPECT_EQ(answer(host, R"({"cmd":"capture","id":1})"), R"({"id":1,"ok":true,"path":"/tmp/shots/control-1.png"})");
  // The result is taken out of the slot, so that a later capture cannot answer with an old
  // picture.
  EXPECT_FALSE(host.capture.result);

  const std::string_view distortion = R"({"cmd":"capture","after":"distortion","id":2})";
  EXPECT_EQ(answer(host, distortion, 2), "pending");
  // At exactly 10 s the request is still pending and one millisecond later it fails. This limit is
  // exclusive, unlike that of a wait.
  host.manual_clock.advance(10s);
  EXPECT_EQ(answer(host, distortion, 2), "pending");
  host.manual_clock.advance(1ms);
  EXPECT_EQ(answer(host, distortion, 2),
            R"({"error":"no frame drew a distortion material within 10 s","id":2,"ok":false})");
  // Giving up must clear both the request and its start time, or the slot would still look busy to
  // the next capture.
  EXPECT_FALSE(host.capture.request);
  EXPECT_FALSE(host.capture.after_since);
}

// The channel's documentation lists the client's commands in its "Operations of orvik" table: exactly the
// commands of the host's dispatch tables, so that neither can gain or lose one alone.
TEST(ControlDispatch, TheDocumentationListsEveryCommandOfTheTables) {
  std::ifstream file(ORVIK_CONTROL_DOC);
  ASSERT_TRUE(file) << ORVIK_CONTROL_DOC;
  std::vector<std::string> documented;
  bool inside = false;
  for (std::string line; std::getline(file, line);) {
    // Only second-level headings switch the section. "### " does not begin with "## ", so a
    // subheading leaves the flag as it is.
    if (line.starts_with("## ")) inside = line == "## Operations of orvik";
    // Command rows begin with a backquoted name; the table's header and separator rows do not, and
    // are skipped.
    if (!inside || !line.starts_with("| `")) continue;
    // Position 3 is just behind the opening backquote. In "| `ping` |" the search finds 7, and
    // substr(3, 4) is "ping".
    const std::size_t end = line.find('`', 3);
    ASSERT_NE(end, std::string::npos) << line;
    documented.push_back(line.substr(3, end - 3));
  }
  std::vector<std::string> dispatched;
  for (const std::string_view name : operation_names()) dispatched.emplace_back(name);
  // Sorting makes the order of rows irrelevant, but a name listed twice on one side still makes
  // the lists differ.
  std::ranges::sort(documented);
  std::ranges::sort(dispatched);
  EXPECT_EQ(documented, dispatched);

  // Each one is known to the host: none comes back as an unknown command.
  FakeHost host;
  // The commands are sent without arguments, so many answer with an error about a missing one or
  // stay pending. Both are accepted; only an unknown command fails.
  for (const std::string& name : dispatched) {
    const std::string reply = answer(host, R"({"cmd":")" + name + R"(","id":1})");
    EXPECT_EQ(reply.find("no such command"), std::string::npos) << name << ": " << reply;
  }
}

}  // namespace
}  // namespace host
