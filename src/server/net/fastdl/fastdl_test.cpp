#include "server/net/fastdl/fastdl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "assets/crc/crc.h"
#include "logging/capture.h"
#include "testkit/install_tree.h"

namespace server::fastdl {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kMod = "mods/MyMod";

std::vector<std::string> names(const DownloadList& list) {
  std::vector<std::string> out;
  for (const net::File& file : list.entries) out.push_back(file.name);
  return out;
}

// Collects builds until the one under way has ended (a test never sleeps: it asks again).
void wait_for_build(DownloadListState& state, const std::filesystem::path& root, std::string_view mod,
                    const std::optional<std::string>& map) {
  start_list_thread(state, root, mod, map, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A thread that could not start (a loaded machine) leaves nothing pending: the next ask starts it again.
  const auto ended = [&] {
    return std::holds_alternative<DownloadList>(state.result) || std::holds_alternative<FailedBuild>(state.result);
  };
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    start_list_thread(state, root, mod, map, false);
  }
  ASSERT_TRUE(ended()) << "the build never ended";
}

TEST(FastdlList, ModFolderOffersArchivesAndModFastfileInByteOrder) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", "little a");
  install.file("mods/MyMod/B.ZQD", "big B");
  install.file("mods/MyMod/mod.ff", "mod fastfile");
  install.file("mods/MyMod/readme.txt", "read me");
  install.file("mods/MyMod/z_load.ff", "not a map of ours");
  const DownloadList list = build_list(install.root(), std::string(kMod), std::nullopt);
  EXPECT_THAT(names(list), ElementsAre("mods/MyMod/B.ZQD", "mods/MyMod/a.zqd", "mods/MyMod/mod.ff"));
  const std::string_view b = "big B";
  EXPECT_EQ(list.entries[0].size, b.size());
  EXPECT_EQ(list.entries[0].crc, assets::crc::crc32({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}));
  EXPECT_EQ(list.total_bytes, 5u + 8u + 12u);
  EXPECT_EQ(list.watched.size(), 3u);
  EXPECT_THAT(list.notes, IsEmpty());
  ASSERT_NE(find_offered(list, "mods/MyMod/a.zqd"), nullptr);
  EXPECT_EQ(*find_offered(list, "mods/MyMod/a.zqd"), install / "mods/MyMod/a.zqd");
  EXPECT_EQ(find_offered(list, "mods/mymod/a.zqd"), nullptr);  // only the exact offered name
}

TEST(FastdlList, MapFilesComeFirstUnderTheirOfferedNames) {
  struct Case {
    std::optional<std::string> map;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"mp_custom",
       {"usermaps/mp_custom/mp_custom.ff", "usermaps/mp_custom/mp_custom_load.ff", "usermaps/mp_custom/mp_custom.zqd",
        "mods/MyMod/mod.ff"}},
      {"mp_modmap", {"mods/MyMod/mp_modmap.ff", "mods/MyMod/mod.ff"}},
      {"mp_stock", {"usermaps/mp_stock/mp_stock.ff", "mods/MyMod/mod.ff"}},  // found in zone/english
      {"mp-custom", {"mods/MyMod/mod.ff"}},
      {"MP_Custom", {"mods/MyMod/mod.ff"}},
      {std::nullopt, {"mods/MyMod/mod.ff"}},
  };
  testkit::InstallTree install;
  install.mod("MyMod");
  install.file("mods/MyMod/mp_modmap.ff", "mod map");
  install.usermap("mp_custom", {{"maps/mp/mp_custom.gsc", "main() {}"}});
  install.file("usermaps/mp_custom/mp_custom_load.ff", "load");
  install.zone_fastfile("english", "mp_stock");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map.value_or("no map"));
    EXPECT_EQ(names(build_list(install.root(), std::string(kMod), c.map)), c.offered);
  }
}

TEST(FastdlList, ModFileNames) {
  for (const std::string_view name : {"Z_Custom.ZQD", "MOD.FF", "mod.ff", ".zqd"}) EXPECT_TRUE(is_mod_file(name)) << name;
  for (const std::string_view name : {"mod.ffx", "zqd", "maps.zqd.bak", "amod.ff", ""}) EXPECT_FALSE(is_mod_file(name)) << name;
}

TEST(FastdlList, LimitsGiveNotesAndTheRestIsStillOffered) {
  testkit::InstallTree install;
  install.sparse_file("mods/MyMod/big.zqd", kMaxFileBytes);
  install.sparse_file("mods/MyMod/bigger.zqd", kMaxFileBytes + 1);
  DownloadList list;
  add_file(list, kMod, "mods/MyMod/big.zqd", install / "mods/MyMod/big.zqd");
  add_file(list, kMod, "mods/MyMod/bigger.zqd", install / "mods/MyMod/bigger.zqd");
  EXPECT_THAT(names(list), ElementsAre("mods/MyMod/big.zqd"));
  EXPECT_EQ(list.entries[0].size, kMaxFileBytes);
  EXPECT_THAT(list.notes,
              ElementsAre("download: not offering mods/MyMod/bigger.zqd: it is larger than a client takes in one file\n"));

  // The total: a file that would pass 2 GiB is refused, a smaller one later still fits.
  install.file("mods/MyMod/eleven.zqd", "eleven byte");
  install.file("mods/MyMod/ten.zqd", "ten bytes!");
  DownloadList full;
  full.total_bytes = kMaxListBytes - 10;
  add_file(full, kMod, "mods/MyMod/eleven.zqd", install / "mods/MyMod/eleven.zqd");
  add_file(full, kMod, "mods/MyMod/ten.zqd", install / "mods/MyMod/ten.zqd");
  EXPECT_THAT(names(full), ElementsAre("mods/MyMod/ten.zqd"));
  EXPECT_THAT(full.notes,
              ElementsAre("download: not offering mods/MyMod/eleven.zqd: the list would be larger than a client takes\n"));
  EXPECT_EQ(full.total_bytes, kMaxListBytes);
}

TEST(FastdlList, TheSixtyFifthFileFindsTheListFull) {
  testkit::InstallTree install;
  for (int i = 0; i < 65; ++i) install.file(fmt::format("mods/MyMod/p{:02}.zqd", i), "x");
  const DownloadList list = build_list(install.root(), std::string(kMod), std::nullopt);
  EXPECT_EQ(list.entries.size(), 64u);
  EXPECT_EQ(list.entries.back().name, "mods/MyMod/p63.zqd");
  EXPECT_THAT(list.notes, ElementsAre("download: not offering mods/MyMod/p64.zqd: the list is full\n"));
}

TEST(FastdlList, RefusedNamesRepeatsAndUnreadableFiles) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", "a");
  install.file("mods/MyMod/other.zqd", "b");
  DownloadList list;
  add_file(list, kMod, "mods/MyMod/a.zqd", install / "mods/MyMod/a.zqd");
  add_file(list, kMod, "mods/MyMod/a.zqd", install / "mods/MyMod/other.zqd");  // the name is taken
  add_file(list, kMod, "mods/MyMod/../a.zqd", install / "mods/MyMod/a.zqd");    // the name rule refuses
  add_file(list, kMod, "main/zq_00.zqd", install / "mods/MyMod/a.zqd");
  const auto events = logging::capture_events(
      [&] { add_file(list, kMod, "mods/MyMod/gone.zqd", install / "mods/MyMod/gone.zqd"); });
  EXPECT_THAT(names(list), ElementsAre("mods/MyMod/a.zqd"));
  EXPECT_THAT(list.notes, IsEmpty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "download file not offered: unreadable");
  EXPECT_EQ(events[0].field("file"), "mods/MyMod/gone.zqd");
}

TEST(FastdlList, StaleWhenAnOfferedFileChanges) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", "aaaa");
  install.file("mods/MyMod/b.zqd", "bbbb");
  using std::chrono::seconds;
  install.set_modified("mods/MyMod/a.zqd", seconds(1'700'000'000));
  install.set_modified("mods/MyMod/b.zqd", seconds(1'700'000'000));
  const auto fresh = [&] { return build_list(install.root(), std::string(kMod), std::nullopt); };

  DownloadList list = fresh();
  install.file("mods/MyMod/new.zqd", "appeared");
  EXPECT_FALSE(is_stale(list));
  install.set_modified("mods/MyMod/b.zqd", seconds(1'700'000'000) + std::chrono::nanoseconds(1));
  EXPECT_TRUE(is_stale(list));

  list = fresh();
  install.file("mods/MyMod/a.zqd", "aaaaa");
  install.set_modified("mods/MyMod/a.zqd", seconds(1'700'000'000));
  EXPECT_TRUE(is_stale(list));

  list = fresh();
  std::filesystem::remove(install / "mods/MyMod/a.zqd");
  EXPECT_TRUE(is_stale(list));
}

TEST(FastdlThread, BuildsInTheBackgroundAndRebuildsOnlyWhenAsked) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", "aaaa");
  install.set_modified("mods/MyMod/a.zqd", std::chrono::seconds(1'600'000'000));
  DownloadListState state;
  std::atomic<int> builds = 0;
  state.build = [&](const std::filesystem::path& root, const std::string& mod, const std::optional<std::string>& map,
                    const AbandonCheck& abandoned) {
    ++builds;
    return build_list(root, mod, map, abandoned);
  };
  const std::optional<std::string> map = "mp_ruins";
  start_list_thread(state, install.root(), kMod, map, false);
  EXPECT_EQ(state.built_for, std::optional<std::optional<std::string>>(map));
  wait_for_build(state, install.root(), kMod, map);
  ASSERT_NE(finished_list(state), nullptr);
  EXPECT_THAT(names(*finished_list(state)), ElementsAre("mods/MyMod/a.zqd"));
  EXPECT_EQ(builds, 1);

  // Touched: a file request keeps the old list, a manifest request builds again.
  install.set_modified("mods/MyMod/a.zqd", std::chrono::seconds(1'600'000'001));
  start_list_thread(state, install.root(), kMod, map, false);
  ASSERT_NE(finished_list(state), nullptr);
  EXPECT_EQ(builds, 1);
  start_list_thread(state, install.root(), kMod, map, true);
  wait_for_build(state, install.root(), kMod, map);
  EXPECT_EQ(builds, 2);
  start_list_thread(state, install.root(), kMod, map, true);
  EXPECT_NE(finished_list(state), nullptr);
  EXPECT_EQ(builds, 2);

  // A new map (and no map) each build once.
  start_list_thread(state, install.root(), kMod, std::nullopt, false);
  EXPECT_EQ(finished_list(state), nullptr);
  wait_for_build(state, install.root(), kMod, std::nullopt);
  EXPECT_EQ(builds, 3);
}

TEST(FastdlThread, NotesReachTheStateOnce) {
  testkit::InstallTree install;
  install.sparse_file("mods/MyMod/huge.zqd", kMaxFileBytes + 1);
  DownloadListState state;
  wait_for_build(state, install.root(), kMod, std::nullopt);
  EXPECT_THAT(state.notes, ElementsAre(::testing::HasSubstr("not offering mods/MyMod/huge.zqd")));
  ASSERT_NE(finished_list(state), nullptr);
  EXPECT_THAT(finished_list(state)->notes, IsEmpty());
}

TEST(FastdlThread, AMapChangeAbandonsTheBuildUnderWay) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", "a");
  DownloadListState state;
  std::latch release(1);
  std::atomic<bool> old_saw_abandon = false;
  state.build = [&](const std::filesystem::path& root, const std::string& mod, const std::optional<std::string>& map,
                    const AbandonCheck& abandoned) {
    if (map == "mp_old") {
      release.wait();
      old_saw_abandon = abandoned();
      DownloadList stale;
      stale.entries.push_back({"mods/MyMod/old.zqd", 1, 1});
      return stale;
    }
    return build_list(root, mod, map, abandoned);
  };
  start_list_thread(state, install.root(), kMod, "mp_old", false);
  start_list_thread(state, install.root(), kMod, "mp_new", false);
  release.count_down();
  wait_for_build(state, install.root(), kMod, "mp_new");
  ASSERT_NE(finished_list(state), nullptr);
  EXPECT_THAT(names(*finished_list(state)), ElementsAre("mods/MyMod/a.zqd"));
  // The old build was told; its list never shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!old_saw_abandon && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(old_saw_abandon);
  start_list_thread(state, install.root(), kMod, "mp_new", false);
  EXPECT_THAT(names(*finished_list(state)), ElementsAre("mods/MyMod/a.zqd"));
}

TEST(FastdlThread, AnAbandonedBuildStopsAtItsNextFile) {
  testkit::InstallTree install;
  for (int i = 0; i < 5; ++i) install.file(fmt::format("mods/MyMod/p{}.zqd", i), "x");
  int asked = 0;
  const DownloadList list =
      build_list(install.root(), std::string(kMod), std::nullopt, [&] { return ++asked > 2; });
  EXPECT_THAT(names(list), ElementsAre("mods/MyMod/p0.zqd", "mods/MyMod/p1.zqd"));
}

TEST(FastdlThread, ABuildThatThrowsIsReportedOnceAndRetriedAtTheNextMap) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", "a");
  DownloadListState state;
  std::atomic<int> builds = 0;
  state.build = [&](const std::filesystem::path& root, const std::string& mod, const std::optional<std::string>& map,
                    const AbandonCheck& abandoned) -> DownloadList {
    if (++builds == 1) throw std::runtime_error("disk on fire");
    return build_list(root, mod, map, abandoned);
  };
  const auto events = logging::capture_events([&] {
    wait_for_build(state, install.root(), kMod, "mp_a");
    for (int i = 0; i < 3; ++i) start_list_thread(state, install.root(), kMod, "mp_a", true);
  });
  EXPECT_TRUE(std::holds_alternative<FailedBuild>(state.result));
  EXPECT_EQ(builds, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Error);
  EXPECT_EQ(events[0].message, "the download list was not built; downloads stay unavailable until the next map");
  EXPECT_EQ(events[0].field("error"), "disk on fire");

  wait_for_build(state, install.root(), kMod, "mp_b");
  ASSERT_NE(finished_list(state), nullptr);
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace server::fastdl
