// The client-smoke steps against a fake client: the stock classes tried for a smoke off-hand, the throw that
// always lets its bind go, and the readers of the burst counters and the cloud.
#include "harness/stages/client_menu/client_smoke.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "devctrl/expectation.h"

#include "harness/stages/common/testing/step_client.h"

namespace harness::client_smoke {
namespace {

using stage_testing::menu_item;
using stage_testing::StepClient;
using control::Json;

// A dedicated server whose class menu lists the stock classes; `smoke_class` spawns with smoke off-hand.
void server_with(StepClient& c, std::string smoke_class) {
  // Connecting opens the team menu. Disconnecting erases net and player, so the spawn seen by one
  // join cannot satisfy the wait of the next.
  c.on_console = [](std::string_view line, Json& doc) {
    if (line.starts_with("connect ")) {
      doc["menu"] = Json{{"open", Json{"team_marinesopfor"}},
                         {"items", Json::array({menu_item("team_marinesopfor", "auto_assign", "", 10, 10)})}};
    } else if (line == "disconnect") {
      doc.erase("net");
      doc.erase("player");
    }
  };
  // The auto-assign item leads to the class menu, and any other item is taken as a class and
  // spawns the player at once.
  c.on_click = [smoke_class = std::move(smoke_class)](std::string_view item, Json& doc) {
    if (item == "auto_assign") {
      Json classes = Json::array();
      double y = 0;
      // y grows before each use, so the five classes sit at 20, 40, 60, 80 and 100 and no two
      // items share a position.
      for (const std::string_view name : kStockClasses) classes.push_back(menu_item("changeclass", name, "", 50, y += 20));
      doc["menu"] = Json{{"open", Json{"changeclass"}}, {"items", classes}};
      return;
    }
    doc["menu"] = Json{{"open", Json::array()}, {"items", Json::array()}};
    doc["net"] = Json{{"spawned", true}};
    // The chosen class gets slot value 0 and one round of ammunition; the others get 1 and 0 and
    // so miss both conditions of the smoke check.
    const bool smoke = item == smoke_class;
    doc["player"] = Json{{"alive", true}, {"offhand_secondary", smoke ? 0 : 1}, {"smoke_ammo", smoke ? 1 : 0}};
  };
}

// "Heavy Gunner" is third in the list, which makes three connects with a disconnect between each
// pair and none before the first.
TEST(ClientSmokeJoin, TriesTheStockClassesInOrder) {
  StepClient c;
  server_with(c, "Heavy Gunner");
  const auto joined = join_before_smoke_step(c.session, "127.0.0.1:28960");
  ASSERT_TRUE(joined) << joined.error().message;
  EXPECT_EQ(*joined, "Heavy Gunner");
  EXPECT_EQ(c.typed, (std::vector<std::string>{"connect 127.0.0.1:28960", "disconnect", "connect 127.0.0.1:28960",
                                               "disconnect", "connect 127.0.0.1:28960"}));
  // The search is a single step, so the two classes that were passed over leave no lines of their
  // own.
  EXPECT_EQ(c.step_lines(), std::vector<std::string>{"join before smoke: ok"});
}

TEST(ClientSmokeJoin, NoClassWithSmokeOrAJoinThatFails) {
  StepClient none;
  server_with(none, "");
  const auto missed = join_before_smoke(none.session, "127.0.0.1:1");
  ASSERT_FALSE(missed);
  // The message lists the five classes in the order tried, each with the values read after its
  // wait ran out.
  EXPECT_EQ(missed.error().message,
            "no stock class spawned with a smoke off-hand: Assault: offhand_secondary=1 smoke_ammo=0; Spec Ops: "
            "offhand_secondary=1 smoke_ammo=0; Heavy Gunner: offhand_secondary=1 smoke_ammo=0; Demolitions: "
            "offhand_secondary=1 smoke_ammo=0; Sniper: offhand_secondary=1 smoke_ammo=0");

  // A join whose team menu never opens ends the search at once.
  StepClient closed;
  // This client has no console handler, so "connect" opens nothing. The single typed line shows
  // that no disconnect and no second class followed.
  const auto failed = join_before_smoke(closed.session, "127.0.0.1:1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            R"(the connected player's team menu did not open: not within 90 s; observed {"menu.open":null})");
  EXPECT_EQ(closed.typed, std::vector<std::string>{"connect 127.0.0.1:1"});
}

// Runs the throw with a normal grenade, with one that never primes, and with a release that is
// refused. In the last case the grenade does prime, so the release error alone decides the
// outcome.
TEST(ClientSmokeThrow, TheBindGoesUpWhateverPrimingShowed) {
  struct Case {
    bool primes;
    bool release_fails;
    std::string_view outcome;
  };
  const Case cases[] = {
      {true, false, "throw smoke with the off-hand bind: ok"},
      {false, false,
       R"(throw smoke with the off-hand bind: the smoke bind never primed an off-hand grenade: not within 5 s; observed {"player.weapon_state":0})"},
      {false, true, "throw smoke with the off-hand bind: the key is not bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    StepClient client;
    client.edit([](Json& doc) {
      doc["player"] = Json{{"weapons_enabled", true}, {"weapon_state", 0}, {"weapon_time", 0}, {"offhand_secondary", 0},
                           {"smoke_ammo", 1}};
      doc["fx"] = Json{{"persistent_smoke", Json::array()}};
    });
    client.on_request = [&](const Json& request, Json& doc) -> std::optional<Json> {
      if (request.value("bind", "") != "+smoke") return std::nullopt;
      // 17 is the lowest state that the throw accepts as primed. Without it the state stays 0 and
      // the 5 s wait fails.
      if (request.value("action", "") == "down" && c.primes) doc["player"]["weapon_state"] = 17;
      if (request.value("action", "") == "up") {
        if (c.release_fails) return Json{{"error", "the key is not bound"}};
        // The cloud appears on release and not on the press, so the success case also depends on
        // the bind being let go.
        if (c.primes) doc["fx"]["persistent_smoke"] = Json::array({Json{{"number", 3}}});
      }
      return std::nullopt;
    };
    (void)throw_smoke(client.session);
    EXPECT_EQ(client.step_lines(), std::vector<std::string>{std::string(c.outcome)});
    // Holds for the three cases because the file is written before the key goes down.
    EXPECT_TRUE(std::filesystem::exists(client.dir.path() / "ready-to-throw.json"));
  }
}

TEST(ClientSmokeReaders, CountersAndTheSingleCloud) {
  struct Case {
    Json events;
    Json sound;
    std::string_view outcome;  // "(explosions, cues)" or the failure
  };
  // An absent explosion counter reads as 0, while -1 is rejected. The case with an unready bank
  // has no cue counter either, so its message shows that readiness is checked first. The cue count
  // 1.0 fails because a float is not accepted as a counter.
  const Case cases[] = {
      {Json{{"world", Json::object()}}, Json{{"ready", true}, {"explosion_cues", 0}}, "(0, 0)"},
      {Json{{"world", Json{{"explosion", 1}}}}, Json{{"ready", true}, {"explosion_cues", 1}}, "(1, 1)"},
      {Json{{"world", Json{{"explosion", -1}}}}, Json{{"ready", true}, {"explosion_cues", 1}},
       R"(invalid explosion counter: {"world":{"explosion":-1}})"},
      {Json::object(), Json{{"ready", true}, {"explosion_cues", 1}}, "missing world event counters: {}"},
      {Json{{"world", Json::object()}}, Json{{"ready", false}}, R"(sound bank not ready: {"ready":false})"},
      {Json{{"world", Json::object()}}, Json{{"ready", true}, {"explosion_cues", 1.0}},
       R"(missing explosion cue counter: {"explosion_cues":1.0,"ready":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    StepClient client;
    client.edit([&](Json& doc) {
      doc["events"] = c.events;
      doc["sound"] = c.sound;
    });
    const auto counts = burst_counts(client.session);
    // Success and failure are reduced to one string, so a single column of the table covers both.
    EXPECT_EQ(counts ? fmt::format("({}, {})", counts->first, counts->second) : counts.error().message, c.outcome);
  }

  StepClient client;
  // Two entries fail on the count, and the edit further down removes the list altogether to reach
  // the other message.
  client.edit([](Json& doc) { doc["fx"] = Json{{"persistent_smoke", Json{Json{{"number", 1}}, Json{{"number", 2}}}}}; });
  EXPECT_EQ(single_smoke_cloud(client.session).error().message,
            R"(expected the single thrown smoke cloud, got [{"number":1},{"number":2}])");
  client.edit([](Json& doc) { doc["fx"] = Json::object(); });
  EXPECT_EQ(single_smoke_cloud(client.session).error().message, "persistent smoke FX diagnostics missing: {}");

  EXPECT_EQ(int_field(Json{{"age_ms", 200}}, "age_ms"), 200);
  // Equal in value to the line above, but stored as a float and therefore refused.
  EXPECT_EQ(int_field(Json{{"age_ms", 200.0}}, "age_ms").error().message, R"(missing integer age_ms: {"age_ms":200.0})");
}

}  // namespace
}  // namespace harness::client_smoke

namespace harness::client_smoke {
namespace {

// A match seen by one observer: a smoke class, and a throw (the first observer) or a join (the late one)
// that shows the cloud; `on_wait` changes the document on every wait.
struct SmokeMatch {
  StepClient c;
  // Meets the first observer's rules as it stands: 62000 - 1000 is 61000, and 120 is within the
  // 200 ms window. The handlers copy it when the cloud appears, so a test can still change it
  // before it starts an observer.
  Json cloud{{"number", 7}, {"start_time", 1000}, {"end_time", 62000}, {"age_ms", 120}, {"live", true}};
  std::function<void(Json& doc)> on_wait;

  // With `thrower` set, the cloud appears when the smoke bind is released; without it, the cloud
  // appears when the first console command is entered.
  explicit SmokeMatch(bool thrower) {
    const std::filesystem::path shot = c.dir.path() / "shot.bin";
    // Capture replies name this file, so it is written before an observer can ask for a capture.
    std::ofstream(shot) << std::string(2048, 'x');
    server_with(c, "Assault");
    c.edit([&](Json& doc) {
      doc["fx"] = Json{{"persistent_smoke", Json::array()}, {"played", Json{{"persistent_smoke", 0}}}};
      doc["events"] = Json{{"world", Json::object()}};
      doc["sound"] = Json{{"ready", true}, {"explosion_cues", 0}};
    });
    // The handler holds `this`, so a SmokeMatch must stay where it was built: a copy's handler
    // would still use the cloud and on_wait of the first object.
    c.on_request = [this, shot, thrower](const Json& request, Json& doc) -> std::optional<Json> {
      const std::string cmd = request.value("cmd", "");
      if (cmd == "capture") return Json{{"ok", true}, {"path", shot.string()}};
      if (cmd == "key" && request.value("bind", "") == "+smoke" && request.value("action", "") == "down") {
        doc["player"]["weapon_state"] = 17;
      }
      if (cmd == "key" && request.value("bind", "") == "+smoke" && request.value("action", "") == "up") {
        // The list, the effect count and both burst counters change together, which is what one
        // throw seen on time looks like. The late branch below leaves the burst counters at 0.
        doc["fx"]["persistent_smoke"] = Json::array({cloud});
        doc["fx"]["played"]["persistent_smoke"] = 1;
        doc["events"]["world"]["explosion"] = 1;
        doc["sound"]["explosion_cues"] = 1;
      }
      // The empty `typed` list limits this to the first command, the connect. Otherwise the later
      // setviewpos would set the age back to 4000.
      if (cmd == "key" && request.value("name", "") == "enter" && !thrower && c.typed.empty()) {
        // The late joiner's snapshots carry the cloud as soon as it has joined.
        Json restored = cloud;
        // Lies within the accepted 2000 to 60999 ms and is clearly older than the 120 of the first
        // view.
        restored["age_ms"] = 4000;
        doc["fx"]["persistent_smoke"] = Json::array({restored});
        doc["fx"]["persistent_smoke_quads"] = 40;
        doc["fx"]["played"]["persistent_smoke"] = 1;
      }
      if (cmd == "wait") {
        // Game time runs only while the client is let run: a wait that does not hold ages the clouds.
        if (devctrl::protocol::check_expectation(doc, request.value("state", Json())) && doc["fx"]["persistent_smoke"].is_array()) {
          for (Json& cloud : doc["fx"]["persistent_smoke"]) {
            cloud["age_ms"] = cloud["age_ms"].get<std::int64_t>() + request.value("timeout_ms", std::int64_t{0});
          }
        }
        // Runs after the ageing and for waits that hold as well, so a change made here is in place
        // before the state is next read.
        if (on_wait) on_wait(doc);
      }
      return std::nullopt;
    };
    // Wraps the handler that server_with installed, which is copied into the capture before being
    // replaced. The weapon fields are added once a player exists, because throw_smoke waits for
    // them and the plain server does not set them.
    c.on_click = [inner = c.on_click](std::string_view item, Json& doc) {
      inner(item, doc);
      if (doc.contains("player")) {
        doc["player"].update(Json{{"weapons_enabled", true}, {"weapon_state", 0}, {"weapon_time", 0}});
      }
    };
  }
};

TEST(ClientSmokeObservers, TheFirstObserverSeesOneBurst) {
  SmokeMatch m(true);
  const auto first = first_observer(m.c.session, "127.0.0.1:5");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->class_name, "Assault");
  // Equality includes age_ms, so the view must hold the record from the first read and not one
  // aged by the 2 s wait.
  EXPECT_EQ(first->cloud, m.cloud);
  for (const char* file : {"before-throw.json", "ready-to-throw.json", "state.json", "on-time-smoke.png"}) {
    EXPECT_TRUE(std::filesystem::exists(m.c.dir.path() / file)) << file;
  }
}

TEST(ClientSmokeObservers, TheFirstObserverFailures) {
  struct Case {
    std::function<void(SmokeMatch&)> change;
    std::string failure;
  };
  // The first two cases break the age and the live flag, and the third makes the life 61001 ms.
  // The last one raises the effect count once the cue has sounded; that count is not read until
  // after the 2 s wait, so the earlier checks pass and the repeat check catches it.
  const Case cases[] = {
      {[](SmokeMatch& m) { m.cloud["age_ms"] = 201; },
       R"(the on-time observer did not exercise the <=200 ms burst window: {"age_ms":201,"end_time":62000,"live":true,"number":7,"start_time":1000})"},
      {[](SmokeMatch& m) { m.cloud["live"] = false; },
       R"(the on-time observer did not exercise the <=200 ms burst window: {"age_ms":120,"end_time":62000,"live":false,"number":7,"start_time":1000})"},
      {[](SmokeMatch& m) { m.cloud["end_time"] = 62001; },
       R"(smoke must retain its 61000 ms deadline: {"age_ms":120,"end_time":62001,"live":true,"number":7,"start_time":1000})"},
      {[](SmokeMatch& m) { m.on_wait = [](Json& doc) { if (doc["sound"]["explosion_cues"] == 1) doc["fx"]["played"]["persistent_smoke"] = 2; }; },
       "on-time observer restarted smoke or replayed its burst across snapshots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    SmokeMatch m(true);
    // Must come before the observer runs, because the cloud is copied into the state during the
    // throw.
    c.change(m);
    const auto first = first_observer(m.c.session, "127.0.0.1:5");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, c.failure);
  }
}

TEST(ClientSmokeObservers, TheLateJoinerDrawsTheSameCloudOlder) {
  struct Case {
    std::function<void(SmokeMatch&, Json& first)> change;
    std::string failure;  // empty: passes
  };
  // The unchanged case passes although the ages differ, 120 against 4000, since age is not among
  // the compared fields. A changed start_time is caught from either side, 900 in the first view or
  // 3000 in the late one. The added cue is in place by the first burst check and gives (0, 1).
  const Case cases[] = {
      {[](SmokeMatch&, Json&) {}, ""},
      {[](SmokeMatch&, Json& first) { first["start_time"] = 900; },
       R"(late smoke changed start_time: first={"age_ms":120,"end_time":62000,"live":true,"number":7,"start_time":900}, late={"age_ms":4000,"end_time":62000,"live":true,"number":7,"start_time":1000})"},
      {[](SmokeMatch& m, Json&) { m.on_wait = [](Json& doc) { doc["sound"]["explosion_cues"] = 1; }; },
       "late smoke replayed a burst: (0, 1)"},
      {[](SmokeMatch& m, Json&) { m.on_wait = [](Json& doc) { doc["fx"]["persistent_smoke"][0]["start_time"] = 3000; }; },
       R"(late smoke changed start_time: first={"age_ms":120,"end_time":62000,"live":true,"number":7,"start_time":1000}, late={"age_ms":4000,"end_time":62000,"live":true,"number":7,"start_time":3000})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    SmokeMatch m(false);
    // A separate copy, so that a case can alter what the first observer saw without touching the
    // cloud that the late client receives.
    Json first = m.cloud;
    c.change(m, first);
    const auto late = late_joiner(m.c.session, "127.0.0.1:5", first);
    if (c.failure.empty()) {
      EXPECT_TRUE(late) << late.error().message;
    } else {
      ASSERT_FALSE(late);
      EXPECT_EQ(late.error().message, c.failure);
    }
  }
}

}  // namespace
}  // namespace harness::client_smoke
