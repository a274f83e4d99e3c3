// The client-HUD stage's catalogue steps against a fake client: what each waits for, what it sends, what
// it puts back, and the texts its failures record.
#include "harness/stages/client_hud/client_hud_steps.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "harness/stages/client_hud/client_hud_aim.h"
#include "harness/stages/client_hud/client_hud_compass.h"
#include "harness/stages/client_hud/client_hud_crosshair.h"
#include "harness/stages/client_hud/client_hud_minimap.h"
#include "harness/stages/client_hud/client_hud_night.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/client_hud/client_hud_sync.h"
#include "harness/stages/common/client_hud_helpers.h"
#include "testkit/temp_dir.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::FakeClient;
using control::testing::FakeProgram;

// A fake client whose clock moves 150 ms with every wait, so deadlines pass without sleeping.
struct Fixture {
  // The members are built from top to bottom and each needs the ones above it: the program wraps
  // the client, and the session takes the program's address, the directory and a pointer to this
  // clock. Destruction runs the other way, so the session goes first while its clock and program
  // still exist. Moving the session up would hand it things not yet built.
  platform::ManualClock clock;
  // Tests fill in `document` and `hook` after the program has been built from this object and read
  // `document` back once a step has run. The two therefore share this one client: what a hook
  // writes is what the next wait sees, and what a test finds at the end is what the step left.
  FakeClient client;
  FakeProgram program{control::testing::client_script(client)};
  testkit::TempDir dir;
  // The connection is made while the fixture is being built, before a test has set a document or
  // hook, and it leaves no entry in the program's request list. The voice test that expects no
  // requests at all depends on that.
  control::ControlSession session =
      std::move(*control::connect(program.address(), dir.path(), control::Timing{.clock = &clock}));

  // Replaces the client's hook, so the last call wins. A test that needs a second layer copies
  // `client.hook` first and calls the copy from its own. The lambda holds `this`, so a fixture
  // must stay where it was built. Passing nullptr is useful: the inner function is then skipped,
  // but the clock still moves.
  void hook(FakeClient::Hook inner) {
    client.hook = [this, inner = std::move(inner)](const Json& request, Json& document) -> std::optional<Json> {
      // The clock moves before the inner hook runs, so that hook already sees the later time. At
      // 150 ms a wait, 100 waits reach a 15 s deadline and 600 reach one of 90 s, with no real
      // time spent.
      if (request.value("cmd", "") == "wait") clock.advance(150ms);
      // Every client here runs a listen server, one that takes any line.
      if (!document.contains("listen_server")) document["listen_server"] = Json::object();
      // An engaged reply from the inner hook becomes the answer to the request. With nullopt the
      // fake answers by itself from the document, so a hook may change the document and still
      // leave the reply to the fake.
      return inner ? inner(request, document) : std::nullopt;
    };
  }
  // Gives the requests as short texts in the order they were sent: "key +attack up" for a bind,
  // but just "server" for a server command. To check what a server request carried, use
  // requests_of instead.
  std::vector<std::string> words() const { return control::testing::request_words(program.requests()); }
  // Returns whole copies of the requests of one command, oldest first, so `front()` and `back()`
  // mean first and last sent. A request without "cmd" counts as the empty command and is not
  // matched by the names used here.
  std::vector<Json> requests_of(std::string_view cmd) const {
    std::vector<Json> found;
    for (const Json& request : program.requests()) {
      if (request.value("cmd", "") == cmd) found.push_back(request);
    }
    return found;
  }
};

// One entry of the menu's item list as the client reports it. It is marked visible and has a
// rectangle, so a step has a place to click; the text is left blank, which leaves the name to tell
// one item from another.
Json item(std::string_view menu, std::string_view name) {
  return Json{{"menu", menu}, {"name", name}, {"text", ""}, {"visible", true}, {"rect", Json{10, 20, 100, 30}}};
}

// The console opens and closes with its key; each click moves the menus on one screen.
void menus_that_answer_clicks(Fixture& f) {
  // The client starts on the team menu with the player already spawned and alive, so the hook has
  // only the two menus to move on and the spawn step finds its state ready. `Json{"x"}` builds an
  // array with one entry, not a text, and the comparisons with "open" below rely on that.
  f.client.document = Json{{"console", Json{{"open", false}}},
                           {"menu", Json{{"open", Json{"team_marinesopfor"}},
                                         {"items", Json::array({item("team_marinesopfor", "auto_assign")})}}},
                           {"net", Json{{"spawned", true}}},
                           {"player", Json{{"alive", true}}}};
  f.hook([](const Json& request, Json& document) -> std::optional<Json> {
    // The menu changes on the button's release, not on its press. Changing it on the press would
    // swap the screen halfway through a click, and one click could then count against two screens.
    if (request.value("cmd", "") == "button" && request.value("action", "") == "up") {
      Json& menu = document["menu"];
      // The first release finds just the team menu open and puts the class menu on top of it with
      // "Assault" to click. The second release finds two menus open, fails this comparison and
      // closes everything, which is what the class step waits for.
      if (menu["open"] == Json{"team_marinesopfor"}) {
        menu = Json{{"open", Json{"team_marinesopfor", "changeclass"}}, {"items", Json::array({item("changeclass", "Assault")})}};
      } else {
        menu = Json{{"open", Json::array()}, {"items", Json::array()}};
      }
    }
    return std::nullopt;
  });
}

// Runs the three joining steps on one session, in the order a player meets them: the class step
// needs the menu that the team step's click opened. The spawn step then reads the client's clock
// for its result.
TEST(ClientHudSteps, TheMenusJoinAndTheSpawnYieldsTheClock) {
  struct Case {
    Json seconds;
    double spawned_at;
  };
  // A fraction and a whole number both come back as a double, so 7 gives 7.0. A clock that is a
  // text, or is missing, is no failure: the spawn still passes and yields 0.
  const Case cases[] = {{Json(12.5), 12.5}, {Json(7), 7.0}, {Json("soon"), 0.0}, {Json(), 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds.dump());
    Fixture f;
    menus_that_answer_clicks(f);
    // A null stands for a client that reports no clock at all. The key is left out of the document
    // then, not written as null.
    if (!c.seconds.is_null()) f.client.document["client"] = Json{{"seconds", c.seconds}};
    ASSERT_TRUE(step::team_menu(f.session));
    const auto closed = step::class_menu(f.session);
    ASSERT_TRUE(closed) << closed.error().message;
    EXPECT_EQ(closed->value("ok", false), true);
    const auto spawned = step::spawn(f.session);
    ASSERT_TRUE(spawned) << spawned.error().message;
    EXPECT_DOUBLE_EQ(*spawned, c.spawned_at);
    // Each step adds one record to the session under its spoken name, in the order run: index 1 is
    // the class menu and index 2 the spawn.
    ASSERT_EQ(f.session.steps().size(), 3u);
    EXPECT_EQ(f.session.steps()[1]["step"], "class menu");
    EXPECT_EQ(f.session.steps()[2]["ok"], true);
  }
}

// With "main" open the team menu's condition can't be met, so the step runs into its 90 s
// deadline. The message is built in layers: the step's name, the step's own note, then the
// deadline with the last value seen at the watched path.
TEST(ClientHudSteps, TheTeamMenuThatNeverOpensIsRecorded) {
  Fixture f;
  f.client.document = Json{{"menu", Json{{"open", Json{"main"}}}}};
  // Even with nothing to answer, the hook has to be installed: it is what moves the manual clock
  // on each wait. Without it the time-out would not come about this way.
  f.hook(nullptr);
  const auto joined = step::team_menu(f.session);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message,
            R"(team menu: the team menu did not open: not within 90 s; observed {"menu.open":["main"]})");
  // A failed step is recorded as well, with "ok" false, so the session's list shows where a run
  // stopped.
  EXPECT_EQ(f.session.steps().back()["ok"], false);
}

// Focus and pointer lock are given in each case, so the look gate alone decides. The step needs
// the key to be there and to hold null; a missing key is not the same as an open gate.
TEST(ClientHudSteps, MouseInputNeedsALookGateThatIsPresentAndNull) {
  struct Case {
    std::optional<Json> look_gate;
    bool ready;
  };
  // The optional separates the two kinds of nothing: nullopt leaves "look_gate" out of the
  // document, while Json(nullptr) writes it with a null value. Only the second is ready. A text
  // there names a reason why looking is still blocked.
  const Case cases[] = {{std::nullopt, false}, {Json("unfocused"), false}, {Json(nullptr), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look_gate ? c.look_gate->dump() : "absent");
    Fixture f;
    f.client.document = Json{{"client", Json{{"focused", true}, {"pointer_locked", true}}}};
    if (c.look_gate) f.client.document["client"]["look_gate"] = *c.look_gate;
    f.hook(nullptr);
    const auto ready = step::mouse_input_ready(f.session);
    EXPECT_EQ(ready.has_value(), c.ready);
    if (!ready) {
      // Just the start of the message is compared, since its end quotes the observed state and
      // that differs between the absent and the "unfocused" gate.
      EXPECT_TRUE(ready.error().message.starts_with("mouse input ready: the match window did not get focus"));
    }
  }
}

// The cvar is compared as a text and in full. The number 1, the text "1.0" and the text "10" are
// refused, so neither a numeric reading nor a prefix match would pass this table.
TEST(ClientHudSteps, CheatsCountOnlyAsTheTextOne) {
  struct Case {
    Json value;
    bool taken;
  };
  const Case cases[] = {{Json("1"), true}, {Json("1.0"), false}, {Json(1), false}, {Json("10"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Fixture f;
    f.client.document = Json{{"cvars", Json{{"sv_cheats", c.value}}}};
    f.hook(nullptr);
    const auto cheats = step::crosshair_cheats(f.session);
    EXPECT_EQ(cheats.has_value(), c.taken);
    const auto execs = f.requests_of("exec");
    // Once the cvar reads "1" the step sends one exec, "god". On a failure no exec goes out, so a
    // client that has not taken the cheats is not sent a line that needs them.
    if (c.taken) {
      ASSERT_EQ(execs.size(), 1u);
      EXPECT_EQ(execs[0]["line"], "god");
    } else {
      EXPECT_EQ(cheats.error().message, "crosshair cheats: the client never took sv_cheats 1 from the server");
      EXPECT_TRUE(execs.empty());
      // The step must have waited its time before giving up. A version that read the cvar once
      // would produce the same text but leave the clock near zero.
      EXPECT_GE(f.clock.now(), 15s);
    }
  }
}

// The step asks the listen server for each dvar and compares the reply with the table in the
// header. Here one dvar at a time is made to differ, and the error must name it with the expected
// and the received value.
TEST(ClientHudSteps, StockServerDvarsKeepTheirRegisteredDefaults) {
  struct Case {
    std::string_view dvar;
    std::optional<Json> value;  // none: the reply has no value
    std::string error;
  };
  // The received value is printed as JSON, which shows its type: "128" in quotes is a text, while
  // -1 without quotes is a number. The number fails although its digits match the default, since
  // the defaults are texts. A reply without a value is printed as null.
  const Case cases[] = {
      {"", Json(), ""},
      {"g_friendlyfireDist", Json("128"), R"(g_friendlyfireDist: expected registered default 256, got "128")"},
      {"g_banIPs", std::nullopt, "g_banIPs: expected registered default , got null"},
      {"g_dumpAnims", Json(-1), "g_dumpAnims: expected registered default -1, got -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.hook([&c](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") != "server") return std::nullopt;
      const std::string name = request.value("name", "");
      // The case's own dvar is looked at before the stock table, so it overrides one entry and the
      // others still answer with their defaults. An absent optional gives a reply that is ok but
      // carries no "value" key.
      if (name == c.dvar) return c.value ? Json{{"ok", true}, {"value", *c.value}} : Json{{"ok", true}};
      for (const StockDvar& dvar : kStockServerDvars) {
        if (dvar.name == name) return Json{{"ok", true}, {"value", dvar.value}};
      }
      return Json{{"ok", true}};
    });
    const auto checked = step::stock_server_dvar_registrations(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(checked);
      // A passing run asks once for each entry of the table, so a dvar added to the header's list
      // is covered here without a change to this test.
      EXPECT_EQ(f.requests_of("server").size(), kStockServerDvars.size());
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, "stock server dvar registrations: " + c.error);
    }
  }
}

// Covers two steps that hold a bind while they wait: +talk for the voice mark and +scores for the
// player list. Whatever the wait finds, the bind must go up again, and an error from that release
// is the one reported.
TEST(ClientHudSteps, HeldBindsGoUpAndAFailedReleaseDecides) {
  struct Case {
    std::string_view name;
    std::uint64_t count;  // local talker marks, or players listed
    bool release_fails;
    std::string error;  // empty: passes
  };
  // One talker mark is enough for the voice step. The list needs 13 players for the `bots 12`
  // command, the twelve bots and the player, so 12 times out. In the last row the wait fails as
  // well as the release, and the text shown is the release's.
  const Case cases[] = {
      {"voice", 1, false, ""},
      {"voice", 0, false,
       R"(voice talking ownerdraw: the speaking player's ownerdraw 266 never drew: not within 10 s; observed {"hud.report.local_talker_marks":0})"},
      {"voice", 1, true, "voice talking ownerdraw: no such key"},
      {"bots", 13, false, ""},
      {"bots", 12, false,
       R"(bots 12: the scoreboard did not list the bots the console asked for: not within 30 s; observed {"hud.live.players_listed":12})"},
      {"bots", 12, true, "bots 12: no such key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    // The same count is written to both places. Each step reads its own, so one table can drive
    // both of them.
    f.client.document = Json{{"console", Json{{"open", false}}},
                             {"hud", Json{{"report", Json{{"local_talker_marks", c.count}}},
                                          {"live", Json{{"players_listed", c.count}}}}}};
    f.hook([&c](const Json& request, Json& document) -> std::optional<Json> {
      // The backquote key turns the console over on each request that names it, so the steps that
      // type a console line find it open when they need it and closed afterwards.
      if (request.value("cmd", "") == "key" && request.value("name", "") == "backquote") {
        document["console"]["open"] = !document["console"]["open"].get<bool>();
      }
      // Only a release that names a bind fails. The console key is sent by "name" and not by
      // "bind", so typing still works and the failure hits nothing but the held bind.
      if (c.release_fails && request.value("action", "") == "up" && request.contains("bind")) {
        return Json{{"ok", false}, {"error", "no such key"}};
      }
      return std::nullopt;
    });
    const bool voice = c.name == "voice";
    // The two steps return different result types. The bots step's JSON is dropped and just its
    // error is carried over, so the checks below can treat both alike.
    util::Result<void> outcome;
    if (voice) {
      outcome = step::voice_talking_ownerdraw(f.session);
    } else if (auto listed = step::bots_12(f.session); !listed) {
      outcome = std::unexpected(listed.error());
    }
    if (c.error.empty()) {
      EXPECT_TRUE(outcome);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, c.error);
    }
    // This is checked for each row, also where the wait timed out or the release was refused: the
    // request to let go must have been sent.
    const std::string bind = voice ? "key +talk" : "key +scores";
    const auto words = f.words();
    EXPECT_NE(std::ranges::find(words, bind + " up"), words.end());
    if (voice) {
      // sv_voice goes back to 0 only on the passing path.
      const auto servers = f.requests_of("server");
      // The voice step writes sv_voice as "1" before it holds the key. A pass writes "0" after it,
      // which makes two server requests; a failure leaves one, and its value is still "1".
      EXPECT_EQ(servers.size(), c.error.empty() ? 2u : 1u);
      EXPECT_EQ(servers.back()["value"], c.error.empty() ? "0" : "1");
    }
  }
}

// Two console steps on one session. The fake console prints nothing for the vote, so that step
// times out after 20 s. The next step must still work, which shows that a failed step leaves the
// console usable.
TEST(ClientHudSteps, TheConsoleStepsAwaitTheirReplies) {
  Fixture f;
  f.client.document = Json{{"console", Json{{"open", false}, {"text", ""}}}};
  std::vector<std::string> typed;
  f.hook([&typed](const Json& request, Json& document) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "key" && request.value("name", "") == "backquote") {
      document["console"]["open"] = !document["console"]["open"].get<bool>();
    } else if (cmd == "text") {
      typed.push_back(request.value("text", ""));
      // Only the line "bots" makes the console print its usage text. The vote line leaves the text
      // empty, and that empty text is what its time-out quotes.
      if (typed.back() == "bots") document["console"]["text"] = "usage: bots <count>";
    }
    return std::nullopt;
  });
  const auto vote = step::callvote(f.session);
  ASSERT_FALSE(vote);
  EXPECT_EQ(vote.error().message,
            R"(callvote: the vote call was not announced: not within 20 s; observed {"console.text":""})");
  EXPECT_TRUE(step::bots_usage(f.session));
  // Both lines were typed whole and in order. The vote was sent even though nobody announced it.
  EXPECT_EQ(typed, (std::vector<std::string>{"callvote kick bot5", "bots"}));
}

// The step turns the microphone gain to full while it looks at the meter, so it must first learn
// the player's own value and then give it back. The two blocks cover a value that can't be read
// and a meter that is not drawn.
TEST(ClientHudSteps, TheRecordLevelStepPutsTheGainAndMenusBack) {
  // The cvar reply carries no text: nothing is typed.
  {
    Fixture f;
    // The gain is the number 12 here, while the step accepts only a text. It must stop before it
    // changes anything, because it would have nothing to put back.
    f.client.document = Json{{"cvars", Json{{"winvoice_mic_reclevel", 12}}}, {"menu", Json{{"open", Json::array()}}}};
    f.hook(nullptr);
    std::vector<std::string> notes;
    // This calls the body and not the wrapper in `step`, so the error comes without a step name in
    // front. Notes go into the caller's vector, and the microphone's presence is given as an
    // argument instead of read from the environment.
    const auto checked = record_level_ownerdraw(f.session, false, notes);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "missing winvoice_mic_reclevel");
    EXPECT_TRUE(f.requests_of("text").empty());
  }
  // The voice options never draw the meter: the saved gain and the closing line still go in, and the open
  // menus become a note.
  {
    Fixture f;
    f.client.document = Json{{"cvars", Json{{"winvoice_mic_reclevel", "40000"}}},
                             {"console", Json{{"open", false}}},
                             {"menu", Json{{"open", Json{"main"}}}},
                             {"hud", Json{{"report", Json{{"record_meter_marks", 0}}}}}};
    std::vector<std::string> typed;
    f.hook([&typed](const Json& request, Json& document) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "key" && request.value("name", "") == "backquote") {
        document["console"]["open"] = !document["console"]["open"].get<bool>();
      } else if (cmd == "text") {
        typed.push_back(request.value("text", ""));
        // Opening the voice options adds them to the open menus. The fake does not act on
        // "closemenu", so both menus are still open at the end, and that is what makes the step
        // leave its note about open menus.
        if (typed.back() == "openmenu options_voice") document["menu"]["open"] = Json{"main", "options_voice"};
      }
      return std::nullopt;
    });
    std::vector<std::string> notes;
    const auto checked = record_level_ownerdraw(f.session, false, notes);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().message.starts_with("the voice options never drew the record level (265)"));
    // The order matters: the gain goes up before the menu opens, and the player's own 40000 goes
    // back before the menu is closed. Both closing lines are sent although the meter check had
    // already failed.
    EXPECT_EQ(typed, (std::vector<std::string>{"set winvoice_mic_reclevel 65535", "openmenu options_voice",
                                               "set winvoice_mic_reclevel 40000", "closemenu options_voice"}));
    EXPECT_EQ(notes, (std::vector<std::string>{R"(open menus: ["main","options_voice"])"}));
  }
}

// The console opens and closes with its key, a chat field with its bind and enter; every typed line is kept.
FakeClient::Hook console(std::vector<std::string>& typed, FakeClient::Hook inner = nullptr) {
  // The hook keeps a reference to `typed`, so the vector has to live as long as the hook is used.
  // The inner hook runs last: it sees the document with the console already opened or closed and
  // finds the current line at the end of `typed`.
  return [&typed, inner = std::move(inner)](const Json& request, Json& document) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    // The key's action is not looked at, so each request that names the key turns the console
    // over. This works as long as a tap is one request; sent as separate down and up requests, it
    // would open and close at once.
    if (cmd == "key" && request.value("name", "") == "backquote") {
      // Reads through defaults, so a document without a "console" object counts as a closed
      // console and gets the object on first use.
      document["console"]["open"] = !document.value("console", Json::object()).value("open", false);
    } else if (cmd == "key" && request.contains("bind") && request.value("bind", "").starts_with("chatmode")) {
      // A chat field counts as an open console with the extra mark "chat". The mark is what lets
      // Enter tell the two apart: it closes a chat field but leaves a console opened with its own
      // key alone.
      document["console"]["open"] = true;
      document["console"]["chat"] = true;
    } else if (cmd == "key" && request.value("name", "") == "enter" && document["console"].value("chat", false)) {
      // Enter sends a chat line and closes its field; on the console it only runs the line.
      document["console"]["open"] = false;
      document["console"]["chat"] = false;
    } else if (cmd == "text") {
      typed.push_back(request.value("text", ""));
    }
    return inner ? inner(request, document) : std::nullopt;
  };
}

// The step gets the spawn time, waits until the client's clock is past the grace period, changes
// class through three screens and then looks at how the HUD's message was resolved. The fake clock
// value stands still, so each case is either past the grace or stays short of it.
TEST(ClientHudSteps, TheClassChangeWaitsOutTheGraceAndReadsTheMessage) {
  struct Case {
    double seconds;
    Json unresolved;
    std::string error;
  };
  // The spawn is at 10.0. A clock of 30.0 is 20 s later and passes; 29.5 is 19.5 s later and runs
  // into the 25 s deadline. The unresolved keys count only as a non-empty array, so the plain text
  // "MPUI" is no failure while the array with "MPUI_CLASS" is.
  const Case cases[] = {
      {30.0, Json::array(), ""},
      {30.0, Json("MPUI"), ""},
      {30.0, Json::parse(R"(["MPUI_CLASS"])"), R"(the message came out as a string key: ["MPUI_CLASS"])"},
      {29.5, Json::array(),
       R"(the clock did not run past the grace period: not within 25 s; observed {"client.seconds":29.5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.client.document = Json{{"client", Json{{"seconds", c.seconds}}},
                             {"menu", Json{{"open", Json::array()}, {"items", Json::array()}}},
                             {"hud", Json{{"stats", Json{{"unresolved", c.unresolved}}}}}};
    f.hook([](const Json& request, Json& document) -> std::optional<Json> {
      Json& menu = document["menu"];
      // The screens follow one another: the menu key opens "class" with "Choose Class", the first
      // click puts "changeclass" with "Spec Ops" on top, and the second click closes everything
      // and posts the message. A click out of turn would close the menus early.
      if (request.value("bind", "") == "togglemenu") {
        menu = Json{{"open", Json{"class"}}, {"items", Json::array({item("class", "Choose Class")})}};
      } else if (request.value("cmd", "") == "button" && request.value("action", "") == "up") {
        if (menu["open"] == Json{"class"}) {
          menu = Json{{"open", Json{"class", "changeclass"}}, {"items", Json::array({item("changeclass", "Spec Ops")})}};
        } else {
          menu = Json{{"open", Json::array()}, {"items", Json::array()}};
          // The bold message of the class change, the first one the HUD counts.
          document["hud"]["stats"]["messages"] = Json{0, 1};
        }
      }
      return std::nullopt;
    });
    const auto changed = step::class_change_message(f.session, 10.0);
    if (c.error.empty()) {
      EXPECT_TRUE(changed) << changed.error().message;
    } else {
      ASSERT_FALSE(changed);
      EXPECT_EQ(changed.error().message, "class change message: " + c.error);
    }
  }
}

// The step turns the cvar on, sends a global and a team line, turns it off and sends another
// global line, and after each it compares the HUD's chat count. The fake decides for each line
// whether it would be shown and raises the count if so.
TEST(ClientHudSteps, TeamOnlyChatHidesGlobalLinesUntilItIsOff) {
  struct Case {
    std::string_view what;
    bool count_at_start;
    bool global_leaks;
    std::string error;
  };
  // In the passing case the count runs 2, still 2 after the hidden global line, 3 after the team
  // line and 4 after the last global line. In the second case the first global line already makes
  // it 3. In the third the count is missing at first and then turns up as 2, which looks like a
  // rise from 0.
  const Case cases[] = {
      {"suppressed, then shown", true, false, ""},
      {"global chat shown", true, true, "cg_teamChatsOnly did not suppress incoming global chat"},
      {"no count at the start", false, false, "cg_teamChatsOnly did not suppress incoming global chat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.client.document = Json{{"console", Json{{"open", false}}}, {"hud", Json{{"stats", Json::object()}}}};
    if (c.count_at_start) f.client.document["hud"]["stats"]["chat"] = 2;
    std::vector<std::string> typed;
    bool team_only = false;
    f.hook(console(typed, [&](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") != "text") return std::nullopt;
      const std::string text = request.value("text", "");
      // The state of the cvar is taken from the typed line itself: its last character is 1 or 0.
      // The check on the beginning keeps chat lines, which also end in a digit, from changing it.
      if (text.starts_with("set cg_teamChatsOnly")) team_only = text.ends_with("1");
      // A count that only appears later reads against the 0 of the missing one.
      if (team_only && !c.count_at_start) document["hud"]["stats"]["chat"] = 2;
      // A team line is shown in either state. A global line is shown when the cvar is off, or when
      // the case says that global lines leak through.
      const bool shown = text.starts_with("team_") || (text.starts_with("global_") && (!team_only || c.global_leaks));
      if (shown) document["hud"]["stats"]["chat"] = document["hud"]["stats"].value("chat", 2) + 1;
      return std::nullopt;
    }));
    const auto checked = step::team_only_incoming_chat(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
      // The console lines and the chat lines must alternate in this order. The cvar is put back to
      // 0 before the last global line, so that line checks the normal state as well as the
      // restore.
      EXPECT_EQ(typed, (std::vector<std::string>{"set cg_teamChatsOnly 1", "global_hidden_369", "team_visible_369",
                                                 "set cg_teamChatsOnly 0", "global_visible_369"}));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, "team-only incoming chat: " + c.error);
    }
  }
}

// The step counts voice frames from the number sent before the key went down. It needs enough new
// ones while +talk is held and none after the release; a note reports the count on a pass.
TEST(ClientHudSteps, VoiceCaptureSendsOnlyWhileTalkIsHeld) {
  struct Case {
    std::string_view what;
    int frames_while_held;
    int frames_after;
    std::string outcome;  // the note, or the error
  };
  // The count starts at 10. With 25 frames it reaches 35 and passes; with 24 it stops at 34 and
  // times out, so 25 is the least that is accepted. In the third case it is 40 at the release, the
  // first wait makes it 41, and the next makes 42, which is the growth the error names.
  const Case cases[] = {
      {"exactly enough", 25, 0, "voice: 25 frames sent while +talk was held"},
      {"too few", 24, 0,
       R"(holding +talk sent no voice frames from the test microphone (sent before: 10): not within 10 s; observed {"voice.mic_open":true,"voice.sent":34}; voice {"mic_open":true,"sent":34})"},
      {"going on", 30, 1, "voice frames went on after +talk was released (41 -> 42)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.client.document = Json{{"voice", Json{{"sent", 10}, {"mic_open", false}}}};
    bool held = false;
    bool released = false;
    f.hook([&](const Json& request, Json& document) -> std::optional<Json> {
      Json& voice = document["voice"];
      if (request.value("bind", "") == "+talk") {
        // Any action on the bind other than "down" counts as letting go. `released` stays false
        // until the bind is first used, so waits before the press add no frames.
        held = request.value("action", "") == "down";
        released = !held;
        voice["mic_open"] = held;
        if (held) voice["sent"] = 10 + c.frames_while_held;
      } else if (request.value("cmd", "") == "wait" && released && c.frames_after > 0) {
        // Frames sent after the release grow with each wait and not just once. The step must
        // therefore take a reading, wait and read again to catch them.
        voice["sent"] = voice["sent"].get<int>() + c.frames_after;
      }
      return std::nullopt;
    });
    std::vector<std::string> notes;
    const auto captured = voice_capture(f.session, true, notes);
    if (captured) {
      EXPECT_EQ(notes, std::vector<std::string>{c.outcome});
    } else {
      EXPECT_EQ(captured.error().message, c.outcome);
      EXPECT_TRUE(notes.empty());
    }
    // Checked for the failing cases too: the step must not end with the microphone key still down.
    EXPECT_FALSE(held);
  }
  // Without a test microphone the body passes at once, leaves a note to say that it did not run,
  // and sends nothing to the client at all.
  Fixture f;
  f.hook(nullptr);
  std::vector<std::string> notes;
  EXPECT_TRUE(voice_capture(f.session, false, notes));
  EXPECT_EQ(notes, std::vector<std::string>{"voice capture not run: no test microphone (ORVIK_TEST_MIC unset; #488)"});
  EXPECT_TRUE(f.program.requests().empty());
}

// The step reads the stock cg_fov, compares the drawn horizontal angle with the one the aspect
// gives, and then tries values at and beyond the top of the range. Each row spoils one of these
// readings.
TEST(ClientHudSteps, TheFieldOfViewFollowsTheAspectAndTheRange) {
  struct Case {
    std::string_view what;
    Json start;
    Json view;
    std::string_view taken_90;
    std::string error;
  };
  // cg_fov is the angle at 4:3, and a wider view scales its half-angle's tangent. For 65 at 16:9,
  // tan(32.5) is 0.637; times 4/3 that is 0.849, an angle of 40.3, so about 80.7 in full, and the
  // 80.6 drawn is close enough. At 4:3 the factor is 1 and 65 stays 65. A missing aspect counts as
  // 0 and gives 0.00.
  const Case cases[] = {
      {"16:9 at 65", Json("65"), Json{{"fov_x", 80.6}, {"aspect", 16.0 / 9.0}}, "65", ""},
      {"4:3 at 65", Json("65"), Json{{"fov_x", 65.0}, {"aspect", 4.0 / 3.0}}, "65", ""},
      {"a number, not a text", Json(65), Json{{"fov_x", 65.0}, {"aspect", 4.0 / 3.0}}, "65",
       "cg_fov starts at 65, not the stock 65"},
      {"no aspect", Json("65"), Json{{"fov_x", 65.0}}, "65",
       "the horizontal field of view is 65, not the 0.00 cg_fov 65 gives at aspect 0"},
      {"90 taken", Json("65"), Json{{"fov_x", 65.0}, {"aspect", 4.0 / 3.0}}, "90",
       R"(cg_fov is "90" after `set cg_fov 90` (the 2.4 range is 65 to 80) and "80" after `set cg_fov 80`)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.client.document = Json{{"console", Json{{"open", false}}}, {"view", c.view}, {"cvars", Json{{"cg_fov", c.start}}}};
    std::vector<std::string> typed;
    f.hook(console(typed, [&c](const Json& request, Json& document) -> std::optional<Json> {
      const std::string text = request.value("text", "");
      // `taken_90` is the value the cvar holds after 90 was asked for. Left at "65" it shows a
      // client that refused a value beyond its range; "90" shows one that took it, which the step
      // reports.
      if (text == "set cg_fov 90") document["cvars"]["cg_fov"] = std::string(c.taken_90);
      if (text == "set cg_fov 80") document["cvars"]["cg_fov"] = "80";
      return std::nullopt;
    }));
    const auto checked = step::field_of_view(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, "field of view: " + c.error);
    }
    // Put back once both reads were made, whatever they showed.
    if (typed.size() > 1) {
      // Rows that fail on the starting value or on the angle stop before this many lines were
      // typed, so there is nothing to restore there. Once both values were tried, the last line
      // must set 65 again.
      EXPECT_EQ(typed.back(), "set cg_fov 65");
    }
  }
}

// The step samples a 3 s change of the vision set and judges only samples between 20% and 80%,
// that is from 600 to 2400 ms, where an eased curve and a straight line can be told apart. Here
// the time is 9000 ms against a start of 0, well past the end, so there is no sample to judge.
TEST(ClientHudSteps, AVisionBlendOverAtOnceHasNoTellingSample) {
  Fixture f;
  f.client.document = Json{{"console", Json{{"open", false}}}, {"look", Json{{"naked", "mp_ruins"}}}};
  std::vector<std::string> typed;
  f.hook(console(typed, [](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("text", "") == "visionsetnaked default_night 3") {
      // The blend is already over at the first sample.
      document["look"] = Json{{"naked", "default_night"}, {"time", 9000}, {"blend", Json{{"ms", 3000}, {"start_ms", 0}}}};
    }
    return std::nullopt;
  }));
  const auto checked = step::vision_sets(f.session);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message,
            "vision sets: 0 samples of the 3 s blend, none between 20% and 80% where the eased curve leaves the "
            "straight line");
}

// The step cooks a grenade with +frag held, watches the crosshair spread, lets go and waits for a
// grenade count to fall. The frag count is preferred, and the second one is used when the first is
// no number.
TEST(ClientHudSteps, TheThrowWatchesTheFragCountFirst) {
  struct Case {
    std::string_view what;
    Json report;
    double growth;
    std::string error;  // empty: passes
    std::string watched;
  };
  // The text "x" makes the frag count unusable, so the second is watched. A count of -1 with no
  // second one means there is nothing to throw. A growth of 6.0 passes and 4.5 is too small, so
  // the limit lies somewhere between the two.
  const Case cases[] = {
      {"both counts", Json{{"frag", 2}, {"second", 1}}, 6.0, "", "hud.report.frag"},
      {"no frag count", Json{{"frag", "x"}, {"second", 1}}, 6.0, "", "hud.report.second"},
      {"no grenade", Json{{"frag", -1}}, 6.0, "the HUD shows no grenade to throw", ""},
      {"a crosshair that never grew", Json{{"frag", 2}}, 4.5,
       "the crosshair's centre grew by at most 4.5 while the grenade cooked", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The case gives just the grenade counts. A live report and full health are added here, so the
    // step finds a living player and the counts alone decide the outcome.
    Json report = c.report;
    report["live"] = true;
    report["health"] = 100;
    f.client.document = Json{{"hud", Json{{"report", report},
                                          {"live", Json{{"killcam", false}, {"dead", false}}},
                                          {"stats", Json{{"crosshair_cook_growth_max", c.growth}}}}},
                             {"player", Json{{"grenade_time_left", 0}}}};
    // Each capture reply points at this one file of 2048 bytes, so the fake needs no real picture.
    // The same arrangement serves the other tests that take captures.
    const auto frame = f.dir.write("shot.png", std::string(2048, 'x'));
    std::vector<Json> waits;
    f.hook([&](const Json& request, Json& document) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "capture") return Json{{"ok", true}, {"path", frame.string()}};
      // The conditions of each wait are kept because they show which count the step chose to
      // watch. Its result alone would not tell that.
      if (cmd == "wait") waits.push_back(request["state"]);
      if (request.value("bind", "") == "+frag") {
        const bool down = request.value("action", "") == "down";
        // The time left is above zero exactly while the bind is held, so the step can see the
        // grenade being cooked, and the test can see at the end that it has left the hand.
        document["player"]["grenade_time_left"] = down ? 2500 : 0;
        // A missing cooking count must be passed by more than 30 frames, not by 30 more than before.
        if (down) document["hud"]["stats"]["crosshair_cook_frames"] = 31;
        // The throw takes effect on the release. Each numeric count falls to 0, which ends the
        // step's wait whichever one it watches; the text "x" is left alone, so a step that watched
        // it would time out.
        if (!down) {
          Json& grenades = document["hud"]["report"];
          for (const char* count : {"frag", "second"}) {
            if (grenades.contains(count) && grenades[count].is_number()) grenades[count] = 0;
          }
        }
      }
      return std::nullopt;
    });
    const auto thrown = step::throw_grenade(f.session);
    if (c.error.empty()) {
      ASSERT_TRUE(thrown) << thrown.error().message;
      const bool watched = std::ranges::any_of(waits, [&c](const Json& state) { return state.contains(c.watched); });
      EXPECT_TRUE(watched);
    } else {
      ASSERT_FALSE(thrown);
      EXPECT_EQ(thrown.error().message, "throw: " + c.error);
    }
    // Also holds for the cases that fail: the bind was either not pressed or let go again, and no
    // grenade stays in the hand.
    EXPECT_EQ(f.client.document["player"]["grenade_time_left"], 0);
  }
}

// The step holds the scoreboard bind over 30 drawn frames and compares the board's own frame
// count. 27 of 30 is nine in ten and passes; 26 is below it and the error names both numbers.
TEST(ClientHudSteps, TheScoreboardMustBeUpInNineFramesOfTen) {
  struct Case {
    int up_of_30;
    std::string error;
  };
  const Case cases[] = {{27, ""}, {26, "the scoreboard was up on 26 of the 30 frames drawn while Tab was held"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up_of_30);
    Fixture f;
    f.client.document = Json{{"client", Json{{"frames", 100}}},
                             {"hud", Json{{"scoreboard_shown", false},
                                          {"scores_top", 1},
                                          {"live", Json{{"players_listed", 13}}},
                                          {"stats", Json{{"scoreboard_frames", 0}}}}},
                             {"player", Json{{"angles", Json{0.0, 90.0, 0.0}}, {"weapon", "m16_mp"}}}};
    const auto frame = f.dir.write("shot.png", std::string(2048, 'x'));
    f.hook([&](const Json& request, Json& document) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "capture") return Json{{"ok", true}, {"path", frame.string()}};
      if (request.value("bind", "") == "+scores") document["hud"]["scoreboard_shown"] = request.value("action", "") == "down";
      // Picks out the wait for more frames: it watches client.frames and has no "lt" condition.
      // One such wait draws 30 frames at once and sets the board's count to the case's number, so
      // both readings change together.
      if (cmd == "wait" && request["state"].contains("client.frames") && !request["state"]["client.frames"].contains("lt")) {
        document["client"]["frames"] = document["client"]["frames"].get<int>() + 30;
        document["hud"]["stats"]["scoreboard_frames"] = c.up_of_30;
      }
      // The down arrow pitches the view from 0 to 5 and the wheel moves the list's first line from
      // 1 to 4. The step thus has an effect to observe for the key and another for the wheel.
      if (cmd == "key" && request.value("name", "") == "downarrow") document["player"]["angles"][0] = 5.0;
      if (cmd == "wheel") document["hud"]["scores_top"] = 4;
      return std::nullopt;
    });
    const auto shown = step::scoreboard(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(shown) << shown.error().message;
      EXPECT_TRUE(std::filesystem::exists(f.dir / "scoreboard.png"));
    } else {
      ASSERT_FALSE(shown);
      EXPECT_EQ(shown.error().message, "scoreboard: " + c.error);
    }
    // The bind was let go in the failing case too; otherwise the board would stay up and cover the
    // steps that follow.
    EXPECT_EQ(f.client.document["hud"]["scoreboard_shown"], false);
  }
}

// The step makes the board one row too short for the viewer's own line, so the list has to scroll
// to show it, and then compares where it opened.
TEST(ClientHudSteps, TheCentredScoreboardIsSizedOneRowShort) {
  struct Case {
    std::uint64_t line;
    std::uint64_t height;
    std::uint64_t top;
  };
  const Case cases[] = {{1, 118, 2}, {10, 316, 7}, {2, 140, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(scoreboard_height_for(c.line), c.height);
    EXPECT_EQ(centred_top(c.line, c.line - 1), c.top);
  }
}

TEST(ClientHudSteps, TheScoreboardCentreGivesUpAfterThreeMismatches) {
  Fixture f;
  f.client.document = Json{{"console", Json{{"open", false}}},
                           {"hud", Json{{"scoreboard_shown", false},
                                        {"scores_top", 1},
                                        {"live", Json{{"own", 7}, {"own_team", 1},
                                                      {"score_rows", Json::parse("[[1, 1], [2, 1], [7, 1]]")}}}}}};
  std::vector<std::string> typed;
  f.hook(console(typed, [](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("bind", "") == "+scores") document["hud"]["scoreboard_shown"] = request.value("action", "") == "down";
    return std::nullopt;
  }));
  const auto centred = step::scoreboard_centre(f.session);
  ASSERT_FALSE(centred);
  EXPECT_EQ(centred.error().message,
            "scoreboard centre: the viewer is on line 3 of their team with 2 rows in view; the list opened at line 1, "
            "not 3");
  // Three tries, each setting the height afresh, and then 435 to put it back. The last line must
  // come although the step failed, or later steps would see a shortened board.
  EXPECT_EQ(typed, (std::vector<std::string>{"set cg_scoreboardHeight 162", "set cg_scoreboardHeight 162",
                                             "set cg_scoreboardHeight 162", "set cg_scoreboardHeight 435"}));
}

// After the respawn the low-health overlay must be gone. The player in the document is already
// live, at full health and outside the kill-cam, so just the overlay's alpha can fail the step.
TEST(ClientHudSteps, TheRespawnNeedsTheOverlayGone) {
  struct Case {
    std::optional<Json> alpha;
    std::string error;
  };
  // Only an exact zero counts, as a whole number or a fraction. A missing alpha is read as 1 and
  // therefore as an overlay still drawn, and small or negative values are reported as they are
  // instead of being rounded away.
  const Case cases[] = {
      {Json(0), ""},
      {Json(0.0), ""},
      {std::nullopt, "the low-health overlay is still at alpha 1 after the respawn"},
      {Json(-0.25), "the low-health overlay is still at alpha -0.25 after the respawn"},
      {Json(0.001), "the low-health overlay is still at alpha 0.001 after the respawn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.client.document = Json{{"hud", Json{{"report", Json{{"live", true}, {"health", 100}}},
                                          {"live", Json{{"killcam", false}, {"dead", false}}}}}};
    if (c.alpha) f.client.document["hud"]["report"]["overlay_alpha"] = *c.alpha;
    f.hook(nullptr);
    const auto back = step::respawn(f.session);
    if (c.error.empty()) {
      EXPECT_TRUE(back) << back.error().message;
    } else {
      ASSERT_FALSE(back);
      EXPECT_EQ(back.error().message, "respawn: " + c.error);
    }
  }
}

// The step needs proof that the player has fired once in the match. If an earlier step did so it
// only tidies up; otherwise it looks for a target, and for that it must know the player's team.
TEST(ClientHudSteps, FireOnlyPursuesWhenNothingFiredYet) {
  // An earlier step fired: the binds go up and the bots play again, nothing else.
  {
    Fixture f;
    f.hook(nullptr);
    auto look = *control::look_driver(f.session);
    // The look driver is handed from step to step, so its shot count and held binds are what
    // earlier steps left behind. Two shots are enough to skip the hunt.
    look.shots = 2;
    look.held = {"+attack", "+forward"};
    ASSERT_TRUE(step::fire(f.session, look));
    const auto words = f.words();
    // Counting back from the end skips what the driver's creation may have sent. The held binds go
    // up in the order they are listed, and one server request follows, whose line is checked
    // separately because the word list shows just "server".
    EXPECT_EQ(std::vector<std::string>(words.end() - 3, words.end()),
              (std::vector<std::string>{"key +attack up", "key +forward up", "server"}));
    EXPECT_EQ(f.requests_of("server").back()["line"], "set bot_idle 0");
  }
  struct Case {
    std::optional<Json> team;
    std::string error;
  };
  // A value that is a number is quoted as Some(3), while a missing one and a text both count as
  // None. None of them is a playing team.
  const Case cases[] = {
      {Json(3), "fire: the player is on no team (Some(3))"},
      {std::nullopt, "fire: the player is on no team (None)"},
      {Json("axis"), "fire: the player is on no team (None)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.client.document = Json{{"player", Json{{"client", 0}}}};
    if (c.team) f.client.document["player"]["team"] = *c.team;
    f.hook(nullptr);
    auto look = *control::look_driver(f.session);
    const auto fired = step::fire(f.session, look);
    ASSERT_FALSE(fired);
    EXPECT_EQ(fired.error().message, c.error);
    // The team is checked before the server is asked for anything, so a failure here leaves the
    // bots as they were.
    EXPECT_TRUE(f.requests_of("server").empty());
  }
}

// A match in which the bot of slot 4 kills the player on devkill; the kill-cam that follows ends at the
// next frame and draws the "you" marker only for a bot placed at `shows_at` units.
void killcam_world(Fixture& f, int shows_at) {
  f.client.document = Json{{"player", Json{{"team", 1}, {"client", 0}, {"alive", true}}},
                           {"hud", Json{{"live", Json{{"killcam", false}}}, {"stats", Json{{"killcam_you_frames", 2}}}}}};
  // The last placement is kept inside the lambda, which is why it is mutable. Copying the hook
  // copies that number too, so a test that wraps the hook must go on calling the one copy it made.
  f.hook([shows_at, placed_at = 0](const Json& request, Json& document) mutable -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "server" && request.value("op", "") == "state") {
      return Json{{"ok", true},
                  {"clients", Json{Json{{"slot", 0}, {"bot", false}, {"team", 1}, {"alive", true}, {"origin", Json{0, 0, 0}}},
                                   Json{{"slot", 4}, {"bot", true}, {"team", 2}, {"alive", true}, {"origin", Json{9, 0, 0}},
                                        {"viewangles", Json{0, 180, 0}}, {"session", "playing"}}}}};
    }
    const std::string line = request.value("line", "");
    // Takes the text after the last space of the placement line as the distance: "devtele 4 near 0
    // 200" gives 200. It has to be noted before the kill, since the kill decides by it whether the
    // marker shows.
    if (line.starts_with("devtele")) placed_at = std::stoi(line.substr(line.rfind(' ') + 1));
    if (line.starts_with("devkill")) {
      document["hud"]["live"]["killcam"] = true;
      // The marker's frame count starts at 2 and becomes 3 only if the bot stood at the wanted
      // distance. The step must look for a rise; a count above zero was there from the start.
      if (placed_at == shows_at) document["hud"]["stats"]["killcam_you_frames"] = 3;
    }
    // One drawn frame ends the kill-cam, so each attempt starts again from a living view and the
    // next distance can be tried.
    if (cmd == "step") document["hud"]["live"]["killcam"] = false;
    return std::nullopt;
  });
}

TEST(ClientHudKillcam, TheYouMarkerAtOneOfThreeDistances) {
  {
    Fixture f;
    // 200 is the third distance tried, after 120 and 160, so the step needs three kills before the
    // marker shows.
    killcam_world(f, 200);
    const auto frame = f.dir.write("shot.png", std::string(2048, 'x'));
    const FakeClient::Hook world = f.client.hook;
    // Adds the capture replies on top of the world's hook. `world` is a copy taken beforehand;
    // calling `f.client.hook` from within itself would not end.
    f.client.hook = [&](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") == "capture") return Json{{"ok", true}, {"path", frame.string()}};
      return world(request, document);
    };
    ASSERT_TRUE(step::killcam(f.session));
    std::vector<std::string> kills;
    for (const Json& request : f.requests_of("server")) {
      if (request.value("line", "").starts_with("devkill")) kills.push_back(request["line"]);
    }
    EXPECT_EQ(kills, (std::vector<std::string>{"devkill 0 4", "devkill 0 4", "devkill 0 4"}));
    for (const char* name : {"killcam_first.png", "killcam_next.png", "killcam.png"}) {
      EXPECT_TRUE(std::filesystem::exists(f.dir / name)) << name;
    }
  }
  {
    Fixture f;
    // No placement uses 999, so each of the three distances fails. The message must then list them
    // in turn with the bot and player positions, because that is what a reader needs to see why no
    // body came into view.
    killcam_world(f, 999);
    const auto shown = killcam(f.session);
    ASSERT_FALSE(shown);
    const std::string bot =
        R"(bot origin [9,0,0] view [0,180,0] alive true session "playing", player origin [0,0,0])";
    EXPECT_EQ(shown.error().message,
              fmt::format("no killcam showed the viewer's body for the you marker; killed by bot 4 at 120 units [{0}], "
                          "bot 4 at 160 units [{0}], bot 4 at 200 units [{0}]",
                          bot));
  }
  for (const auto& [team, text] : {std::pair{Json(3), "Some(3)"}, std::pair{Json(), "None"}}) {
    Fixture f;
    killcam_world(f, 120);
    // An absent team is made by erasing the key. Storing null instead would leave the key in the
    // document, which is a different state.
    if (team.is_null()) f.client.document["player"].erase("team");
    else f.client.document["player"]["team"] = team;
    const auto shown = killcam(f.session);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message, fmt::format("the player is on no team ({})", text));
  }
}

// A living player whose shell shock (`shock_end` ms) the respawn at 5000 ms ends or leaves running.
void shock_world(Fixture& f, double shock_end, bool shock_survives, Json impacts_after) {
  f.client.document = Json{{"player", Json{{"alive", true}, {"killcam", false}, {"spawn_count", 1}, {"client", 0}, {"dead", false}}},
                           {"hud", Json{{"live", Json{{"killcam", false}, {"dead", false}}}, {"deaths", 0}}},
                           {"fx", Json{{"impacts", Json{"a", "b"}}}},
                           {"look", Json{{"shocks", 0}, {"shock", nullptr}, {"time", 1000}}}};
  // The lambda copies its arguments, since it is used long after this function has returned. Three
  // events drive the story: the grenade starts the shock, the devkill line kills the player, and
  // the first wait that asks for a living player respawns him.
  f.hook([=](const Json& request, Json& document) -> std::optional<Json> {
    const std::string line = request.value("line", "");
    if (line.starts_with("devgrenade")) {
      document["look"]["shocks"] = 1;
      // The shock starts at 1000 ms and its length is worked out from the wanted end: an end at
      // 9000 gives 8000 ms, one at 5000 gives 4000 ms.
      document["look"]["shock"] = Json{{"start_ms", 1000}, {"duration_ms", static_cast<int>(shock_end) - 1000}};
    } else if (line == "devkill 0 0") {
      document["player"]["dead"] = true;
      document["player"]["alive"] = false;
    } else if (request.value("cmd", "") == "wait" && document["player"]["dead"] == true &&
               request["state"].contains("player.alive")) {
      document["player"] = Json{{"alive", true}, {"killcam", false}, {"spawn_count", 2}, {"client", 0}, {"dead", false}};
      document["look"]["time"] = 5000;
      if (!shock_survives) document["look"]["shock"] = nullptr;
      document["fx"]["impacts"] = impacts_after;
    }
    return std::nullopt;
  });
}

// A spawn must end the shell shock. That is proved only if the shock would have gone on beyond the
// respawn, so the step compares the shock's own end with the time of the respawn.
TEST(ClientHudNight, TheShockMustStillBeDueAtTheRespawn) {
  struct Case {
    std::string_view what;
    double shock_end;
    bool survives;
    Json impacts_after;
    std::string error;
    std::string impacts_note;
  };
  // The respawn is at 5000 ms. A shock due until 9000 that is gone shows the spawn ended it; one
  // due at 5000 proves nothing, so equal times fail. The note lists the impacts that were not
  // there before: of a, b and c just c is new, a alone adds none, and a reading that is no list
  // gives null.
  const Case cases[] = {
      {"ended by the spawn", 9000, false, Json{"a", "b", "c"}, "", R"(shock impacts (no attacker attribution): ["c"])"},
      {"ends at the respawn", 5000, false, Json{"a"},
       "the respawn at 5000 ms came after the shock's own end at 5000 ms, so it proves nothing",
       "shock impacts (no attacker attribution): []"},
      {"still running", 9000, true, Json("gone"),
       R"(the shell shock ({"duration_ms":8000,"start_ms":1000}) is still running after the spawn at 5000 ms; stock ends it at spawn)",
       "shock impacts (no attacker attribution): null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    shock_world(f, c.shock_end, c.survives, c.impacts_after);
    auto keys = *control::look_driver(f.session);
    std::vector<std::string> notes;
    const auto checked = shock_ends_at_spawn(f.session, notes, "shock", keys);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
    // The notes are written in the failing cases too: the first tells the state before the shock
    // and the last the impacts. A reader thus has the evidence next to the error.
    ASSERT_GE(notes.size(), 2u);
    EXPECT_TRUE(notes.front().starts_with("shock ready: player {")) << notes.front();
    EXPECT_EQ(notes.back(), c.impacts_note);
    // The bots are idled for the test, and the last thing sent to the server lets them play again,
    // whatever the result.
    EXPECT_EQ(f.requests_of("server").back()["line"], "set bot_idle 0");
  }
}

TEST(ClientHudNight, TheFrameReportsItsCleanUp) {
  // Bots that cannot be idled: the step fails at once and notes nothing.
  {
    Fixture f;
    shock_world(f, 9000, false, Json::array());
    const FakeClient::Hook world = f.client.hook;
    f.client.hook = [&](const Json& request, Json& document) -> std::optional<Json> {
      // Refuses just the line that idles the bots. It is the first thing the step does, so there
      // is no shock and no note yet when it fails.
      if (request.value("line", "") == "set bot_idle 1") return Json{{"ok", false}, {"error", "no bots"}};
      return world(request, document);
    };
    auto keys = *control::look_driver(f.session);
    std::vector<std::string> notes;
    const auto checked = shock_ends_at_spawn(f.session, notes, "shock", keys);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "no bots");
    EXPECT_TRUE(notes.empty());
  }
  // A failed body and a failed restore of bot play: both, in that order.
  {
    Fixture f;
    // A shock that ends exactly at the respawn makes the body fail for certain, so the refused
    // restore below is the second error and not the first.
    shock_world(f, 5000, false, Json::array());
    const FakeClient::Hook world = f.client.hook;
    f.client.hook = [&](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("line", "") == "set bot_idle 0") return Json{{"ok", false}, {"error", "server gone"}};
      return world(request, document);
    };
    auto keys = *control::look_driver(f.session);
    std::vector<std::string> notes;
    const auto checked = shock_ends_at_spawn(f.session, notes, "shock", keys);
    ASSERT_FALSE(checked);
    // The body's error comes first and the clean-up's is joined with a semicolon. Reporting just
    // the last one would hide the real cause behind a follow-up.
    EXPECT_EQ(checked.error().message,
              "the respawn at 5000 ms came after the shock's own end at 5000 ms, so it proves nothing; shock restore "
              "bot play: server gone");
    EXPECT_EQ(notes.back(), "shock restore bot play: server gone");
  }
}

// The goggles are tried in both settings of nightVisionDisableEffects. With the effects off they
// must still go on, and the setting must be put back even if they did not.
TEST(ClientHudNight, TheGogglesGoOnAndOff) {
  struct Case {
    std::string_view what;
    bool goggles_with_effects_off;
    std::string error;
  };
  const Case cases[] = {
      {"on and off", true, ""},
      {"no goggles with the effects off", false,
       R"(the goggles did not go on with nightVisionDisableEffects 1: not within 10 s; observed {"look.goggles":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.client.document = Json{{"console", Json{{"open", false}}},
                             {"player", Json{{"alive", true}, {"killcam", false}, {"spawn_count", 1}}},
                             {"hud", Json{{"live", Json{{"killcam", false}, {"night_vision", false}}}, {"deaths", 0}}},
                             {"fx", Json{{"impacts", Json::array()}}},
                             {"look", Json{{"goggles", false}, {"channel", "naked"}, {"switch", Json{{"to_night", true}}}}}};
    const auto frame = f.dir.write("shot.png", std::string(2048, 'x'));
    std::vector<std::string> typed;
    bool effects_off = false;
    f.hook(console(typed, [&](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") == "capture") return Json{{"ok", true}, {"path", frame.string()}};
      // Typed lines set this flag: one ending in " 1" turns the effects off, any other turns them
      // on. The step types nothing but the two lines checked at the end.
      if (request.value("cmd", "") == "text") effects_off = request.value("text", "").ends_with(" 1");
      if (request.value("bind", "") == "+actionslot 1") {
        // Each use of the bind turns the goggles over. They go off whenever they are on; they go
        // on if the effects are on, or if the case allows goggles without effects.
        const bool on = !document["look"]["goggles"].get<bool>() && (!effects_off || c.goggles_with_effects_off);
        document["look"]["goggles"] = on;
        // The HUD's night-vision state and the two frame counts follow the goggles only while the
        // effects are on. With the effects off, the goggles' own state is thus the only sign that
        // they went on.
        document["hud"]["live"]["night_vision"] = on && !effects_off;
        if (on && !effects_off) {
          document["hud"]["stats"]["night_vision_frames"] = 5;
          document["hud"]["report"]["night_vision_icon_frames"] = 5;
        }
      }
      return std::nullopt;
    }));
    auto keys = *control::look_driver(f.session);
    std::vector<std::string> notes;
    const auto checked = night_vision(f.session, notes, "night vision", keys);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
    // The effects go back on whatever the disabled-effects check found.
    EXPECT_EQ(typed, (std::vector<std::string>{"set nightVisionDisableEffects 1", "set nightVisionDisableEffects 0"}));
    // The captures are made in the failing case as well, since the part with the effects on comes
    // first and succeeds there.
    for (const char* name : {"night_vision_off.png", "night_vision_still.png", "night_vision.png"}) {
      EXPECT_TRUE(std::filesystem::exists(f.dir / name)) << name;
    }
  }
}

// A report that passes at compassSize 1. The current objective is 625 away, a quarter of the 2500
// range, so it lies inside and has lines; the active one at 4000 is beyond the range and is
// therefore clipped to the rim at 1.0. The test below spoils one field at a time.
Json good_draws() {
  return Json::parse(R"([
    {"current": true, "dist": 625, "range": 2500, "size": [20, 20], "alpha": 1, "clipped": false, "edge": 0.3,
     "lines": 2, "line_width": 2.0},
    {"current": false, "dist": 4000, "range": 2500, "size": [20, 20], "alpha": 1, "clipped": true, "edge": 1.0,
     "lines": 0, "line_width": 0}])");
}

TEST(ClientHudMinimap, TheObjectiveDrawsFollowTheCompass) {
  struct Case {
    std::string_view what;
    std::string_view pointer;
    Json value;
    double compass_size;
    std::string problem;  // empty: holds
  };
  // A distance may be off by a little: 680 is 55 too many and passes, 690 is 65 too many and
  // fails. A distance that is no number is not judged. With compassSize 1.5 the icons should be 20
  // x 1.5 = 30, so both are reported, joined by a semicolon.
  const Case cases[] = {
      {"as drawn", "/0/alpha", Json(1), 1, ""},
      {"near enough", "/0/dist", Json(680), 1, ""},
      {"too far", "/0/dist", Json(690), 1, "current: 690 away, want about 625"},
      {"a missing distance", "/0/dist", Json("far"), 1, ""},
      {"a larger compass", "/0/alpha", Json(1), 1.5,
       "current: icon [20.0, 20.0], want compassObjectiveWidth/Height 20 x compassSize 1.5; active: icon [20.0, 20.0], "
       "want compassObjectiveWidth/Height 20 x compassSize 1.5"},
      {"off the rim", "/1/clipped", Json(false), 1,
       "active: 4000 away must sit on the rim, clipped false at 1.0 of the way out"},
      {"lines on the active one", "/1/lines", Json(1), 1, "active: 1 lines, only the current objective has them"},
      {"a range too short", "/1/range", Json(2400), 1,
       "active: the minimap's height spans 2400 world inches, want compassMaxRange 2500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json draws = good_draws();
    // The pointer names one field, such as "/1/clipped" for the second objective, and replaces
    // just that. The draws are built anew for each row, so no change carries over.
    draws[Json::json_pointer(std::string(c.pointer))] = c.value;
    const auto problem = objective_draws_problem(draws, c.compass_size);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, std::nullopt);
    } else {
      EXPECT_EQ(problem, c.problem + "; drawn " + draws.dump());
    }
  }
  // Something that is no list is reported as a missing report. A list without both objectives gets
  // another text, with the list itself quoted, since there something was drawn but not enough.
  EXPECT_EQ(objective_draws_problem(Json::object(), 1), "no objective_draws in the HUD report");
  EXPECT_EQ(objective_draws_problem(Json::parse(R"([{"current": true}])"), 1),
            R"(the minimap did not draw both objectives (a current one 625 away, an active one 4000 away): [{"current":true}])");
}

// The step checks the range cvar first, then places two objectives relative to the player, judges
// what the minimap drew and empties both slots again, also when the judgement was bad.
TEST(ClientHudMinimap, ThePlacedObjectivesAreEmptiedEitherWay) {
  struct Case {
    Json range;
    Json draws;
    std::string error;
  };
  const Case cases[] = {
      {Json("2500"), good_draws(), ""},
      {Json("3000"), good_draws(), R"(compassMaxRange: expected the multiplayer default "2500", got "3000")"},
      {Json("2500"), Json::parse(R"([{"current": true}])"),
       R"(the minimap did not draw both objectives (a current one 625 away, an active one 4000 away): [{"current":true}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    // The player stands at 100, -50, 8. The current objective goes 625 along x, to 725, and the
    // active one 4000 down y, to -4050; the height stays the same. These are the distances the
    // judged report has to show.
    f.client.document = Json{{"cvars", Json{{"compassMaxRange", c.range}, {"compassSize", "1"}}},
                             {"player", Json{{"origin", Json{100, -50, 8}}}},
                             {"hud", Json{{"report", Json{{"objective_draws", c.draws}}}}}};
    f.hook(nullptr);
    std::vector<std::string> notes;
    const auto checked = minimap_objectives(f.session, notes);
    std::vector<std::string> lines;
    for (const Json& request : f.requests_of("server")) lines.push_back(request["line"]);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
      EXPECT_EQ(notes, std::vector<std::string>{"minimap objectives: " + c.draws.dump()});
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
      EXPECT_TRUE(notes.empty());
    }
    if (c.range == Json("3000")) {
      // A wrong range stops the step before it places anything, so there is nothing to empty. In
      // the other two cases the server gets the same four lines, whether the drawing passed or
      // not.
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{
                           "devobjective 0 current 725 -50 8 compass_objpoint_airstrike_friendly",
                           "devobjective 1 active 100 -4050 8 compass_objpoint_airstrike_friendly",
                           "devobjective 0 empty", "devobjective 1 empty"}));
    }
  }
}

// An action passes if the crosshair is hidden in each sample taken in its weapon states, visible
// in each sample outside them, and if at least one of its states was seen at all.
TEST(ClientHudCrosshair, EachActionHidesTheCrosshairInItsStates) {
  struct Case {
    std::string_view label;
    std::vector<std::uint64_t> hidden;
    std::vector<CrosshairSample> samples;
    std::optional<std::string> problem;
  };
  // The second row shows what comes first: state 6 has a hidden crosshair, but the missing state 7
  // is reported. Hidden means an alpha of 0, so 0.4 in state 13 is a failure. The last row catches
  // the reverse, a crosshair hidden in a state that should show it.
  const Case cases[] = {
      {"reload", {7}, {{0, 1.0}, {7, 0.0}, {0, 1.0}}, std::nullopt},
      {"reload", {7}, {{0, 1.0}, {6, 0.0}}, "reload: no frame in weapon states [7]"},
      {"melee", {12, 13, 14}, {{12, 0.0}, {13, 0.4}}, "melee: crosshair alpha 0.4 in weapon state 13"},
      {"raise/drop", {1, 2, 3, 4}, {{2, 1.0}}, "raise/drop: crosshair alpha 1 in weapon state 2"},
      {"melee", {12, 13, 14}, {{12, 0.0}, {5, 0.0}}, "melee: crosshair hidden in weapon state 5 (0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(samples_text(c.samples));
    EXPECT_EQ(judge_action(c.label, c.hidden, c.samples), c.problem);
  }
  EXPECT_EQ(samples_text({{5, 1.0}, {0, 0.25}}), "[(5, 1.0), (0, 0.25)]");
}

// The step samples the weapon state and alpha frame by frame while +attack is held, and needs a
// firing state among them. In the first row the state stays 0, so three good alphas still prove
// nothing; without a state or alpha there are no samples to list.
TEST(ClientHudCrosshair, FiringMustShowTheCrosshair) {
  struct Case {
    Json player;
    std::string error;
  };
  const Case cases[] = {
      {Json{{"alive", true}, {"visual_weapon_state", 0}, {"crosshair_alpha", 1.0}}, "firing showed no crosshair: [(0, 1.0), (0, 1.0), (0, 1.0)]"},
      {Json{{"alive", true}}, "firing showed no crosshair: []"},
      {Json{{"alive", false}}, "the player died while checking the crosshair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    f.client.document = Json{{"player", c.player}};
    // Each frame step moves the clock on by 150 ms: three samples in 0.4 s.
    f.hook([&f](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") == "step") f.clock.advance(150ms);
      return std::nullopt;
    });
    const auto states = crosshair_weapon_states(f.session);
    ASSERT_FALSE(states);
    EXPECT_EQ(states.error().message, c.error);
    // "+attack" is released whatever the samples showed.
    const auto words = f.words();
    EXPECT_NE(std::ranges::find(words, "key +attack up"), words.end());
  }
}

// Builds one simulated command as the server reports it, for a held right move. The level time is
// fixed at 1000, so a good frame has `server_time` 1000 and a `previous_time` below it. The
// retained and latest inputs keep their own time of 900 and differ from the selected one just in
// that.
Json command_frame(std::uint64_t received, std::int64_t server_time, std::int64_t previous_time) {
  const Json input{{"forwardmove", 0}, {"rightmove", 127}, {"buttons", 4}, {"server_time", 900}};
  Json selected = input;
  selected["server_time"] = server_time;
  return Json{{"synchronous", true}, {"received", received}, {"selected", selected}, {"retained", input},
              {"latest_received", input}, {"frame_time", 1000}, {"simulated_time", 1000},
              {"previous_time", previous_time}};
}

// The reader polls the server until a frame fits the wanted mode and input, and then checks it. A
// frame that does not fit leads to a time-out, while one that fits but is wrong inside fails with
// its own text.
TEST(ClientHudSync, TheCommandFrameReaderTestsTheWantedInput) {
  struct Case {
    std::string_view what;
    bool empty;
    Json frame;
    std::string error;  // empty: answers the frame
  };
  // `received` is the number of new inputs. Empty mode wants 0 and backlog mode at least 2, so 1
  // suits neither. The row with 2 gets past that test and fails on its time, 999 against 1000. In
  // the last row the previous time is 1000 as well, so the simulation stood still.
  const Case cases[] = {
      {"a retained input", true, command_frame(0, 1000, 950), ""},
      {"a backlog", false, command_frame(3, 1000, 950), ""},
      {"one input in empty mode", true, command_frame(1, 1000, 950), "no matching sync empty frame"},
      {"one input in backlog mode", false, command_frame(1, 1000, 950), "no matching sync backlog frame"},
      {"the wrong time", false, command_frame(2, 999, 950), "sync frame selected the wrong input: "},
      {"no advance", true, command_frame(0, 1000, 1000), "sync frame did not advance simulation at level time: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    // The count is unsigned and falls with each ping. The difference must be clamped to 0 for the
    // message; plain subtraction would wrap to a huge number of frames.
    std::uint64_t frames = 50;
    f.hook([&](const Json& request, Json&) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      // The frame counter goes backwards: the time-out says no frames were drawn.
      if (cmd == "ping") return Json{{"ok", true}, {"frames", frames--}};
      if (cmd == "server" && request.value("op", "") == "command_frame") {
        return Json{{"ok", true}, {"clients", Json::array({Json{{"slot", 3}, {"command_frame", c.frame}}})}};
      }
      return std::nullopt;
    });
    const auto frame = sync_frame(f.session, 3, c.empty, true);
    if (c.error.empty()) {
      ASSERT_TRUE(frame) << frame.error().message;
      EXPECT_EQ(*frame, c.frame);
    } else {
      ASSERT_FALSE(frame);
      EXPECT_TRUE(frame.error().message.starts_with(c.error)) << frame.error().message;
      if (c.error.starts_with("no matching")) {
        // The time-out tells how many frames the client drew meanwhile, which separates a stalled
        // client from a server that ran but gave no fitting frame.
        EXPECT_EQ(frame.error().message,
                  fmt::format("{} (right=true; the client drew 0 frames in the wait): {}", c.error, c.frame.dump()));
      }
    }
  }
  Fixture f;
  f.hook([](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("op", "") == "command_frame") return Json{{"ok", true}, {"clients", Json::array()}};
    return std::nullopt;
  });
  // A slot that is not in the server's list is an error of its own, with the list quoted, and is
  // not taken for a frame that merely did not match.
  const auto missing = sync_frame(f.session, 3, true, true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("player 3 missing from server state: ")) << missing.error().message;
}

// The step changes cvars on client and server and restarts the video before it finds that there is
// no player slot. Its clean-up must run in full all the same: keys up, cvars back, another look at
// the video setting.
TEST(ClientHudSync, NoSlotStillPutsEverythingBack) {
  Fixture f;
  f.client.document = Json{{"console", Json{{"open", false}}},
                           {"client", Json{{"frames", 0}}},
                           {"cvars", Json{{"com_maxfps", "85"}}},
                           {"player", Json::object()}};
  std::vector<std::string> typed;
  f.hook(console(typed));
  std::vector<std::string> notes;
  const auto checked = synchronous_client_simulation(f.session, notes);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message, "no player slot");
  const auto words = f.words();
  for (const char* bind : {"key +forward up", "key +moveright up", "key +gostand up"}) {
    EXPECT_NE(std::ranges::find(words, bind), words.end()) << bind;
  }
  // Only requests that write a cvar have a "value" key, so this leaves out reads and state
  // queries. The three found are the restores.
  std::vector<Json> restored;
  for (const Json& request : f.program.requests()) {
    if (request.contains("value")) restored.push_back(request);
  }
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_EQ(restored[0]["value"], "85");
  EXPECT_EQ(restored[1]["name"], "r_vsync");
  // r_vsync was not among the client's cvars when the step began, so there is no value to return
  // and null is sent. com_maxfps had one and gets its "85" back.
  EXPECT_TRUE(restored[1]["value"].is_null());
  EXPECT_EQ(restored[2]["name"], "g_synchronousClients");
  EXPECT_EQ(typed, std::vector<std::string>{"vid_restart"});
  EXPECT_TRUE(notes.empty());
}

// The ping must last as long as the sound played, and the mark must vanish at the expected moment.
// The test gives readings in milliseconds and checks both the verdict and the text.
TEST(ClientHudCompass, FireTimingFollowsTheSound) {
  struct Case {
    std::int64_t played, ping, mark, gone;
    bool ok;
  };
  // The first row passes: the ping is held for the 1500 ms the sound played, and the wanted 3500
  // lies between 3400, when the mark was still there, and 3600, when it was gone. The second holds
  // the ping too briefly; in the third the mark is still there at 3800, and in the fourth it is
  // gone by 3200.
  const Case cases[] = {
      {1500, 1500, 3400, 3600, true},
      {1500, 1400, 3400, 3600, false},
      {1500, 1500, 3800, 3800, false},
      {1500, 1500, 3000, 3200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ping);
    const auto timed = check_fire_timing(c.played, c.ping, c.mark, c.gone);
    EXPECT_EQ(timed.has_value(), c.ok);
  }
  EXPECT_EQ(check_fire_timing(1500, 1400, 3400, 3600).error().message,
            "fire timing: played 1500 ms, held 1400 ms, mark 3400 ms, gone 3600 ms; want 3500 ms");
  // Earlier attempts in which the bot died are added to the final text with their number and
  // reasons. With none there is nothing to add and the text stays as it was.
  EXPECT_EQ(with_bot_deaths("grenade: thrown", {}), "grenade: thrown");
  EXPECT_EQ(with_bot_deaths("grenade: thrown", {"attempt 1: x", "attempt 2: y"}),
            "grenade: thrown (bot died in 2 earlier attempts: attempt 1: x; attempt 2: y)");
}

// Compares the counters and the bot's records from before and after a burst. An unsilenced weapon
// must raise both the pings and the marks, so one ping with no mark fails. The shots are the
// difference, 9 - 3 = 6.
TEST(ClientHudCompass, UnsilencedFireMustPingAndMark) {
  Fixture f;
  f.hook(nullptr);
  const Json before_bot{{"shots", 3}};
  const Json after_bot{{"shots", 9}};
  const auto judged =
      judge_fire_pings(f.session, 4, "unsilenced", true, Counts{0, 0, 0}, Counts{1, 0, 0}, before_bot, after_bot);
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().message,
            "unsilenced: want a compass ping, counters Counts { fire_pings: 0, flag_pings: 0, marks: 0 } -> Counts { "
            "fire_pings: 1, flag_pings: 0, marks: 0 }, 6 shots; bot 4 before: weapon null weapons null alive null "
            "health null spawn_count null deaths null shots 3 origin null; after: weapon null weapons null alive null "
            "health null spawn_count null deaths null shots 9 origin null");
  // The same record before and after means that no shot was fired. A silenced weapon with no ping
  // proves nothing then, so this fails, while the six shots with unchanged counters below pass.
  const auto never = judge_fire_pings(f.session, 4, "silenced", false, Counts{}, Counts{}, before_bot, before_bot);
  ASSERT_FALSE(never);
  EXPECT_TRUE(never.error().message.starts_with("silenced: the bot never fired; bot 4 before: "));
  EXPECT_TRUE(judge_fire_pings(f.session, 4, "silenced", false, Counts{}, Counts{}, before_bot, after_bot));
}

// The team is read before the server is asked for anything. Team 0 is refused, and neither bots
// nor cvars have been touched at that point.
TEST(ClientHudCompass, APersonOnNoTeamChangesNothing) {
  Fixture f;
  f.client.document = Json{{"player", Json{{"team", 0}}}};
  f.hook(nullptr);
  const auto pinged = compass_firing_pings(f.session);
  ASSERT_FALSE(pinged);
  EXPECT_EQ(pinged.error().message, "the person is on no team (0)");
  EXPECT_TRUE(f.requests_of("server").empty());
}

// The person in slot 0 faces yaw 10; the first live enemy bot (slot 4, team 2) looks along `bot_yaw`. Only
// a bot looking back at him within 60 degrees has him turn a quarter, by the mouse.
TEST(ClientHudCompass, APersonInTheBotsLineTurnsAQuarterOutOfIt) {
  struct Case {
    float bot_yaw;
    std::string note;
    bool turned;
  };
  // The person faces yaw 10, so a bot looking straight back has yaw 190. The angle is the bot's
  // yaw minus 190, wrapped to half a turn either way: 240 gives 50, 131 gives -59, 10 gives -180.
  // Exactly 60 on either side is already out of the line.
  const Case cases[] = {
      {190, "bot 4 faced 0 degrees off the line; the person turned a quarter", true},
      {240, "bot 4 faced 50 degrees off the line; the person turned a quarter", true},
      {131, "bot 4 faced -59 degrees off the line; the person turned a quarter", true},
      {130, "bot 4 faces -60 degrees off the line", false},
      {250, "bot 4 faces 60 degrees off the line", false},
      {10, "bot 4 faces -180 degrees off the line", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Fixture f;
    f.client.document["player"] = Json{{"alive", true}, {"team", 1}, {"aim_angles", Json{0, 10, 0}}};
    f.hook([&c](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") != "server" || request.value("op", "") != "state") return std::nullopt;
      return Json{{"ok", true},
                  {"clients", Json{Json{{"slot", 0}, {"alive", true}, {"team", 1}},
                                   Json{{"slot", 3}, {"alive", true}, {"bot", true}, {"team", 1}},
                                   Json{{"slot", 4}, {"alive", true}, {"bot", true}, {"team", 2},
                                        {"viewangles", Json{0, c.bot_yaw, 0}}}}}};
    });
    // The driver is set up by hand in mouse mode, so a turn shows up as one mouse request and the
    // test can count it.
    control::LookDriver look;
    look.look_mode = control::LookMode::Mouse;
    const auto faced = face_out_of_the_bots_line(f.session, look);
    ASSERT_TRUE(faced) << faced.error().message;
    EXPECT_EQ(*faced, c.note);
    EXPECT_EQ(f.requests_of("mouse").size(), c.turned ? 1u : 0u);
    ASSERT_FALSE(f.requests_of("server").empty());
    // The bots are idled before anything else is asked, so the yaw that is read still holds while
    // the person turns.
    EXPECT_EQ(f.requests_of("server").front().value("line", ""), "set bot_idle 1");
  }
}

// A bot in slot 4 that lands `off` units farther than asked from the person in slot 0 at the origin.
void placement_world(Fixture& f, double off) {
  // The bot's position is kept in the document between requests, so a placement is answered by a
  // later state query, as a real server would do it.
  f.hook([off](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("cmd", "") != "server") return std::nullopt;
    const std::string line = request.value("line", "");
    if (line.starts_with("devtele")) {
      // A negative distance stands for the other side of the person. Only its size matters here:
      // "-224" with an offset of 4 puts the bot at 228.
      const double distance = std::abs(std::stod(line.substr(line.rfind(' ') + 1)));
      document["bot_x"] = distance + off;
    }
    if (request.value("op", "") == "state") {
      return Json{{"ok", true},
                  {"clients", Json{Json{{"slot", 0}, {"alive", true}, {"spawn_count", 1}, {"origin", Json{0, 0, 0}}},
                                   Json{{"slot", 4}, {"alive", true}, {"spawn_count", 1}, {"health", 100},
                                        {"origin", Json{document.value("bot_x", 0.0), 0, 0}}}}}};
    }
    return std::nullopt;
  });
}

TEST(ClientHudPlacement, DistancesInTurnWithinEightUnits) {
  {
    Fixture f;
    placement_world(f, 4);
    // The counter picks the next distance and belongs to the caller, so successive calls go on
    // through the list. There are ten distances: 9 takes the last, -224, and 10 wraps round to the
    // first, 96. Each call that succeeds at once moves it on by one, hence 11.
    std::size_t counter = 9;
    const Json person{{"spawn_count", 1}};
    auto first = place_bot(f.session, 4, 0, person, counter);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<Placed>(*first));
    auto second = place_bot(f.session, 4, 0, person, counter);
    ASSERT_TRUE(second);
    EXPECT_EQ(counter, 11u);
    std::vector<std::string> lines;
    for (const Json& request : f.requests_of("server")) {
      if (request.value("line", "").starts_with("devtele")) lines.push_back(request["line"]);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"devtele 4 near 0 -224", "devtele 4 near 0 96"}));
  }
  {
    Fixture f;
    // An offset of 9 is beyond the 8 units allowed, so each distance in turn is refused: 96 lands
    // at 105. After all ten the counter is 10, and the outcome is `Lost` with the reasons. That is
    // a normal result and not an error, since a caller may try again.
    placement_world(f, 9);
    std::size_t counter = 0;
    auto lost = place_bot(f.session, 4, 0, Json{{"spawn_count", 1}}, counter);
    ASSERT_TRUE(lost);
    ASSERT_TRUE(std::holds_alternative<Lost>(*lost));
    const std::string& why = std::get<Lost>(*lost).why;
    EXPECT_TRUE(why.starts_with("bot 4: no spot round the person held: [dist 96: the bot stands 105.0 units from the "
                                "person right after devtele, not 96; "))
        << why;
    EXPECT_EQ(counter, 10u);
  }
}

// A listen server with the player on `team` in slot 0 and one live bot on each team (slot 3 on team 1,
// slot 4 on team 2); the expectation's counter rises once a bot is placed at `holds_at` units.
void aim_world(Fixture& f, Json team, int holds_at) {
  f.client.document = Json{{"player", Json{{"client", 0}, {"origin", Json{0, 0, 0}}}},
                           {"hud", Json{{"stats", Json{{"seen", 0}}}}},
                           {"entities", Json{{"list", Json::array()}}}};
  // A null team leaves the key out, which gives a player whose team is unknown.
  if (!team.is_null()) f.client.document["player"]["team"] = team;
  f.hook([holds_at](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("cmd", "") != "server") return std::nullopt;
    if (request.value("op", "") == "state") {
      return Json{{"ok", true},
                  {"clients", Json{Json{{"slot", 0}, {"bot", false}, {"team", 1}, {"alive", true}},
                                   Json{{"slot", 2}, {"bot", true}, {"team", 1}, {"alive", false}},
                                   Json{{"slot", 3}, {"bot", true}, {"team", 1}, {"alive", true}},
                                   Json{{"slot", 4}, {"bot", true}, {"team", 2}, {"alive", true}}}}};
    }
    const std::string line = request.value("line", "");
    // The space before the number keeps 1150 from passing for 150. A test that passes a distance
    // no placement uses gets a world in which the placement itself has no effect on the counter.
    if (line.ends_with(fmt::format(" {}", holds_at))) document["hud"]["stats"]["seen"] = 1;
    return std::nullopt;
  });
}

// Filters the placement lines from the server requests in the order sent. The order is what the
// tests look at, since it shows both which bot was chosen and which distances were tried.
std::vector<std::string> devtele_lines(const Fixture& f) {
  std::vector<std::string> lines;
  for (const Json& request : f.requests_of("server")) {
    const std::string line = request.value("line", "");
    if (line.starts_with("devtele")) lines.push_back(line);
  }
  return lines;
}

TEST(ClientHudAim, ABotOfTheWantedSideIsPlacedAtEachDistanceInTurn) {
  // The expectation is a set of wait conditions: the caller says what must become true once the
  // bot is in view, and the search moves the bot until it does.
  const Json seen{{"hud.stats.seen", Json{{"ge", 1}}}};
  // Teammate mode on team 2 takes the bot of team 2; the try at 150 holds after the one at 200 failed.
  {
    Fixture f;
    aim_world(f, Json(2), 150);
    auto look = *control::look_driver(f.session);
    // The flag says whether an enemy is wanted. With false and a player on team 2, the bot in slot
    // 4 of team 2 is taken.
    ASSERT_TRUE(find_player_to_aim(f.session, look, false, seen, "never seen"));
    EXPECT_EQ(devtele_lines(f), (std::vector<std::string>{"devtele 4 near 0 200", "devtele 4 near 0 150"}));
    EXPECT_EQ(look.target_mode, control::TargetMode::Nearest);
  }
  // No try holds: three notes, the bot unseen by the client.
  {
    Fixture f;
    aim_world(f, Json(2), 999);
    auto look = *control::look_driver(f.session);
    const auto aimed = find_player_to_aim(f.session, look, true, seen, "never seen");
    ASSERT_FALSE(aimed);
    // With true and team 2 an enemy is on team 1. Slot 2 comes first but is dead, so slot 3 is
    // used. The distances are tried as 200, 150 and 250, and each failure adds its own part to the
    // message.
    EXPECT_EQ(devtele_lines(f), (std::vector<std::string>{"devtele 3 near 0 200", "devtele 3 near 0 150",
                                                          "devtele 3 near 0 250"}));
    EXPECT_TRUE(aimed.error().message.starts_with("bot 3 at 200 units: never seen: not within 25 s; observed "))
        << aimed.error().message;
    // The client's entity list is empty, so the note says that the client does not see the bot.
    // This separates a bot that was placed but not sent to the client from one that was seen and
    // missed.
    EXPECT_NE(aimed.error().message.find("; client sees bot None; player origin [0,0,0]"), std::string::npos);
    EXPECT_NE(aimed.error().message.find("; bot 3 at 250 units: "), std::string::npos);
  }
  // A player on no team.
  for (const Json& team : {Json(), Json(3)}) {
    Fixture f;
    aim_world(f, team, 200);
    auto look = *control::look_driver(f.session);
    const auto aimed = find_player_to_aim(f.session, look, true, seen, "never seen");
    ASSERT_FALSE(aimed);
    // The search prints a missing team as 0, not as None like the fire and kill-cam steps do, so a
    // missing value and a real 0 read the same here.
    EXPECT_EQ(aimed.error().message, fmt::format("the player is on no team ({})", team.is_null() ? 0 : 3));
  }
}

// With the enemy colour off, the crosshair over an enemy must be white on each frame where the
// tint would be due. The step compares how far the two counts rose, not what they stand at.
TEST(ClientHudAim, TheEnemyColourOffCountsWhiteFrames) {
  struct Case {
    Json cvar_value;
    std::uint64_t due_gain;
    std::uint64_t white_gain;
    std::string error;
  };
  // The counts start at 5 and 4 and rise to 105 and 104, so 100 of 100 frames were white, although
  // the totals differ. One white frame fewer fails the step. In the last row the cvar itself did
  // not change, which is reported before any frames are counted.
  const Case cases[] = {
      {Json("0"), 100, 100, ""},
      {Json("0"), 100, 99, "with cg_crosshairEnemyColor 0 the crosshair over an enemy was white on 99 of 100 frames"},
      {Json("1"), 100, 100, R"(cg_crosshairEnemyColor stayed "1" after the server turned sv_cheats on)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f;
    aim_world(f, Json(1), 0);
    f.client.document["cvars"] = Json{{"cg_crosshairEnemyColor", c.cvar_value}};
    f.client.document["hud"]["stats"] = Json{{"crosshair_enemy_due_frames", 5}, {"crosshair_enemy_due_white_frames", 4}};
    const FakeClient::Hook world = f.client.hook;
    const auto frame = f.dir.write("shot.png", std::string(2048, 'x'));
    f.client.hook = [&](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") == "capture") return Json{{"ok", true}, {"path", frame.string()}};
      // The counts rise when the bot is placed, so a reading taken before the placement still has
      // the old values and the rise is seen in full.
      if (request.value("line", "").starts_with("devtele")) {
        Json& stats = document["hud"]["stats"];
        stats["crosshair_enemy_due_frames"] = 5 + c.due_gain;
        stats["crosshair_enemy_due_white_frames"] = 4 + c.white_gain;
      }
      return world(request, document);
    };
    auto look = *control::look_driver(f.session);
    const auto checked = crosshair_enemy_colour_off(f.session, look);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
      EXPECT_TRUE(std::filesystem::exists(f.dir / "crosshair_enemy_white.png"));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

// The listen server's "clients" state as the fake's listen server answers it.
void serve_clients(Fixture& f, Json clients) {
  // The fake's own listen server answers from this part of the document, so no hook is needed. The
  // outer "clients" is the name of the state asked for and the inner one is the key in its reply.
  f.client.document["listen_server"]["state"]["clients"] = Json{{"clients", std::move(clients)}};
}

// Three operations that look up a client record are run against the same list: a human, a dead bot
// and a living bot of the other team. Each must fail with the right text and only after it has
// waited as long as it should.
TEST(ClientHudRecords, TheRecordOperationsNameWhatTheyMissed) {
  const Json person{{"slot", 0}, {"bot", false}, {"team", 2}, {"alive", true}, {"health", 100}};
  const Json dead_bot{{"slot", 4},         {"bot", true},    {"team", 2},         {"alive", false},
                      {"health", 0},       {"spawn_count", 2}, {"deaths", 1},     {"shots", 0},
                      {"weapon_name", "mp5_mp"}, {"origin", Json{1, 2, 3}}};
  const Json live_friend{{"slot", 5}, {"bot", true}, {"team", 1}, {"alive", true}};
  struct Case {
    std::string_view label;
    std::function<util::Result<void>(control::ControlSession&)> run;
    std::string error;
    std::chrono::seconds waited;  // at least this long on the clock before the failure
  };
  // The operations return different types, so each lambda keeps just the error. A missing slot is
  // reported at once, a living enemy is awaited for 20 s and a respawn for 30 s.
  const Case cases[] = {
      {"no slot 7",
       [](control::ControlSession& s) -> util::Result<void> {
         auto record = server_client(s, 7);
         if (!record) return std::unexpected(std::move(record.error()));
         return {};
       },
       "the server has no client 7", 0s},
      {"dead bots and humans are no enemy",
       [](control::ControlSession& s) -> util::Result<void> {
         auto bot = find_enemy_bot(s, 2);
         if (!bot) return std::unexpected(std::move(bot.error()));
         return {};
       },
       "no live bot on team 2", 20s},
      {"a bot never alive again",
       [](control::ControlSession& s) { return wait_bot_respawn(s, 4, "grenade"); },
       R"(grenade: bot 4 never respawned: weapon "mp5_mp" weapons null alive false health 0 spawn_count 2 deaths 1 )"
       R"(shots 0 origin [1,2,3])",
       30s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.hook(nullptr);
    serve_clients(f, Json{person, dead_bot, live_friend});
    const auto began = f.clock.now();
    const auto ran = c.run(f.session);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, c.error);
    EXPECT_GE(f.clock.now() - began, c.waited);
  }
  // The bot alive at once passes without a wait.
  Fixture f;
  f.hook(nullptr);
  // The same record with just "alive" changed is now found by both operations, so that flag is
  // what held them up before.
  Json alive_bot = dead_bot;
  alive_bot["alive"] = true;
  serve_clients(f, Json{person, alive_bot});
  EXPECT_TRUE(wait_bot_respawn(f.session, 4, "grenade"));
  const auto found = find_enemy_bot(f.session, 2);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, 4u);
}

TEST(ClientHudHelpers, StateNumberReadsOnlyACount) {
  struct Case {
    Json value;
    std::uint64_t number;
  };
  // Only a whole number of zero or more is taken. A negative number, a fraction, a text and null
  // all read as 0 without an error, so a counter that is not there yet counts as one that has not
  // started.
  const Case cases[] = {{Json(-1), 0}, {Json(2.5), 0}, {Json("3"), 0}, {Json(), 0}, {Json(3), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Fixture f;
    f.client.document = Json{{"hud", Json{{"stats", Json{{"marks", c.value}}}}}};
    f.hook(nullptr);
    const auto read = state_number(f.session, "hud.stats.marks");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.number);
  }
}

// A client whose frame counter moves by `per_wait` (negative: backwards) with every wait of a second.
void frames_per_wait(Fixture& f, std::int64_t start, std::int64_t per_wait) {
  f.client.document["client"]["frames"] = start;
  // This sets the client's hook directly instead of through `Fixture::hook`, so a wait costs
  // exactly one second and not 150 ms. Frames per wait are then frames per second, which keeps the
  // expected rates simple.
  f.client.hook = [&f, per_wait](const Json& request, Json& document) -> std::optional<Json> {
    if (request.value("cmd", "") == "wait") {
      f.clock.advance(1s);
      document["client"]["frames"] = document["client"]["frames"].get<std::int64_t>() + per_wait;
    }
    return std::nullopt;
  };
}

// The rate is the counter's rise divided by the clock's: 60 frames over one second give 60. A
// counter that falls, as after a restart, gives 0 and not a negative rate.
TEST(ClientHudHelpers, TheFrameRateIsTheCountersRiseOverTheClock) {
  struct Case {
    std::int64_t per_wait;
    double rate;
  };
  const Case cases[] = {{60, 60.0}, {0, 0.0}, {-5, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_wait);
    Fixture f;
    frames_per_wait(f, 100, c.per_wait);
    const auto rate = measure_frame_rate(f.session, 1s);
    ASSERT_TRUE(rate) << rate.error().message;
    EXPECT_DOUBLE_EQ(*rate, c.rate);
  }
  Fixture none;
  none.hook(nullptr);
  // A client without a frame counter is an error. Returning 0 would make it look like a client
  // that has stopped drawing.
  const auto missing = measure_frame_rate(none.session, 1s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no client.frames");
}

TEST(ClientHudSync, AFrameRateIsAwaitedForFifteenSeconds) {
  struct Case {
    std::int64_t per_wait;
    bool reached;
    double rate;
  };
  // 31 frames a second reach half of 60 at once; 20 never does, and the best is reported after 15 s.
  const Case cases[] = {{31, true, 31.0}, {20, false, 20.0}, {-1, false, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_wait);
    Fixture f;
    frames_per_wait(f, 1000, c.per_wait);
    const auto began = f.clock.now();
    // 30.0 is the rate to reach. The result pairs whether it was reached with the rate seen, so a
    // time-out is not an error here and the caller can word its own message around the best rate.
    const auto waited = wait_frame_rate(f.session, 30.0);
    ASSERT_TRUE(waited) << waited.error().message;
    EXPECT_EQ(waited->first, c.reached);
    EXPECT_DOUBLE_EQ(waited->second, c.rate);
    // Both directions are tested: a rate that is never reached must use up the 15 s, and one that
    // is reached must return before that.
    EXPECT_EQ(f.clock.now() - began >= 15s, !c.reached);
  }
}

TEST(ClientHudSync, PingFramesReadFramesElseFrame) {
  struct Case {
    Json reply;
    std::uint64_t frames;
  };
  // "frames" is used if the reply has it, otherwise "frame", and a reply with neither counts as 0.
  const Case cases[] = {{Json{{"ok", true}, {"frames", 5}}, 5}, {Json{{"ok", true}, {"frame", 5}}, 5}, {Json{{"ok", true}}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    Fixture f;
    f.hook([&c](const Json& request, Json&) -> std::optional<Json> {
      if (request.value("cmd", "") == "ping") return c.reply;
      return std::nullopt;
    });
    const auto frames = ping_frames(f.session);
    ASSERT_TRUE(frames) << frames.error().message;
    EXPECT_EQ(*frames, c.frames);
  }
  // The real client's "frame" counter read in the time-out text: drawn frames, none when it fell.
  for (const auto& [step, drawn] : {std::pair{7, 7 * 201}, std::pair{-1, 0}}) {
    SCOPED_TRACE(step);
    Fixture f;
    std::int64_t frame = 500;
    bool first = true;
    f.hook([&](const Json& request, Json&) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "ping") {
        // The first ping answers 500 and later ones a fixed other number. With 7 that is 500 +
        // 1407 = 1907, so 1407 frames were drawn; with -1 it is 299, below the start, and the
        // message must say 0.
        const Json reply{{"ok", true}, {"frame", first ? frame : frame + step * 201}};
        first = false;
        return reply;
      }
      if (cmd == "server" && request.value("op", "") == "command_frame") {
        // The slot is there but its command frame is null, so no frame ever fits. The reader goes
        // on to its time-out and quotes the null.
        return Json{{"ok", true}, {"clients", Json::array({Json{{"slot", 3}, {"command_frame", nullptr}}})}};
      }
      return std::nullopt;
    });
    const auto timed_out = sync_frame(f.session, 3, true, true);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message,
              fmt::format("no matching sync empty frame (right=true; the client drew {} frames in the wait): null", drawn));
  }
}

// A listen server whose command frames always hold the input that the held move binds ask for, and whose
// client draws `before` frames a second until the synchronous setting is put back, `after` from then on.
void synchronous_world(Fixture& f, std::vector<std::string>& typed, std::int64_t before, std::int64_t after) {
  f.client.document = Json{{"console", Json{{"open", false}}},
                           {"client", Json{{"frames", 0}}},
                           {"cvars", Json{{"com_maxfps", "85"}, {"r_vsync", "1"}}},
                           {"player", Json{{"client", 3}}},
                           {"listen_server", Json{{"cvars", Json{{"g_synchronousClients", "0"}}}}}};
  // The held binds and the restore mark live in shared pointers because the hook outlives this
  // function and may be copied; all copies then see the same state.
  auto held = std::make_shared<std::set<std::string>>();
  auto restored = std::make_shared<bool>(false);
  f.client.hook = console(typed, [&f, held, restored, before, after](const Json& request, Json& document) -> std::optional<Json> {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "wait") {
      f.clock.advance(1s);
      document["client"]["frames"] = document["client"]["frames"].get<std::int64_t>() + (*restored ? after : before);
    }
    if (cmd == "key" && request.contains("bind")) {
      const std::string bind = request.value("bind", "");
      if (request.value("action", "") == "down") held->insert(bind);
      if (request.value("action", "") == "up") held->erase(bind);
    }
    // The synchronous setting was "0" to begin with, so a server cvar write of "0" marks the
    // restore. From then on the frame rate is `after`, and the step's last measurement sees it.
    if (cmd == "server" && request.value("op", "") == "cvar" && request.value("value", Json()) == Json("0")) {
      *restored = true;
    }
    if (cmd == "server" && request.value("op", "") == "command_frame") {
      // The input is built from the binds held at this moment, so the server's frame follows the
      // keys without delay. A bind that the step forgot to press or release would show up as the
      // wrong input.
      const bool right = held->contains("+moveright");
      const Json input{{"forwardmove", held->contains("+forward") ? 127 : 0},
                       {"rightmove", right ? 127 : 0},
                       {"buttons", held->contains("+gostand") ? 4 : 0},
                       {"server_time", 900}};
      // A request that collects over some time gets 3 inputs, a backlog; one without gets 0 and so
      // shows a retained input. The three inputs are then made alike, with just the selected one
      // stamped with the level time of 1000.
      Json frame = command_frame(request.value("collect_ms", 0) > 0 ? 3 : 0, 1000, 950);
      frame["retained"] = input;
      frame["latest_received"] = input;
      frame["selected"] = input;
      frame["selected"]["server_time"] = 1000;
      return Json{{"ok", true}, {"clients", Json::array({Json{{"slot", 3}, {"command_frame", frame}}})}};
    }
    return std::nullopt;
  });
}

// The step measures the frame rate at its start and again after the settings are back. It was 60,
// so at least 30 must return: 31 passes, and 20 fails after 15 s.
TEST(ClientHudSync, TheFrameRateMustComeBackToHalfOfWhatItWas) {
  struct Case {
    std::int64_t after;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {31, ""},
      {20, "after vid_restart put r_vsync 1 back the client drew at most 20.0 frames a second in 15 s, against 60.0 "
           "before the step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Fixture f;
    std::vector<std::string> typed;
    synchronous_world(f, typed, 60, c.after);
    std::vector<std::string> notes;
    const auto checked = synchronous_client_simulation(f.session, notes);
    // The video is restarted twice, once for the changed r_vsync and once to put it back. This
    // holds in the failing case too, since the rate is judged after the restore.
    EXPECT_EQ(typed, (std::vector<std::string>{"vid_restart", "vid_restart"}));
    if (c.error.empty()) {
      ASSERT_TRUE(checked) << checked.error().message;
      ASSERT_FALSE(notes.empty());
      EXPECT_EQ(notes.back(), "frame rate around the synchronous step: 60 a second before, 31 after vid_restart put "
                              "r_vsync 1 back");
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

// A weapon switch lasts about half a second, so too few frames would miss it. The gate waits for
// 20 frames a second and returns the rate it found; at 15 it gives up after 30 s with the best
// rate in its text.
TEST(ClientHudCrosshair, TheSwitchWaitsForTwentyFramesASecond) {
  struct Case {
    std::int64_t per_wait;  // frames per wait of half a second on this clock: one second
    std::string error;
  };
  const Case cases[] = {
      {25, ""},
      {15, "the client drew at most 15.0 frames a second for 30 s, too few to draw a half-second weapon switch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_wait);
    Fixture f;
    frames_per_wait(f, 0, c.per_wait);
    const auto began = f.clock.now();
    const auto gate = switch_frame_rate(f.session);
    if (c.error.empty()) {
      ASSERT_TRUE(gate) << gate.error().message;
      EXPECT_DOUBLE_EQ(*gate, 25.0);
    } else {
      ASSERT_FALSE(gate);
      EXPECT_EQ(gate.error().message, c.error);
      EXPECT_GE(f.clock.now() - began, 30s);
    }
  }
}

// Every placement of the bot ends with it dead at its spot, and it is alive again by the next attempt.
TEST(ClientHudCompass, AGrenadeTestWhoseBotDiesInEveryAttemptFails) {
  Fixture f;
  f.client.document["player"] = Json{{"alive", true}};
  // Counts the state replies in which the bot is still dead. A placement sets it to 2, so the next
  // two queries show a dead bot and the third a living one again, which lets the following attempt
  // begin.
  auto dying = std::make_shared<int>(0);
  auto spawns = std::make_shared<int>(1);
  f.hook([dying, spawns](const Json& request, Json&) -> std::optional<Json> {
    if (request.value("cmd", "") != "server") return std::nullopt;
    if (request.value("line", "").starts_with("devtele")) *dying = 2;
    if (request.value("op", "") != "state") return std::nullopt;
    const bool bot_alive = *dying == 0;
    // The spawn count goes up with the last dead reply, so the bot that comes back has a new count
    // and can't be taken for the one that was placed.
    if (*dying > 0 && --*dying == 0) ++*spawns;
    return Json{{"ok", true},
                {"clients", Json{Json{{"slot", 0}, {"alive", true}, {"health", 100}, {"spawn_count", 1},
                                      {"origin", Json{0, 0, 0}}},
                                 Json{{"slot", 4}, {"alive", bot_alive}, {"health", bot_alive ? 100 : 0},
                                      {"spawn_count", *spawns}, {"origin", Json{500, 0, 0}}}}}};
  });
  const auto thrown = grenade_test(f.session, 0, 4);
  ASSERT_FALSE(thrown);
  const std::string& why = thrown.error().message;
  EXPECT_TRUE(why.starts_with("grenade: the bot died during every attempt: attempt 1: bot 4 died at its spot: dist 96: "
                              "the bot died right after devtele"))
      << why;
  // Each attempt takes the next distance in turn, 96, then -96, then 128, so a spot that kills the
  // bot is not tried again at once. After the third attempt the test gives up and names all three.
  EXPECT_NE(why.find("; attempt 2: bot 4 died at its spot: dist -96: "), std::string::npos) << why;
  EXPECT_NE(why.find("; attempt 3: bot 4 died at its spot: dist 128: "), std::string::npos) << why;
  EXPECT_EQ(why.find("attempt 4"), std::string::npos) << why;
  EXPECT_TRUE(f.requests_of("server").size() > 0);
  // The order to throw must come only after a placement that held. None did, so the server was
  // never told to make the bot fire.
  for (const Json& request : f.requests_of("server")) {
    EXPECT_FALSE(request.value("line", "").starts_with("devbotfire")) << "a bot that died was never told to throw";
  }
}

}  // namespace
}  // namespace harness::client_hud
