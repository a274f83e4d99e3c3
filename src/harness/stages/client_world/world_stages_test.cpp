// The world stages' listen-server reads, their check steps and the runs of the brush, hardpoint, objective
// and equipment stages, against a fake client whose menus, console, listen server and clock play along.
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "devctrl/expectation.h"
#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_world/client_brush.h"
#include "harness/stages/client_world/client_equipment.h"
#include "harness/stages/client_world/client_foliage.h"
#include "harness/stages/client_world/client_garage.h"
#include "harness/stages/client_world/client_hardpoint.h"
#include "harness/stages/client_world/client_objective.h"
#include "harness/stages/client_world/world_steps.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/client_session.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/testing/stage_child.h"
#include "harness/stages/common/testing/step_client.h"
#include "platform/clock.h"
#include "testkit/child.h"
#include "testkit/fake_orvik.h"
#include "testkit/png.h"
#include "testkit/temp_dir.h"

namespace harness {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using stage_testing::failure_of;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using Words = std::vector<std::string>;

// Each item is a visible 10 x 10 square. The constructor below places them 20 apart, so a point
// falls in at most one of them.
Json item(std::string menu, std::string name, std::string text, double x, double y) {
  return Json{{"menu", std::move(menu)}, {"name", std::move(name)}, {"rect", Json{x, y, 10, 10}},
              {"text", std::move(text)}, {"visible", true}};
}

// A client in a listen-server match's team menu: clicks move it to the class menu and into the world,
// typed console lines and every request pass by the test's hooks, and each wait moves the clock by its
// time-out.
struct World {
  // The members are built in this order and depend on it: the folder before the frame and the
  // session in it, the clock and the program before the session that uses them. The hook set in
  // the constructor keeps a pointer to this object, so a World must stay where it was built.
  testkit::TempDir dir;
  // Where the client keeps its captures: the session's folder.
  std::filesystem::path shot = dir.write("run/frame.png", std::string(4096, 'p'));
  platform::ManualClock clock;
  FakeClient client;
  // The program answers from the client above, so a test changes what the stage reads by editing
  // that client's document, also after the session is connected.
  FakeProgram program{control::testing::client_script(client)};
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir / "run", control::Timing{.clock = &clock}));
  std::vector<std::string> typed;
  // Holds the shown text of each item that was hit, not its name, so a click found by
  // "auto_assign" is recorded as "Auto-Assign".
  std::vector<std::string> clicked;
  // How long the client must have run with the top menu open before a click on it counts (the real client
  // drops one on a menu the server has just opened); the running is what the pauses let it run.
  std::chrono::milliseconds settle{0};
  std::chrono::milliseconds shown_for{0};
  std::function<void(const std::string& line, Json& document)> on_line = [](const std::string&, Json&) {};
  std::function<std::optional<Json>(const Json& request, Json& document)> on_request =
      [](const Json&, Json&) { return std::optional<Json>(); };

  // The starting document has the team menu on top, the console closed, the player not yet alive
  // and no server counters. A test that starts at the main menu overwrites just the open list,
  // since the items of every menu it needs are already here.
  World() {
    client.document = Json{
        {"console", Json{{"open", false}}},
        {"menu", Json{{"open", Json{"team_marinesopfor"}},
                      {"items", Json{item("team_marinesopfor", "auto_assign", "Auto-Assign", 0, 0),
                                     item("team_marinesopfor", "marines", "Marines", 20, 0),
                                     item("changeclass", "assault", "Assault", 0, 20),
                                     item("changeclass", "specops", "Spec Ops", 20, 20),
                                     item("main", "start_server", "Start New Server", 0, 40),
                                     item("createserver", "start", "Start", 0, 60)}}}},
        {"net", Json{{"spawned", false}}},
        {"player", Json{{"alive", false}, {"killcam", false}}},
        {"listen_server", Json{{"counters", Json::object()}}}};
    // The lambda keeps the typed text and the pointer's place between requests, because the client
    // gets a line as text and then enter, and a click as a move and then a button.
    client.hook = [this, pending = std::string(), px = 0.0, py = 0.0](const Json& request,
                                                                     Json& document) mutable -> std::optional<Json> {
      // The test's hook comes first. If it answers, none of the handling below happens, not even
      // the clock's advance; if it returns nothing it may still have changed the document, and the
      // request goes on as usual.
      if (auto answered = on_request(request, document)) return answered;
      const std::string cmd = request.value("cmd", "");
      const std::string name = request.value("name", "");
      const std::string action = request.value("action", "");
      // The clock moves by the whole time-out whether or not the awaited state already holds, so a
      // test can work out the time spent from the waits that were sent.
      if (cmd == "wait") clock.advance(std::chrono::milliseconds(request.value("timeout_ms", 0)));
      // A frame count below 0 can't come true, so this form of wait is a plain pause. Just these
      // pauses add to the time the menu has been up.
      if (cmd == "wait" && request.value("state", Json()) == Json{{"client.frames", Json{{"lt", 0}}}}) {
        shown_for += std::chrono::milliseconds(request.value("timeout_ms", 0));
      }
      // Every capture points to the same prepared file. A test that needs a real picture answers
      // the capture in its own hook.
      if (cmd == "capture") return Json{{"path", shot.string()}};
      if (cmd == "text") pending = request.value("text", "");
      // The key toggles the console, so a step has to look at the open flag to know which way a
      // press will turn it.
      if (cmd == "key" && name == "backquote") document["console"]["open"] = !document["console"]["open"].get<bool>();
      // Enter hands over the last text sent. The text is not cleared, so a second enter without
      // new text would record the same line again.
      if (cmd == "key" && name == "enter") {
        typed.push_back(pending);
        on_line(pending, document);
      }
      if (cmd == "mouse") {
        px = request.value("x", 0.0);
        py = request.value("y", 0.0);
      }
      // A click takes effect on the button's release, at the last pointer position. It is dropped
      // while the pauses add up to less than the settle time; with the default of 0 none is
      // dropped. A click that is let through starts the count again, even if it hits no item.
      if (cmd == "button" && name == "mouse1" && action == "up" && shown_for >= settle) {
        click(px, py, document);
        shown_for = std::chrono::milliseconds(0);
      }
      return std::nullopt;
    };
  }

  void click(double x, double y, Json& document) {
    Json& open = document["menu"]["open"];
    for (const Json& shown : document["menu"]["items"]) {
      const Json& rect = shown["rect"];
      // Just the items of the topmost menu can be hit, though the document lists those of other
      // menus too. Points on the square's edges count as inside.
      if (shown["menu"] != open.back() || x < rect[0] || y < rect[1] || x > rect[0].get<double>() + 10 ||
          y > rect[1].get<double>() + 10) {
        continue;
      }
      clicked.push_back(shown["text"]);
      // Whichever item was hit, the menu decides what follows: main puts the server menu on top of
      // itself, that one leads to the team menu, then to the class menu, and a class closes the
      // menus and puts a living player in the world.
      if (open.back() == "main") {
        open = Json{"main", "createserver"};
      } else if (open.back() == "createserver") {
        open = Json{"team_marinesopfor"};
      } else if (open.back() == "team_marinesopfor") {
        open = Json{"changeclass"};
      } else {
        open = Json::array();
        document["net"]["spawned"] = true;
        document["player"]["alive"] = true;
      }
      // Leaving here keeps one click from acting on the menu it has just opened, and keeps the
      // loop from asking for the top of a list that the class choice emptied.
      return;
    }
  }
  // This is a reference into the live document: a write through it shows in the server's next
  // answer.
  Json& server() { return client.document["listen_server"]; }
  Words words() const { return control::testing::request_words(program.requests()); }
  std::size_t count(std::string_view word) const {
    const Words all = words();
    return static_cast<std::size_t>(std::ranges::count(all, word));
  }
  // The recorded steps as "{step}: ok" or "{step}: {note}".
  Words steps() const {
    // A step that passed is shown without its note; a failed one is shown with the note, which
    // holds the reason.
    Words out;
    for (const Json& step : session.steps()) {
      out.push_back(step["step"].get<std::string>() + ": " +
                    (step["ok"] == true ? std::string("ok") : step["note"].get<std::string>()));
    }
    return out;
  }
};

TEST(WorldServerReads, ACounterIsReadFromTheServersRefusal) {
  struct Case {
    std::string_view refusal;  // empty: the server accepts the probe
    std::optional<std::uint64_t> value;
  };
  // The counter is read by demanding a minimum of 1000000000 and taking the number after "only"
  // from the refusal. Blanks around it and a plus sign are allowed; a minus, a fraction, words
  // after it, a lone plus or a number beyond 64 bits are not. An accepted demand gives the
  // demanded minimum as the value.
  const Case cases[] = {
      {"", 1000000000},
      {"expect plants 1000000000: only 0", 0},
      {"expect plants 1000000000: only  42 \n", 42},
      {"expect plants 1000000000: only +7", 7},
      {"expect plants 1000000000: only -1", std::nullopt},
      {"expect plants 1000000000: only 3.5", std::nullopt},
      {"expect plants 1000000000: only 3 more", std::nullopt},
      {"expect plants 1000000000: only +", std::nullopt},
      {"expect plants 1000000000: only 99999999999999999999", std::nullopt},
      {"usage: expect <counter> <minimum>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    World w;
    w.on_request = [&](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") != "server") return std::nullopt;
      if (c.refusal.empty()) return Json::object();
      return Json{{"error", c.refusal}, {"ok", false}};
    };
    const auto value = client_hardpoint::server_exec(w.session, "plants");
    ASSERT_EQ(value.has_value(), c.value.has_value()) << (value ? "" : value.error().message);
    if (value) {
      EXPECT_EQ(*value, *c.value);
    }
    if (!value) {
      // A refusal that holds no usable number is passed on word for word as the error.
      EXPECT_EQ(value.error().message, c.refusal);
    }
    // The probe is the first request and has id 1, so connecting the session has sent no other
    // request to the program.
    EXPECT_EQ(w.program.requests()[0],
              (Json{{"cmd", "server"}, {"id", 1}, {"line", "expect plants 1000000000"}, {"op", "exec"}}));
  }
  World w;
  // Without the section the client hosts no server, and the read has to say so instead of giving
  // 0.
  w.client.document.erase("listen_server");
  const auto refused = client_hardpoint::server_exec(w.session, "plants");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "this client runs no listen server");
}

// The fake's listen server answers the request forms as the client's listen server does (ClientHelpersLive
// checks the same on the real one): a cvar write answers the written value, an exec the line it ran, and a
// malformed request the listen server's own refusal.
TEST(WorldServerReads, TheFakeListenServerAnswersAsTheRealOne) {
  struct Case {
    std::string_view op;
    Json fields;
    Json reply;               // the members besides "id" and "ok"; unused when `error` is set
    std::string_view error;   // empty: the request holds
  };
  const Case cases[] = {
      {"cvar", Json{{"name", "zz_probe"}, {"value", "6"}}, Json{{"name", "zz_probe"}, {"value", "6"}}, ""},
      {"cvar", Json{{"name", "zz_probe"}}, Json{{"name", "zz_probe"}, {"value", "6"}}, ""},
      {"cvar", Json{{"name", "zz_unset"}}, Json{{"name", "zz_unset"}, {"value", nullptr}}, ""},
      {"cvar", Json::object(), Json(), "cvar needs a name"},
      {"exec", Json{{"line", "set zz_probe 5"}}, Json{{"line", "set zz_probe 5"}}, ""},
      {"exec", Json{{"line", 5}}, Json(), "exec needs the line"},
      {"exec", Json{{"line", "expect kills 1000000000"}}, Json(), "expect kills 1000000000: only 0"},
      {"frobnicate", Json::object(), Json(), "no such server request: frobnicate"},
  };
  // One World serves the whole table, so the order matters: the second case reads the 6 that the
  // first one wrote.
  World w;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.op, c.fields.dump()));
    auto reply = client_hardpoint::server_request(w.session, c.op, c.fields);
    if (!c.error.empty()) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(reply) << reply.error().message;
    // The id changes with each request and "ok" is common to the replies, so both are taken out
    // before the rest is compared.
    reply->erase("id");
    reply->erase("ok");
    EXPECT_EQ(*reply, c.reply);
  }
  // The server keeps each text line it was given, the refused expect included. The request whose
  // line was the number 5 leaves no trace.
  EXPECT_EQ(w.server()["lines"], (Json{"set zz_probe 5", "expect kills 1000000000"}));
}

TEST(WorldServerReads, ACounterWaitChecksBeforeItPausesAndReportsTheWholeSeconds) {
  {
    World w;
    w.server()["counters"]["airstrikes"] = 2;
    // A value already at or above the wanted 1 returns on the first read: one server request and
    // no pause.
    const auto reached = client_hardpoint::server_exec_until(w.session, "airstrikes", 1, 20s);
    ASSERT_TRUE(reached) << reached.error().message;
    EXPECT_EQ(*reached, 2u);
    EXPECT_EQ(w.words(), Words{"server"});
  }
  {
    World w;
    w.server()["counters"]["airstrikes"] = 0;
    // The message cuts the limit to whole seconds, 20 for 20.4 s. After 81 pauses the clock is at
    // 20.25 s, still inside, so an 82nd follows and the read at 20.5 s is the last.
    const auto missed = client_hardpoint::server_exec_until(w.session, "airstrikes", 1, 20s + 400ms);
    ASSERT_FALSE(missed);
    EXPECT_EQ(missed.error().message, "the server's airstrikes stayed at 0 for 20 s (want 1)");
    // A read at every 0.25 s pause up to and just past the deadline.
    EXPECT_EQ(w.count("wait"), 82u);
    EXPECT_EQ(w.program.requests()[1]["timeout_ms"], 250);
  }
  {
    World w;
    int reads = 0;
    w.on_request = [&](const Json& request, Json& document) -> std::optional<Json> {
      // The counter is raised before the third read is answered, so two reads see 0 and exactly
      // two pauses lie between the three.
      if (request.value("cmd", "") == "server" && ++reads == 3) document["listen_server"]["counters"]["plants"] = 1;
      return std::nullopt;
    };
    const auto reached = client_hardpoint::server_exec_until(w.session, "plants", 1, 15s);
    ASSERT_TRUE(reached) << reached.error().message;
    EXPECT_EQ(w.count("wait"), 2u);
  }
}

TEST(WorldServerReads, AReportCounterWaitGivesItsLastValueAndCountsOnlyNonNegativeIntegers) {
  {
    World w;
    // Running out of time is no error here: the wait returns the last value, 0 for a counter that
    // is not there. With pauses of 0.25 s the clock stands at 10.25 s, the first step past the
    // limit of 10 s.
    const auto missing = client_hardpoint::wait_report_count(w.session, "brush_models_seen", 0, 10s);
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(*missing, 0u);
    EXPECT_EQ(w.clock.now(), 10250ms);
  }
  {
    World w;
    w.client.document["report"]["brush_models_seen"] = 3;
    // The count must go above the threshold, so 3 against 3 waits to the end. After four pauses
    // the clock is at exactly 1 s, which is not yet past the limit, so there is a fifth.
    const auto at_threshold = client_hardpoint::wait_report_count(w.session, "brush_models_seen", 3, 1s);
    ASSERT_TRUE(at_threshold);
    EXPECT_EQ(*at_threshold, 3u);
    EXPECT_EQ(w.count("wait"), 5u);
  }
  // A negative number, a fraction, a text, null, a list and a boolean all read as 0 rather than as
  // an error or a rounded value.
  const Json values[] = {Json(-1), Json(2.5), Json("4"), Json(nullptr), Json::array(), Json(true)};
  for (const Json& value : values) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(stages::count_or_zero(&value), 0u);
  }
  const Json seventeen(17);
  EXPECT_EQ(stages::count_or_zero(&seventeen), 17u);
  World w;
  w.client.document["hud"]["report"]["drawn"]["186"] = 5;
  // The owner-draw's id is the key under hud.report.drawn, and an id that is not there reads as 0,
  // the same as one that has not drawn yet.
  EXPECT_EQ(client_hardpoint::state_at(w.session, "186"), 5u);
  EXPECT_EQ(client_hardpoint::state_at(w.session, "72"), 0u);
}

TEST(WorldServerReads, TheHumanPlayerIsTheFirstClientThatIsNoBot) {
  World w;
  // The client without a bot flag comes before the person and is passed over: a client counts as
  // the person when its flag is there and false.
  w.server()["state"]["clients"] = Json{{"clients", Json{Json{{"bot", true}, {"name", "b1"}}, Json{{"name", "odd"}},
                                                         Json{{"bot", false}, {"name", "me"}}}}};
  const auto person = client_hardpoint::airstrike_reward_setup(w.session);
  ASSERT_TRUE(person) << person.error().message;
  EXPECT_EQ((*person)["name"], "me");
  w.server()["state"]["clients"]["clients"] = Json{Json{{"bot", true}}, Json{{"bot", true}}};
  const auto none = client_hardpoint::airstrike_reward_setup(w.session);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the server has no person");
}

TEST(WorldSteps, TheTeamAndClassMenusClickTheItemsTheStagePasses) {
  // The item may be given by its shown text or by its name, and both forms must lead to one click
  // in each menu.
  for (const auto& [team, cls] : {std::pair{"Marines", "Spec Ops"}, std::pair{"auto_assign", "Assault"}}) {
    World w;
    ASSERT_TRUE(world_steps::team_menu(w.session, "team menu", team));
    ASSERT_TRUE(world_steps::class_menu(w.session, "class menu", cls));
    EXPECT_EQ(w.clicked.size(), 2u);
    EXPECT_EQ(w.clicked.back(), cls);
    EXPECT_EQ(w.steps(), (Words{"team menu: ok", "class menu: ok"}));
  }
  {
    // As the real client: the team menu the server just opened takes no click until it has been up 0.5 s.
    World w;
    // A step that clicked as soon as the menu showed would have its click dropped and the team
    // menu would stay open. It passes here because it lets the client run for at least 500 ms
    // first.
    w.settle = std::chrono::milliseconds(500);
    EXPECT_TRUE(world_steps::team_menu(w.session, "team menu", "Marines"));
    EXPECT_EQ(w.clicked, (Words{"Marines"}));
    EXPECT_EQ(w.client.document["menu"]["open"], Json{"changeclass"});
  }
  World w;
  // With another menu on top the step waits its full 120 s and then names the menu it saw, which
  // tells a maintainer where the client was stuck.
  w.client.document["menu"]["open"] = Json{"main"};
  const auto closed = world_steps::team_menu(w.session, "team menu", "Marines");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message,
            R"(team menu: the team menu did not open: not within 120 s; observed {"menu.open":["main"]})");
}

TEST(WorldSteps, TheEquipmentStepsPressBoundKeysAndWaitForTheWeapon) {
  {
    World w;
    w.client.document["player"]["weapon"] = "m16_gl_mp";
    // The step reads the weapon in hand and presses nothing. m16_gl_mp passes as the m16, while
    // ak47_mp fails and a missing weapon is reported as null.
    EXPECT_TRUE(world_steps::equipment(w.session, world_steps::kRifleInHand));
    w.client.document["player"]["weapon"] = "ak47_mp";
    const auto other = world_steps::equipment(w.session, world_steps::kRifleInHand);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, R"(the rifle in hand: the Assault class did not hold the m16: "ak47_mp" in hand)");
    w.client.document["player"].erase("weapon");
    const auto missing = world_steps::equipment(w.session, world_steps::kRifleInHand);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "the rifle in hand: the Assault class did not hold the m16: null in hand");
  }
  {
    World w;
    // The step looks up the key among the binds before it presses, so a key without a bind fails
    // with its own message and no key event is sent.
    const auto unbound = world_steps::equipment(w.session, world_steps::kKey5C4);
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.error().message, "key 5 raises the C4: 5 is not bound");
    EXPECT_EQ(w.count("key 5 down"), 0u);
  }
  World w;
  w.client.document["binds"] = Json{{"5", "weapnext"}, {"mouse1", "+attack"}};
  w.on_request = [](const Json& request, Json& document) -> std::optional<Json> {
    // The weapon changes on the key's release, so the step has to let go before the weapon it
    // waits for can show.
    if (request.value("name", "") == "5" && request.value("action", "") == "up") document["player"]["weapon"] = "gl_m16_mp";
    return std::nullopt;
  };
  ASSERT_TRUE(world_steps::equipment(w.session, world_steps::kKey5Launcher));
  ASSERT_TRUE(world_steps::equipment(w.session, world_steps::kAttackFiresLauncher));
  // The first step reads the binds, holds the key for one wait and then looks at the player. The
  // firing step ends with the release and reads nothing after it.
  EXPECT_EQ(w.words(), (Words{"state binds", "key 5 down", "wait", "key 5 up", "state player", "state binds",
                              "key mouse1 down", "wait", "key mouse1 up"}));
  // The third request is the hold between press and release: the client runs for a full second
  // with the key down.
  EXPECT_EQ(w.program.requests()[2]["timeout_ms"], 1000);
  EXPECT_EQ(w.steps(), (Words{"key 5 raises the launcher: ok", "the attack button fires the launcher: ok"}));
}

TEST(WorldSteps, TheMapPickMustDrawAgainAfterTheBind) {
  World w;
  // The pick has already been drawn 4 times, so the mere presence of a count proves nothing. The
  // step takes the count before the bind and needs a higher one after it: 4 fails, 5 passes.
  w.client.document["hud"]["report"]["drawn"]["186"] = 4;
  const auto stale = world_steps::action_slot_map_pick(w.session);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message,
            "+actionslot 4 puts the map pick up: the map pick (owner-draw 186) never drew after +actionslot 4: not "
            R"(within 10 s; observed {"hud.report.drawn.186":4})");
  w.on_request = [](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("bind", "") == "+actionslot 4") document["hud"]["report"]["drawn"]["186"] = 5;
    return std::nullopt;
  };
  EXPECT_TRUE(world_steps::action_slot_map_pick(w.session));
}

TEST(WorldSteps, HoldingActivateAlwaysLetsGo) {
  World w;
  const auto unplanted = world_steps::hold_activate(w.session);
  ASSERT_FALSE(unplanted);
  EXPECT_EQ(unplanted.error().message, "hold +activate in the zone: the server's plants stayed at 0 for 15 s (want 1)");
  // The release is sent even though the plant was missed. Otherwise the bind would stay held for
  // whatever follows in the same session.
  EXPECT_EQ(w.words().back(), "key +activate up");
  EXPECT_EQ(w.count("capture"), 1u);

  World refused;
  refused.on_request = [](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") == "capture") return Json{{"error", "no frame yet"}, {"ok", false}};
    return std::nullopt;
  };
  // The plant is already counted here, yet the step must fail on the capture and leave the server
  // unasked; the release still comes last.
  refused.server()["counters"]["plants"] = 1;
  const auto failed = world_steps::hold_activate(refused.session);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "hold +activate in the zone: no frame yet");
  EXPECT_EQ(refused.words().back(), "key +activate up");
  EXPECT_EQ(refused.count("server"), 0u);
}

TEST(WorldObjective, ServerCvarAndRaisedTriggers) {
  World w;
  // A number 1 does not equal the text "1", though both print alike in the message. The listen
  // server answers a cvar's value as text, so a number has to be refused.
  w.server()["cvars"]["bot_idle"] = 1;
  const auto number = client_objective::bots_idle_setup(w.session, "bot_idle", "1", 5s);
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message, "the server's bot_idle stayed 1 (want 1)");
  w.server()["cvars"]["bot_idle"] = "1";
  EXPECT_TRUE(client_objective::bots_idle_setup(w.session, "bot_idle", "1", 5s));

  const auto trigger = [](std::string classname, Json origin) {
    return Json{{"classname", std::move(classname)}, {"origin", std::move(origin)}};
  };
  struct Case {
    Json reply;
    std::optional<std::uint64_t> raised;
  };
  // In the first list 5000.5 and 6000 count. The others fall out: 5000.0 is the limit itself,
  // trigger_use is another class, one origin has two components and one height is a text. An empty
  // result is 0, while a reply without a list is an error, so that no answer is not taken for no
  // bombs.
  const Case cases[] = {
      {Json{{"value", Json{trigger("trigger_multiple", Json{0, 0, 5000.0}), trigger("trigger_multiple", Json{0, 0, 5000.5}),
                           trigger("trigger_multiple", Json{0, 0, 6000}), trigger("trigger_use", Json{0, 0, 9000}),
                           trigger("trigger_multiple", Json{0, 9000}), trigger("trigger_multiple", Json{0, 0, "9000"})}}},
       2},
      {Json{{"value", Json::array({trigger("script_model", Json{0, 0, 9000})})}}, 0},
      {Json{{"value", Json::object()}}, std::nullopt},
      {Json{{"id", 3}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    const auto raised = client_objective::count_raised_triggers(c.reply);
    ASSERT_EQ(raised.has_value(), c.raised.has_value());
    if (raised) {
      EXPECT_EQ(*raised, *c.raised);
    }
    if (!raised) {
      EXPECT_EQ(raised.error().message, "the listen server answered with no entity list");
    }
  }
}

TEST(WorldObjective, UnlocalizedTextNamesBothListsReportFirst) {
  // The number 3 in the list is skipped. The two texts keep the order report, then stats.
  const Json hud = {{"report", {{"unresolved_text", Json{"@MP_BOMB_HINT", 3}}}},
                    {"stats", {{"unresolved", Json{"EXE_PLANT"}}}}};
  EXPECT_EQ(client_objective::unlocalized_text(hud), "unlocalized text on screen: @MP_BOMB_HINT, EXE_PLANT");
  // A text where a list belongs is ignored, as is a null section: neither is a failure.
  EXPECT_EQ(client_objective::unlocalized_text(Json{{"report", Json{{"unresolved_text", "x"}}}}), std::nullopt);
  EXPECT_EQ(client_objective::unlocalized_text(Json(nullptr)), std::nullopt);
}

// The objective run on a server that plays along: the bomb taken at its pickup, the hint drawn in the zone,
// the plant counted while +activate is held.
TEST(WorldObjective, ThePlantRunPassesWithItsMetrics) {
  World w;
  const Json raised = Json{{"classname", "trigger_multiple"}, {"origin", Json{1, 2, 5100}}};
  w.server()["state"]["entities"] = Json::array();
  // Each typed command brings about just the state its step looks for, so a step that sent a
  // different line would run into its time-out. The raised trigger joins an empty list, and the
  // hint's draw count goes from missing to 3.
  w.on_line = [&](const std::string& line, Json& document) {
    if (line == "set bot_idle 1") document["listen_server"]["cvars"]["bot_idle"] = "1";
    if (line == "devtele human sd_bomb_pickup") document["listen_server"]["state"]["entities"].push_back(raised);
    if (line == "devtele human bombzone") document["hud"]["report"]["drawn"]["72"] = 3;
  };
  // The plant is counted at the press, so the server's counter is already 1 when the step first
  // asks, after its pause and capture.
  w.on_request = [](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("bind", "") == "+activate" && request.value("action", "") == "down") {
      document["listen_server"]["counters"]["plants"] = 1;
    }
    return std::nullopt;
  };
  // The report starts as passed and the check leaves the status alone; it just adds metrics and
  // returns its misses.
  StageReport report = StageReport::make("client-objective", Status::Passed);
  const auto misses = client_objective::check_plant(w.session, report);
  EXPECT_EQ(misses, Words{});
  EXPECT_EQ(report.metrics["plants"], 1);
  EXPECT_EQ(report.metrics["hint_draws"], 3);
  EXPECT_EQ(w.typed, (Words{"set bot_idle 1", "devtele human sd_bomb_pickup", "devtele human bombzone"}));
  EXPECT_EQ(w.steps(), (Words{"team menu: ok", "class menu: ok", "bots idle (setup): ok",
                              "take the bomb (setup: devtele to its pickup): ok", "in the bomb zone (setup: devtele): ok",
                              "hold +activate in the zone: ok"}));
  EXPECT_EQ(w.clicked, (Words{"Marines", "Assault"}));

  // The session is moved away here, so what has to be read from it is compared above this call.
  world_steps::finish_run(std::move(w.session), report, misses, {"player", "hud", "console"},
                          {"plant/state.json", "plant/hint.png"});
  // The fake is no process of the driver's, so its end reads as a client that had to be killed.
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "the client did not exit successfully: None");
  EXPECT_EQ(report.files, (Words{"plant/state.json", "plant/hint.png"}));
  // The record lies in the session's own folder, which is "run" here, while the listed files are
  // the names handed in. They are listed without a look at the disk.
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "state.json"));
}

TEST(WorldHardpoint, MissesOfTheIconAndTheOwnerDrawsAreAllReported) {
  World w;
  // The person is the second client and starts without weapons. The reward is seen when
  // airstrike_mp turns up in that list.
  w.server()["state"]["clients"] = Json{{"clients", Json{Json{{"bot", true}}, Json{{"bot", false}, {"weapons", Json::array()}}}}};
  w.on_line = [](const std::string& line, Json& document) {
    if (line == "devhardpoint human airstrike_mp") {
      document["listen_server"]["state"]["clients"]["clients"][1]["weapons"] = Json{"m16_mp", "airstrike_mp"};
    }
  };
  w.on_request = [](const Json& request, Json& document) -> std::optional<Json> {
    const std::string bind = request.value("bind", "");
    // Three owner-draws get values: 166 and 186 have whole counts, while 169 has 0.5, which is no
    // count and so reads as 0. 168 is left out, and both end up as "never drew".
    if (bind == "+actionslot 4") document["hud"]["report"]["drawn"] = Json{{"166", 2}, {"186", 1}, {"169", 0.5}};
    // The strike is counted when the attack bind is released, and the server's counter then reads
    // 1.
    if (bind == "+attack" && request.value("action", "") == "up") document["listen_server"]["counters"]["airstrikes"] = 1;
    return std::nullopt;
  };
  StageReport report = StageReport::make("client-hardpoint", Status::Passed);
  const auto misses = client_hardpoint::check_strike(w.session, report);
  // A missing plane icon does not end the check. The owner-draws are still looked at, so one run
  // reports each miss.
  EXPECT_EQ(misses, (Words{R"(an active airstrike never drew a minimap plane icon (156): not within 6 s; observed {"hud.report.plane_marks":null})",
                           "owner-draw 168 never drew", "owner-draw 169 never drew"}));
  EXPECT_EQ(report.metrics["airstrikes"], 1);
  EXPECT_EQ(report.metrics["plane_marks"], 0);
  EXPECT_EQ(report.metrics["drawn.166"], 2);
  EXPECT_EQ(report.metrics["drawn.186"], 1);
  // The metric for 169 is recorded although its draw is a failure.
  EXPECT_EQ(report.metrics.count("drawn.169"), 1u);
  EXPECT_EQ(w.count("capture"), 2u);
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "dpad.png"));
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "pick.png"));
  // The bots stood still from before the reward until the strike was called in.
  EXPECT_EQ(w.server()["lines"], (Json{"set bot_idle 1", "expect airstrikes 1000000000", "set bot_idle 0"}));
}

TEST(WorldHardpoint, AnAllBotServerFailsTheRewardStep) {
  World w;
  w.server()["state"]["clients"] = Json{{"clients", Json::array({Json{{"bot", true}}})}};
  StageReport report = StageReport::make("client-hardpoint", Status::Passed);
  EXPECT_EQ(client_hardpoint::check_strike(w.session, report),
            Words{"airstrike reward (setup): the server has no person"});
  // Metrics are written after the steps, so a run that stops at the reward has none.
  EXPECT_TRUE(report.metrics.empty());
  // A failed step still sets the bots going again.
  EXPECT_EQ(w.server()["lines"], (Json{"set bot_idle 1", "set bot_idle 0"}));
}

TEST(WorldBrush, DrawnModelsAreComparedWithTheAnnouncedOnes) {
  struct Case {
    Json report;
    Words failures;
    double drawn;
  };
  // Seen is what the server announced and max the most drawn at once. 6 for 4 passes, since more
  // than announced is no fault, 3 for 4 fails, and a missing announcement counts as 0 and has its
  // own failure, so that nothing announced can't pass as everything drawn.
  const Case cases[] = {
      {Json{{"brush_models_seen", 4}, {"brush_models_max", 6}}, {}, 6},
      {Json{{"brush_models_seen", 4}, {"brush_models_max", 3}},
       {"3 of the 4 script_brushmodels the server announced were drawn"},
       3},
      {Json{{"brush_models_max", 2}}, {"the server announced no script_brushmodel to draw"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.dump());
    World w;
    w.client.document["report"] = c.report;
    StageReport report = StageReport::make("client-brush", Status::Passed);
    EXPECT_EQ(client_brush::check_brush_models(w.session, report), c.failures);
    EXPECT_EQ(report.metrics["brush_models_drawn"], c.drawn);
  }
  World w;
  // The main menu on top makes the very first step miss, and the check returns that one message
  // without reading the models.
  w.client.document["menu"]["open"] = Json{"main"};
  StageReport report = StageReport::make("client-brush", Status::Passed);
  auto failures = client_brush::check_brush_models(w.session, report);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("team menu: the team menu did not open")) << failures[0];
  EXPECT_TRUE(report.metrics.empty());
  world_steps::finish_run(std::move(w.session), report, std::move(failures), {"player", "report", "console"},
                          {"brush/state.json"});
  // The client's exit is judged as well and joined to the earlier failure with a semicolon, so
  // neither hides the other.
  EXPECT_TRUE(report.reason->ends_with("; the client did not exit successfully: None")) << *report.reason;
  EXPECT_EQ(report.files, Words{"brush/state.json"});
}

TEST(WorldEquipment, TheReadingsAreJudgedPerRow) {
  using client_equipment::EquipmentObservation;
  const Json net = {{"missiles_seen", {{"gl_m16_mp", 1}, {"c4_mp", 1}}}};
  {
    StageReport report = StageReport::make("client-equipment", Status::Passed);
    Words failures, notes;
    // The three readings are before, after the key and after the shot. The shell is looked up
    // among the missiles seen under the name of the raised weapon, gl_m16_mp here, so the last
    // reading may stay empty.
    client_equipment::judge_launcher({EquipmentObservation{"m16_gl_mp"}, EquipmentObservation{"gl_m16_mp"}, {}}, net,
                                     report, failures, notes);
    EXPECT_EQ(notes, Words{"key 5 raised gl_m16_mp from m16_gl_mp, and its shell reached the client"});
    EXPECT_EQ(report.metrics["launcher_shells"], 1);
    // The record holds a gl_m16_mp shell and no gl_ak47_mp one. A shell of another launcher does
    // not count.
    client_equipment::judge_launcher({EquipmentObservation{"m16_gl_mp"}, EquipmentObservation{"gl_ak47_mp"}, {}}, net,
                                     report, failures, notes);
    EXPECT_EQ(failures, Words{"no gl_ak47_mp shell reached the client after the shot"});
  }
  struct Case {
    client_equipment::Observations seen;
    Json net;
    Words failures;
    Words notes;
  };
  // The fields are weapon, missiles, explosions, stock. In the first case the planted reading
  // shows no missile, but the network record has seen a c4_mp, and that is enough. In the second
  // neither shows one. After that the stock fails at 1 to 1 and at -1 to -1, and the explosions at
  // 2 to 2.
  const Case cases[] = {
      {{EquipmentObservation{"c4_mp", 0, 0, 2}, {"c4_mp", 0, 0, 1}, {"c4_mp", 1, 1, 1}},
       net,
       {},
       {"the C4 (c4_mp) was planted with the throw button (1 packs left) and set off with the attack button",
        "1 missile(s) still in the world"}},
      {{EquipmentObservation{"c4_mp", 0, 0, 2}, {"c4_mp", 0, 0, 1}, {"c4_mp", 0, 1, 1}},
       Json::object(),
       {"the C4 was never planted: no pack in the world"},
       {}},
      {{EquipmentObservation{"c4_mp", 0, 0, 1}, {"c4_mp", 1, 0, 1}, {"c4_mp", 0, 1, 1}},
       net,
       {"the plant spent no C4 (1 packs before, 1 after)"},
       {}},
      {{EquipmentObservation{"c4_mp", 0, 0, -1}, {"c4_mp", 1, 0, -1}, {"c4_mp", 0, 1, -1}},
       net,
       {"the plant spent no C4 (-1 packs before, -1 after)"},
       {}},
      {{EquipmentObservation{"c4_mp", 0, 2, 2}, {"c4_mp", 1, 2, 1}, {"c4_mp", 0, 2, 1}},
       net,
       {"detonating the C4 set nothing off (2 explosions before, 2 after)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures.empty() ? "passes" : c.failures[0]);
    StageReport report = StageReport::make("client-equipment", Status::Passed);
    Words failures, notes;
    client_equipment::judge_c4(c.seen, c.net, report, failures, notes);
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(notes, c.notes);
    // The metric is the last reading's total and is written for the failing cases too.
    EXPECT_EQ(report.metrics["explosions"], c.seen[2].explosions);
  }
}

TEST(WorldEquipment, AReadingCountsMissilesThatAreNoActorAndKeepsTheStockSigned) {
  World w;
  w.client.document["player"]["weapon"] = "c4_mp";
  // Two of the three missiles count. The one whose actor flag is true is left out; a flag of the
  // number 1 is not the boolean true, so that missile stays in.
  w.client.document["entities"]["list"] =
      Json{Json{{"kind", "missile"}}, Json{{"kind", "missile"}, {"actor", true}}, Json{{"kind", "missile"}, {"actor", 1}},
           Json{{"kind", "player"}}};
  w.client.document["events"]["world"]["explosion"] = 2;
  // This is the largest unsigned 64-bit number, which read as signed is -1. A stock written as -3
  // is kept as it is.
  w.client.document["hud"]["report"]["weapon"]["stock"] = 18446744073709551615u;
  const auto seen = client_equipment::observe(w.session, "c4_hand");
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(*seen, (client_equipment::EquipmentObservation{"c4_mp", 2, 2, -1}));
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "c4_hand.png"));
  w.client.document["hud"]["report"]["weapon"]["stock"] = -3;
  EXPECT_EQ(client_equipment::observe(w.session, "c4_planted")->stock, -3);
}

TEST(WorldGarage, TheWatchIsJudgedRuleByRule) {
  // Snapshots 12 to 60 make 49, and the same 49 are received, contain the car and show its model,
  // so this watch passes as it stands.
  const Json good = {{"first", 12}, {"last", 60}, {"breaks", 0}, {"missed", 0}, {"received", 49},
                     {"present", 49}, {"matched", 49}};
  struct Case {
    Json change;
    std::optional<std::string> text;
  };
  // Each case breaks one rule and gives the message for it. The 39 case lowers three counts
  // together, so that just the number of snapshots is wrong. With present at 47, 2 of 49 lack the
  // car, and that is reported before the models are compared.
  const Case cases[] = {
      {Json::object(), std::nullopt},
      {Json{{"received", 39}, {"present", 39}, {"matched", 39}},
       "only 39 post-teleport snapshots arrived in 20 s (control/teleport-timeline.json)"},
      {Json{{"first", nullptr}},
       "the car's count began at snapshot null, not at 12, the first one built since the teleport "
       "(control/teleport-timeline.json)"},
      {Json{{"breaks", 1}, {"missed", 2}, {"gaps", Json::array({Json{20, 21}})}},
       "snapshots 12..60 after the teleport were not consecutive: 2 missed, first gap [20,21] "
       "(control/teleport-timeline.json)"},
      {Json{{"present", 47}, {"absent", Json{30, 31}}},
       "garage car script_model missing from 2 of 49 post-teleport snapshots, first 30 (control/teleport-timeline.json)"},
      {Json{{"matched", 48}, {"wrong_model", Json::array({Json{33, "tyre"}})}},
       "garage car is not vehicle_80s_sedan1_green_destructible_mp in 1 post-teleport snapshots, first [snapshot, "
       "model] [33,\"tyre\"] (control/teleport-timeline.json)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change.dump());
    Json watch = good;
    // The change replaces the members it names and leaves the rest of the good watch in place.
    watch.update(c.change);
    EXPECT_EQ(client_garage::judge_watch(watch, 12), c.text);
  }
}

TEST(WorldGarage, ATeleportBitThatSkippedASnapshotLeavesATimelineOfTwoParts) {
  World w;
  w.client.document["player"]["health"] = 100;
  // The spawn's own flip is at snapshot 4. The step must not take it for the move's and has to
  // look for a later one.
  w.client.document["player"]["teleport"] = Json{{"after", 4}, {"before", 3}};
  // The blend starts at 1000 and lasts 500 ms, so at time 2000 it is over.
  w.client.document["look"] = Json{{"naked", "mp_ruins"}, {"blend", Json{{"ms", 500}, {"start_ms", 1000}}}, {"time", 2000}};
  w.on_request = [](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("line", "").starts_with("setviewpos")) {
      document["player"]["origin"] = Json{200.8, 2267.5, 264.5};
      // The flip lies between 10 and 12, so snapshot 11 never came. It could have been the first
      // with the player moved, and then a watch that begins at 12 would have skipped one.
      document["player"]["teleport"] = Json{{"after", 12}, {"before", 10}};
    }
    // The wait is answered with the observed values, since the check takes both snapshot numbers
    // from the reply.
    if (request.value("cmd", "") == "wait" && request["state"].contains("player.teleport.after")) {
      return Json{{"observed", Json{{"player.teleport.after", 12}, {"player.teleport.before", 10}}}};
    }
    return std::nullopt;
  };
  StageReport report = StageReport::make("client-garage", Status::Passed);
  const auto checked = client_garage::check_garage(w.session, report);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message,
            "the teleport bit flipped between snapshots 10 and 12: one in between never arrived, and it may have been "
            "the first one built since the move (control/teleport-timeline.json)");
  const Json timeline = Json::parse(std::ifstream(w.dir / "run" / "teleport-timeline.json"));
  // The flip seen before the move is kept as "earlier", next to the two ends of the new one.
  EXPECT_EQ(timeline["teleport"], (Json{{"after", 12}, {"before", 10}, {"earlier", 4}}));
  // The check stops before it looks for the car, yet the file is written with the parts known so
  // far, so a failed run can still be looked into.
  EXPECT_FALSE(timeline.contains("seen"));
  EXPECT_EQ(timeline["spawn"]["teleport"], (Json{{"after", 4}, {"before", 3}}));
  EXPECT_EQ(w.clicked, (Words{"Marines", "Assault"}));
}

// The C4 row from the main menu to its three readings, on a client whose keys plant and set off the C4.
TEST(WorldEquipment, TheC4RowStartsItsServerFromTheMenusAndReadsEachPress) {
  World w;
  w.client.document["menu"]["open"] = Json{"main"};
  w.client.document["binds"] = Json{{"5", "weapnext"}, {"mouse1", "+attack"}, {"mouse2", "+toss"}};
  // The two packs and the explosion count of 0 are the starting point that the later readings are
  // compared with.
  w.client.document["hud"]["report"]["weapon"]["stock"] = 2;
  w.client.document["events"]["world"]["explosion"] = 0;
  w.on_request = [](const Json& request, Json& document) -> std::optional<Json> {
    // The keys act on release, and other requests pass through to the usual handling, which runs
    // the menus and the clock.
    if (request.value("cmd", "") != "key" || request.value("action", "") != "up") return std::nullopt;
    const std::string key = request.value("name", "");
    if (key == "5") document["player"]["weapon"] = "c4_mp";
    if (key == "mouse2") {
      document["hud"]["report"]["weapon"]["stock"] = 1;
      document["entities"]["list"] = Json::array({Json{{"kind", "missile"}}});
    }
    if (key == "mouse1") document["events"]["world"]["explosion"] = 1;
    return std::nullopt;
  };
  // The second entry of the table is the C4 row; the first is the launcher.
  const auto played = client_equipment::play_case(w.session, client_equipment::kEquipmentCases[1]);
  ASSERT_TRUE(played) << played.error().message;
  EXPECT_EQ(w.clicked, (Words{"Start New Server", "Start", "Auto-Assign", "Spec Ops"}));
  // The two clicks that start the server are recorded as one step, so four clicks make three steps
  // before the first key.
  EXPECT_EQ(w.steps(), (Words{"Start New Server: ok", "team menu: ok", "class menu: ok", "key 5 raises the C4: ok",
                              "the throw button plants the C4: ok", "the attack button sets the C4 off: ok"}));
  using client_equipment::EquipmentObservation;
  // The plant takes the stock from 2 to 1 and adds a missile, and the detonation adds an
  // explosion. The fake leaves the missile in the world, so the last reading still has 1.
  EXPECT_EQ(*played, (client_equipment::Observations{EquipmentObservation{"c4_mp", 0, 0, 2},
                                                     EquipmentObservation{"c4_mp", 1, 0, 1},
                                                     EquipmentObservation{"c4_mp", 1, 1, 1}}));
  for (const char* name : {"c4_hand.png", "c4_planted.png", "c4_detonated.png"}) {
    EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / name)) << name;
  }
}

// A C4 client for the kill cases: key 5 raises the C4 with its two packs, the throw button plants one, the
// attack button sets it off; after each of the first `kills` plants the player has been shot and is back in
// his next life with the primary in hand (its 240 rounds the stock); a wait for him to live again finds him so.
void play_c4_with_kills(World& w, int kills) {
  w.client.document["menu"]["open"] = Json{"main"};
  w.client.document["binds"] = Json{{"5", "weapnext"}, {"mouse1", "+attack"}, {"mouse2", "+toss"}};
  w.client.document["events"]["world"]["explosion"] = 0;
  // The life is told by this count. The readings of one try belong together just as long as it
  // stays the same.
  w.client.document["player"]["spawn_count"] = 1;
  // The lambda owns its copy of the number of kills and counts it down, so the caller's value is
  // not changed and the kills happen in the first tries.
  w.on_request = [kills](const Json& request, Json& document) mutable -> std::optional<Json> {
    Json& player = document["player"];
    Json& stock = document["hud"]["report"]["weapon"]["stock"];
    const std::string cmd = request.value("cmd", "");
    if (cmd != "key" || request.value("action", "") != "up") return std::nullopt;
    const std::string key = request.value("name", "");
    if (key == "5") {
      player["weapon"] = "c4_mp";
      stock = 2;
    }
    if (key == "mouse2") {
      stock = 1;
      document["entities"]["list"] = Json::array({Json{{"kind", "missile"}}});
      if (kills > 0) {
        --kills;
        // The player is alive again at once with a new spawn count, so a check of the alive flag
        // alone would notice nothing. The 240 rounds would then be read as the stock of C4.
        player["spawn_count"] = player["spawn_count"].get<int>() + 1;
        player["weapon"] = "mp5_mp";
        stock = 240;
      }
    }
    if (key == "mouse1") {
      document["events"]["world"]["explosion"] = document["events"]["world"]["explosion"].get<int>() + 1;
    }
    return std::nullopt;
  };
}

// The match's bot may kill the player between two readings (a slow machine gives it the time): the readings
// of two lives are never judged, the row runs again in the next life.
TEST(WorldEquipment, AKillPartWayThroughTheC4RowRunsItAgainInTheNextLife) {
  struct Case {
    std::string_view name;
    int kills;
    std::size_t tries;                 // the sequences started, each cut short at the plant's reading but the last
    std::optional<std::string> fails;  // the start of the failure, none when the row plays
  };
  // Three tries are the most that are made: two kills still leave one for the row, the third kill
  // uses up the last.
  const Case cases[] = {
      {"no kill", 0, 1, std::nullopt},
      {"killed in the first try", 1, 2, std::nullopt},
      {"killed in the first two tries", 2, 3, std::nullopt},
      {"killed in every try", 3, 3,
       "the player's life ended during each of 3 tries, the last at c4_planted: the observation changed life: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    play_c4_with_kills(w, c.kills);
    const auto played = client_equipment::play_case(w.session, client_equipment::kEquipmentCases[1]);
    // Each try begins by raising the C4 once, so the presses of key 5 count the tries.
    EXPECT_EQ(w.count("key 5 down"), c.tries);
    if (c.fails) {
      ASSERT_FALSE(played);
      EXPECT_TRUE(played.error().message.starts_with(*c.fails)) << played.error().message;
      continue;
    }
    ASSERT_TRUE(played) << played.error().message;
    // The stock of 1 shows that the reading kept is from the life that was not cut short; one from
    // after a kill would have 240 and the mp5.
    EXPECT_EQ((*played)[1].stock, 1);
    EXPECT_EQ((*played)[1].weapon, "c4_mp");
    StageReport report = StageReport::make("client-equipment", Status::Passed);
    Words failures, notes;
    // The network record is empty here, so the plant is accepted on the missile in the planted
    // reading alone.
    client_equipment::judge_c4(*played, Json::object(), report, failures, notes);
    EXPECT_EQ(failures, Words{});
    // The menus give 3 steps once, each try that was cut short gives 2, the key and the plant, and
    // the last gives 3. With two kills that is 3 + 4 + 3 = 10: a new try does not go through the
    // menus again.
    EXPECT_EQ(w.steps().size(), 3 + 2 * (c.tries - 1) + 3);
  }
}

// A bot shoots the player as he sets the C4 off: the reading after it finds him dead, and the try is run
// again. Before his next life the "player" section shows his killer for a while, alive and with every
// kill-cam flag clear; key 5 pressed then works nothing of the player's. The next try starts in the
// player's own next life, and raises the C4 there.
TEST(WorldEquipment, ATryAfterAKillStartsInThePlayersOwnNextLife) {
  World w;
  w.client.document["menu"]["open"] = Json{"main"};
  w.client.document["binds"] = Json{{"5", "+actionslot 3"}, {"mouse1", "+attack"}, {"mouse2", "+toss"}};
  w.client.document["events"]["world"]["explosion"] = 0;
  // The player's own client number is 1. It is how his section is told from that of the player he
  // is watching.
  w.client.document["player"]["client"] = 1;
  w.client.document["player"]["spawn_count"] = 1;
  w.client.document["player"]["weapon"] = "mp5_mp";
  // What the section shows after the kill, in turn, each for as long as the client runs: the dead player,
  // then the killer, then the player's next life.
  struct Phase {
    Json player;
    std::chrono::milliseconds lasts;
  };
  std::vector<Phase> phases;
  std::size_t phase = 0;
  std::chrono::milliseconds left{0};
  bool killed = false;
  // Puts the phase's player into the document as a copy, so changes made by the keys do not reach
  // the stored phase, and starts its time.
  const auto enter = [&](Json& document, std::size_t next) {
    phase = next;
    document["player"] = phases[phase].player;
    left = phases[phase].lasts;
  };
  w.on_request = [&](const Json& request, Json& document) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    const std::string key = request.value("name", "");
    if (cmd == "wait" && !phases.empty()) {
      // The client runs until the wait is met or its window has passed.
      std::chrono::milliseconds window{request.value("timeout_ms", 0)};
      const Json& wanted = request.value("state", Json());
      // An unmet wait runs through as many phases as fit its window. Of 10 s, 5 go to the dead
      // player and 3 to the killer, which leaves 2 in the next life. It stops early at the phase
      // that meets the wait.
      while (devctrl::protocol::check_expectation(document, wanted) && phase + 1 < phases.size() && left <= window) {
        window -= left;
        enter(document, phase + 1);
      }
      // A wait that is still unmet spends what is left of its window in the current phase. The
      // minimum keeps the remaining time from going below zero in the last phase, which has none
      // after it.
      if (devctrl::protocol::check_expectation(document, wanted)) left -= std::min(left, window);
      // Nothing is returned, so the usual handling still moves the clock by the full time-out,
      // even for a wait that was met at once.
      return std::nullopt;
    }
    if (cmd != "key" || request.value("action", "") != "up") return std::nullopt;
    Json& player = document["player"];
    // The key does nothing while the section shows client 2, so a try started in the killer's view
    // would never get the C4 in hand.
    if (key == "5" && player["client"] == 1) {
      player["weapon"] = "c4_mp";
      document["hud"]["report"]["weapon"]["stock"] = 2;
    }
    if (key == "mouse2" && player["client"] == 1) {
      document["hud"]["report"]["weapon"]["stock"] = 1;
      document["entities"]["list"] = Json::array({Json{{"kind", "missile"}}});
    }
    if (key == "mouse1" && player["client"] == 1) {
      document["events"]["world"]["explosion"] = document["events"]["world"]["explosion"].get<int>() + 1;
      // The kill comes once, so the second try can finish.
      if (!killed) {
        killed = true;
        // The three players are copied before the first phase is entered, because entering it
        // overwrites the document's player, which this reference points to.
        Json dead = player;
        dead["alive"] = false;
        Json killer = player;
        // The killer keeps the alive flag and the spawn count of the copied player, so his client
        // number and his weapon are what give him away.
        killer["client"] = 2;
        killer["weapon"] = "ak47_mp";
        Json next = player;
        next["spawn_count"] = 2;
        next["weapon"] = "mp5_mp";
        // The last phase lasts an hour, far longer than the row needs.
        phases = {{dead, 5s}, {killer, 3s}, {next, 3'600s}};
        enter(document, 0);
      }
    }
    return std::nullopt;
  };
  const auto played = client_equipment::play_case(w.session, client_equipment::kEquipmentCases[1]);
  ASSERT_TRUE(played) << played.error().message;
  // Two presses mean that no try was wasted on the killer's view: one before the kill and one in
  // the next life.
  EXPECT_EQ(w.count("key 5 down"), 2u);
  EXPECT_EQ((*played)[0].weapon, "c4_mp");
  // The charge set off just before the death is counted too, so the second try goes from 1 to 2.
  // The row compares its own readings and does not expect to start at 0.
  EXPECT_EQ((*played)[2].explosions, 2u);
}

TEST(WorldEquipment, ARowsRunFailuresCarryItsTagAndTheJudgingsDoNot) {
  const auto& gl = client_equipment::kEquipmentCases[0];
  const control::ExitOutcome clean{true, 0};
  // This summary meets every rule of the run's report, so each case below can break one thing. The
  // sprint budget of 4000 is scale 1 x 4 s without the perk.
  const Json passing = {{"steps", Json::array({control::make_step("a", true, "", 1)})},
                        {"gpu_health", Json::object()},
                        {"render", {{"material_failures", Json::object()}, {"image_failures", Json::array()}}},
                        {"net",
                         {{"spawned", true},
                          {"players_seen", Json{1}},
                          {"players_drawn", Json{1}},
                          {"torso_clips", Json{"x"}},
                          {"missiles_seen", {{"gl_m16_mp", 2}}}}},
                        {"hud",
                         {{"live", true},
                          {"health", 100},
                          {"max_health", 100},
                          {"weapon", {{"clip", 30}}},
                          {"map", "mp_ruins"},
                          {"sprint", Json{0, 4000}},
                          {"sprint_facts",
                           {{"scale", 1}, {"player_sprint_time", 4}, {"perk_sprint_multiplier", 2}, {"perks", 0}}},
                          {"drawn", {{"112", 1}, {"117", 1}, {"159", 1}, {"150", 1}}}}}};
  const client_equipment::Observations seen = {client_equipment::EquipmentObservation{"m16_gl_mp"},
                                               client_equipment::EquipmentObservation{"gl_m16_mp"}, {}};
  // Holds what the judging gets: the readings or the error that ended them, the run's summary or
  // its error, and the client's exit.
  struct Case {
    util::Result<client_equipment::Observations> played;
    util::Result<Json> summary;
    control::ExitOutcome exit;
    Words failures;
  };
  // A failure of the run is tagged "gl: ", because the stage plays several rows and joins their
  // messages. The missing shell names its weapon and stays untagged. In the second case the exit
  // is bad as well, yet just the failed step is reported.
  const Case cases[] = {
      {seen, passing, clean, {}},
      {util::fail("team menu: the team menu did not open"), passing, control::ExitOutcome{}, {"gl: team menu: the team menu did not open"}},
      {seen, util::fail("the state document has no client.gpu_health: null"), clean,
       {"gl: the state document has no client.gpu_health: null"}},
      {seen, passing, control::ExitOutcome{true, 3}, {"gl: the client did not exit successfully: Some(3)"}},
      {seen, Json{{"steps", Json::array()}}, clean,
       {"gl: the run reported no render record, so material and image failures were not checked"}},
      {client_equipment::Observations{client_equipment::EquipmentObservation{"m16_gl_mp"},
                                      client_equipment::EquipmentObservation{"gl_ak47_mp"}, {}},
       passing, clean, {"no gl_ak47_mp shell reached the client after the shot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures.empty() ? "passes" : c.failures[0]);
    StageReport report = StageReport::make("client-equipment", Status::Passed);
    Words failures, notes;
    client_equipment::judge_case(gl, c.played, c.summary, c.exit, report, failures, notes);
    EXPECT_EQ(failures, c.failures);
    // The row's note is written when it passes and left out with any failure.
    EXPECT_EQ(notes.size(), c.failures.empty() ? 1u : 0u);
  }
}

TEST(WorldRunRecord, TheSummaryIsTakenFromTheWrittenRecord) {
  World w;
  w.client.document["client"] = Json{{"gpu_health", Json{{"errors", Json::array()}}}};
  w.client.document["report"] = Json{{"spawned", true}};
  w.client.document["hud"] = Json{{"live", Json::object()}};
  const auto summary = stages::finish_control_run(w.session, "state.json");
  ASSERT_TRUE(summary) << summary.error().message;
  // The summary picks parts of the written document: "net" is its report section, and parts that
  // are not there become null instead of being dropped, so a later check can say what was missing.
  EXPECT_EQ(*summary, (Json{{"gpu_health", Json{{"errors", Json::array()}}},
                            {"hud", nullptr},
                            {"net", Json{{"spawned", true}}},
                            {"render", nullptr},
                            {"steps", Json::array()}}));
  w.client.document.erase("client");
  const auto none = stages::finish_control_run(w.session, "again.json");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "the state document has no client.gpu_health: null");
  // The record is written before the summary is taken from it, so the file is there even when the
  // summary fails.
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "again.json"));
}

TEST(WorldRunRecord, TheRunReportsRulesInTheirOrder) {
  // The three others were announced and one was drawn. An id may be a text or a number, and the
  // message shows which it is.
  const Json players = {{"spawned", true}, {"players_seen", Json{"a", "b", 3}}, {"players_drawn", Json{"a"}},
                        {"torso_clips", Json::array()}};
  const Json run = {{"steps", Json::array({control::make_step("a", true, "", 1)})},
                    {"render", {{"material_failures", Json::object()}, {"image_failures", Json::array()}}},
                    {"net", players}};
  EXPECT_EQ(failure_of(client_session::check_run_report, run),
            R"(1 of the 3 other players the server announced were ever drawn (never drawn: [String("b"), Number(3)]))");
  Json faults = run;
  // The faults are added to a run that also has players never drawn, and they are what is
  // reported: the check gives the first failing rule, not all of them.
  faults["net"]["player_faults"] = Json::array({Json{{"id", 2}}});
  EXPECT_EQ(failure_of(client_session::check_run_report, faults),
            R"(other players could not be drawn: [Object {"id": Number(2)}])");
  Json torso = run;
  // With all three drawn the earlier rule holds, and the torso rule is reached: 12 frames with a
  // weapon, but an empty list of clips.
  torso["net"]["players_drawn"] = Json{"a", "b", 3};
  torso["net"]["remote_weapon_frames"] = 12;
  EXPECT_EQ(failure_of(client_session::check_run_report, torso),
            "other players handled weapons for 12 frames but none ever played a torso animation");
  Json failed = run;
  // A failed step outranks the players never drawn, which this run still has.
  failed["steps"].push_back(control::make_step("class menu", false, "no menu is open", 2));
  EXPECT_EQ(failure_of(client_session::check_run_report, failed), R"(steps failed: "class menu" ("no menu is open"))");
  // An empty list is a failure in itself, since otherwise a run that did nothing would pass.
  EXPECT_EQ(failure_of(client_session::check_steps, Json{{"steps", Json::array()}}),
            "the run reported no steps, so nothing was exercised");
}

TEST(WorldRunRecord, TheSprintBudgetFollowsScaleAndPerk) {
  const auto hud = [](Json scale, Json perks, Json budget) {
    return Json{{"sprint", Json{0, std::move(budget)}},
                {"sprint_facts",
                 {{"scale", std::move(scale)}, {"player_sprint_time", 4}, {"perk_sprint_multiplier", 2},
                  {"perks", std::move(perks)}, {"weapon", "m16_mp"}}}};
  };
  struct Case {
    Json hud;
    std::optional<std::string> text;
  };
  // The budget is scale x 4 s, doubled when the perk bit 0x400 is set: 0.75 gives 3000, and with
  // the perk 1 gives 8000, where 8001 is still close enough. Scale 5 with the perk would give
  // 40000 but is held at 16383. Negative perks count as inputs that were not reported.
  const Case cases[] = {
      {hud(1, 0, 4000), std::nullopt},
      {hud(1, 0x400, 8001), std::nullopt},
      {hud(0.75, 0, 3000), std::nullopt},
      {hud(5, 0x400, 16383), std::nullopt},
      {hud(1, 0x400, 4000), "sprint budget 4000 ms, but \"m16_mp\" x scale 1 x 4 s x perk 2 is 8000 (perks 0x400)"},
      {hud(0.5, 0, 2500.5), "sprint budget 2500.5 ms, but \"m16_mp\" x scale 0.5 x 4 s x perk 1 is 2000 (perks 0x0)"},
      {hud(1, -1, 4000), "the HUD reported no sprint budget or its inputs"},
      {Json{{"sprint", Json{0, 1}}}, "the HUD reported no sprint budget or its inputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hud.dump());
    EXPECT_EQ(failure_of(client_session::check_sprint_budget, c.hud), c.text);
  }
  Json odd = hud(1, 0, 4000);
  // The rule is built on the stock values 4 and 2, so another sprint time is reported as such
  // rather than worked into the budget.
  odd["sprint_facts"]["player_sprint_time"] = 4.5;
  EXPECT_EQ(failure_of(client_session::check_sprint_budget, odd), "player_sprintTime 4.5 / perk_sprintMultiplier 2 are not the stock 4 / 2");
}

TEST(WorldFoliage, TheShadowsSettingIsAwaitedAsATextBeforeTheCapture) {
  const auto& on = client_foliage::kRuns[0];
  {
    World w;
    // The setting is the number 1 and the wait wants the text "1". It therefore runs its full 60 s
    // and no picture is taken, since a capture under an unconfirmed setting would prove nothing.
    w.client.document["gfx"]["shadows"] = 1;
    const auto record = client_foliage::hold_and_capture(w.session, on);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().message, "shadows are 1, want 1");
    EXPECT_EQ(w.count("capture"), 0u);
    EXPECT_GE(w.clock.now(), 60s);
  }
  World w;
  w.client.document["gfx"]["shadows"] = "1";
  // The capture itself succeeds with a lost device on record. The error is left for the judging of
  // the run, below.
  w.client.document["client"] = Json{{"gpu_health", Json{{"errors", Json{"device lost"}}}}};
  const auto record = client_foliage::hold_and_capture(w.session, on);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "foliage-on.png"));
  EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / "control-run.json"));
  // The graphics errors come before the render record and the exit.
  EXPECT_EQ(client_foliage::judge_run(record, control::ExitOutcome{}), "graphics errors: device lost");
  // The faults are taken away one at a time to show the order: first the graphics errors, then the
  // missing render record, then the exit, and at last nothing.
  Json clean = *record;
  clean["client"]["gpu_health"]["errors"] = Json::array();
  EXPECT_EQ(client_foliage::judge_run(clean, control::ExitOutcome{true, 0}),
            "the run reported no render record, so material and image failures were not checked");
  clean["render"] = Json{{"material_failures", Json::object()}, {"image_failures", Json::array()}};
  EXPECT_EQ(client_foliage::judge_run(clean, control::ExitOutcome{}), "the client did not exit successfully: None");
  EXPECT_EQ(client_foliage::judge_run(clean, control::ExitOutcome{true, 0}), std::nullopt);
}

// The garage run to its captures on a client whose three pictures are one and the same: the car's share is
// measured and recorded, and fails.
TEST(WorldGarage, AnUnchangedCarRegionIsRecordedAndFails) {
  World w;
  const Json car = {{"actor", false}, {"kind", "script_model"}, {"model", 31}, {"model_name", client_garage::kCarModel},
                    {"number", 88}, {"origin", Json{58, 2112.5, 309.125}}};
  w.client.document["player"]["health"] = 100;
  w.client.document["look"] = Json{{"naked", "mp_ruins"}, {"blend", Json::object()}, {"time", 0}};
  // The car stands on its spot in snapshot 12, the same one the teleport's flip names further
  // down.
  w.client.document["entities"] = Json{{"list", Json::array({car})}, {"snapshot", 12}, {"server_time", 5000}};
  w.client.document["view"] = Json{{"origin", Json{200.5, 2268, 325}}};
  w.client.document["render"] = Json{{"material_failures", Json::object()}, {"image_failures", Json::array()}};
  // A noisy picture, so that its file is as large as a real capture's.
  testkit::DecodedPng noisy{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255)};
  std::uint32_t seed = 7;
  // The seed is fixed, so the picture is the same in each run. Unsigned arithmetic wraps without
  // harm, and the top byte of each step becomes the noise, which compresses badly and keeps the
  // file large.
  for (std::uint8_t& byte : noisy.rgba) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const std::filesystem::path frame = w.dir.write("run/noisy.png", testkit::encode_png(noisy));
  Json watch_request;
  w.on_request = [&](const Json& request, Json& document) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    // This answer takes the place of the usual one, because here the captures are decoded as
    // pictures.
    if (cmd == "capture") return Json{{"path", frame.string()}};
    if (request.value("line", "").starts_with("setviewpos")) {
      document["player"]["origin"] = Json{200.8, 2267.5, 264.5};
      // The flip lies between 11 and 12 with nothing in between, so this time the count may begin
      // at 12.
      document["player"]["teleport"] = Json{{"after", 12}, {"before", 11}};
    }
    if (cmd == "wait" && request["state"].contains("player.teleport.after")) {
      return Json{{"observed", Json{{"player.teleport.after", 12}, {"player.teleport.before", 11}}}};
    }
    // The request that names an entity starts the watch, and its finished result is put into the
    // document at once. A watch request without a number goes on to the fake.
    if (cmd == "watch" && request.contains("number")) {
      watch_request = request;
      document["watch"] = Json{{"first", 12}, {"last", 60}, {"breaks", 0}, {"received", 49}, {"present", 49}, {"matched", 49}};
    }
    return std::nullopt;
  };
  StageReport report = StageReport::make("client-garage", Status::Passed);
  const auto checked = client_garage::check_garage(w.session, report);
  ASSERT_FALSE(checked);
  // Garage, no-car and no-tyre show the same picture, so the share of changed pixels is exactly 0
  // and falls short of the 0.5% needed.
  EXPECT_EQ(checked.error().message, "garage car changes only 0.000% of its image region (need 0.5%): not drawn");
  // The share is recorded before it is judged, so the failed report still shows what was measured.
  EXPECT_EQ(report.metrics, (std::map<std::string, double, std::less<>>{{"car.changed_pixel_share", 0}}));
  EXPECT_TRUE(report.notes.empty());
  // The watch must begin at the first snapshot after the move and follow the car by its own entity
  // number and model index. The id is copied from the request, as its value is of no interest.
  EXPECT_EQ(watch_request, (Json{{"cmd", "watch"}, {"from", 12}, {"id", watch_request["id"]}, {"model", 31}, {"number", 88}}));
  // The watch with the car's number is one of the two requests; both use the same command.
  EXPECT_EQ(w.count("watch"), 2u);
  const Json timeline = Json::parse(std::ifstream(w.dir / "run" / "teleport-timeline.json"));
  EXPECT_EQ(timeline["seen"], (Json{{"car", car}, {"server_time", 5000}, {"snapshot", 12}}));
  EXPECT_EQ(timeline["watch"]["received"], 49);
  const Json models = Json::parse(std::ifstream(w.dir / "run" / "models.json"));
  EXPECT_EQ(models["view"], w.client.document["view"]);
  // The move is sent as a request to the client and not typed in the console, so the typed list
  // stays empty.
  EXPECT_EQ(w.typed, Words{});
  for (const char* name : {"garage.png", "no-car.png", "no-tyre.png"}) {
    EXPECT_TRUE(std::filesystem::exists(w.dir / "run" / name)) << name;
  }
}

// The stage runs in a child process, so the environment it needs, with the client's path set or
// removed, does not leak into the other tests.
StageReport run_stage(StageFn stage, const testkit::ChildEnv& env, const StageCtx& ctx) {
  return stage_testing::run_stage_in_child(stage, env, ctx);
}

// Each stage launched as the fake client program that answers every request with a bare ok: the stage's
// words reach the client, its first step finds no menu, and the run still ends with its files listed and
// the client told to quit.
TEST(WorldStageRuns, EachStageLaunchesItsClientAndEndsItsRun) {
  // What one stage is expected to do in three launches: without a client, without an install, and
  // with both.
  struct Case {
    StageFn stage;
    std::string name;
    std::string no_client;  // the reason without a client program
    std::string words;      // the stage's words on the client's command line
    std::string reason;
    Words files;
  };
  // The equipment stage goes on to its second row after the first has failed, so its reason holds
  // both, joined by a semicolon. The files are listed whether or not the run got far enough to
  // write them.
  const Case cases[] = {
      {client_brush::run, "client-brush", "orvik client binary not found next to the harness",
       "--listen\n--map\nmp_freighter\n--bots\n1\n--no-autojoin\n--duration\n300\n", "team menu: no menu is open",
       {"brush/state.json"}},
      {client_hardpoint::run, "client-hardpoint", "orvik client binary not found next to the harness",
       "--listen\n--bots\n3\n--no-autojoin\n--duration\n240\n", "team menu: no menu is open",
       {"strike/state.json", "strike/dpad.png", "strike/pick.png"}},
      {client_objective::run, "client-objective", "orvik client binary not found next to the harness",
       "--listen\n--gametype\nsd\n--bots\n4\n--no-autojoin\n--duration\n240\n", "team menu: no menu is open",
       {"plant/state.json", "plant/hint.png"}},
      {client_equipment::run, "client-equipment", "orvik client binary not found next to the harness",
       "--bots\n1\n--duration\n240\n", "gl: Start New Server: no menu is open; c4: Start New Server: no menu is open",
       {"gl/state.json", "gl/gl_rifle.png", "gl/gl_selected.png", "gl/gl_fired.png", "c4/state.json", "c4/c4_hand.png",
        "c4/c4_planted.png", "c4/c4_detonated.png"}},
      {client_garage::run, "client-garage", "no client binary", "--bots\n0\n--duration\n300\n", "no menu is open",
       {"control/garage.png", "control/no-car.png", "control/no-tyre.png", "control/models.json",
        "control/teleport-timeline.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::TempDir dir;
    dir.mkdir("install");
    testkit::ChildEnv no_client;
    // With the variable removed the stage finds no client to launch and is skipped, not failed.
    // The wording of the reason differs for the garage.
    no_client.unset = {"ORVIK_CLIENT"};
    const StageReport missing = run_stage(c.stage, no_client, StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
    EXPECT_EQ(missing.name, c.name);
    EXPECT_EQ(missing.status, Status::Skipped);
    EXPECT_EQ(missing.reason, c.no_client);

    testkit::FakeControl control;
    control.mode = "listen";
    const testkit::ChildEnv env = testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control);
    // The client is there this time and the install is not, which again means skipped: neither
    // launch says anything about the game itself.
    const StageReport no_install = run_stage(c.stage, env, StageCtx{.stage_dir = dir / "stage", .install = std::nullopt});
    EXPECT_EQ(no_install.status, Status::Skipped);
    EXPECT_EQ(no_install.reason, "no install");

    const StageReport report = run_stage(c.stage, env, StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
    EXPECT_EQ(report.name, c.name);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_EQ(report.files, c.files);
    const auto args = testkit::read_text(testkit::fake_orvik_dir(dir) / "args.txt");
    // The program notes its arguments one to a line. The search text includes the options just
    // before and after, so extra or missing words of the stage are found as well.
    EXPECT_NE(args.find("\n--no-sound\n" + c.words + "--control\n"), std::string::npos) << args;
  }
}

TEST(WorldStageRuns, TheFoliageStageEndsAtTheFirstRunThatFails) {
  const testkit::TempDir dir;
  dir.mkdir("install");
  testkit::FakeControl control;
  control.mode = "listen";
  // The shadows setting is served as the text the first run waits for. The run gets past that wait
  // and fails at the capture, whose bare ok holds no path.
  control.sections["gfx"] = R"({"shadows":"1"})";
  const testkit::ChildEnv env = testkit::fake_orvik_control_env(dir, ORVIK_FAKE_CLIENT, control);
  const StageReport report =
      run_stage(client_foliage::run, env, StageCtx{.stage_dir = dir / "stage", .install = dir / "install"});
  EXPECT_EQ(report.status, Status::Failed);
  ASSERT_TRUE(report.reason.has_value());
  EXPECT_TRUE(report.reason->starts_with("no capture path: ")) << *report.reason;
  // The failed first run ends the stage, so no picture is listed and no canopy is measured.
  EXPECT_EQ(report.files, Words{});
  EXPECT_TRUE(report.metrics.empty());
  const auto args = testkit::read_text(testkit::fake_orvik_dir(dir) / "args.txt");
  // The size is given twice, first with the common options and then by the stage's own 1920x1080,
  // which comes after it.
  EXPECT_NE(args.find("\n--size\n1280x720\n--no-sound\n--map\nmp_orchard\n--flythrough\n--fly-at\n60\n--duration\n30\n"
                      "--size\n1920x1080\n--control\n"),
            std::string::npos)
      << args;
}

}  // namespace
}  // namespace harness
