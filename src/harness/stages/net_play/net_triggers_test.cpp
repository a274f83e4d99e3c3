/*
 * Drives check_triggers against a planted level instead of a real server. The stage pumps the
 * level, asks for a playing bot, spawns triggers, holds the bot in them and fires a shot. The
 * plant answers from fields each test sets beforehand and records spawns, command lines and holds
 * for the assertions. Time comes from a manual clock that the plant advances itself, so waits end
 * without real time passing.
 */
#include "harness/stages/net_play/net_triggers.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace harness::net_triggers {
namespace {

using namespace std::chrono_literals;

// A level whose bot, triggers and health do what the test plants; its clock moves with every run.
class PlantedLevel final : public Level {
 public:
  explicit PlantedLevel(platform::ManualClock& clock) : clock_(clock) {}

  // Planted.
  std::optional<Bot> bot = Bot{3, {10, 20, 30}};
  // With 2, the first run leaves 1 and the second leaves 0; from then on playing_bot hands out
  // `bot`.
  int runs_before_bot = 2;
  bool once_frees = true;
  std::deque<std::int32_t> healths;  // one per hold in the trigger_hurt, then the last stays
  std::int32_t health_now = 100;
  bool damage_vanishes = false;
  bool shot_sets_off = true;
  bool entities_full = false;
  std::vector<std::string> errors;

  // Seen.
  std::vector<std::string> spawned;
  std::vector<std::string> lines;
  int holds = 0;
  bool cheats = false;

  void run(std::chrono::milliseconds slice) override {
    clock_.advance(slice);
    // Stopping at zero keeps the bot available once it has appeared.
    if (runs_before_bot > 0) --runs_before_bot;
    // The number is added again on each later run, which does no harm because gone() asks only
    // whether it is present.
    if (damage_ && damage_vanishes) gone_.push_back(*damage_);
  }
  std::optional<Bot> playing_bot() override { return runs_before_bot == 0 ? bot : std::nullopt; }
  std::expected<std::uint16_t, std::string> spawn(std::string_view classname, const sim::Vec3&, std::int32_t flags) override {
    // Refuses before recording, so a full level leaves `spawned` empty.
    if (entities_full) return std::unexpected(std::string("free entity"));
    spawned.push_back(std::string(classname) + "/" + std::to_string(flags));
    // Counted after the push, so the first three entities are 101, 102 and 103, apart from the
    // bot's 3.
    const auto n = static_cast<std::uint16_t>(100 + spawned.size());
    if (classname == "trigger_once") once_ = n;
    if (classname == "trigger_hurt") hurt_ = n;
    if (classname == "trigger_damage") damage_ = n;
    return n;
  }
  // A hold moves the clock by itself, without run. The planted healths are consumed only once a
  // trigger_hurt exists, so earlier holds leave the queue untouched.
  void hold(const Bot&) override {
    ++holds;
    clock_.advance(50ms);
    if (once_ && once_frees) gone_.push_back(*once_);
    if (hurt_ && !healths.empty()) {
      health_now = healths.front();
      healths.pop_front();
    }
  }
  std::int32_t health(std::uint16_t) override { return health_now; }
  bool gone(std::uint16_t entity) override { return std::ranges::find(gone_, entity) != gone_.end(); }
  void free_soon(std::uint16_t entity) override { gone_.push_back(entity); }
  void enable_cheats() override { cheats = true; }
  // A returned string is an error and nullopt is success. The line is recorded even when it is
  // refused for lack of cheats, and its coordinates are not looked at, so a test must compare the
  // text itself.
  std::optional<std::string> exec(std::string_view line) override {
    lines.emplace_back(line);
    if (!cheats) return "devshoot needs sv_cheats 1";
    if (damage_ && shot_sets_off) gone_.push_back(*damage_);
    return std::nullopt;
  }
  std::vector<std::string> script_errors() override { return errors; }

 private:
  platform::ManualClock& clock_;
  std::optional<std::uint16_t> once_, hurt_, damage_;
  std::vector<std::uint16_t> gone_;
};

struct Planted : ::testing::Test {
  platform::ManualClock clock;
  // Must stay declared after `clock`, because the level keeps a reference to it and members are
  // built in declaration order.
  PlantedLevel level{clock};
  StageReport check() { return check_triggers(level, clock); }
};

// The last reading is 50 but the lowest is 40, and the note must say 100 - 40 = 60. The bot stands
// at x 10, so the shot runs from 10 - 400 = -390 to 10 + 400 = 410 with y and z unchanged.
TEST_F(Planted, APassingRunShootsAlongXThroughTheBotAndNotesTheHealthLost) {
  level.healths = {90, 70, 40, 50};
  const StageReport report = check();
  EXPECT_EQ(report.status, Status::Passed) << report.reason.value_or("");
  EXPECT_EQ(report.notes, std::vector<std::string>{"trigger_hurt cost 60 health"});
  EXPECT_EQ(level.spawned, (std::vector<std::string>{"trigger_once/0", "trigger_hurt/0", "trigger_damage/1"}));
  EXPECT_EQ(level.holds, 4 + 20);
  EXPECT_EQ(level.lines, std::vector<std::string>{"devshoot 3 -390 20 30 410 20 30"});
}

TEST_F(Planted, EachFailedCheckStopsTheStageWithItsText) {
  struct Case {
    const char* name;
    void (*plant)(PlantedLevel&);
    std::string reason;
    // How many triggers were spawned by the time the stage gave up, which shows where it stopped.
    std::size_t spawned;
  };
  const Case cases[] = {
      {"once kept", [](PlantedLevel& l) { l.once_frees = false; }, "a trigger_once was not freed after a bot stood in it", 1},
      {"health unchanged", [](PlantedLevel&) {}, "standing in a trigger_hurt never cost health (100 -> 100)", 2},
      {"health rose", [](PlantedLevel& l) { l.healths = {120}; }, "standing in a trigger_hurt never cost health (100 -> 100)", 2},
      {"shot missed", [](PlantedLevel& l) { l.healths = {40}; l.shot_sets_off = false; },
       "a bullet through a one-shot trigger_damage did not set it off", 3},
      {"entities full", [](PlantedLevel& l) { l.entities_full = true; }, "free entity", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    PlantedLevel level{clock};
    c.plant(level);
    const StageReport report = check_triggers(level, clock);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, c.reason);
    EXPECT_TRUE(report.notes.empty());
    EXPECT_EQ(level.spawned.size(), c.spawned);
  }
}

// The run after the trigger_damage spawn already marks it gone, so no command line may be sent.
TEST_F(Planted, ADamageTriggerGoneBeforeTheShotIsNeverShot) {
  level.healths = {40};
  level.damage_vanishes = true;
  const StageReport report = check();
  EXPECT_EQ(report.reason, "the trigger_damage volume vanished before it was shot");
  EXPECT_TRUE(level.lines.empty());
}

// The upper bound limits how far the wait may overshoot: less than 100 ms past kBotWait.
TEST_F(Planted, NoPlayingBotWithinTheWaitSpawnsNothing) {
  level.bot = std::nullopt;
  const StageReport report = check();
  EXPECT_EQ(report.reason, "no bot got a body");
  EXPECT_TRUE(level.spawned.empty());
  EXPECT_GE(clock.now(), kBotWait);
  EXPECT_LT(clock.now(), kBotWait + 100ms);
}

// The reason is the quoted list of errors, with inner quotes escaped. The health note survives the
// failure: 100 - 40 = 60.
TEST_F(Planted, ScriptErrorsFailAPassingRunAndKeepItsNote) {
  level.healths = {40};
  level.errors = {"undefined is not a field object", "say \"hi\""};
  const StageReport report = check();
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, R"(["undefined is not a field object", "say \"hi\""])");
  EXPECT_EQ(report.notes, std::vector<std::string>{"trigger_hurt cost 60 health"});
}

}  // namespace
}  // namespace harness::net_triggers
