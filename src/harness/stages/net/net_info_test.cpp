/*
 * Checks the net-info stage's judging and its fixture helpers without starting a server. The
 * answers are built by hand: info_of writes out literal key and value lists for check_info, and
 * right_answer derives a passing answer from a case's own expectations, which judge_cases then
 * receives through a fake query. The fixture test builds real links and a real archive in a
 * temporary folder and reads them back. The last two tests call run itself, with set-ups that end
 * it early, once as skipped and once as failed.
 */
#include "harness/stages/net/net_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/vfs/zqd.h"
#include "server/core/console.h"
#include "testkit/temp_dir.h"

namespace harness::net_info {
namespace {

namespace fs = std::filesystem;

// Keeps the pairs in the order given and keeps repeats, since the order and repeated keys are
// among the things judged.
net::InfoList info_of(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  net::InfoList info;
  for (const auto& [key, value] : pairs) info.push_back({key, value});
  return info;
}

TEST(NetInfoCheck, TheAnswerIsJudgedByChallengeKeysOrderAndValues) {
  // An entry without a value demands that the key be absent, so `game` here fails an answer that
  // carries it at all.
  const std::vector<Expected> pure = {{"pure", "1"}, {"game", std::nullopt}, {"hw", "2"}};
  const std::vector<Expected> impure = {{"pure", std::nullopt}, {"hw", "2"}};
  const std::vector<Expected> listen = {{"hw", "6"}};
  // This local Case hides the stage's own Case inside this test.
  struct Case {
    const char* label;
    net::InfoList info;
    const std::vector<Expected>* expected;
    // Empty when the answer must pass.
    std::optional<std::string> fault;
  };
  // Several rows hold more than one fault and so pin down which is reported first. The repeated
  // `pure` row also lacks `hw`, yet the order fault is expected, so key order is judged before the
  // values.
  const Case cases[] = {
      {"a right answer", info_of({{"challenge", "42"}, {"protocol", "28"}, {"pure", "1"}, {"hw", "2"}}), &pure, std::nullopt},
      {"empty", {}, &pure, "the first key is not challenge=42"},
      {"another challenge", info_of({{"challenge", "41"}}), &pure, "the first key is not challenge=42"},
      {"challenge not first", info_of({{"protocol", "28"}, {"challenge", "42"}}), &pure, "the first key is not challenge=42"},
      {"a planted sv_keywords", info_of({{"challenge", "42"}, {"sv_keywords", "quorbel"}}), &pure,
       "`sv_keywords` is not a key the server's info reply sends"},
      {"hw before hc", info_of({{"challenge", "42"}, {"hw", "2"}, {"hc", "1"}}), &pure, "`hc` is out of the server's info reply's order"},
      {"a second challenge", info_of({{"challenge", "42"}, {"challenge", "42"}}), &pure,
       "`challenge` is out of the server's info reply's order"},
      {"a repeated key", info_of({{"challenge", "42"}, {"pure", "1"}, {"pure", "1"}}), &pure, "`pure` is out of the server's info reply's order"},
      {"pure when impure", info_of({{"challenge", "42"}, {"pure", "1"}, {"hw", "2"}}), &impure,
       "`pure` is Some(\"1\"), the original's is None"},
      {"a missing required key", info_of({{"challenge", "42"}, {"pure", "1"}}), &pure, "`hw` is None, the original's is Some(\"2\")"},
      {"a listen server's hw 2", info_of({{"challenge", "42"}, {"hw", "2"}}), &listen, "`hw` is Some(\"2\"), the original's is Some(\"6\")"},
      {"an absent key that is there", info_of({{"challenge", "42"}, {"pure", "1"}, {"game", "mods/x"}, {"hw", "2"}}), &pure,
       "`game` is Some(\"mods/x\"), the original's is None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_info(c.info, 42, *c.expected), c.fault);
  }
}

// What a right server of each set-up answers: its expected values in the game's key order.
net::InfoList right_answer(const Case& c) {
  net::InfoList info = {{"challenge", std::to_string(kChallenge)}};
  // The outer loop follows kKeyOrder, so the answer comes out in the order check_info wants,
  // however the case lists its expectations. Entries that demand absence add nothing.
  for (const std::string_view key : kKeyOrder) {
    for (const Expected& entry : c.expected) {
      if (entry.key == key && entry.value) info.push_back({std::string(key), std::string(*entry.value)});
    }
  }
  return info;
}

TEST(NetInfoCases, ASilentServerFailsItsCaseOnlyAndEachFaultNamesTheKeysSeen) {
  const std::vector<Case> list = cases();
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[1].description, "listen server");
  EXPECT_EQ(list[1].words, server::listen_start_args(0, std::nullopt));
  // The fake query spoils two of the seven cases, one with a failed step and one with a wrong
  // answer; the rest get the answer they expect.
  const Judged judged = judge_cases(list, [](const Case& c) -> std::expected<net::InfoList, std::string> {
    if (c.description == "listen server") return std::unexpected(std::string("no infoResponse within 10s"));
    // The extra `pure` goes in right after the challenge, ahead of `hw` and `mod`, which is its
    // place in kKeyOrder. The order check therefore passes and the value check must find the
    // fault.
    net::InfoList info = right_answer(c);
    // An impure server that still says it is pure.
    if (c.description == "impure dedicated server") info.insert(info.begin() + 1, {"pure", "1"});
    return info;
  });
  // A case that got an answer lists the keys seen after its fault; the silent one has none to
  // list.
  EXPECT_EQ(judged.failures, (std::vector<std::string>{
                                 "listen server: no infoResponse within 10s",
                                 "impure dedicated server: `pure` is Some(\"1\"), the original's is None (challenge pure hw mod)"}));
  // Seven cases less the two spoiled ones; the case after the silent listen server must still be
  // judged.
  ASSERT_EQ(judged.notes.size(), 5u);
  EXPECT_EQ(judged.notes[0], "pure dedicated server: challenge mapname pure hw mod");
}

TEST(NetInfoFixture, AMirrorLinksEveryEntryButTheLeftOutOnesAndTheArchiveHoldsOneFile) {
  testkit::TempDir dir;
  dir.write("install/main/zq_00.zqd", "x");
  dir.write("install/Mods/a.txt", "m");
  dir.write("install/zone/english/mp_ruins.ff", "z");
  const std::string_view left[] = {"mods"};
  ASSERT_TRUE(stages::mirror_folder(dir / "install", dir / "deep/mirror", left));
  // is_symlink looks at the link itself and is_directory follows it, so the two together show a
  // link that leads to a folder.
  EXPECT_TRUE(fs::is_symlink(dir / "deep/mirror/main"));
  EXPECT_TRUE(fs::is_directory(dir / "deep/mirror/main"));
  EXPECT_TRUE(fs::exists(dir / "deep/mirror/zone/english/mp_ruins.ff"));
  EXPECT_FALSE(fs::exists(dir / "deep/mirror/Mods")) << "left out ignoring case";
  // The same destination again: `main` is already there as a link, so making it a second time must
  // fail.
  EXPECT_FALSE(stages::mirror_folder(dir / "install", dir / "deep/mirror", {})) << "an existing link is the first error";
  EXPECT_FALSE(stages::mirror_folder(dir / "missing", dir / "other", {}));

  ASSERT_TRUE(stages::write_test_zqd(dir / "one.zqd", "quorbel_mod.txt"));
  // Read back through the game's own archive reader, so the file has to be valid to it and not
  // just exist.
  const auto archive = assets::vfs::zqd::open_path(dir / "one.zqd");
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  ASSERT_EQ(archive->entries.size(), 1u);
  const auto* entry = assets::vfs::zqd::find_entry(*archive, "quorbel_mod.txt");
  ASSERT_NE(entry, nullptr);
  const auto bytes = assets::vfs::zqd::read_entry(*archive, *entry);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "net-info\n");
}

TEST(NetInfoStage, WithoutAnInstallItSkips) {
  // The stage folder does not exist either, so the skip must come before anything needs it.
  const auto report = run({.stage_dir = "/nonexistent", .install = std::nullopt});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Skipped);
  EXPECT_EQ(report->reason, "install not found");
}

TEST(NetInfoStage, AnInstallWithoutTheRuinsZoneFailsBeforeAnyFixture) {
  testkit::TempDir dir;
  // The install folder exists, which gets the run past the skip, but it has no zone folder.
  dir.mkdir("install/main");
  const auto report = run({.stage_dir = dir.path(), .install = dir / "install"});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Failed);
  EXPECT_EQ(report->reason, "the install has no zone/english/mp_ruins.ff for the custom map");
}

}  // namespace
}  // namespace harness::net_info
