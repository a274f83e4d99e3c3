/*
 * Checks the ban list from its text forms upwards: addresses are parsed, printed and sorted, ban
 * files are loaded and saved, and bans are added, expire and are lifted. The helpers turn text
 * into addresses and back, so list expectations read as plain text but lean on the parser and
 * printer that the address tests check directly. Tests that touch a file use a temporary folder
 * and look at the file itself, since a call's result does not show what was written. Times are
 * values passed in, so nothing here waits.
 */
#include "server/core/ban.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "testkit/temp_dir.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A text that does not parse records a failure without ending the test: the caller goes on with a
// default address.
net::Address ip(std::string_view text) {
  auto address = ban::parse_ip(text);
  EXPECT_TRUE(address.has_value()) << text;
  return address.value_or(net::Address{});
}

std::vector<std::string> texts(std::span<const net::Address> addresses) {
  std::vector<std::string> out;
  for (const auto& address : addresses) out.push_back(ban::format_ip(address));
  return out;
}

TEST(BanAddresses, CanonicalText) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"::1", "::1"},
      {"::", "::"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},     // the longer run wins
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},   // the first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a lone zero group stays
      {"1::", "1::"},
      {"::ffff:192.0.2.7", "::ffff:192.0.2.7"},
      {"::FFFF:c000:0207", "::ffff:192.0.2.7"},
      {"::1.2.3.4", "::102:304"},
      {"0001:0002::0003", "1:2::3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ban::format_ip(ip(c.in)), c.out);
  }
  // Forms that other address parsers may take are refused here too: brackets, a port, a prefix
  // length, a zone, and a space in front.
  for (const std::string_view bad :
       {"", "10.0.0", "10.0.0.1.2", "256.0.0.1", "[::1]", "10.0.0.1:28960", "::1/128", "fe80::1%1", "1:::2", "bogus",
        "1.2.3.04x", " 10.0.0.1"}) {
    EXPECT_FALSE(ban::parse_ip(bad).has_value()) << bad;
  }
}

TEST(BanAddresses, EveryIpv6TextReadsBack) {
  // The fixed seed makes every run print and parse the same 5000 addresses, so a failure repeats.
  std::uint64_t state = 12345;
  for (int round = 0; round < 5000; ++round) {
    net::Address address;
    address.family = net::Address::Family::V6;
    for (std::size_t group = 0; group < 8; ++group) {
      // The top three bits choose: 0 to 4 of the eight values give a zero group, otherwise bits 40
      // to 55 become the group.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Mostly zero groups, so that runs of every length and place occur.
      const auto value = (state >> 61) < 5 ? 0 : static_cast<std::uint16_t>(state >> 40);
      // High byte first, the order in which the address bytes are printed and compared.
      address.ip[2 * group] = static_cast<std::uint8_t>(value >> 8);
      address.ip[2 * group + 1] = static_cast<std::uint8_t>(value);
    }
    const std::string text = ban::format_ip(address);
    SCOPED_TRACE(text);
    EXPECT_EQ(ban::parse_ip(text), address);
    // Eight groups need seven colons. A "::" stands for at least two groups, so "::1:2:3:4:5:6"
    // also has seven and nothing may have more.
    EXPECT_LE(std::ranges::count(text, ':'), 7);
    EXPECT_EQ(text.find(":::"), std::string::npos);
    // Looks for a second "::" from one past the first. With no "::" at all, npos + 1 wraps to 0
    // and the search again finds nothing, so the check holds for both.
    EXPECT_EQ(text.find("::", text.find("::") + 1), std::string::npos);
  }
}

TEST(BanAddresses, OrderAndLookup) {
  const auto sorted = ban::sort_entries({ip("::1"), ip("10.0.0.2"), ip("9.255.255.255"), ip("10.0.0.2"),
                                         ip("::ffff:10.0.0.2"), ip("1.2.3.4")});
  EXPECT_THAT(texts(sorted), ElementsAre("1.2.3.4", "9.255.255.255", "10.0.0.2", "::1", "::ffff:10.0.0.2"));
  EXPECT_TRUE(ban::find_address(sorted, ip("10.0.0.2")));
  EXPECT_TRUE(ban::find_address(sorted, *net::parse_address("10.0.0.2:28960")));  // the port is no part of a ban
  EXPECT_FALSE(ban::find_address(sorted, ip("10.0.0.3")));
  EXPECT_FALSE(ban::find_address(sorted, ip("::ffff:1.2.3.4")));
}

TEST(BanFile, FiveLinesLoadTwoBansAndSaveBack) {
  testkit::TempDir dir;
  for (const std::string_view eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol.size());
    // Five lines: an address with a comment, an empty line, a word that does not parse, a second
    // address, and the first one again. The duplicate goes at load, not at save.
    const std::string text = fmt::format("10.0.0.1  # note{0}{0}bogus{0}::1{0}10.0.0.1{0}", eol);
    const auto path = dir.write("ban.txt", text);
    BanList list = ban::load(path);
    EXPECT_THAT(texts(list.permanent), ElementsAre("10.0.0.1", "::1"));
    ASSERT_TRUE(ban::save(list).has_value());
    // Saving writes "\n" whichever line end was read, and the note and the bad line are gone.
    EXPECT_EQ(testkit::read_text(path), "10.0.0.1\n::1\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "ban.txt.tmp"));
  }
}

TEST(BanFile, ABadByteSkipsOnlyItsLine) {
  testkit::TempDir dir;
  // The bytes ff and fe never occur in valid UTF-8, so refusing or cutting off the whole text at
  // the first bad byte would lose the last line's ban.
  const auto path = dir.write("ban.txt", "10.0.0.1\n10.0.0.\xff\n\xfe::2\n::1\n");
  EXPECT_THAT(texts(ban::load(path).permanent), ElementsAre("10.0.0.1", "::1"));
}

TEST(BanFile, MissingFileAndNoPath) {
  testkit::TempDir dir;
  std::vector<logging::CapturedEvent> events;
  BanList list;
  events = logging::capture_events([&] { list = ban::load(dir / "ban.txt"); });
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(list.permanent.empty());
  // The missing file left the list its path and did not mark it unreadable, so the first ban
  // creates the file.
  ASSERT_TRUE(ban::add_permanent(list, ip("::1")).has_value());
  EXPECT_EQ(testkit::read_text(dir / "ban.txt"), "::1\n");

  BanList unsaved = ban::load(std::nullopt);
  // Success without a path means only that there was nothing to write.
  EXPECT_TRUE(ban::add_permanent(unsaved, ip("10.0.0.1")).has_value());
}

TEST(BanFile, DamagedTextNeverCrashesAndWhatParsesRoundTrips) {
  const std::string_view pieces[] = {"10.0.0.1", "::", "ffff", ":", ".", "#", "\n", "\r", " ", "\0", "\xff",
                                     "255", "1.2.3.4", "::ffff:", "[", "]", "%", "0000", "g", std::string_view("\0", 1)};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    // A xorshift step. The state must not start at zero, because zero would only ever produce
    // zero.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // From 0 to 23 pieces, so short and empty texts occur as well.
    const int count = static_cast<int>(next() % 24);
    for (int i = 0; i < count; ++i) text += pieces[next() % std::size(pieces)];
    // Most of these lines need not parse. What is required is that an address which was accepted
    // prints to text that reads back as the same address.
    for (const net::Address& address : ban::parse_file(text)) {
      const std::string printed = ban::format_ip(address);
      EXPECT_EQ(ban::parse_ip(printed), address) << printed;
    }
  }
  EXPECT_TRUE(ban::parse_file(std::string(100000, ':')).empty());
}

TEST(BanFile, PathInTheDataFolder) {
  EXPECT_EQ(ban::file_path("/srv/game", "ban.txt"), std::filesystem::path("/srv/game/ban.txt"));
  // The folder is joined as given: paths compare element by element, so "./ban.txt" is not equal
  // to "ban.txt".
  EXPECT_EQ(ban::file_path(".", "ban.txt"), std::filesystem::path("./ban.txt"));
  EXPECT_EQ(ban::file_path("/srv/game", ""), std::nullopt);
}

TEST(BanFile, AnUnreadableFileIsNeverOverwritten) {
  testkit::TempDir dir;
  const auto path = dir.write("ban.txt", "10.0.0.1\n");
  // Larger than any ban list: refused as damaged, and its bans must not be lost by a save.
  std::filesystem::resize_file(path, (16u << 20) + 1);
  BanList list;
  const auto events = logging::capture_events([&] { list = ban::load(path); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "server::ban");
  EXPECT_EQ(events[0].message, "ban list unreadable; starting empty");
  EXPECT_EQ(events[0].field("file"), path.string());
  EXPECT_TRUE(list.permanent.empty());
  const std::string refusal = path.string() + ": not overwritten, it was unreadable at start";
  // The refusal concerns the file only: the address enters the list in memory first, and unban
  // then takes it out again although its save is refused as well.
  EXPECT_EQ(ban::add_permanent(list, ip("::1")), std::unexpected(refusal));
  EXPECT_EQ(ban::unban(list, ip("::1")), std::unexpected(refusal));
  EXPECT_EQ(std::filesystem::file_size(path), (16u << 20) + 1);
  // The resize only lengthened the file, so its first nine bytes must still be the original line.
  EXPECT_EQ(testkit::read_text(path).substr(0, 9), "10.0.0.1\n");
  // The ban still holds for this run.
  EXPECT_FALSE(ban::is_banned(list, 0ns, ip("::1")));
  ASSERT_FALSE(ban::add_permanent(list, ip("::2")).has_value());
  EXPECT_TRUE(ban::is_banned(list, 0ns, ip("::2")));
}

TEST(BanFile, AFailedWriteNamesThePath) {
  testkit::TempDir dir;
  // The folder does not exist, so the load finds no file and the later save cannot create one.
  BanList list = ban::load(dir / "missing-folder" / "ban.txt");
  const auto saved = ban::add_permanent(list, ip("10.0.0.1"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_THAT(saved.error(), ::testing::StartsWith((dir / "missing-folder" / "ban.txt").string() + ": "));
  // A failed save does not undo the insertion.
  EXPECT_TRUE(ban::find_address(list.permanent, ip("10.0.0.1")));
}

TEST(TempBans, ExpiryReplacementAndFamilies) {
  BanList list;
  ban::add_temporary(list, ip("192.0.2.7"), 100s);
  // 99 s is before the end at 100 s, and the port of the connecting address is ignored.
  EXPECT_TRUE(ban::is_banned(list, 99s, *net::parse_address("192.0.2.7:4000")));
  EXPECT_FALSE(ban::is_banned(list, 99s, ip("::ffff:192.0.2.7")));
  ban::add_temporary(list, ip("192.0.2.7"), 200s);
  ASSERT_EQ(list.temporary.size(), 1u);
  EXPECT_EQ(list.temporary[0].until, 200s);
  // The end itself is no longer banned, as now must be before it, and this check also removes the
  // entry.
  EXPECT_FALSE(ban::is_banned(list, 200s, ip("192.0.2.7")));
  EXPECT_TRUE(list.temporary.empty());

  ban::add_temporary(list, ip("10.0.0.9"), 5s);
  ban::add_temporary(list, ip("10.0.0.8"), 5s);
  // The address asked about has no ban: the clean-up covers the whole list, not just matching
  // entries.
  EXPECT_FALSE(ban::is_banned(list, 5s, ip("10.0.0.1")));  // an expiry that has come: gone at the check
  EXPECT_TRUE(list.temporary.empty());

  ASSERT_TRUE(ban::add_permanent(list, ip("10.0.0.5")).has_value());
  ban::add_temporary(list, ip("10.0.0.5"), 10s);
  // The temporary ban ran out at 10 s. The permanent one for the same address is separate and
  // still holds.
  EXPECT_TRUE(ban::is_banned(list, 20s, ip("10.0.0.5")));
}

TEST(Unban, ReportsAndSavesOnlyChanges) {
  testkit::TempDir dir;
  const auto path = dir.write("ban.txt", "10.0.0.1\n");
  BanList list = ban::load(path);
  // Replaced behind the list's back, so that any save becomes visible in the file.
  dir.write("ban.txt", "untouched\n");
  EXPECT_EQ(ban::unban(list, ip("10.0.0.2")), false);
  EXPECT_EQ(testkit::read_text(path), "untouched\n");
  ban::add_temporary(list, ip("10.0.0.3"), 50s);
  EXPECT_EQ(ban::unban(list, ip("10.0.0.3")), true);
  // Lifting a temporary ban counts as a change too: the save writes the permanent list over the
  // marker text.
  EXPECT_EQ(testkit::read_text(path), "10.0.0.1\n");
  EXPECT_EQ(ban::unban(list, ip("10.0.0.1")), true);
  EXPECT_EQ(testkit::read_text(path), "");
  // The temporary list is already empty here, and removing from it does nothing.
  ban::remove_matching(list.temporary, ip("10.0.0.3"));
}

}  // namespace
}  // namespace server
