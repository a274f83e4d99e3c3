/*
 * Tests the loopback stage from its pure parts up to the whole run. The frame generator and the
 * link seeds are checked as plain functions, and the judge is fed hand-built outcomes with one
 * fault each, so its texts are pinned without a network. The demo check reads a file that the
 * fixture writes through the real demo writer, and the download check and the full stage run in a
 * temporary folder that must end up empty. Later tests lean on earlier ones: the judge and demo
 * cases use generated frames as their reference.
 */
#include "harness/stages/net/net_loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/netclient/client_state.h"
#include "net/demo.h"
#include "testkit/temp_dir.h"

namespace harness::net_loopback {
namespace {

using namespace std::chrono_literals;

// Traced by hand for tick 312: the time is 312 * 33 = 10296, the player's x is 3.5 * 312 + 3 =
// 1095, entity n stands at x = 50n + 624, and its yaw is (1560 + n) mod 360 = 120 + n, so entity
// 31 faces 151.
TEST(LoopbackExpectedFrame, MovesThePlayerAndThirtyTwoEntitiesWithTheTick) {
  const net::SnapshotFrame frame = expected_frame(312, 3);
  EXPECT_EQ(frame.server_time, 10'296);
  EXPECT_EQ(frame.number, 0u);
  EXPECT_EQ(frame.player_state.command_time, 10'296);
  EXPECT_NEAR(frame.player_state.origin[0], 3.5f * 312 + 3, 0.1f);
  EXPECT_NEAR(frame.player_state.origin[1], 2, 0.1f);
  EXPECT_NEAR(frame.player_state.origin[2], 8, 0.1f);
  EXPECT_NEAR(frame.player_state.view_angles[1], 216, 0.01f);
  ASSERT_EQ(frame.entities.size(), kEntities);
  for (std::uint16_t n = 0; n < kEntities; ++n) {
    const net::EntityState& entity = frame.entities[n];
    EXPECT_EQ(entity.number, n);
    EXPECT_EQ(entity.type, 1);
    EXPECT_EQ(entity.origin[0], static_cast<float>(50 * n + 624));
    EXPECT_EQ(entity.origin[1], static_cast<float>(n));
    EXPECT_NEAR(entity.angles[1], std::fmod(5.0f * 312 + n, 360.0f), 0.01f);
  }
  // Quantizing must change nothing, because the stage compares a decoded frame with a generated
  // one. A value finer than the wire precision would make every received snapshot look different.
  EXPECT_TRUE(same_frame(frame, net::snapshot::quantize_frame(frame))) << "already what a receiver decodes";
  // The comparison also has to tell neighbours apart, by tick and by client. If it did not, a
  // stale frame or another client's frame would pass as the right one.
  EXPECT_FALSE(same_frame(frame, expected_frame(311, 3)));
  EXPECT_FALSE(same_frame(frame, expected_frame(312, 4)));
}

TEST(LoopbackSeeds, ClientPairsShareASeed) {
  // k | 1 maps 0 and 1 to 1, 2 and 3 to 3, and so on, which gives 101, 101, 103, 103.
  const std::uint64_t seeds[] = {101, 101, 103, 103, 105, 105, 107, 107};
  for (std::size_t k = 0; k < kClients; ++k) EXPECT_EQ(client_seed(k), seeds[k]);
}

// Every check satisfied: all commands, the last tick's frame, 300 snapshots and 250 voice frames each.
Outcome perfect_outcome() {
  Outcome outcome;
  for (std::uint16_t b = 0; b < 250; ++b) {
    net::VoiceBlock block{};
    // The first two bytes spell the block's index, low byte first, so no two blocks are equal and
    // a frame delivered under the wrong sequence number shows in its bytes.
    block[0] = static_cast<std::uint8_t>(b);
    block[1] = static_cast<std::uint8_t>(b >> 8);
    outcome.sent_voice.push_back(block);
  }
  for (std::uint16_t k = 0; k < kClients; ++k) {
    ClientOutcome client;
    for (int t = 1; t <= kCommandTicks; ++t) client.commands.push_back("s" + std::to_string(t));
    client.last = expected_frame(kTicks, k);
    // The generator leaves the number at 0. A received frame has its own number, and this one
    // shows that the judge does not count that as a difference.
    client.last->number = 900;
    client.accepted = 300;
    // Client 0 is the speaker and must hear nothing, so its voice list stays empty. The others get
    // every block with talker 0 and the block's index as sequence.
    if (k > 0) {
      for (std::uint16_t b = 0; b < 250; ++b) client.voice.push_back({b, 0, outcome.sent_voice[b]});
    }
    outcome.clients.push_back(std::move(client));
  }
  outcome.usercmds = 9'000;
  return outcome;
}

TEST(LoopbackJudge, EachForcedFaultGivesItsOwnText) {
  struct Case {
    const char* name;
    std::function<void(Outcome&)> fault;
    std::vector<std::string> failures;
  };
  // Each fault must yield exactly the listed texts, so it may not trip a second check. The limits
  // are tried on both sides where it matters: 4,800 usercmds pass and 4,799 fail, while 179
  // arrivals fall one short of 180. Sequence 250 is one past the last block sent, since 250 blocks
  // are numbered 0 to 249, so the judge has to compare it with the count before using it as an
  // index.
  const Case cases[] = {
      {"nothing wrong", [](Outcome&) {}, {}},
      {"last frame of tick 311",
       [](Outcome& o) {
         // This frame keeps its own time, 311 * 33 = 10263, and the judge turns that back into
         // tick 311 for its text.
         o.clients[3].last = expected_frame(311, 3);
         o.clients[3].last->number = 899;
       },
       {"client 3: stopped at tick 311 of 312"}},
      {"a frame of tick 311 compared with tick 312's",
       [](Outcome& o) {
         o.clients[3].last = expected_frame(311, 3);
         // With tick 312's time on tick 311's contents the frame no longer counts as early, so
         // only the comparison of contents can catch it.
         o.clients[3].last->server_time = 10'296;
       },
       {"client 3: a snapshot differs from the server's"}},
      {"a different entity", [](Outcome& o) { o.clients[6].last->entities[4].origin[2] = 16; },
       {"client 6: a snapshot differs from the server's"}},
      {"a lost command", [](Outcome& o) { o.clients[0].commands.erase(o.clients[0].commands.begin() + 50); },
       {"client 0: reliable commands wrong (99 of 100 arrived)"}},
      {"commands out of order", [](Outcome& o) { std::swap(o.clients[1].commands[0], o.clients[1].commands[1]); },
       {"client 1: reliable commands wrong (100 of 100 arrived)"}},
      {"no snapshot", [](Outcome& o) { o.clients[5].last.reset(); }, {"client 5: no snapshot"}},
      {"few snapshots", [](Outcome& o) { o.clients[1].accepted = 179; }, {"client 1: only 179 snapshots arrived"}},
      {"4,800 usercmds", [](Outcome& o) { o.usercmds = 4'800; }, {}},
      {"4,799 usercmds", [](Outcome& o) { o.usercmds = 4'799; }, {"server received only 4799 usercmds"}},
      {"a duplicated voice datagram", [](Outcome& o) { o.clients[2].voice.push_back(o.clients[2].voice[17]); },
       {"client 2: a voice frame arrived twice"}},
      {"a relay to the speaker", [](Outcome& o) { o.clients[0].voice.push_back(o.clients[1].voice[0]); },
       {"the speaker heard their own voice"}},
      {"another talker", [](Outcome& o) { o.clients[4].voice[3].talker = 1; },
       {"client 4: a voice frame differs from the speaker's"}},
      {"a sequence never sent", [](Outcome& o) { o.clients[4].voice.back().sequence = 250; },
       {"client 4: a voice frame differs from the speaker's"}},
      {"changed voice bytes", [](Outcome& o) { o.clients[7].voice[9].block[40] ^= 1; },
       {"client 7: a voice frame differs from the speaker's"}},
      {"few voice frames", [](Outcome& o) { o.clients[7].voice.resize(179); }, {"client 7: only 179 voice frames arrived"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults edit the outcome in place, so each case starts from a fresh one.
    Outcome outcome = perfect_outcome();
    c.fault(outcome);
    EXPECT_EQ(judge(outcome), c.failures);
  }
}

// A demo file on disk together with what went into it, so that a test can hand check_demo either
// the true recording or an altered copy. The constructor uses EXPECT because gtest's ASSERT macros
// return from the function, which a constructor does not allow.
struct Demo {
  testkit::TempDir dir;
  // Built from `dir`, which therefore has to be declared before it: members are initialised in
  // declaration order.
  std::filesystem::path path = dir / "loopback.ovkdemo";
  std::vector<net::SnapshotFrame> recorded;
  std::vector<std::string> commands;

  // Ticks 1 to `ticks`: a command on the first ten, a snapshot on each.
  explicit Demo(std::int32_t ticks) {
    auto writer = net::snapshot::create_demo(path);
    EXPECT_TRUE(writer);
    for (std::int32_t t = 1; t <= ticks; ++t) {
      if (t <= 10) {
        commands.push_back("s" + std::to_string(t));
        EXPECT_TRUE(net::snapshot::demo_write_command(*writer, 5 * t, commands.back()));
      }
      net::SnapshotFrame frame = expected_frame(t, 0);
      // Frames are generated with number 0, so each gets its tick as a distinct number before it
      // is written and kept.
      frame.number = static_cast<std::uint32_t>(t);
      EXPECT_TRUE(net::snapshot::demo_write_snapshot(*writer, 5 * t, frame));
      // The move comes after the write, since it leaves `frame` without its entities.
      recorded.push_back(std::move(frame));
    }
    EXPECT_TRUE(net::snapshot::close_demo(*writer));
  }
};

TEST(LoopbackDemo, ADemoReadsBackAndPlaysToItsEnd) {
  const Demo demo(40);
  EXPECT_EQ(check_demo(demo.path, demo.recorded, demo.commands), std::nullopt);
}

TEST(LoopbackDemo, WhatDiffersFromTheRecordingIsNamed) {
  // Twelve ticks give 12 snapshots but only 10 commands, which is why the surplus command below is
  // "s11".
  const Demo demo(12);
  struct Case {
    const char* name;
    std::function<void(std::vector<net::SnapshotFrame>&, std::vector<std::string>&)> change;
    std::string failure;
  };
  // A changed snapshot gives equal counts, 12 and 12, in the failure text. The counts alone
  // therefore do not say whether the contents agreed.
  const Case cases[] = {
      {"a snapshot fewer", [](auto& frames, auto&) { frames.pop_back(); }, "12 snapshots read back, 11 recorded"},
      {"a changed snapshot", [](auto& frames, auto&) { frames[4].entities[0].origin[0] += 8; },
       "12 snapshots read back, 12 recorded"},
      {"a command more", [](auto&, auto& commands) { commands.push_back("s11"); }, "the commands read back differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The altered lists are copies, so one case's change does not reach the next and the file on
    // disk stays as recorded.
    std::vector<net::SnapshotFrame> frames = demo.recorded;
    std::vector<std::string> commands = demo.commands;
    c.change(frames, commands);
    EXPECT_EQ(check_demo(demo.path, frames, commands), c.failure);
  }
  const auto missing = check_demo(demo.dir / "none.ovkdemo", demo.recorded, demo.commands);
  ASSERT_TRUE(missing);
  // Only the presence of a text is required here; its wording is left open.
  EXPECT_FALSE(missing->empty());
}

TEST(LoopbackDownload, TheFileArrivesWholeOverImpairedLinksAndNothingIsLeft) {
  testkit::TempDir dir;
  EXPECT_EQ(check_download(dir.path()), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LoopbackDownload, AFileThatCannotBeWrittenIsTheFailure) {
  testkit::TempDir dir;
  // The folder "missing" is never created, so the source file cannot be written, and the text must
  // name that file.
  const auto failure = check_download(dir / "missing");
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("mp_dl.ff"), std::string::npos) << *failure;
}

TEST(LoopbackStage, PassesWithEveryMetricAndLeavesNoFile) {
  testkit::TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  // No install is passed, and the stage still has to pass rather than skip.
  const auto report = run({.stage_dir = dir.path(), .install = std::nullopt});
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_EQ(report->name, "net-loopback");
  EXPECT_EQ(report->status, Status::Passed) << report->reason.value_or("");
  for (const char* key : {"server_to_client.bytes_per_sec", "client_to_server.bytes_per_sec", "snapshot.avg_bytes",
                          "usercmds.received", "snapshots.accepted_per_client", "voice.frames_heard_per_listener",
                          "demo.snapshots"}) {
    SCOPED_TRACE(key);
    // A fatal check, because the map's at() throws on an absent key.
    ASSERT_TRUE(report->metrics.contains(key));
    EXPECT_GT(report->metrics.at(key), 0);
  }
  EXPECT_GE(report->metrics.at("usercmds.received"), 4'800);
  EXPECT_GE(report->metrics.at("snapshots.accepted_per_client"), 180);
  EXPECT_EQ(report->notes,
            std::vector<std::string>{
                "8 clients, 32 moving entities each, 10% loss/2% duplicates/5% reorder both ways for 300 ticks"});
  // The demo and both ends of the download must be gone once the stage returns.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LoopbackStage, AFailingDownloadAloneGivesOneText) {
  testkit::TempDir dir;
  dir.mkdir("mp_dl.ff");  // the generated file cannot take its place
  const auto report = run({.stage_dir = dir.path(), .install = std::nullopt});
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->status, Status::Failed);
  ASSERT_TRUE(report->reason);
  // The prefix shows which check failed, and the absence of "; " shows that no second failure was
  // joined to it.
  EXPECT_TRUE(report->reason->starts_with("download: ")) << *report->reason;
  EXPECT_EQ(report->reason->find("; "), std::string::npos) << *report->reason;
}

TEST(LoopbackStage, AStageFolderThatTakesNoFileEndsWithTheDemosError) {
  testkit::TempDir dir;
  // A regular file stands where the stage folder's parent would be, so no folder or file can be
  // created beneath it.
  const std::filesystem::path file = dir.write("file", "x");
  const auto report = run({.stage_dir = file / "stage", .install = std::nullopt});
  // This case ends in the Result's error, unlike the failing download above, which still produces
  // a report with status Failed.
  ASSERT_FALSE(report);
  // The expected text comes from making the same call on the same path, so the test does not
  // depend on the platform's wording of the error.
  const auto demo = net::snapshot::create_demo(file / "stage" / "loopback.ovkdemo");
  ASSERT_FALSE(demo);
  EXPECT_EQ(report.error().text(), demo.error().text());
}

}  // namespace
}  // namespace harness::net_loopback
