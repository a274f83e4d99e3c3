// The client-HUD stage's step bodies against the real orvik on the synthetic install: one client launched
// with the stage's own words (a listen server, nine bots, no automatic join) on a private X display over the
// software GPU, joined through the stage's team, class and spawn rows. The cases then run the bodies that the
// fakes of their own tests stand in for, in the order the stage's chain runs them, and share the one launch:
// the real voice bot as the speaker, the minimap's objective marks, synchronous simulation, the crosshair's
// weapon states, the compass's firing pings, the vision sets, a bot placed round the person, night vision
// and the kill-cam.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "harness/control/look.h"
#include "harness/control/session.h"
#include "harness/control/testing/live_client.h"
#include "harness/control/waits.h"
#include "harness/stages/client_hud/client_hud_compass.h"
#include "harness/stages/client_hud/client_hud_server.h"
#include "harness/stages/client_hud/client_hud_stage.h"
#include "harness/stages/client_hud/client_hud_voice.h"
#include "harness/stages/common/json_lists.h"

namespace harness::client_hud {
namespace {

using namespace std::chrono_literals;
using control::Json;

class ClientHudLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new control::testing::LiveClient(ORVIK_CLIENT_BINARY,
                                             {"--listen", "--bots", "9", "--duration", "400", "--no-autojoin"});
  }
  static void TearDownTestSuite() {
    look_.reset();
    delete live_;
    live_ = nullptr;
  }
  void SetUp() override {
    ORVIK_LIVE_CLIENT_READY(*live_);
    if (!look_) {
      auto made = control::new_key_record(session());
      ASSERT_TRUE(made) << made.error().message;
      look_.emplace(std::move(*made));
    }
  }

  static control::ControlSession& session() { return live_->session(); }

  // Runs the stage's own row of that name, as its chain would.
  static util::Result<void> row(std::string_view name) {
    Chain chain{session(), *look_, live_->install(), notes_, voice_bot_speaker(), spawned_at_};
    for (const ChainRow& candidate : chain_rows()) {
      if (candidate.name != name) continue;
      util::Result<void> ran = candidate.run(chain);
      spawned_at_ = chain.spawned_at;
      return ran;
    }
    return util::fail(fmt::format("the chain has no row {}", name));
  }
  static std::string notes() { return fmt::format("{}", fmt::join(notes_, "\n")); }
  // Runs the row with the bots standing still and the person alive: the server relays no voice between the
  // living and the dead, so a bot that shoots the person or the speaker mid-check silences the talker, and a
  // person shot dead respawns away from the spot the minimap's objectives were placed round.
  static util::Result<void> row_with_bots_idle(std::string_view name) {
    if (auto idle = server_exec(session(), "set bot_idle 1"); !idle) return std::unexpected(std::move(idle.error()));
    util::Result<void> ran;
    if (auto alive = control::expect_within(session(), Json{{"player.alive", true}}, 60s, "the person is not alive");
        !alive) {
      ran = std::unexpected(std::move(alive.error()));
    } else {
      ran = row(name);
    }
    if (auto played = server_exec(session(), "set bot_idle 0"); !played && ran) {
      return std::unexpected(std::move(played.error()));
    }
    return ran;
  }

  static util::Result<std::string> face_out_of_the_bots_line() {
    return client_hud::face_out_of_the_bots_line(session(), *look_);
  }

  static control::testing::LiveClient* live_;
  static std::optional<control::LookDriver> look_;
  static std::vector<std::string> notes_;
  static double spawned_at_;
};

control::testing::LiveClient* ClientHudLive::live_ = nullptr;
std::optional<control::LookDriver> ClientHudLive::look_;
std::vector<std::string> ClientHudLive::notes_;
double ClientHudLive::spawned_at_ = 0;

TEST_F(ClientHudLive, TheStockMenusPutThePersonInTheWorld) {
  for (const std::string_view name : {"team menu", "class menu", "spawn"}) {
    const auto ran = row(name);
    ASSERT_TRUE(ran) << name << ": " << ran.error().message;
  }
}

TEST_F(ClientHudLive, TheVoiceBotIsDrawnAsATalker) {
  notes_.clear();
  const auto ran = row_with_bots_idle("received voice talker ownerdraws");
  ASSERT_TRUE(ran) << ran.error().message << "\n" << notes();
  bool named = false;
  for (const std::string& note : notes_) named = named || note.starts_with("speaker client ");
  EXPECT_TRUE(named) << notes();
}

TEST_F(ClientHudLive, TheMinimapMarksTheObjectives) {
  const auto ran = row_with_bots_idle("minimap objectives");
  EXPECT_TRUE(ran) << ran.error().message << "\n" << notes();
}

TEST_F(ClientHudLive, TheClientSimulatesInStepWithTheServer) {
  const auto ran = row("synchronous client simulation");
  EXPECT_TRUE(ran) << ran.error().message << "\n" << notes();
}

// The bots stand still meanwhile: a person they shoot dead mid-sample shows no crosshair, whatever the
// client draws. The weapon switch's gate wants 20 frames a second, and each frame waits for the software GPU:
// on two rasteriser threads beside other work the client drew at most 5.8 to 17.5 (load 15 to 33), 19.3 as the
// only test at a load of 14, and even alone on eight cores 21 once and 15.9 once. So the suite runs alone, on
// six threads (label solo): there, in five runs, the gate measured 28 to 32 frames a second, the switch drew
// 112 to 130 frames in its 4.1 s, and the case passed in 14 s, the whole suite in 110 to 116 s.
TEST_F(ClientHudLive, TheCrosshairFollowsTheWeaponsState) {
  ASSERT_TRUE(server_exec(session(), "set bot_idle 1"));
  const auto alive = control::expect_within(session(), Json{{"player.alive", true}}, 60s, "the person is not alive");
  ASSERT_TRUE(alive) << alive.error().message;
  notes_.clear();
  const auto ran = row("crosshair weapon states");
  EXPECT_TRUE(server_exec(session(), "set bot_idle 0"));
  ASSERT_TRUE(ran) << ran.error().message << "\n" << notes();
  // The frame rate the gate measured and what the switch drew, kept in the run's report.
  const auto note =
      std::ranges::find_if(notes_, [](const std::string& n) { return n.starts_with("crosshair weapnext switch: "); });
  ASSERT_NE(note, notes_.end()) << notes();
  RecordProperty("switch", *note);
}

// The unsilenced gun pings the compass and draws a firing mark that lives as long as its shot's sound; the
// silenced one and a thrown grenade do not. The grenade check looks for the bot's grenade a few times in the
// 2.5 s after the throw: a frag that burst where it first came to rest, well within a second, slipped between
// two looks of a slow client ("the bot never threw"), so the install's frag waits for its fuse. Before the
// person turned out of the bot's line, the placed bot's own burst killed him in all three attempts of one gun
// in 3 of 7 runs.
TEST_F(ClientHudLive, FiringPingsTheCompass) {
  notes_.clear();
  const auto faced = face_out_of_the_bots_line();
  ASSERT_TRUE(faced) << faced.error().message;
  RecordProperty("facing", *faced);
  const auto ran = row("compass firing pings");
  ASSERT_TRUE(ran) << ran.error().message << "\n" << notes();
  const auto note = std::ranges::find_if(notes_, [](const std::string& n) { return n.starts_with("compass: "); });
  ASSERT_NE(note, notes_.end()) << notes();
  EXPECT_NE(note->find("unsilenced: "), std::string::npos) << *note;
  RecordProperty("compass", *note);
}

TEST_F(ClientHudLive, TheVisionSetsBlend) {
  const auto ran = row("vision sets");
  EXPECT_TRUE(ran) << ran.error().message;
}

// One placement of an enemy bot round the person, as the compass, aim and kill-cam steps place theirs: like
// them it tries again (three times at most) when the bot or the person was lost in a try.
TEST_F(ClientHudLive, ABotIsPlacedRoundThePerson) {
  ASSERT_TRUE(server_exec(session(), "set bot_idle 1"));
  const auto team = control::state_value(session(), "player.team");
  ASSERT_TRUE(team) << team.error().message;
  const auto client = control::state_value(session(), "player.client");
  ASSERT_TRUE(client) << client.error().message;
  const auto person = stages::whole_count(&*client);
  ASSERT_TRUE(person) << client->dump();
  const std::uint64_t enemies = 3 - stages::count_or_zero(&*team);
  const auto bot = find_enemy_bot(session(), enemies);
  ASSERT_TRUE(bot) << bot.error().message;
  std::size_t counter = 0;
  std::vector<std::string> lost;
  std::optional<Json> placed;
  for (int attempt = 0; attempt < 3 && !placed; ++attempt) {
    ASSERT_TRUE(wait_bot_respawn(session(), *bot, "placement"));
    const auto before = wait_person_alive(session(), *person);
    ASSERT_TRUE(before) << before.error().message;
    const auto placement = place_bot(session(), *bot, *person, *before, counter);
    ASSERT_TRUE(placement) << placement.error().message;
    if (const auto* spot = std::get_if<Placed>(&*placement)) {
      placed = spot->record;
    } else {
      lost.push_back(std::get<Lost>(*placement).why);
    }
  }
  EXPECT_TRUE(server_exec(session(), "set bot_idle 0"));
  ASSERT_TRUE(placed) << fmt::format("{}", fmt::join(lost, "\n"));
  EXPECT_TRUE(alive(*placed)) << describe_client(*placed);
  EXPECT_GE(counter, 1u);
}

TEST_F(ClientHudLive, NightVisionGoesOnAndOff) {
  const auto ran = row("night vision");
  EXPECT_TRUE(ran) << ran.error().message << "\n" << notes();
}

TEST_F(ClientHudLive, TheKillcamShowsTheViewersBody) {
  const auto ran = row("killcam");
  EXPECT_TRUE(ran) << ran.error().message;
}

}  // namespace
}  // namespace harness::client_hud
