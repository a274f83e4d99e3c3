/*
 * Tests the kick and ban words by running whole console lines against a fixture server, then
 * looking at the error, the console output, the connection states and the ban list. KickFixture
 * builds a fresh server with three networked players and a bot in slots 0 to 3. A test that needs
 * a ban file hands the fixture a path; the others keep the list in memory.
 */
#include "server/core/kick.h"

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/whole_file.h"
#include "server/core/ban.h"
#include "server/core/testing/console_script.h"
#include "server/core/testing/level_builder.h"
#include "testkit/temp_dir.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ConsoleScript;
using testing::LevelBuilder;
using testing::net_record;
using testing::ServerFixture;

std::string file_text(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path, 1 << 16);
  // A file that cannot be read gives a marker text, so the comparison fails with a readable
  // difference instead of dereferencing an empty result.
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
}

std::vector<std::string> ip_texts(const BanList& list) {
  std::vector<std::string> texts;
  for (const auto& address : list.permanent) texts.push_back(ban::format_ip(address));
  return texts;
}

// A map with three players on the network (Ann at 10.0.0.2, Bo at 2001:db8::5, Cy at 10.0.0.1) and a bot.
struct KickFixture {
  explicit KickFixture(std::optional<std::filesystem::path> ban_file = std::nullopt) : script(f) {
    f.network->network = true;
    f.network->bans = ban::load(ban_file);
    LevelBuilder(f)
        .in_game(0, {.name = "Ann", .record = net_record("10.0.0.2:28960", 1, 40, 0)})
        .in_game(1, {.name = "Bo", .record = net_record("[2001:db8::5]:28960", 2, 40, 0)})
        .in_game(2, {.name = "^1Cy", .record = net_record("10.0.0.1:1234", 3, 40, 0)})
        .bot(3, {.name = "bot3"});
    // Only slots 0 to 2 are occupied on the network; the bot in slot 3 has no connection and no
    // address.
    for (std::uint16_t slot = 0; slot < 3; ++slot) f.network->occupied[slot] = "x";
  }
  // A drop shows as the slot's state going back to kFree.
  bool in_game(std::uint16_t slot) const { return f.server->level.clients[slot].connection_state != GameClient::kFree; }
  BanList& bans() { return *f.network->bans; }

  // Must stay declared before script: members are initialised in declaration order, and script is
  // built from f.
  ServerFixture f;
  ConsoleScript script;
};

// The last two words are in neither list of kick_mode and fall through to KickOnly.
TEST(KickMode, ByWord) {
  EXPECT_EQ(ban::kick_mode("kick"), KickMode::Temporary);
  EXPECT_EQ(ban::kick_mode("tempbanuser"), KickMode::Temporary);
  EXPECT_EQ(ban::kick_mode("tempbanclient"), KickMode::Temporary);
  EXPECT_EQ(ban::kick_mode("banuser"), KickMode::Permanent);
  EXPECT_EQ(ban::kick_mode("banclient"), KickMode::Permanent);
  EXPECT_EQ(ban::kick_mode("onlykick"), KickMode::KickOnly);
  EXPECT_EQ(ban::kick_mode("clientkick"), KickMode::KickOnly);
}

// The answers repeat the word as it was typed, except for banUser and banClient, which have one
// fixed spelling: "BANCLIENT" is answered with "banClient".
TEST(KickCommands, UsageTexts) {
  KickFixture k;
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  const Case cases[] = {
      {"banUser", "Usage: banUser <player name>"},
      {"Kick", "Usage: Kick <player name>\nKick all = kick everyone"},
      {"tempbanuser", "Usage: tempbanuser <player name>\ntempbanuser all = kick everyone"},
      {"BANCLIENT", "Usage: banClient <client number>"},
      {"clientKick", "Usage: clientKick <client number>"},
      {"unbanuser", "usage: unbanUser <ip address>"},
      {"unbanuser 10.0.0.2:5", "unbanUser takes an IP address, as banUser and banClient record it"},
      {"dumpuser", "usage: dumpuser <player name>"},
      {"dumpuser nobody", "Player nobody is not on the server"},
  };
  // One fixture can serve all the cases because each line ends in an error and so leaves the
  // players as they were.
  for (const Case& c : cases) EXPECT_EQ(k.script.run(c.line).error, c.error) << c.line;
}

// banuser has no "all" form, so it looks for a player of that name and finds none. kick takes
// "all" in any case and empties all four slots, bot included, without adding a ban, although kick
// on a single player bans for a time.
TEST(KickCommands, KickAllBansNobodyAndBanuserAllNamesAll) {
  KickFixture k;
  EXPECT_EQ(k.script.run("banuser all").error, "Player all is not on the server");
  EXPECT_FALSE(k.script.run("kick ALL").error);
  for (std::uint16_t slot = 0; slot < 4; ++slot) EXPECT_FALSE(k.in_game(slot)) << slot;
  EXPECT_THAT(k.bans().temporary, IsEmpty());
  EXPECT_THAT(k.bans().permanent, IsEmpty());
}

TEST(KickCommands, ByNameNeedsARunningMap) {
  KickFixture k;
  // Without a script machine the server counts as not running, even though its clients are still
  // in their slots.
  k.f.server->vm.reset();
  EXPECT_EQ(k.script.run("kick Ann").error, "Server is not running.");
  EXPECT_TRUE(k.in_game(0));
}

// A player's name is matched without regard to case, so "all" finds "All" in slot 1 and leaves the
// others in the game.
TEST(KickCommands, APlayerCalledAllIsKickedAlone) {
  KickFixture k;
  k.f.server->level.clients[1].name = "All";
  EXPECT_FALSE(k.script.run("banuser all").error);
  EXPECT_FALSE(k.in_game(1));
  EXPECT_TRUE(k.in_game(0));
}

TEST(KickCommands, ByNumber) {
  KickFixture k;
  // 70000 does not fit a 16-bit slot number, so it must be refused before it is narrowed: cut to
  // 16 bits it would be slot 4464.
  EXPECT_EQ(k.script.run("clientkick 70000").error, "Client 70000 is not on the server.");
  EXPECT_EQ(k.script.run("clientkick -1").error, "Client -1 is not on the server.");
  EXPECT_EQ(k.script.run("clientkick 9").error, "Client 9 is not on the server.");
  // Text that is not a number counts as 0, so this bans Ann in slot 0.
  EXPECT_FALSE(k.script.run("banclient abc").error);
  EXPECT_FALSE(k.in_game(0));
  EXPECT_THAT(ip_texts(k.bans()), ElementsAre("10.0.0.2"));
  // clientkick only kicks: Bo goes, but his address does not join Ann's in the list.
  EXPECT_FALSE(k.script.run("clientkick 1").error);
  EXPECT_THAT(ip_texts(k.bans()), ElementsAre("10.0.0.2"));
  EXPECT_THAT(k.bans().temporary, IsEmpty());
}

TEST(KickCommands, TemporaryBansLastSvKickBanTimeClamped) {
  struct Case {
    std::string_view time;
    std::chrono::seconds lasts;
  };
  // One value inside the range, one above and one below it. The negative one still adds an entry,
  // which ends at the current time.
  const Case cases[] = {{"300", std::chrono::seconds(300)}, {"5000", std::chrono::seconds(3600)}, {"-5", std::chrono::seconds(0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Each case needs its own fixture, since the command drops the player in slot 0 and leaves a
    // ban behind.
    KickFixture k;
    cvar::set(k.f.server->cvars, "sv_kickBanTime", c.time);
    EXPECT_FALSE(k.script.run("tempbanclient 0").error);
    ASSERT_EQ(k.bans().temporary.size(), 1u);
    EXPECT_EQ(k.bans().temporary[0].until, k.f.clock.now() + c.lasts);
  }
}

TEST(KickCommands, KickingOneAddressTwiceKeepsOneTemporaryBan) {
  KickFixture k;
  cvar::set(k.f.server->cvars, "sv_kickBanTime", "60");
  EXPECT_FALSE(k.script.run("kick Ann").error);
  // The same address in another slot, later.
  k.f.client_in_game(0, "Ann");
  // Only the port differs from Ann's first record; bans go by the IP address, so this is the same
  // banned address.
  k.f.network->records[0] = net_record("10.0.0.2:5000", 1, 40, 0);
  k.f.clock.advance(std::chrono::seconds(10));
  EXPECT_FALSE(k.script.run("tempbanuser ann").error);
  ASSERT_EQ(k.bans().temporary.size(), 1u);
  // The first ban would end 60 seconds after the start. The second, made 10 seconds later, moves
  // that end to 70 seconds instead of adding an entry.
  EXPECT_EQ(k.bans().temporary[0].until, k.f.clock.now() + std::chrono::seconds(60));
}

TEST(KickCommands, BanuserRewritesTheFileIpv4FirstAndUnbanRemoves) {
  testkit::TempDir dir;
  const auto path = dir.path() / "ban.txt";
  KickFixture k(path);
  EXPECT_FALSE(k.script.run("banuser Bo").error);
  EXPECT_FALSE(k.script.run("banuser Ann").error);
  EXPECT_FALSE(k.script.run("banuser Cy").error);  // colour codes ignored
  EXPECT_EQ(file_text(path), "10.0.0.1\n10.0.0.2\n2001:db8::5\n");
  // No address: dropped, nothing banned.
  EXPECT_FALSE(k.script.run("banuser bot3").error);
  EXPECT_FALSE(k.in_game(3));
  EXPECT_EQ(file_text(path), "10.0.0.1\n10.0.0.2\n2001:db8::5\n");

  EXPECT_THAT(k.script.run("unbanuser 10.0.0.2").console, ElementsAre("10.0.0.2 is no longer banned"));
  EXPECT_EQ(file_text(path), "10.0.0.1\n2001:db8::5\n");
  EXPECT_THAT(k.script.run("unbanuser 10.0.0.2").console, ElementsAre("10.0.0.2 is not banned"));
  // The address is parsed before it is compared, so another spelling of it matches, and the answer
  // shows the short form.
  EXPECT_THAT(k.script.run("unBanUser 2001:DB8:0:0::5").console, ElementsAre("2001:db8::5 is no longer banned"));
}

TEST(KickCommands, AnUnwritableBanFileWarnsAndStillDrops) {
  testkit::TempDir dir;
  // None of the folders on this path exist, so saving the ban fails.
  KickFixture k(dir.path() / "no" / "such" / "folder" / "ban.txt");
  const auto out = k.script.run("banuser Ann");
  EXPECT_FALSE(out.error);
  EXPECT_FALSE(k.in_game(0));
  ASSERT_EQ(out.events_named("ban not saved; it will not outlast this run").size(), 1u);
  EXPECT_EQ(out.events_named("ban not saved; it will not outlast this run")[0].field("ip"), "10.0.0.2");
  EXPECT_THAT(out.console, ::testing::Contains(::testing::StartsWith("WARNING: the ban will not outlast this run: ")));
  // Still banned for this run.
  EXPECT_TRUE(ban::is_banned(k.bans(), k.f.clock.now(), *net::parse_address("10.0.0.2:1")));
}

TEST(KickCommands, AListUnreadableAtStartKeepsTheBanInMemoryOnly) {
  KickFixture k;
  k.bans().path = "ban.txt";
  // Set by hand to stand for a ban file that could not be read at load; saving must then leave
  // that file alone.
  k.bans().unreadable_at_start = true;
  const auto out = k.script.run("banclient 1");
  EXPECT_THAT(out.console, ::testing::Contains(::testing::HasSubstr("not overwritten, it was unreadable at start")));
  EXPECT_THAT(ip_texts(k.bans()), ElementsAre("2001:db8::5"));
  // The path is relative, so a file written by mistake would appear in the working directory.
  EXPECT_FALSE(std::filesystem::exists("ban.txt"));
}

TEST(KickCommands, WithoutANetwork) {
  KickFixture k;
  // Switched off after the players are placed, so ban_client has a client to drop but returns
  // before it gets there.
  k.f.network->network = false;
  EXPECT_EQ(k.script.run("onlykick Ann").error, "There is no network.");
  EXPECT_TRUE(k.in_game(0));
  EXPECT_EQ(k.script.run("unbanuser 10.0.0.2").error, "There is no network.");
}

TEST(KickCommands, SetperkAndDumpuser) {
  KickFixture k;
  EXPECT_THAT(k.script.run("setperk").console, ElementsAre("No player specified."));
  EXPECT_THAT(k.script.run("setperk Zed x").console, ElementsAre("Player Zed is not on the server"));
  EXPECT_THAT(k.script.run("setperk ann nope").console, ElementsAre("Unknown perk: nope"));
  EXPECT_FALSE(k.script.run("setperk ann SPECIALTY_PARABOLIC; setperk ann specialty_gpsjammer").error);
  // The second setperk adds its bit to the first one's instead of replacing it; perk and player
  // names match in any case.
  EXPECT_EQ(k.f.server->level.clients[0].perks, GameClient::kPerkParabolic | 1u);
  EXPECT_THAT(k.script.run("dumpuser ann").console, ::testing::Contains("ip     10.0.0.2"));
}

}  // namespace
}  // namespace server
