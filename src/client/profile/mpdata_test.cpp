/*
 * Checks the stats file from both ends: the byte layout of encoding and decoding, then reading and
 * writing through a Profile whose folders lie in a temporary directory. The file bytes come from
 * the test kit, plain or sealed, and StockProfile places them in the install folder and can supply
 * a key. The reading tests capture log events around the call, because a fallback to the defaults
 * shows its reason in a warning, not in the return value.
 */
#include "client/profile/mpdata.h"

#include <gtest/gtest.h>

#include <string>

#include "logging/capture.h"
#include "testkit/mpdata/mpdata.h"
#include "testkit/temp_dir.h"

namespace profile {
namespace {

std::vector<std::string> warnings(const std::vector<logging::CapturedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.level == logging::Level::Warn) out.push_back(e.message);
  }
  return out;
}

// A profile "alpha" with folders under a temporary folder; the stats file goes into the install's copy.
struct StockProfile {
  testkit::TempDir dir;
  Profile profile;
  // Counts calls of the key query, to show whether read_mpdata asked for the key at all.
  int key_queries = 0;

  // Nothing is placed in the config folder, so the first read falls through to the install's copy.
  explicit StockProfile(std::span<const std::uint8_t> file) {
    dir.write("install/alpha/mpdata", file);
    profile.name = "alpha";
    profile.install_profiles = dir / "install";
    profile.config_profiles = dir / "config";
  }
  void give_key(std::string_view key_value) {
    const std::string key(key_value);
    // The callback holds this, so the fixture must stay where it is, neither copied nor moved,
    // while its seal can be used.
    profile.seal = {[this, key] {
                      ++key_queries;
                      return std::optional(testkit::test_key_material(key));
                    },
                    testkit::kTestSealConstants};
  }
};

TEST(Mpdata, StoredFormsOfStats) {
  struct Case { int index; std::int32_t value; std::int32_t read_back; };
  // The indexes sit on the borders: 1999 is the last byte stat, 2000 the first word, 3497 the last
  // stored one and 3498 the first dropped. As a byte, 300 reads back as 300 - 256 = 44.
  const Case cases[] = {{5, 300, 44}, {10, -1, 255}, {1999, 255, 255}, {2000, -7, -7},
                        {2500, -1, -1}, {3497, 123456789, 123456789}, {3498, 5, 0}, {3600, 7, 0}};
  MpdataStats stats(kStatCount, 0);
  for (const auto& c : cases) stats[c.index] = c.value;
  const auto file = encode_mpdata(stats);
  // The test kit's own encoder builds the same bytes from the stored values.
  std::vector<std::pair<int, std::int32_t>> stored;
  for (const auto& c : cases) {
    if (c.index < 3498) stored.emplace_back(c.index, c.value);
  }
  EXPECT_EQ(file, testkit::plain_mpdata(stored));
  const auto decoded = decode_mpdata(file);
  for (const auto& c : cases) EXPECT_EQ(decoded[c.index], c.read_back) << c.index;
  // The round trip is exact because the byte-sized defaults reach 191 at most and none lies at
  // 3498 or above.
  EXPECT_EQ(decode_mpdata(encode_mpdata(default_stats())), default_stats());
  EXPECT_EQ(encode_mpdata(MpdataStats{300}), testkit::plain_mpdata({{0, 44}}));  // a short list
}

TEST(Mpdata, DefaultStatsSpotChecks) {
  const auto s = default_stats();
  ASSERT_EQ(s.size(), kStatCount);
  EXPECT_EQ(s[101], 1);
  // Fifth value of the row starting at 201; 248 below is the eighth of the row at 241.
  EXPECT_EQ(s[205], 191);
  EXPECT_EQ(s[248], 101);
  EXPECT_EQ(s[299], 10);
  EXPECT_EQ(s[3002], 9);
  EXPECT_EQ(s[3081], 0x301);
  EXPECT_EQ(s[3025], 0x321);
  EXPECT_EQ(s[100], 0);
}

TEST(Mpdata, ReadingRefusesDamagedAndUnopenableFiles) {
  const std::string damaged = "cannot read its stats (the file is damaged or not an mpdata file); starting fresh";
  auto ic_other = testkit::plain_mpdata({{5, 9}});
  // The tag still starts like ice0 but differs in its last two bytes, so all four must be
  // compared.
  ic_other[2] = 'X';
  ic_other[3] = 'Y';
  auto zqm_other = testkit::plain_mpdata({{5, 9}});
  std::copy_n("zqm1", 4, zqm_other.begin());
  auto longer = testkit::plain_mpdata({{5, 9}});
  longer.push_back(0);
  // Used twice below: without any key, and with a key the file was not sealed with.
  const auto sealed = testkit::seal_mpdata(testkit::plain_mpdata({{5, 9}}), testkit::kTestKeyValue, 17,
                                           testkit::kTestSealConstants);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> file;
    std::optional<std::string> key;  // the key value the query answers, if any
    int key_queries;
    std::string warning;
  };
  const Case cases[] = {
      {"four bytes zqm0", {'z', 'q', 'm', '0'}, std::string(testkit::kTestKeyValue), 1, damaged},
      {"ic then other bytes", ic_other, std::nullopt, 0, damaged},
      {"zqm then other byte", zqm_other, std::nullopt, 0, damaged},
      {"one byte too long", longer, std::nullopt, 0, damaged},
      {"sealed without a key", sealed, std::nullopt, 0,
       "cannot read its stats (it is encrypted with the CD key, which was not found (the registry on Windows, the "
       "Wine prefix in WINEPREFIX elsewhere; a Steam install has no key there, so its stock profile cannot be read)); "
       "starting fresh"},
      {"sealed under another key", sealed, "AbCd1234EfGh5677WxYz", 1,
       "cannot read its stats (it is encrypted and its hash does not match (tampered, or made with another CD key)); "
       "starting fresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StockProfile stock(c.file);
    if (c.key) stock.give_key(*c.key);
    auto [stats, events] = logging::capture_events([&] { return read_mpdata(stock.profile); });
    // Exactly one warning is expected, so a file refused for one reason is not also reported for
    // another.
    EXPECT_EQ(warnings(events), std::vector<std::string>{c.warning});
    EXPECT_EQ(stats, default_stats());
    EXPECT_EQ(stock.profile.saved_stats, default_stats());
    // The four-byte zqm0 file costs one query although its size is wrong, because the tag alone
    // decides whether the key is asked for.
    EXPECT_EQ(stock.key_queries, c.key_queries);
  }
}

TEST(Mpdata, ReadingUsesGoodAndBadlyCheckedFiles) {
  struct Case { std::string name; std::vector<std::uint8_t> file; bool keyed; std::vector<std::string> warned; };
  // The last case opens although the two keys part after the 16th character, so the tail of the
  // key does not count.
  const Case cases[] = {
      {"plain", testkit::plain_mpdata({{5, 44}, {2500, -1}}), false, {}},
      {"wrong checksum", testkit::plain_mpdata({{5, 44}, {2500, -1}}, false), false,
       {"the stats checksum does not match; using the stats anyway"}},
      {"sealed", testkit::seal_mpdata(testkit::plain_mpdata({{5, 44}, {2500, -1}}), testkit::kTestKeyValue, 3,
                                      testkit::kTestSealConstants),
       true, {}},
      {"sealed with a key differing after 16 characters",
       testkit::seal_mpdata(testkit::plain_mpdata({{5, 44}, {2500, -1}}), "AbCd1234EfGh5678aaaa", 3,
                            testkit::kTestSealConstants),
       true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StockProfile stock(c.file);
    if (c.keyed) stock.give_key(testkit::kTestKeyValue);
    auto [stats, events] = logging::capture_events([&] { return read_mpdata(stock.profile); });
    EXPECT_EQ(warnings(events), c.warned);
    ASSERT_EQ(stats.size(), kStatCount);
    EXPECT_EQ(stats[5], 44);
    EXPECT_EQ(stats[2500], -1);
    // Stat 101 is 1 in the defaults, so the 0 shows that the file itself was decoded.
    EXPECT_EQ(stats[101], 0);
    EXPECT_EQ(stock.profile.saved_stats, stats);
  }
}

TEST(Mpdata, MissingFileOrNoProfileGivesDefaultsQuietly) {
  testkit::TempDir dir;
  Profile none;
  Profile missing;
  missing.name = "ghost";
  missing.install_profiles = dir / "install";
  missing.config_profiles = dir / "config";
  // The unnamed profile returns before any disk access; the named one looks in both folders and
  // finds no file.
  for (Profile* p : {&none, &missing}) {
    auto [stats, events] = logging::capture_events([&] { return read_mpdata(*p); });
    EXPECT_TRUE(warnings(events).empty());
    EXPECT_EQ(stats, default_stats());
    EXPECT_EQ(p->saved_stats, default_stats());
  }
}

TEST(Mpdata, WritesOnlyChangesAndOnlyIntoTheConfigFolder) {
  const auto stock_file = testkit::plain_mpdata({{5, 44}});
  StockProfile stock(stock_file);
  auto stats = read_mpdata(stock.profile);
  EXPECT_EQ(write_mpdata(stock.profile, stats), WriteOutcome::Unchanged);
  // The Unchanged answer comes before the folder would be created.
  EXPECT_FALSE(std::filesystem::exists(stock.dir / "config/alpha"));

  stats[5] = 45;
  EXPECT_EQ(write_mpdata(stock.profile, stats), WriteOutcome::Written);
  EXPECT_EQ(testkit::read_file(stock.dir / "install/alpha/mpdata"), stock_file);
  EXPECT_EQ(testkit::read_file(stock.dir / "config/alpha/mpdata"), encode_mpdata(stats));
  EXPECT_EQ(stock.profile.saved_stats, stats);
  // The config copy now wins over the install's, which still holds 44.
  EXPECT_EQ(read_mpdata(stock.profile)[5], 45);

  Profile unnamed;
  EXPECT_EQ(write_mpdata(unnamed, stats), WriteOutcome::NoTarget);
  Profile no_config;
  no_config.name = "alpha";
  // Equality is tested before the folder, so NoTarget here also depends on saved_stats differing
  // from stats.
  EXPECT_EQ(write_mpdata(no_config, stats), WriteOutcome::NoTarget);
}

TEST(Mpdata, AFailedWriteLeavesTheOldFileWhole) {
  StockProfile stock(testkit::plain_mpdata({}));
  auto stats = read_mpdata(stock.profile);
  stats[5] = 1;
  ASSERT_EQ(write_mpdata(stock.profile, stats), WriteOutcome::Written);
  const auto before = testkit::read_file(stock.dir / "config/alpha/mpdata");
  stock.dir.mkdir("config/alpha/mpdata.tmp/blocker");  // the temporary cannot be created
  stats[5] = 2;
  const auto written = write_mpdata(stock.profile, stats);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("mpdata"), std::string::npos);
  EXPECT_EQ(testkit::read_file(stock.dir / "config/alpha/mpdata"), before);
  // The baseline still holds the last stored value, so the change to 2 counts as unsaved.
  EXPECT_EQ(stock.profile.saved_stats[5], 1);
}

}  // namespace
}  // namespace profile
