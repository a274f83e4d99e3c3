/*
 * Feeds hand-made frames to the observer and hand-made watches to the verdict, so the rules of the
 * kill-cam are tested without a server, a thread or a clock. The frame tests share a fixture whose
 * client already has its body, and they build replay frames and living frames on one snapshot
 * sequence. The verdict tests start from a watch that passes and spoil chosen fields.
 */
#include "harness/stages/net_play/net_killcam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/net/snapshot_sequence.h"

namespace harness::net_killcam {
namespace {

constexpr std::uint16_t kOwn = 2;
constexpr std::uint16_t kKiller = 5;

// A client that had its body (number 2) and now sees frames of the kill-cam or of its new life.
class KillcamFrames : public ::testing::Test {
 protected:
  // This first frame publishes number 2 as the client's own and counts as one pass with a body.
  // Tests that count passes must include it.
  void SetUp() override {
    state_ = net::ui::new_game_state();
    seq_.next(1000);
    seq_.frame().player_state.client_num = kOwn;
    observe(observer_, seq_.frame(), state_);
    ASSERT_TRUE(observer_.watch.given_body);
  }
  // A replay frame at `time` looking back `look_back` ms at the killer's state of `command_time`.
  net::SnapshotFrame& replay(std::int32_t time, std::uint32_t look_back, std::int32_t command_time) {
    // kill_cam() has to come before the lines below, because they write through the frame's follow
    // view.
    seq_.next(time).kill_cam();
    net::SnapshotFrame& frame = seq_.frame();
    frame.follow->archive_ms = look_back;
    frame.follow->client_num = kOwn;
    frame.follow->spectatorclient = kKiller;
    frame.player_state.client_num = kKiller;
    frame.player_state.command_time = command_time;
    frame.player_state.move_type = 4;
    return frame;
  }
  // The frame has no follow view and shows the client's own state, so it stands for life before
  // the kill-cam or after it, depending on what the observer has seen.
  net::SnapshotFrame& alive(std::int32_t time) {
    seq_.next(time);
    seq_.frame().player_state.client_num = kOwn;
    return seq_.frame();
  }
  // The number 64 is only the corpse's own entity number; the observer matches the client through
  // other_num.
  void corpse_of(std::uint16_t client, std::uint16_t number = 64) { seq_.add(number, kCorpseType).other_num = client; }

  testkit::SnapshotSequence seq_;
  net::ui::GameState state_;
  KillcamObserver observer_;
};

TEST_F(KillcamFrames, AReplayThatEndsInANewBodyWithTheCorpsePasses) {
  // The element's text index 7 points to this string, at the base plus 7. The key sits in the
  // middle of the name, so a match at the start alone would fail here.
  state_.config_strings[net::ui::kLocalizedBase + 7] = "KILLCAM_PRESS_TO_SKIP";
  state_.hud_elems.push_back(net::HudElemState{.text = 7, .type = 1});
  // The look-back of 2500 is over the bar of 2000, and the state's age is 5000 - 3000 = 2000, over
  // the bar of 1500.
  replay(5000, 2500, 3000);
  corpse_of(kOwn);
  observe(observer_, seq_.frame(), state_);
  alive(9000);
  // The corpse is added again because body_persisted is judged from the frame that shows the new
  // body, not from the replay.
  corpse_of(kOwn);
  observe(observer_, seq_.frame(), state_);
  const KillcamWatch& watch = observer_.watch;
  EXPECT_EQ(watch.killcam_snapshots, 1u);
  EXPECT_EQ(watch.followed, kKiller);
  EXPECT_EQ(watch.min_archive_age_ms, 2000);
  EXPECT_TRUE(watch.skip_prompt_seen && watch.corpse_while_dead && watch.killcam_ended && watch.respawned &&
              watch.body_persisted);
  EXPECT_EQ(verdict(watch, kKiller), std::vector<std::string>{});
  const StageReport report = report_for(watch, kKiller);
  EXPECT_EQ(report.status, Status::Passed);
  EXPECT_EQ(report.metrics.at("killcam.max_archive_ms"), 2500);
}

TEST_F(KillcamFrames, ALookBackOfZeroCountsNowhere) {
  state_.config_strings[net::ui::kLocalizedBase + 7] = "PRESS_TO_SKIP";
  state_.hud_elems.push_back(net::HudElemState{.text = 7, .type = 1});
  replay(5000, 0, 4999);
  corpse_of(kOwn);
  seq_.frame().follow->spectatorclient = kOwn;  // would be a mix-up were it counted
  // The frame carries a prompt, a corpse and a mix-up, so comparing the whole watch shows that
  // none of them was recorded.
  const KillcamWatch before = observer_.watch;
  observe(observer_, seq_.frame(), state_);
  EXPECT_EQ(observer_.watch, before);
}

TEST_F(KillcamFrames, MixupsNameTheWrongPlayers) {
  struct Case {
    const char* label;
    std::uint16_t viewer, followed, state_owner;
  };
  // Each wrong row breaks the rule in its own way. The last one has a matching viewer and state
  // owner and fails only because the client follows itself.
  for (const Case& c : {Case{"right", kOwn, kKiller, kKiller}, Case{"state of another", kOwn, kKiller, 4},
                        Case{"wrong viewer", 3, kKiller, kKiller}, Case{"follows itself", kOwn, kOwn, kOwn}}) {
    SCOPED_TRACE(c.label);
    // A fresh observer for each row keeps the counts apart. It never saw a body, so its own number
    // is set by hand.
    KillcamObserver observer;
    observer.watch.own_number = kOwn;
    net::SnapshotFrame& frame = replay(5000, 2500, 3000);
    frame.follow->client_num = c.viewer;
    frame.follow->spectatorclient = c.followed;
    frame.player_state.client_num = c.state_owner;
    observe(observer, frame, state_);
    EXPECT_EQ(observer.watch.mixups, std::string_view(c.label) == "right" ? 0u : 1u);
  }
}

TEST_F(KillcamFrames, ADeadPlayerWithoutCorpseCountsOnlyPast1500Ms) {
  // Death is first seen at 2000. At 3500 exactly 1500 ms have passed, which is still allowed, and
  // 3501 is the one frame that counts.
  for (const std::int32_t time : {2000, 3500, 3501}) {
    alive(time);
    seq_.add(7, kPlayerType).flags = kDeadBit;
    observe(observer_, seq_.frame(), state_);
  }
  EXPECT_EQ(observer_.watch.dead_without_corpse, 1u);
  // Seen alive, the player is forgotten: a new death starts the clock again.
  alive(4000);
  seq_.add(7, kPlayerType);
  observe(observer_, seq_.frame(), state_);
  alive(5000);
  seq_.add(7, kPlayerType).flags = kDeadBit;
  // Had the clock of the first death gone on, this frame would be 3000 ms past it and the count
  // would rise to 2.
  observe(observer_, seq_.frame(), state_);
  alive(6000);
  seq_.add(7, kPlayerType).flags = kDeadBit;
  corpse_of(7);
  observe(observer_, seq_.frame(), state_);
  EXPECT_EQ(observer_.watch.dead_without_corpse, 1u);
}

TEST_F(KillcamFrames, ReadyAfterNinetyPassesWithABody) {
  // SetUp made pass 1 and this loop makes 88 more, which leaves the observer at 89. The single
  // frame after it is the 90th.
  for (std::uint32_t i = 1; i < kReadyPasses - 1; ++i) observe(observer_, alive(1000 + static_cast<std::int32_t>(i)), state_);
  EXPECT_FALSE(observer_.ready);
  observe(observer_, alive(2000), state_);
  EXPECT_TRUE(observer_.ready);
  EXPECT_EQ(observer_.watch.own_number, kOwn);
}

// Every field has a value that passes, so a test names only what it spoils.
KillcamWatch passing() {
  return {.followed = kKiller, .killcam_snapshots = 40, .max_look_back_ms = 2500, .min_archive_age_ms = 2000,
          .mixups = 0, .dead_without_corpse = 0, .own_number = kOwn, .given_body = true, .skip_prompt_seen = true,
          .killcam_ended = true, .respawned = true, .corpse_while_dead = true, .body_persisted = true};
}

TEST(KillcamVerdict, Thresholds) {
  struct Case {
    std::uint32_t look_back;
    std::int32_t age;
    std::vector<std::string> expected;
  };
  // Both bars are inclusive: 2000 and 1500 pass, and one less in either gives just its own
  // message.
  const std::vector<Case> cases = {
      {2000, 1500, {}},
      {1999, 1500, {"the killcam looked back only 1999 ms; the stock one starts at least 2.5 s back"}},
      {2000, 1499, {"the killer's archived player state was only 1499 ms old: not a replay"}},
  };
  for (const Case& c : cases) {
    KillcamWatch watch = passing();
    watch.max_look_back_ms = c.look_back;
    watch.min_archive_age_ms = c.age;
    EXPECT_EQ(verdict(watch, kKiller), c.expected) << c.look_back << " " << c.age;
  }
}

TEST(KillcamVerdict, EarlyEndsSkipTheLaterChecks) {
  KillcamWatch no_kill = passing();
  no_kill.killcam_snapshots = 0;
  no_kill.dead_without_corpse = 2;
  // The missing killer ends the list before the snapshot count is looked at, yet the corpse
  // message still follows.
  EXPECT_EQ(verdict(no_kill, std::nullopt),
            (std::vector<std::string>{"no bot was playing to kill the client",
                                      "2 snapshots showed a dead player with no corpse after 1500 ms"}));

  KillcamWatch endless = passing();
  endless.killcam_ended = false;
  endless.respawned = false;
  endless.body_persisted = false;
  endless.skip_prompt_seen = false;
  endless.followed = 4;
  // The wrong killer and the missing prompt do not stop the checks, but the missing end does. The
  // cleared respawn and body flags therefore add no text.
  EXPECT_EQ(verdict(endless, kKiller),
            (std::vector<std::string>{"the killcam followed Some(4), the killer was Some(5)",
                                      "the killcam's own hud text (skip prompt) never arrived",
                                      "the killcam never ended"}));

  // An untouched watch also has zero snapshots and no killer, but only the first cause is named.
  EXPECT_EQ(verdict(KillcamWatch{}, std::nullopt), std::vector<std::string>{"the client was never given a body"});
  KillcamWatch unseen = passing();
  unseen.killcam_snapshots = 0;
  unseen.followed = std::nullopt;
  EXPECT_EQ(verdict(unseen, kKiller),
            std::vector<std::string>{"the client was killed but never received a killcam snapshot"});
  KillcamWatch no_body = passing();
  no_body.body_persisted = false;
  const StageReport report = report_for(no_body, kKiller);
  EXPECT_EQ(report.status, Status::Failed);
  EXPECT_EQ(report.reason, "the client's body did not persist in the snapshot after it respawned");
  EXPECT_EQ(report.metrics.at("killcam.snapshots"), 40);
}

}  // namespace
}  // namespace harness::net_killcam
