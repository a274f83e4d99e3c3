// The commands stage's steps against the fake client: the notes the steps make themselves, and that a
// failure names its step and stays in the session's record.
#include "harness/stages/client_menu/client_commands_steps.h"

#include <filesystem>
#include <fstream>

#include <memory>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_console.h"
#include "harness/control/testing/fake_program.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace harness::client_commands::steps_test {
namespace {

using namespace std::chrono_literals;
using control::Json;
using control::testing::ConsoleScript;
using control::testing::FakeClient;
using control::testing::FakeProgram;
using control::testing::print_line;

using Fixture = control::testing::ConsoleFixture;

using control::testing::error_of;

// Each case seeds the client's document with one value and expects the note to quote it in JSON
// form: the text "in 250" keeps its quotes, while the number 100 has none. The number case shows
// that only the text "in 100" passes, not a bare value equal to the time.
TEST(CommandsSteps, TheLevelFadeMustReadExactlyIn100) {
  struct Case {
    // Held as Json rather than a string so that the table can mix texts, a number and null.
    Json fade;
    std::string outcome;
  };
  const Case cases[] = {
      {"in 100", "ok"},
      {"in 250", "the level's sound faded in over snd_levelFadeTime: the level's sound did not fade in over 100 ms: "
                 "cgame.levelfade is \"in 250\""},
      {100, "the level's sound faded in over snd_levelFadeTime: the level's sound did not fade in over 100 ms: "
            "cgame.levelfade is 100"},
      {nullptr, "the level's sound faded in over snd_levelFadeTime: the level's sound did not fade in over 100 ms: "
                "cgame.levelfade is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fade.dump());
    Json cgame = Json::object();
    // A null fade leaves the key out instead of storing null, so the last case runs against an
    // empty cgame object, and the step must still report the fade as null.
    if (!c.fade.is_null()) cgame["levelfade"] = c.fade;
    Fixture f({}, Json{{"cgame", cgame}});
    EXPECT_EQ(error_of(the_levels_sound_faded_in(f.session)), c.outcome);
    // ASSERT, because the next line indexes the first record. A failed step is recorded too, with
    // ok false, so the count is one in each case.
    ASSERT_EQ(f.session.steps().size(), 1u);
    EXPECT_EQ(f.session.steps()[0]["ok"], c.outcome == "ok");
  }
}

// The client runs a typed exec from its configuration folder and refuses an absolute name: the step types
// the profile's file by its name there, and a refusal is the step's note in the client's own words.
TEST(CommandsSteps, TheProfileFileRunsByItsNameUnderTheConfigFolder) {
  // Spelled out in full, quotes included, because the fake compares whole lines: it keys the
  // scripted reply and decides whether the marker comes back. Changing kProfileConfigName or the
  // way the step quotes it makes this test fail.
  const std::string relative = "exec \"players/profiles/harness/config_mp.cfg\"";
  struct Case {
    std::string label;
    std::vector<std::string> printed;  // what the client prints for the relative exec
    // Kept apart from the printed lines so that the silent case can fail on the marker's value
    // alone, with no refusal on the console to report.
    bool runs;                         // whether it brings back the marker
    std::string outcome;
  };
  const Case cases[] = {
      {"run", {"execing players/profiles/harness/config_mp.cfg from disk"}, true, "ok"},
      {"refused", {"couldn't exec players/profiles/harness/config_mp.cfg"}, false,
       "writeconfig exports and usage: couldn't exec players/profiles/harness/config_mp.cfg"},
      {"refused as leaving the folder", {"couldn't exec: path escapes the config folder"}, false,
       "writeconfig exports and usage: couldn't exec: path escapes the config folder"},
      {"silent", {}, false, "writeconfig exports and usage: writeconfig_marker is \"exported\", not \"baseline\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Shared between the test and the callback that the fixture takes by value, so the lines
    // recorded there can be read after the step returns.
    auto execs = std::make_shared<std::vector<std::string>>();
    const std::vector<std::string> usage = {"Usage: writeconfig <filename>"};
    Fixture f({.replies = {{"writeconfig", usage}, {"writeconfig commands-invalid extra", usage}, {relative, c.printed}},
               .on_line =
                   [execs, runs = c.runs, relative](const std::string& line, Json& document) {
                     // The marker follows what the step types: the seta makes it "exported", and
                     // only an exec that runs turns it back to "baseline". In the silent case
                     // nothing turns it back, which is why the note reads "exported", not
                     // "baseline".
                     if (line == "seta writeconfig_marker exported") document["cvars"]["writeconfig_marker"] = "exported";
                     if (!line.starts_with("exec ")) return;
                     execs->push_back(line);
                     if (runs && line == relative) document["cvars"]["writeconfig_marker"] = "baseline";
                   }},
              Json{{"menu", Json{{"open", Json{"main_text"}}}}, {"cvars", Json::object()}});
    EXPECT_EQ(error_of(writeconfig_exports_and_usage(f.session)), c.outcome);
    // Holds for the refused and silent cases too: one exec, by the relative name, with no second
    // try under another name.
    EXPECT_EQ(*execs, std::vector<std::string>{relative});
    ASSERT_EQ(f.session.steps().size(), 1u);
    EXPECT_EQ(f.session.steps()[0]["step"], "writeconfig exports and usage");
    EXPECT_EQ(f.session.steps()[0]["ok"], c.outcome == "ok");
  }
}

// The first two cases part a count that was read and is zero, Some(0), from a line that has the
// words "total images" but no number, None. The last case passes both imagelist checks, which
// shows as a failure further on, at a reply this fake was given no script for.
TEST(CommandsSteps, ImagelistMustCountImagesAndEndWithItsRelatedCommands) {
  const std::string related = "Related commands: meminfo, imagelist, gfx_world";
  struct Case {
    std::string label;
    std::vector<std::string> printed;
    std::string outcome;
  };
  const Case cases[] = {
      {"zero images", {"0 total images", related}, "imagelist counted no images: Some(0)"},
      {"no count", {"lots of total images", related}, "imagelist counted no images: None"},
      {"no related commands", {"12 total images", "done"},
       "imagelist did not end with its related commands: Some(\"done\")"},
      {"the refusal of the next line", {"12 total images", related}, "no new console reply line with \"issue=581\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f({.replies = {{"imagelist", c.printed}}});
    const std::string outcome = error_of(the_renderer_commands_step(f.session));
    // Only the beginning is compared, so whatever the step adds after the expected note is left
    // open.
    EXPECT_TRUE(outcome.starts_with("the renderer commands at the front end: " + c.outcome)) << outcome;
  }
}

// A wait for the player to live finds a dead one back, in his next life, with what else he was; true when it
// did.
bool respawn_when_waited_for(const Json& request, Json& player) {
  // The state of a wait is keyed by dotted paths, so "player.alive" is one flat key and not a
  // nested object. The cmd test comes first so that state is looked up on wait requests alone.
  const bool waits_for_life = request.value("cmd", "") == "wait" && request["state"].contains("player.alive");
  // A living player is left alone, so repeated waits within one life do not raise spawn_count.
  if (!waits_for_life || player["alive"] != false) return false;
  player["alive"] = true;
  player["killcam"] = false;
  // The count is read as an int, so a test whose player can die must give him a numeric
  // spawn_count. The stance flags stay as they were; a caller that models stance rewrites them
  // when this returns true.
  player["spawn_count"] = player["spawn_count"].get<int>() + 1;
  return true;
}

// The player stays alive throughout, so the failure can come only from the stance and not from a
// death that would excuse another try.
TEST(CommandsSteps, StancesMustEndStanding) {
  // A toggleprone that leaves the player crouched after the second press.
  Fixture f({.on_line =
                 [presses = 0](const std::string& line, Json& document) mutable {
                   if (line != "toggleprone") return;
                   ++presses;
                   // First press: prone true, crouched false. Second press: prone false, crouched
                   // true. A check that only looked for prone to clear would pass here, so the
                   // step has to see both flags false.
                   document["player"]["prone"] = presses == 1;
                   document["player"]["crouched"] = presses == 2;
                 }},
            Json{{"player", Json{{"prone", false}, {"crouched", false}, {"alive", true}, {"killcam", false}}}});
  const std::string outcome = error_of(the_stance_commands(f.session));
  EXPECT_TRUE(outcome.starts_with("the stance commands, typed and bound: toggleprone again did not stand: not within 5 s"))
      << outcome;
}

TEST(CommandsSteps, StancesKilledPartWayAreToggledAgainInTheNextLife) {
  // Killed as he goes prone the first time: the respawn stands him up, and the toggles begin again.
  int prone_presses = 0;
  Fixture f({.on_line =
                 [&, killed = false](const std::string& line, Json& document) mutable {
                   Json& player = document["player"];
                   if (line == "toggleprone") {
                     ++prone_presses;
                     // Flips the flag itself, with no latch behind it, so here a death really does
                     // clear the stance, unlike in the next test.
                     player["prone"] = !player["prone"].get<bool>();
                     if (!killed) {
                       killed = true;
                       // Replaces the whole player, which also wipes the prone flag set just
                       // above. The step therefore never sees him prone in this life, and the
                       // respawn takes spawn_count from 2 to 3.
                       player = Json{{"alive", false}, {"killcam", true}, {"prone", false}, {"crouched", false},
                                     {"spawn_count", 2}};
                     }
                   }
                   // Mirrored into the document's binds, where the step can read the bind back.
                   // The key handler below toggles on f7 by itself and does not consult this
                   // entry.
                   if (line == "bind f7 togglecrouch") document["binds"]["f7"] = "togglecrouch";
                 },
             .next = [](const Json& request, Json& document) -> std::optional<Json> {
               Json& player = document["player"];
               const std::string cmd = request.value("cmd", "");
               respawn_when_waited_for(request, player);
               // Acting on anything but "down" makes a down and up pair count as one press;
               // otherwise the second request would undo the first.
               if (cmd == "key" && request.value("name", "") == "f7" && request.value("action", "") != "down") {
                 player["crouched"] = !player["crouched"].get<bool>();
               }
               return std::nullopt;
             }},
            Json{{"player", Json{{"prone", false}, {"crouched", false}, {"alive", true}, {"killcam", false}, {"spawn_count", 1}}}});
  EXPECT_EQ(error_of(the_stance_commands(f.session)), "ok");
  // The first press is the one that kills him, the second makes him prone in the new life and the
  // third stands him up. Two would mean the step carried on from where the death cut it off.
  EXPECT_EQ(prone_presses, 3);
}

TEST(CommandsSteps, ATryAfterADeathBeginsWithTheStanceLatchStanding) {
  // As in the client, the stance follows a latch that the death does not reset: killed just after his first
  // toggleprone, the player respawns prone, and a try that only toggled again would stand him up instead.
  enum Latch { kStand, kCrouch, kProne };
  // Lives outside the callbacks because typed lines and the f7 key both change it, and it has to
  // outlast the player object that the death replaces.
  Latch latch = kStand;
  std::vector<std::string> typed;
  const auto show_stance = [&](Json& player) {
    player["prone"] = latch == kProne;
    player["crouched"] = latch == kCrouch;
  };
  Fixture f({.on_line =
                 [&, killed = false](const std::string& line, Json& document) mutable {
                   typed.push_back(line);
                   // Toggling prone from a crouch gives prone, and toggling it from prone gives
                   // standing. The crouch toggle mirrors this, while gocrouch sets the crouch
                   // whatever came before.
                   if (line == "toggleprone") latch = latch == kProne ? kStand : kProne;
                   if (line == "togglecrouch") latch = latch == kCrouch ? kStand : kCrouch;
                   if (line == "gocrouch") latch = kCrouch;
                   if (line == "bind f7 togglecrouch") document["binds"]["f7"] = "togglecrouch";
                   Json& player = document["player"];
                   // The death comes after the latch has moved to prone, so the latch keeps that
                   // stance while the replaced player shows none.
                   if (line == "toggleprone" && !killed) {
                     killed = true;
                     player = Json{{"alive", false}, {"killcam", true}, {"prone", false}, {"crouched", false},
                                   {"spawn_count", 2}};
                   }
                   // A dead player shows no stance, though the lines typed meanwhile still move
                   // the latch; it becomes visible again at the respawn.
                   if (player["alive"] == true) show_stance(player);
                 },
             .next = [&](const Json& request, Json& document) -> std::optional<Json> {
               Json& player = document["player"];
               const std::string cmd = request.value("cmd", "");
               // The respawn shows the latch at once, so the player comes back prone from the
               // toggle that was under way when he died.
               if (respawn_when_waited_for(request, player)) show_stance(player);
               if (cmd == "key" && request.value("name", "") == "f7" && request.value("action", "") != "down") {
                 latch = latch == kCrouch ? kStand : kCrouch;
                 show_stance(player);
               }
               return std::nullopt;
             }},
            Json{{"player", Json{{"prone", false}, {"crouched", false}, {"alive", true}, {"killcam", false}, {"spawn_count", 1}}}});
  EXPECT_EQ(error_of(the_stance_commands(f.session)), "ok");
  // Only the opening of the second try matters here, so later lines are cut off. Taking the
  // smaller size keeps a shorter list from being padded with empty strings, which would blur the
  // failure output.
  typed.resize(std::min<std::size_t>(typed.size(), 4));
  // After the death the latch goes from prone to crouch by gocrouch, then to standing by
  // togglecrouch, and the fourth line starts the toggles afresh. Both are needed: togglecrouch
  // alone would turn prone into a crouch, not into standing.
  EXPECT_EQ(typed, (std::vector<std::string>{"toggleprone", "gocrouch", "togglecrouch", "toggleprone"}));
}

// The "1" key of the quick message menus: from quickmessage it opens quickcommands, from quickcommands it says
// the line and closes the menus. True when the key was "1".
bool quick_menu_one(const std::string& name, Json& open) {
  if (name != "1") return false;
  // The braces build a one-element array, so the comparison is with the whole list of open menus.
  // Anything but quickmessage alone ends as an empty list. The key's action is not looked at, so
  // each request for "1" moves one step: quickmessage, quickcommands, closed.
  open = open == Json{"quickmessage"} ? Json{"quickcommands"} : Json::array();
  return true;
}

TEST(CommandsSteps, OnlyANewTeamLineCounts) {
  // The quick message menus open and close as the keys ask, but no team line comes back: the one on the
  // console from before does not count.
  // Written in the session's folder, where the client keeps its captures, once the fixture has made it.
  const auto shot = std::make_shared<std::filesystem::path>();
  Fixture f({.next = [shot](const Json& request, Json& document) -> std::optional<Json> {
              // A capture is answered with the path of a file the test writes itself. The pointer
              // is read when the request comes, so it may be filled in after the fixture is built
              // but must be before the step runs.
              if (request.value("cmd", "") == "capture") return Json{{"path", shot->string()}};
              if (request.value("cmd", "") != "key") return std::nullopt;
              const std::string name = request.value("name", "");
              const std::string action = request.value("action", "");
              Json& open = document["menu"]["open"];
              // The menu opens on the release, so a down and up pair opens it once.
              if (name == "b" && action == "up") open = Json{"quickmessage"};
              quick_menu_one(name, open);
              return std::nullopt;
            }},
            Json{{"menu", Json{{"open", Json::array()}}},
                 {"console", Json{{"open", false}, {"lines", Json{"(Team) bot: hi"}}}},
                 {"player", Json{{"alive", true}, {"killcam", false}}}});
  *shot = f.dir.write("shot.png", std::string(2048, 'x'));
  // The two "1" presses have closed the menus by the time the step gives up, hence "top menu None"
  // in the note. The old "(Team) bot: hi" was already there when the step began.
  EXPECT_EQ(error_of(the_quick_message_menu_says_a_team_line(f.session)),
            "the quick message menu says a team line: the server relayed no team line; top menu None");
}

TEST(CommandsSteps, TheQuickMessageKeyIsPressedByALivingPlayer) {
  // A dead player's "b" opens nothing; the bots may kill the player before the press or as it is made.
  struct Case {
    std::string label;
    bool dead_at_first;   // dead as the step begins, back once waited for
    int killed_pressing;  // the presses during which he is killed
    // When false, the fake skips the respawn helper, so a wait for life is never met.
    bool comes_back;
    // Counted on the release of "b", whether or not the menu opened.
    int presses;
    std::string outcome;
  };
  const std::string team_line = "the quick message menu says a team line: ";
  const Case cases[] = {
      {"alive", false, 0, true, 1, "ok"},
      {"dead, then back", true, 0, true, 1, "ok"},
      {"killed as b is pressed", false, 1, true, 2, "ok"},
      {"killed at every press", false, 3, true, 3, team_line + "quickmessage was not the top menu within 5 s"},
      {"dead and never back", true, 0, false, 0, team_line + "the player did not come back to life"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto shot = std::make_shared<std::filesystem::path>();
    int presses = 0;
    // The kills are copied into the callback and counted down there, leaving the const table
    // untouched.
    Fixture f({.next = [&, shot, kills = c.killed_pressing](const Json& request, Json& document) mutable
                   -> std::optional<Json> {
                const std::string cmd = request.value("cmd", "");
                Json& player = document["player"];
                if (cmd == "capture") return Json{{"path", shot->string()}};
                // Must come before the filter on key requests, since the respawn is triggered by a
                // wait.
                if (c.comes_back) respawn_when_waited_for(request, player);
                if (cmd != "key") return std::nullopt;
                const std::string name = request.value("name", "");
                Json& open = document["menu"]["open"];
                if (name == "b" && request.value("action", "") == "up") {
                  ++presses;
                  // The kill is applied before the test for a living player, so a press that kills
                  // opens nothing. With one kill, the first press is lost, the wait for life
                  // brings him back and the second press opens quickmessage.
                  if (kills > 0) {
                    --kills;
                    player["alive"] = false;
                    player["killcam"] = true;
                  }
                  if (player["alive"] == true) open = Json{"quickmessage"};
                } else if (quick_menu_one(name, open) && open.empty()) {
                  // The line appears only once a "1" has left no menu open, so it is new compared
                  // with the empty console the step started from.
                  document["console"]["lines"].push_back("(Team) player: Follow me!");
                }
                return std::nullopt;
              }},
              Json{{"menu", Json{{"open", Json::array()}}},
                   {"console", Json{{"open", false}, {"lines", Json::array()}}},
                   {"player", Json{{"alive", !c.dead_at_first}, {"killcam", c.dead_at_first}, {"spawn_count", 1}}}});
    *shot = f.dir.write("shot.png", std::string(2048, 'x'));
    const std::string outcome = error_of(the_quick_message_menu_says_a_team_line(f.session));
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    // Bounds the tries from both sides: three kills use up three presses and the step gives up,
    // while a player who never comes back gets no press at all.
    EXPECT_EQ(presses, c.presses);
  }
}

TEST(CommandsSteps, TheViewIsLookedDownInOneLife) {
  // The down arrow pitches a living player's view down; a respawn levels it, so a kill during the hold leaves
  // it at -12.
  struct Case {
    std::string label;
    int killed_holding;  // the holds during which he is killed
    // The number of times the down arrow must be released: one for each kill plus the one that
    // succeeds, up to three.
    int holds;
    std::string outcome;
  };
  const Case cases[] = {
      {"alive", 0, 1, "ok"},
      {"killed as the key is held", 1, 2, "ok"},
      {"killed at every hold", 3, 3,
       "look down, then a bound centerview: the view's pitch is -12, not within -90..-20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto shot = std::make_shared<std::filesystem::path>();
    int holds = 0;
    Fixture f({.next = [&, shot, kills = c.killed_holding](const Json& request, Json& document) mutable
                   -> std::optional<Json> {
                const std::string cmd = request.value("cmd", "");
                Json& player = document["player"];
                if (cmd == "capture") return Json{{"path", shot->string()}};
                respawn_when_waited_for(request, player);
                // A hold is counted once, at its release, so the pitch changes only when the key
                // comes up.
                if (cmd != "key" || request.value("action", "") != "up") return std::nullopt;
                const std::string name = request.value("name", "");
                if (name == "downarrow") {
                  ++holds;
                  // -70 lies within the accepted -90..-20. A kill overwrites it with -12 in the
                  // same request, so the step finds either a view properly looked down or one
                  // outside the range.
                  document["view"]["pitch"] = -70;
                  if (kills > 0) {
                    --kills;
                    player["alive"] = false;
                    document["view"]["pitch"] = -12;
                  }
                }
                // The release of f9 plays the part of the bound centerview, taking the pitch from
                // -70 back to 0.
                if (name == "f9") document["view"]["pitch"] = 0;
                return std::nullopt;
              }},
              Json{{"view", Json{{"pitch", 0}}}, {"player", Json{{"alive", true}, {"killcam", false}, {"spawn_count", 1}}}});
    *shot = f.dir.write("shot.png", std::string(2048, 'x'));
    const std::string outcome = error_of(look_down_then_a_bound_centerview_step(f.session));
    // Compared whole, since the note ends with the pitch and its range and carries no further
    // state.
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(holds, c.holds);
  }
}

// The console refuses in the same words in all three cases; only the menu list and the connection
// differ. The fake's document does not change during the step, so the seeded state stands for what
// the refusal left behind.
TEST(CommandsSteps, ARefusedConnectMustLeaveNoMenuAndKeepTheMatch) {
  struct Case {
    std::string label;
    Json open;
    bool connected;
    std::string outcome;
  };
  const Case cases[] = {
      {"refused quietly", Json::array(), true, "ok"},
      {"the error popup opened", Json{"error_popmenu"}, true, "the refused connect opened a menu: not within 1 s"},
      {"the match dropped", Json::array(), false, "the refused connect dropped the match: not within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f({.replies = {{"connect 127.0.0.1:28998", {"Already connected to a server. Disconnect first"}}}},
              Json{{"menu", Json{{"open", c.open}}}, {"net", Json{{"connected", c.connected}}}});
    const std::string outcome = error_of(connect_in_a_match_is_refused(f.session));
    // The table holds the notes without the step's name, which is added here. The passing case has
    // no such prefix and needs the plain comparison.
    EXPECT_TRUE(outcome == c.outcome || outcome.starts_with("connect in a match is refused: " + c.outcome)) << outcome;
  }
}

TEST(CommandsSteps, AFailedConnectMustLeaveNoConnection) {
  struct Case {
    Json net;
    std::string outcome;
  };
  const Case cases[] = {
      {nullptr, "ok"},
      {Json{{"state", "connecting"}},
       "connect to an address nothing answers on: the failed connect left a connection: {\"state\":\"connecting\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net.dump());
    Json document = Json{{"menu", Json{{"open", Json::array()}}},
                         {"client", Json{{"in_world", false}}},
                         {"cvars", Json{{"com_errorMessage", ""}}}};
    // Without this the document has no net entry at all, which is the state the step accepts after
    // a failed connect.
    if (!c.net.is_null()) document["net"] = c.net;
    Fixture f({.on_line =
                   [](const std::string& line, Json& d) {
                     // Matches the full line, including the trailing "reconnect", so no other form
                     // of connect brings up the popup and its message.
                     if (line != "connect 127.0.0.1:28998 reconnect") return;
                     d["menu"]["open"] = Json{"main_text", "error_popmenu"};
                     d["cvars"]["com_errorMessage"] = "127.0.0.1:28998 did not answer";
                   },
               .next = [](const Json& request, Json& d) -> std::optional<Json> {
                 // Escape closes the popup and clears the message whatever the key's action, and
                 // repeating it changes nothing, so a down and up pair does no harm. Neither
                 // callback touches net, so a seeded "connecting" is still there when the step
                 // looks.
                 if (request.value("cmd", "") == "key" && request.value("name", "") == "escape") {
                   d["menu"]["open"] = Json{"main_text"};
                   d["cvars"]["com_errorMessage"] = "";
                 }
                 return std::nullopt;
               }},
              document);
    EXPECT_EQ(error_of(connect_to_an_address_nothing_answers_on(f.session)), c.outcome);
  }
}

TEST(CommandsSteps, WordsTheServerAnswersSkipTheirEcho) {
  // Every word answers but the unknown one, whose only line with its text is the echo.
  ConsoleScript script;
  // The first word gets a real answer so that the step reaches the second. An empty reply leaves
  // that one with its echo alone, and the step must time out rather than take the echo for an
  // answer.
  script.replies = {{"cmd say line_through_cmd", {"player: line_through_cmd"}}, {"zz_unknown_in_match", {}}};
  Fixture f(std::move(script));
  const std::string outcome = error_of(words_the_server_answers(f.session));
  EXPECT_TRUE(outcome.starts_with("words the server answers: no new console reply line with \"zz_unknown_in_match\" "
                                  "within 6 s; last lines"))
      << outcome;
}

// The steps' notes use these forms, as in "Some(0)" for a count of no images and "top menu None"
// for no open menu. Zero is a value and must not read as None.
TEST(CommandsSteps, OptionalForms) {
  EXPECT_EQ(optional_form(std::optional<std::uint64_t>(0)), "Some(0)");
  // The empty optional is given its type because a bare nullopt would fit both overloads and not
  // compile.
  EXPECT_EQ(optional_form(std::optional<std::uint64_t>()), "None");
  EXPECT_EQ(optional_form(std::optional<std::string>("quick\"commands")), "Some(\"quick\\\"commands\")");
  EXPECT_EQ(optional_form(std::optional<std::string>()), "None");
}

}  // namespace
}  // namespace harness::client_commands::steps_test
