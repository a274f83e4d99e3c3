/*
 * Checks how the host treats builtin names, entity fields and its queues by running small scripts
 * and comparing what they leave behind: return values, level fields, log events, console lines and
 * client commands. The tests of queueing and deferred work bind kProbeFunctions, whose handlers
 * push straight into ScriptState or the server, so a script can trigger the exact state a test
 * needs. Scripts report progress in fields of the level object, which field_of reads back even
 * after the thread that wrote them has died. The statics in Probe outlive a single test, so a test
 * that sets them must put them back.
 */
#include "server/script/host.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/script/testing/player_fixture.h"
#include "server/script/testing/script_runner.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::ScriptRunner;

// A field that was never set reads as an undefined Value, so a test can check with is_undefined
// that a script never reached an assignment.
Value field_of(const gsc::ObjectHandle& object, std::string_view name) {
  return gsc::value::get_field(*object, name).value_or(Value());
}

// The field written before the unbound call must exist and the one after it must not, which shows
// that the thread stops at the call itself and that its earlier effects stay.
TEST(ScriptHost, AnUnboundNameKillsOnlyItsThread) {
  // A registry that serves nothing, so the names stay unbound whichever families land.
  ScriptRunner run(R"(
    bad() { level.before = 1; playerphysicstrace("x"); level.after = 1; }
    badmethod() { self laseron(); }
    good() { return 7; }
  )",
                   BuiltinSlices<FunctionHandler>{}, BuiltinSlices<MethodHandler>{});
  // Both calls fail inside one capture, so the events below hold the function's error first and
  // the method's second.
  const auto events = logging::capture_events([&] {
    EXPECT_FALSE(run.call("bad"));
    EXPECT_FALSE(run.call("badmethod", {}, gsc::vm::entity_object(run.vm(), 3, 0)));
  });
  std::vector<std::string> logged;
  for (const logging::CapturedEvent& e : events) {
    if (e.level != logging::Level::Error) continue;
    // The function event names its builtin in the field "builtin" and the method event in
    // "method"; "?" would show up in the comparison if an event carried neither.
    logged.push_back(e.message + " " + std::string(e.field("builtin").value_or(e.field("method").value_or("?"))));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"script called a builtin function nothing provides; the thread dies playerphysicstrace",
                                              "script called a builtin method nothing provides; the thread dies laseron"}));
  // Runs on the same VM after two threads have died in it, so a fault that damaged more than its
  // own thread would show here.
  const auto good = run.call("good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->as_int(), 7);
  EXPECT_EQ(run.errors, (std::vector<std::string>{"builtin function 'playerphysicstrace' is not implemented",
                                                  "builtin method 'laseron' is not implemented"}));
  EXPECT_EQ(field_of(run.vm().level, "before").as_int(), 1);
  EXPECT_TRUE(field_of(run.vm().level, "after").is_undefined());
}

// The VM keeps a field the host says it never keeps on the script object, without asking the host again:
// the answer must hold every field the host serves, on every entity of the class, and nothing else.
TEST(ScriptHost, KeepsExactlyTheFieldsItServes) {
  testing::PlayerFixture f(R"(
    player() { self.health = 50; self.sessionteam = "axis"; self.mine = 7; return self.mine + self.health; }
    hud() { e = newhudelem(); e.alpha = 0; e.mine = 3; return e.mine + e.alpha; }
  )");
  f.place(0);
  // A second entity that is no player: a name the host disowns for kind 0 must be refused on it as
  // well as on the player in slot 0.
  const auto plain = game::spawn_entity(f.server().level, game::new_entity(EntityKind::General, "script_origin"));
  ASSERT_TRUE(plain.has_value());
  ScriptHostContext& host = *f.run.host;
  struct Case {
    std::uint8_t kind;
    std::string_view name;
    bool kept;
  };
  // The rows cover both directions for kinds 0 and 1, for example "alpha" kept for 1 but not for
  // 0, and "Health" shows that the match is case-sensitive. Kinds 2 and 3 keep nothing, even for
  // names that kind 0 serves.
  const Case cases[] = {
      {0, "health", true},  {0, "origin", true},     {0, "classname", true}, {0, "targetname", true},
      {0, "score", true},   {0, "sessionteam", true}, {0, "pers", true},     {0, "mine", false},
      {0, "alpha", false},  {0, "Health", false},    {1, "alpha", true},     {1, "label", true},
      {1, "health", false}, {1, "mine", false},      {2, "health", false},   {3, "origin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.kind, c.name));
    EXPECT_EQ(host.keeps_field(c.kind, c.name), c.kept);
    // Only the refused names of kind 0 go on to the get and set below. There keeps_field and the
    // two accessors must agree: a name reported as not kept but still handled by them would be
    // bypassed by the VM.
    if (c.kept || c.kind != 0) continue;
    for (const std::uint16_t entity : {std::uint16_t{0}, *plain}) {
      EXPECT_FALSE(host.get_field(entity, 0, c.name).has_value());
      EXPECT_EQ(host.set_field(entity, 0, c.name, Value::make_int(1)), gsc::HostStoreKind::NotHandled);
    }
  }

  const auto player = f.run.call("player", {}, gsc::vm::entity_object(f.run.vm(), 0, 0));
  ASSERT_TRUE(player) << ::testing::PrintToString(f.run.errors);
  // 7 from the script object plus 50 from the engine's health gives 57, so both kinds of field
  // work side by side on one entity.
  EXPECT_EQ(player->as_int(), 57);
  EXPECT_EQ(f.server().level.entities[0].health, 50);
  EXPECT_EQ(f.client().team, GameClient::kTeamAxis);
  const auto hud = f.run.call("hud");
  ASSERT_TRUE(hud) << ::testing::PrintToString(f.run.errors);
  EXPECT_EQ(hud->as_float(), 3.0f);
  // The shift leaves the top byte of the packed color, where the script's alpha of 0 has to
  // arrive; the 3 stored in e.mine stays out of the engine's element.
  EXPECT_EQ(f.server().ui.hud_elems.at(0).state.color >> 24, 0u);
}

TEST(ScriptHost, AStubYieldsUndefinedAndReachesTheConsoleOnce) {
  ScriptRunner run(R"(
    main() { a = quitparty(); b = quitparty(1, 2); if (!isdefined(a) && !isdefined(b)) return 1; return 0; }
  )");
  // Declared outside the lambda because the value is checked after the capture has ended.
  std::optional<gsc::Value> result;
  const auto events = logging::capture_events([&] { result = run.call("main"); });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->as_int(), 1);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_EQ(run.console(), (std::vector<std::string>{"script: quitparty is not implemented yet (M5 connect and play); ignored"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].message, "script called a builtin that is not implemented yet; ignored");
  EXPECT_EQ(events[0].field("builtin"), "quitparty");
  EXPECT_EQ(events[0].field("milestone"), "M5 connect and play");
  // Both calls are counted although the console got one line, so the counter and not the console
  // tells how often a stub was hit.
  EXPECT_EQ(run.state.stub_calls.at("quitparty"), 2u);
}

TEST(ScriptHost, SharedHandlersTakeAnyArguments) {
  ScriptRunner run(R"(
    main() {
      fprintln(1, "x", (1, 2, 3));
      if (isdefined(precacherumble("x"))) return 1;
      self stoprumble("x", 2);
      self setentertime();
      return issplitscreen("any") + getstarttime() + self buttonpressed("x");
    }
  )");
  const auto result = run.call("main", {}, gsc::vm::entity_object(run.vm(), 1, 0));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind(), gsc::ValueKind::Int);
  // The sum is 0 only if each of the three calls yields 0; a defined result from precacherumble
  // would have returned 1 earlier.
  EXPECT_EQ(result->as_int(), 0);
  EXPECT_TRUE(run.errors.empty());
}

// Test handlers bound in place of real names, for what no family built yet can do.
struct Probe {
  // Static because the handlers are plain functions that get nothing from the test itself. While
  // the pointer is null, queue_function spends no time.
  static inline platform::ManualClock* clock = nullptr;
  static inline std::chrono::nanoseconds cost{};
};

// getent(f): queues the script function f with no self, and spends the probe's time on the clock.
gsc::HostResult queue_function(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  queue_call(host.state, {{}, std::nullopt, static_cast<std::uint32_t>(call.args[0].as_function())});
  // The time passes after the call is queued, so the run that follows this builtin finds both the
  // pending call and the advanced clock.
  if (Probe::clock) Probe::clock->advance(Probe::cost);
  return Value();
}
// spawn(n): hands entity n to the deferred frees.
gsc::HostResult free_later(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  // Only the number is recorded here; the entity stays in use until the outermost run ends.
  host.state.entities_to_free.push_back(static_cast<std::uint16_t>(call.args[0].as_int()));
  return Value();
}
// getentarray(n): whether entity n is in use.
gsc::HostResult in_use(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto n = static_cast<std::size_t>(call.args[0].as_int());
  // The size is tested before the entity is touched. A negative number turns into a huge one in
  // the cast to size_t and so answers 0 too.
  return Value::make_int(n < host.server.level.entities.size() && host.server.level.entities[n].in_use() ? 1 : 0);
}

// setdvar(name, text): the script's cvar set, which tells every client of a changed serverinfo cvar.
gsc::HostResult set_cvar(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  netsv::script_set_cvar(host.server, call.args[0].text().view(), call.args[1].text().view());
  return Value();
}

// map(index, text): sets a config string. exitlevel(text): prints the text to client 1 and tells team 2
// but client 1 the same.
gsc::HostResult set_config_string(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  netsv::set_config_string(host.server, static_cast<std::uint16_t>(call.args[0].as_int()), call.args[1].text().view());
  return Value();
}
gsc::HostResult tell_clients(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const std::string text(call.args[0].text().view());
  // Two routes to the clients: this command goes directly to client 1, while the team text is left
  // in game_messages as a message with its own target.
  netsv::send_command(host.server, kToClient, 0, 1, net::ui::command::Print{net::ui::PrintKind::Bold, text});
  host.server.ui.game_messages.push_back({kToTeamButClient, 2, 1, text});
  return Value();
}

// The keys must be names that scripts can already call, which is why the handlers sit under
// unrelated builtins.
constexpr FunctionEntry kProbeSlice[] = {
    {"map", set_config_string, {}},
    {"exitlevel", tell_clients, {}},
    {"getent", queue_function, {}},
    {"spawn", free_later, {}},
    {"getentarray", in_use, {}},
    {"setdvar", set_cvar, {}},
};
// The probe slice stands first, ahead of the first two real slices, and the tests rely on its
// handlers answering for the names it lists. The spans only point at their entries, so kProbeSlice
// has to have static storage.
const std::array<std::span<const FunctionEntry>, 3> kProbeFunctions = {
    std::span<const FunctionEntry>(kProbeSlice), function_slices()[0], function_slices()[1]};

// The string records the order: main queues callback through getent, callback writes and queues
// nested, nested writes, and only then do callback's " after" and main's " back" follow. If calls
// waited for main to end, " back" would come directly after "main".
TEST(ScriptHost, ACallbackQueuedInABuiltinRunsBeforeItReturns) {
  ScriptRunner run(R"(
    main() { level.order = "main"; getent(::callback); level.order += " back"; return level.order; }
    callback() { level.order += " callback"; getent(::nested); level.order += " after"; }
    nested() { level.order += " nested"; }
  )", kProbeFunctions, method_slices());
  const auto result = run.call("main");
  ASSERT_TRUE(result);
  // Every builtin is followed by a run of the pending calls, nested ones too.
  EXPECT_EQ(result->text().view(), "main callback nested after back");
  EXPECT_TRUE(run.errors.empty());
}

// callback runs nested inside main's getent and queues entity 80 for freeing. Its own getentarray
// still answers 1, because the inner runs leave the list alone; the run behind main's getent is
// the outermost, so main's later getentarray answers 0.
TEST(ScriptHost, DeferredFreesRunOnceAtTheOutermostRun) {
  ScriptRunner run(R"(
    main() { getent(::callback); return getentarray(80); }
    callback() { spawn(80); level.during = getentarray(80); }
  )", kProbeFunctions, method_slices());
  auto& entities = run.server().level.entities;
  // Index 80 needs 81 entries.
  entities.resize(81);
  entities[80] = game::new_entity(EntityKind::General, "script_model");
  // The handle is taken before the run and keeps the script object alive, so its dead mark can
  // still be read once the entity is gone.
  const gsc::ObjectHandle object = gsc::vm::entity_object(run.vm(), 80, 0);

  const auto result = run.call("main");
  ASSERT_TRUE(result);
  EXPECT_EQ(field_of(run.vm().level, "during").as_int(), 1);  // still there while the callback ran
  EXPECT_EQ(result->as_int(), 0);
  EXPECT_TRUE(object->dead);
  EXPECT_TRUE(run.state.entities_to_free.empty());
  EXPECT_EQ(run.state.pending_depth, 0u);
}

TEST(ScriptHost, QueuedCallsRunInOrderWithTheirSelfAndFailuresAreCollected) {
  ScriptRunner run(R"(
    mark(tag) { level.order += tag; self.marked = tag; }
    fails() { level.order += "!"; assertmsg("boom"); }
  )");
  // The scripts append to this field, so it has to start as a string.
  gsc::value::set_field(*run.vm().level, "order", gsc::value::new_string(""));
  const gsc::ObjectHandle entity = gsc::vm::entity_object(run.vm(), 2, 0);
  // Three calls: one without a self, one that fails, one with entity 2 as self. The failing one
  // sits in the middle to show that the queue goes on after it.
  queue_call(run.state, {{gsc::value::new_string("a")}, std::nullopt, run.function("mark")});
  queue_call(run.state, {{}, std::nullopt, run.function("fails")});
  queue_call(run.state, {{gsc::value::new_string("b")}, std::uint16_t{2}, run.function("mark")});
  run_pending_calls(*run.host, run.vm());

  // "a", then the "!" written before the assert, then "b": first in, first out, with the fault
  // costing only its own call.
  EXPECT_EQ(field_of(run.vm().level, "order").text().view(), "a!b");
  EXPECT_EQ(field_of(run.vm().level, "marked").text().view(), "a");  // no self: the level object
  EXPECT_EQ(field_of(entity, "marked").text().view(), "b");
  EXPECT_EQ(run.faults(), (std::vector<std::string>{"assert fail: boom"}));
  EXPECT_TRUE(run.state.pending_calls.empty());
}

TEST(ScriptHost, ASelfRequeueingChainStopsAtTheWatchdog) {
  ScriptRunner run(R"(
    again() { level.rounds += 1; getent(::again); }
  )", kProbeFunctions, method_slices());
  gsc::value::set_field(*run.vm().level, "rounds", Value::make_int(0));
  // The runner's own clock is moved by hand, so the watchdog runs out without any real waiting.
  // After six rounds 2.4 s are spent, still under the limit, so a seventh runs; it brings the
  // total to 2.8 s and the eighth is dropped.
  Probe::clock = &run.fixture.clock;
  Probe::cost = std::chrono::milliseconds(400);
  queue_call(run.state, {{}, std::nullopt, run.function("again")});
  run_pending_calls(*run.host, run.vm());
  // The clock belongs to this test's runner; a pointer left behind would dangle for the next test
  // that calls getent.
  Probe::clock = nullptr;
  Probe::cost = {};

  // 2.5 s of watchdog time at 0.4 s a round.
  EXPECT_EQ(field_of(run.vm().level, "rounds").as_int(), 7);
  EXPECT_EQ(run.faults(), (std::vector<std::string>{std::string(kDroppedCallsText)}));
  EXPECT_TRUE(run.state.pending_calls.empty());
  // The depth must return to 0 even when calls were dropped, or a later run would not count as the
  // outermost and would skip the deferred work.
  EXPECT_EQ(run.state.pending_depth, 0u);
}

TEST(ScriptHost, ClientsToBeginEnterTheGameAsSpectatorsAndHearBegin) {
  ScriptRunner run(R"(
    watch() { self waittill("begin"); level.begun += 1; getent(::after); }
    after() { level.after = level.begun; }
  )", kProbeFunctions, method_slices());
  gsc::value::set_field(*run.vm().level, "begun", Value::make_int(0));
  // The thread stops at waittill and stays parked in the VM until the host notifies entity 1, so
  // it has to be started before the clients begin.
  run.call("watch", {}, gsc::vm::entity_object(run.vm(), 1, 0));
  run.server().level.level_time = 1250;
  // The number out of range must be skipped without an error and still leave the list.
  run.state.clients_to_begin = {1, 200};  // 200 is beyond the client count
  run_pending_calls(*run.host, run.vm());
  const GameClient& client = run.server().level.clients[1];
  EXPECT_EQ(client.connection_state, GameClient::kInGame);
  EXPECT_EQ(client.ps.move_type, 4);
  // The client's command time is taken from the level time set above, 1250.
  EXPECT_EQ(client.command.time, 1250);
  EXPECT_EQ(field_of(run.vm().level, "begun").as_int(), 1);
  // What the begin handler queued ran in the same run.
  EXPECT_EQ(field_of(run.vm().level, "after").as_int(), 1);
  EXPECT_TRUE(run.state.clients_to_begin.empty());
  EXPECT_TRUE(run.errors.empty());
}

TEST(ScriptHost, ServerFramesRunThinkCallbacksAndAgeAndPublishTheDrawing) {
  ScriptRunner run(R"(
    callback() {
      level.calls += 1;
      if (level.calls == 1) line((0, 0, 0), (1, 1, 1), (1, 0, 0), 1, 0, 2);
      setdvar("sv_hostname", "frame" + level.calls);
    }
  )", kProbeFunctions, method_slices());
  gsc::value::set_field(*run.vm().level, "calls", Value::make_int(0));
  // The think hook below is called for a client in the game, so one has to be there before the
  // first frame.
  run.fixture.bot_in_game(0);
  // Game code queues its callbacks in the same way: the hook only appends, and the server frame
  // runs the call with the client as self.
  run.testing_game().do_client_think = [&](Server&, std::uint16_t client, const UserCmd&) {
    queue_call(run.state, {{}, client, run.function("callback")});
  };
  // A reference, so the loop sees the list as each frame publishes it.
  const auto& published = run.state.debug_draw.published_lines;
  std::vector<std::size_t> shown;
  for (int frame = 0; frame < 3; ++frame) {
    run.server_frames(1);
    shown.push_back(published.size());
  }
  // The line of duration 2 from the first frame's callback is drawn for two frames.
  EXPECT_EQ(shown, (std::vector<std::size_t>{1, 1, 0}));
  EXPECT_EQ(field_of(run.vm().level, "calls").as_int(), 3);
  // The script writes a different text each time, so each frame changes the cvar and sends one
  // command.
  EXPECT_EQ(run.client_commands(), (std::vector<std::string>{"SetDvar sv_hostname frame1", "SetDvar sv_hostname frame2",
                                                             "SetDvar sv_hostname frame3"}));
  EXPECT_TRUE(run.errors.empty());
}

TEST(ScriptHost, TheRunnerShowsConfigStringsAndTextsForClients) {
  ScriptRunner run(R"(
    main() { map(900, "first"); map(901, "second"); map(900, ""); exitlevel("hello"); }
  )", kProbeFunctions, method_slices());
  // Drops the changes noted during setup, both the list and its marks, so that only what this
  // script sets is compared.
  run.server().ui.changed_config_strings.clear();
  run.server().ui.changed_mark.reset();
  run.call("main");
  EXPECT_TRUE(run.errors.empty());
  // Index 900 is set twice but listed once, at its first position and with its last text, which is
  // empty: hence "900 " with nothing after the space.
  EXPECT_EQ(run.changed_config_strings(), (std::vector<std::string>{"900 ", "901 second"}));
  EXPECT_EQ(run.queued_client_texts(),
            (std::vector<std::string>{"client 1: " + net::ui::encode_server_command(net::ui::command::Print{
                                                         net::ui::PrintKind::Bold, "hello"}),
                                      "team 2 but client 1: hello"}));
}

TEST(ScriptHost, FieldsTheEngineDoesNotBackLiveOnTheObject) {
  ScriptRunner run("main() { self.health = 5; self.origin = (1, 2, 3); return self.health + self.origin[2]; }");
  // Slot 0 must hold a player entity before the script writes health and origin through its
  // object.
  run.server().level.entities[0] = game::new_entity(EntityKind::Player, "player");
  const auto result = run.call("main", {}, gsc::vm::entity_object(run.vm(), 0, 0));
  ASSERT_TRUE(result);
  // Health 5 plus the third component of origin, 3, gives 8; adding a vector component makes the
  // sum a float.
  EXPECT_EQ(result->as_float(), 8.0f);
}

TEST(ScriptHost, ARunWithNothingQueuedChangesNothing) {
  ScriptRunner run("main() {}");
  // Clears what setup left pending or recorded, so any game call seen afterwards comes from this
  // run alone.
  run.server().level.pending_disconnects.clear();
  run.fixture.game->calls.clear();
  run_pending_calls(*run.host, run.vm());
  EXPECT_TRUE(run.fixture.game->calls.empty());
  EXPECT_EQ(run.state.pending_depth, 0u);
}

}  // namespace
}  // namespace server::script
