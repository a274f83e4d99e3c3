// Turning, walking and firing through the control channel, against a fake client that turns its view while
// the arrow-key binds are held and empties its magazine while "+attack" is.
#include "harness/control/look.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "harness/control/testing/fake_program.h"
#include "testkit/temp_dir.h"

namespace harness::control {
namespace {

using namespace std::chrono_literals;
using testing::FakeClient;
using testing::FakeProgram;
using Words = std::vector<std::string>;

// A player that stands still: its view turns while an arrow-key bind is held through a pause, at the
// key speed the console set; "+attack" takes a round; the console opens and closes on its key.
struct World {
  // Degrees a second for both axes, starting at the 140 that look_driver takes when the client has
  // no such cvars. One number is enough because the console lines these tests expect set yaw and
  // pitch speed to the same value.
  float key_speed = 140;
  // The binds as the client sees them, built from the key requests alone; LookDriver::held is the
  // driver's own account, and the two have to agree once everything is released.
  std::set<std::string> held;
  std::vector<std::string> console_lines;
  // The last text sent; it becomes a console line only when the enter key follows.
  std::string typed;
};

// A connected session with a scripted client behind it. The member order matters: the program's
// script is made from the client, and the session connects to the program's address with the
// folder's path, so each must exist before the next and is destroyed after it.
struct Fixture {
  FakeClient client;
  FakeProgram program{testing::client_script(client)};
  testkit::TempDir dir;
  ControlSession session = std::move(*connect(program.address(), dir.path()));
  World world;

  Fixture() {
    // A living player of team 1 with no one else about and no cvars set, so look_driver falls back
    // to its defaults. The pitch of 50 is chosen for the key-only check: 20 degrees further down
    // would be 70, which runs into the limit of 60.
    client.document = Json{{"player", Json{{"alive", true},
                                           {"client", 0},
                                           {"team", 1},
                                           {"origin", Json{0.0, 0.0, 0.0}},
                                           {"angles", Json{50.0, 10.0, 0.0}},
                                           {"aim_angles", Json{50.0, 10.0, 0.0}}}},
                           {"hud", Json{{"live", Json{{"killcam", false}}},
                                        {"open_menus", Json::array()},
                                        {"report", Json{{"weapon", Json{{"clip", 30}}}}}}},
                           {"console", Json{{"open", false}}},
                           {"entities", Json{{"list", Json::array()}}},
                           {"client", Json{{"focused", true}, {"pointer_locked", false}, {"look_gate", "closed"}}},
                           {"cvars", Json::object()}};
    // The hook keeps a pointer to this fixture, so a Fixture has to stay where it was made; the
    // tests hold it as a local.
    client.hook = [this](const Json& request, Json& document) { return play(request, document); };
  }

  // Plays one request on the document and on World. It returns no reply of its own on any path;
  // what it changes is seen through later state requests. The named keys are tested before the
  // binds, so backquote and enter never reach the bind branch.
  std::optional<Json> play(const Json& request, Json& document) {
    const std::string cmd = request.value("cmd", "");
    const std::string bind = request.value("bind", "");
    const std::string action = request.value("action", "");
    if (cmd == "key" && request.value("name", "") == "backquote") {
      document["console"]["open"] = !document["console"]["open"].get<bool>();
    } else if (cmd == "text") {
      world.typed = request.value("text", "");
    } else if (cmd == "key" && request.value("name", "") == "enter") {
      world.console_lines.push_back(world.typed);
      // The prefix is 16 characters long, and stof stops at the first character that is no part of
      // a number: "set cl_yawspeed 20; set cl_pitchspeed 20" gives 20.
      if (world.typed.starts_with("set cl_yawspeed ")) world.key_speed = std::stof(world.typed.substr(16));
    } else if (cmd == "key" && !bind.empty()) {
      if (action == "down") world.held.insert(bind);
      if (action == "up") world.held.erase(bind);
      // A round goes with each press, not with the time held, so the magazine counts the "down"
      // requests: 30 becomes 29 after one press.
      if (bind == "+attack" && action == "down") {
        Json& clip = document["hud"]["report"]["weapon"]["clip"];
        clip = clip.get<int>() - 1;
      }
    } else if (cmd == "wait" && request["state"] == Json{{"client.frames", Json{{"lt", 0}}}}) {
      // At 20 degrees a second a pause of 175 ms turns 3.5 degrees, half of the 7 degree error
      // that such a hold is worked out from.
      const float turned = world.key_speed * request.value("timeout_ms", 0) / 1000.0f;
      Json& aim = document["player"]["aim_angles"];
      // Left adds to the yaw and down adds to the pitch, as in the angles of look.h. Nothing is
      // wrapped or limited here, so the pitch limit of the key-only check has to come from the
      // check itself.
      if (world.held.contains("+left")) aim[1] = aim[1].get<double>() + turned;
      if (world.held.contains("+right")) aim[1] = aim[1].get<double>() - turned;
      if (world.held.contains("+lookdown")) aim[0] = aim[0].get<double>() + turned;
      if (world.held.contains("+lookup")) aim[0] = aim[0].get<double>() - turned;
    }
    return std::nullopt;
  }
  // The requests in short form, oldest first. A driver made by driver() puts five cvar reads at
  // the front, which is why the tests below start comparing at index 5, or at 6 when they have
  // pressed a key before the part they look at.
  Words words() const { return testing::request_words(program.requests()); }
  LookDriver driver() {
    auto made = look_driver(session);
    EXPECT_TRUE(made);
    // EXPECT_TRUE does not end the test, so a failed read still has to give a driver; the default
    // one lets the test run on to its other checks.
    return made.value_or(LookDriver{});
  }
};

TEST(ControlLook, WrapAndVectors) {
  // The range is half open: 180 itself becomes -180, and so does 540, which is 180 plus a full
  // turn.
  const std::pair<float, float> wraps[] = {{180, -180}, {-180, -180}, {190, -170}, {540, -180}, {-190, 170}, {45, 45}};
  for (const auto& [angle, wrapped] : wraps) EXPECT_EQ(wrap_degrees(angle), wrapped) << angle;
  // A fourth element is ignored, while a missing one, a string and a null document all give zeros
  // instead of an error.
  EXPECT_EQ(vector_of(Json{1, 2.5, -3, 4}), (std::array<float, 3>{1, 2.5f, -3}));
  EXPECT_EQ(vector_of(Json{1, "x"}), (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(vector_of(Json(nullptr)), (std::array<float, 3>{0, 0, 0}));
}

TEST(ControlLook, MouseCountsAndKeyHolds) {
  LookDriver five;
  five.yaw_per_count = 0.022f * 5;
  five.pitch_per_count = 0.022f * 5;
  // 45 / 0.11 is 409.09 counts. The sign flips because yaw grows to the left while a positive dx
  // moves the mouse to the right; pitch keeps its sign, so 11 degrees up is -100.
  EXPECT_NEAR(mouse_counts(five, 45, 0).dx, -409.09, 0.01);
  EXPECT_EQ(mouse_counts(five, 45, 0).dy, 0);
  EXPECT_NEAR(mouse_counts(five, 0, -11).dy, -100, 0.01);
  LookDriver one;
  one.yaw_per_count = 0.022f;
  // 150 / 0.022 would be about 6818 counts, so the limit of 2000 applies, on either side.
  EXPECT_EQ(mouse_counts(one, 150, 0).dx, -2000);
  EXPECT_EQ(mouse_counts(one, -150, 0).dx, 2000);
  LookDriver none;
  EXPECT_EQ(mouse_counts(none, 0, 1).dy, 2000);  // a scale of 0 counts as 0.0001

  struct Hold {
    float error;
    float speed;
    std::chrono::milliseconds time;
  };
  // The hold is error / speed / 2: 7 degrees at 20 a second give 175 ms whatever the sign. 0.5 is
  // under the 1.5 degree threshold and gives none, 100 would need 2.5 s and is cut to 500 ms, and
  // 1.5 at 140 comes to about 5 ms and is raised to 16. A speed of 0 ends at the upper limit.
  for (const Hold& h : {Hold{7, 20, 175ms}, Hold{0.5f, 20, 0ms}, Hold{100, 20, 500ms}, Hold{1.5f, 140, 16ms},
                        Hold{-7, 20, 175ms}, Hold{7, 0, 500ms}}) {
    EXPECT_EQ(key_hold(h.error, h.speed), h.time) << h.error << " at " << h.speed;
  }
}

TEST(ControlLook, TheDriverComesFromTheLookSettings) {
  Fixture f;
  // Two of the five settings are left out to show that each falls back on its own. The yaw scale
  // is 0.5 * 2 = 1, while the pitch scale combines the default 0.022 with the sensitivity that was
  // read.
  f.client.document["cvars"] = Json{{"sensitivity", "2"}, {"m_yaw", "0.5"}, {"cl_pitchspeed", "90"}};
  const LookDriver driver = f.driver();
  EXPECT_EQ(f.words(), (Words{"cvar sensitivity", "cvar m_yaw", "cvar m_pitch", "cvar cl_yawspeed", "cvar cl_pitchspeed"}));
  EXPECT_EQ(driver.yaw_per_count, 1.0f);
  EXPECT_EQ(driver.pitch_per_count, 0.022f * 2);
  EXPECT_EQ(driver.yaw_key_speed, 140);
  EXPECT_EQ(driver.pitch_key_speed, 90);
  EXPECT_EQ(driver.look_mode, LookMode::Untried);
  EXPECT_EQ(driver.strafe_direction, 1);
  EXPECT_EQ(look_gate_note(driver), "never turned");
}

TEST(ControlLook, HeldBindsAreSentOnceAndReleasedInOrder) {
  Fixture f;
  LookDriver driver = f.driver();
  ASSERT_TRUE(set_held(driver, f.session, "+forward", true));
  ASSERT_TRUE(set_held(driver, f.session, "+forward", true));
  ASSERT_TRUE(set_held(driver, f.session, "+attack", true));
  // Neither the second press of "+forward" nor the release of "+left", which was not held, may
  // send a request; the word list below would show it.
  ASSERT_TRUE(set_held(driver, f.session, "+left", false));
  EXPECT_EQ(driver.held, (Words{"+forward", "+attack"}));
  ASSERT_TRUE(release_keys(driver, f.session));
  EXPECT_TRUE(driver.held.empty());
  const Words words = f.words();
  EXPECT_EQ(Words(words.begin() + 5, words.end()),
            (Words{"key +forward down", "key +attack down", "key +forward up", "key +attack up"}));
}

TEST(ControlLook, ArrowKeyTurnsHoldForHalfTheTimeTheErrorNeeds) {
  Fixture f;
  LookDriver driver = f.driver();
  driver.look_mode = LookMode::ArrowKeys;
  driver.yaw_key_speed = 20;
  driver.pitch_key_speed = 20;
  // A yaw error of 7 is to the left and a pitch error of -3 is up, so "+left" is held for 175 ms
  // and "+lookup" for 75 ms. The axes take turns, each bind released before the next is pressed.
  // The second call is under the threshold on both axes and sends nothing.
  ASSERT_TRUE(turn(driver, f.session, 7, -3, 10));
  ASSERT_TRUE(turn(driver, f.session, 0.5f, 0.5f, 10));
  const auto requests = f.program.requests();
  const Words words = f.words();
  EXPECT_EQ(Words(words.begin() + 5, words.end()),
            (Words{"key +left down", "wait", "key +left up", "key +lookup down", "wait", "key +lookup up"}));
  // Requests 0 to 4 are the cvar reads and 5 is the press, so 6 is the yaw pause; 9 is the pitch
  // pause.
  EXPECT_EQ(requests[6]["timeout_ms"], 175);
  EXPECT_EQ(requests[9]["timeout_ms"], 75);
  EXPECT_EQ(driver.key_turns, 2u);
  EXPECT_TRUE(driver.held.empty());
}

TEST(ControlLook, AFirstLargeTurnFindsOutWhetherTheMouseTurns) {
  {
    // The view did not move: the mouse motion was dropped, and the turn goes on with the arrow keys.
    Fixture f;
    LookDriver driver = f.driver();
    // The last argument is the yaw before the turn, and it equals the fixture's 10. The fixture
    // ignores mouse requests, so the yaw read back is still 10, and that is how the driver learns
    // that the motion was dropped.
    ASSERT_TRUE(turn(driver, f.session, 45, 0, 10));
    EXPECT_EQ(driver.look_mode, LookMode::ArrowKeys);
    EXPECT_EQ(driver.yaw_key_speed, 20);
    EXPECT_EQ(driver.pitch_key_speed, 20);
    EXPECT_EQ(f.world.console_lines, Words{"set cl_yawspeed 20; set cl_pitchspeed 20"});
    EXPECT_EQ(look_gate_note(driver),
              R"(the arrow keys: the mouse motion was dropped by the look gate (focused true, pointer locked false, look gate "closed"))");
    const auto requests = f.program.requests();
    EXPECT_EQ(requests[5]["cmd"], "mouse");
    EXPECT_NEAR(requests[5]["dx"].get<double>(), -409.09, 0.01);
    const Words words = f.words();
    // The step gives the client a chance to apply the motion before the player is read again; the
    // client state is read after that for the note.
    EXPECT_EQ(words[6], "step");
    EXPECT_EQ(words[7], "state player");
    EXPECT_EQ(words[8], "state client");
    EXPECT_EQ(words.back(), "key +left up");
    EXPECT_EQ(driver.key_turns, 1u);
    // A dropped mouse motion does not count as a mouse turn; only the key turn that replaced it is
    // counted.
    EXPECT_EQ(driver.mouse_turns, 0u);
  }
  {
    Fixture f;
    // This client does take the motion: the yaw goes from 10 to 55, the full 45 degrees. The
    // request is passed on to play so that the rest of the fixture works as before.
    f.client.hook = [&f](const Json& request, Json& document) -> std::optional<Json> {
      if (request.value("cmd", "") == "mouse") document["player"]["aim_angles"][1] = 55.0;
      return f.play(request, document);
    };
    LookDriver driver = f.driver();
    ASSERT_TRUE(turn(driver, f.session, 45, 0, 10));
    EXPECT_EQ(driver.look_mode, LookMode::Mouse);
    EXPECT_EQ(driver.mouse_turns, 1u);
    EXPECT_EQ(look_gate_note(driver), R"(the mouse (focused true, pointer locked false, look gate "closed"))");
    // Small errors send nothing.
    const std::size_t sent = f.program.lines().size();
    // The dead zone is wider with the mouse than with the keys: for 1.9 degrees key_hold would
    // still give a short hold.
    ASSERT_TRUE(turn(driver, f.session, 1.9f, -1.9f, 10));
    EXPECT_EQ(f.program.lines().size(), sent);
  }
}

TEST(ControlLook, AloneThePlayerWalksAndDoesNotFire) {
  Fixture f;
  LookDriver driver = f.driver();
  ASSERT_TRUE(steer(driver, f.session));
  const Words words = f.words();
  // The player, the hud, the console and the entities are read before any key is pressed. With an
  // empty entity list there is nothing to turn to, so "+forward" is the only bind sent, and it
  // stays held after the step.
  EXPECT_EQ(Words(words.begin() + 5, words.end()),
            (Words{"state player", "state hud", "state console", "state entities", "key +forward down", "step",
                   "state player"}));
  EXPECT_EQ(driver.held, Words{"+forward"});
  EXPECT_EQ(driver.shots, 0u);
}

TEST(ControlLook, AKillCamOrAMenuReleasesEverythingAndSendsNothingElse) {
  for (const char* which : {"killcam", "menu", "dead"}) {
    SCOPED_TRACE(which);
    Fixture f;
    LookDriver driver = f.driver();
    ASSERT_TRUE(set_held(driver, f.session, "+forward", true));
    if (std::string_view(which) == "killcam") f.client.document["hud"]["live"]["killcam"] = true;
    if (std::string_view(which) == "menu") f.client.document["hud"]["open_menus"] = Json{"team_marinesopfor"};
    if (std::string_view(which) == "dead") f.client.document["player"]["alive"] = false;
    ASSERT_TRUE(steer(driver, f.session));
    const Words words = f.words();
    // The first six requests are the five cvar reads and the press above. After the player and the
    // hud the step stops: the console and the entities are not read, and no game step is asked
    // for.
    EXPECT_EQ(Words(words.begin() + 6, words.end()), (Words{"state player", "state hud", "key +forward up"}));
    EXPECT_TRUE(driver.held.empty());
  }
}

TEST(ControlLook, AStuckPlayerStrafesForFourSteps) {
  Fixture f;
  LookDriver driver = f.driver();
  // With the mode already settled, no turn is spent on finding out whether the mouse works, and
  // the strafing turns show up as mouse requests that can be counted.
  driver.look_mode = LookMode::Mouse;
  // The origin in the document never changes, so to the driver the player is walking against a
  // wall.
  for (int step = 0; step < 7; ++step) ASSERT_TRUE(steer(driver, f.session));
  std::vector<double> turns;
  for (const Json& request : f.program.requests()) {
    if (request["cmd"] == "mouse") turns.push_back(request["dx"].get<double>());
  }
  // Stuck after the fourth step (an even count): four turns of 30 degrees to the left.
  const double left = -30 / driver.yaw_per_count;
  // Checked before the loop, which would pass without testing anything if there were no turns.
  ASSERT_EQ(turns.size(), 4u);
  for (const double dx : turns) EXPECT_NEAR(dx, left, 0.01);
  EXPECT_EQ(driver.strafe_steps_left, 0);
}

TEST(ControlLook, AnAlignedEnemyNearbyIsShotEverySecondStep) {
  Fixture f;
  // An enemy 200 units ahead at yaw 10, level with the eye once its stance height is added.
  const float yaw = 10 * 3.14159265f / 180;
  f.client.document["player"]["aim_angles"] = Json{0.0, 10.0, 0.0};
  // The first three entries are all nearer than the real target, so a missing filter would pick
  // one of them: the player himself, listed with the other team so that only his client number
  // rules him out, then a team mate, then a dead enemy.
  f.client.document["entities"]["list"] =
      Json{Json{{"kind", "player"}, {"client", 0}, {"team", 2}, {"origin", Json{100.0, 0.0, 0.0}}},
           Json{{"kind", "player"}, {"client", 3}, {"team", 1}, {"origin", Json{50.0, 0.0, 0.0}}},
           Json{{"kind", "player"}, {"client", 4}, {"team", 2}, {"dead", true}, {"origin", Json{60.0, 0.0, 0.0}}},
           Json{{"kind", "player"},
                {"client", 5},
                {"team", 2},
                {"stance", "stand"},
                {"origin", Json{200 * std::cos(yaw), 200 * std::sin(yaw), 10.0}}}};
  LookDriver driver = f.driver();
  driver.look_mode = LookMode::Mouse;
  // Steps one and three press "+attack" and step two lets go of it, so each shot is a fresh press.
  // No "+forward" appears among the presses: at 200 units the player does not walk closer.
  for (int step = 0; step < 3; ++step) ASSERT_TRUE(steer(driver, f.session));
  EXPECT_EQ(driver.shots, 2u);
  Words presses;
  for (const std::string& word : f.words()) {
    if (word.starts_with("key ")) presses.push_back(word);
  }
  EXPECT_EQ(presses, (Words{"key +attack down", "key +attack up", "key +attack down"}));

  // Aiming at team mates never fires, and neither does crosshair mode.
  for (const bool team_mates : {true, false}) {
    Fixture g;
    g.client.document["player"]["aim_angles"] = f.client.document["player"]["aim_angles"];
    g.client.document["entities"] = f.client.document["entities"];
    LookDriver other = g.driver();
    other.look_mode = LookMode::Mouse;
    other.aim_at_team_mates = team_mates;
    // The crosshair run faces the same aligned enemy that was shot at above, so this field alone
    // holds the fire.
    other.crosshair_mode = !team_mates;
    ASSERT_TRUE(steer(other, g.session));
    EXPECT_EQ(other.shots, 0u);
  }
}

TEST(ControlLook, HoldingUntilAStateSteersBetweenSlices) {
  {
    Fixture f;
    // The expectation already holds, so the first slice matches and no steering step runs; the
    // held bind must still be released on the way out.
    f.client.document["hud"]["live"]["killcam"] = true;
    LookDriver driver = f.driver();
    ASSERT_TRUE(set_held(driver, f.session, "+forward", true));
    const auto held = hold_until(driver, f.session, Json{{"hud.live.killcam", true}}, 5s, "no kill cam");
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_TRUE(driver.held.empty());
    EXPECT_EQ(f.words().back(), "key +forward up");
    // Five cvar reads and one key press come first, so request 6 is the first slice.
    EXPECT_EQ(f.program.requests()[6]["timeout_ms"], 150);
  }
  {
    // The session is given its own clock, so the 3 s limit is measured on that and not on real
    // time. It is declared first because the session keeps a pointer to it.
    platform::SteppingClock clock(1s);
    FakeClient client;
    // Nothing changes this document, so the player stays dead and the wait has to run out.
    client.document = Json{{"player", Json{{"alive", false}}}, {"hud", Json::object()}};
    FakeProgram program(testing::client_script(client));
    const testkit::TempDir dir;
    auto session = connect(program.address(), dir.path(), Timing{.clock = &clock});
    ASSERT_TRUE(session);
    LookDriver driver;
    const auto held = hold_until(driver, *session, Json{{"player.alive", true}}, 3s, "the player did not spawn");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().message, R"(the player did not spawn: not within 3 s; observed {"player.alive":false})");
    EXPECT_GE(driver.steering_steps, 1u);
  }
}

TEST(ControlLook, TheKeyOnlyCheckAimsWithTheArrowKeysAndFires) {
  Fixture f;
  LookDriver driver = f.driver();
  // At 20 degrees a second a hold of at most 500 ms turns no more than 10 degrees, so the 35
  // degrees take several turns, each shorter than its error needs so that the view does not
  // overshoot.
  ASSERT_TRUE(client_hud::key_fallback_aim_and_fire(driver, f.session));
  const Json aim = f.client.document["player"]["aim_angles"];
  // From pitch 50 and yaw 10: pitch 60 (the limit) and yaw 45, within 4 degrees.
  EXPECT_NEAR(aim[0].get<double>(), 60, 4);
  EXPECT_NEAR(aim[1].get<double>(), 45, 4);
  EXPECT_EQ(f.client.document["hud"]["report"]["weapon"]["clip"], 29);
  EXPECT_EQ(f.world.console_lines,
            (Words{"set cl_yawspeed 20; set cl_pitchspeed 20", "set cl_yawspeed 140; set cl_pitchspeed 140"}));
  // The mode is back to Untried, so a later large turn still finds out whether the mouse works;
  // the key turns made here do not show in the driver's counter either.
  EXPECT_EQ(driver.look_mode, LookMode::Untried);
  EXPECT_EQ(driver.yaw_key_speed, 140);
  EXPECT_EQ(driver.key_turns, 0u);
  EXPECT_TRUE(driver.held.empty());
  // The client's side is checked as well as the driver's: a bind dropped from the driver's list
  // without an "up" request would stay in this set.
  EXPECT_TRUE(f.world.held.empty());
}

TEST(ControlLook, TheKeyOnlyCheckNamesWhatStoppedIt) {
  struct Case {
    std::string label;
    Json player_alive;
    // Json and not int, so that a case can give null or a floating-point number. 3.0 counts as no
    // magazine although its value is whole, while an integer 0 is a magazine that is empty and has
    // its own message.
    Json clip;
    std::string error;
  };
  const Case cases[] = {
      {"dead", false, 30, "the player died during the key-only aiming check"},
      {"no magazine", true, nullptr, "no magazine ammunition"},
      {"a fractional magazine", true, 3.0, "no magazine ammunition"},
      {"an empty magazine", true, 0, "no ammunition for the key-only aiming check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.client.document["player"]["alive"] = c.player_alive;
    f.client.document["player"]["aim_angles"] = Json{60.0, 45.0, 0.0};  // already aligned
    f.client.document["hud"]["report"]["weapon"]["clip"] = c.clip;
    LookDriver driver = f.driver();
    const auto checked = client_hud::key_fallback_aim_and_fire(driver, f.session);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, c.error);
    // The speeds are put back all the same.
    EXPECT_EQ(f.world.console_lines.back(), "set cl_yawspeed 140; set cl_pitchspeed 140");
  }
}

}  // namespace
}  // namespace harness::control
