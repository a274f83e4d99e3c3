/*
 * Runs the server's self-descriptions against a fixture server whose clients, counters and clock
 * are filled in by a builder. Expected texts and pair lists are written out in full where order or
 * spacing matters, and single keys are looked up elsewhere. Several tests change a cvar and ask
 * again on the same server, which works because each answer is built anew.
 */
#include "server/core/info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/testing/level_builder.h"

namespace server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using Info = net::InfoPair;
using testing::ClientSpec;
using testing::LevelBuilder;
using testing::net_record;
using testing::ServerFixture;
using testing::ServerFixtureOptions;

// Compares keys with exact case, unlike info_set, so a wrongly spelled key reads as missing. The
// empty optional keeps an absent pair apart from one with an empty value.
std::optional<std::string> value_of(const InfoPairs& pairs, std::string_view key) {
  for (const net::InfoPair& pair : pairs) {
    if (pair.key == key) return pair.value;
  }
  return std::nullopt;
}

void set(ServerFixture& f, std::string_view name, std::string_view value) { cvar::set(f.server->cvars, name, value); }

TEST(StatusText, GoldenRowsOfEveryKind) {
  ServerFixture f;
  // Each client stands for one branch of the table: a measured ping, a bot, a connecting client, a
  // leaving one, one without a network record, and one with a ping and name beyond their columns.
  LevelBuilder(f)
      .in_game(0, {.name = "Ann", .score = 12, .record = net_record("10.0.0.2:28960", 7, 48, 16)})
      .bot(1, {.name = "bot1", .score = 3})
      .connecting(2, {.name = "Cy", .record = net_record("192.0.2.7:500", 9, std::nullopt, 1200)})
      .leaving(3, {.name = "Dee", .score = -2, .record = net_record("[2001:db8::1]:28960", 11, 30, 50)})
      .in_game(4, {.name = "Eve"})
      .in_game(5, {.name = "Fay_has_a_long_name", .score = 1, .record = net_record("10.0.0.9:1", 65535, 2000, 5)})
      .counters({.kills = 5, .deaths = 4, .respawns = 2, .spawns = 9, .shots = 100, .hits = 40, .rounds = 1})
      .clock(1234, 41133);
  // Counted from the level instead of written as a number, so the test does not depend on how many
  // entities the fixture creates.
  const std::size_t entities = static_cast<std::size_t>(
      std::ranges::count_if(f.server->level.entities, [](const GameEntity& e) { return e.in_use(); }));
  // Dee is "ZMBI" despite a measured ping of 30, and Eve without a record gets zeros and "-".
  // Fay's ping of 2000 is limited to 999, and her 19-character name overruns the 15-character
  // column and shifts the rest of her row.
  EXPECT_EQ(status_text(*f.server),
            "hostname: VexaHost\n"
            "map: mp_ruins\n"
            "num score ping guid name            lastmsg address               qport rate\n"
            "--- ----- ---- ---- --------------- ------- --------------------- ----- ----\n"
            "  0    12   48    0 Ann                  16 10.0.0.2:28960            7    -\n"
            "  1     3  BOT    0 bot1                  0 bot                       0    -\n"
            "  2     0 CNCT    0 Cy                 1200 192.0.2.7:500             9    -\n"
            "  3    -2 ZMBI    0 Dee                  50 [2001:db8::1]:28960      11    -\n"
            "  4     0    0    0 Eve                   0 -                         0    -\n"
            "  5     1  999    0 Fay_has_a_long_name       5 10.0.0.9:1            65535    -\n" +
                fmt::format("tick: 1234  level time: 41133 ms  entities: {}  script threads: 0\n", entities) +
                "match: 5 kills, 4 deaths, 9 spawns (2 respawns), 100 shots, 40 hits, 1 rounds ended\n");
  print_status(*f.server);
  // Looks for one line of the text only, as its full content is compared above.
  EXPECT_THAT(f.console(), Contains("map: mp_ruins"));
}

// No map is started and no level is built here, so the map name is still unset.
TEST(StatusText, NoMapIsNone) {
  ServerFixture f;
  EXPECT_THAT(status_text(*f.server), ::testing::StartsWith("hostname: VexaHost\nmap: (none)\n"));
}

TEST(ServerInfo, ClientCountsWithPrivateSlots) {
  ServerFixture f({.startup_commands = {"set sv_maxclients 18", "set sv_privateClients 2"}});
  // Slots 0, 2, 5 and 17 are taken, and the connecting client and the bot count too. Only slot 0
  // lies below the private limit of 2, so 18 - 2 + 1 = 17 slots are shown.
  LevelBuilder(f).in_game(0).connecting(2).in_game(5).bot(17);
  const InfoPairs pairs = server_info(*f.server);
  EXPECT_EQ(value_of(pairs, "clients"), "4");
  EXPECT_EQ(value_of(pairs, "sv_maxclients"), "17");

  // More private slots than slots: every slot is private, only the used ones are shown.
  set(f, "sv_privateClients", "40");
  // The 40 private slots are cut to 18, which makes all four clients private: 18 - 18 + 4 = 4.
  EXPECT_EQ(value_of(server_info(*f.server), "sv_maxclients"), "4");
  ServerFixture empty({.startup_commands = {"set sv_privateClients 64"}});
  // With every slot private and nobody connected the shown total is 0, and a zero is left out
  // instead of being sent.
  EXPECT_EQ(value_of(server_info(*empty.server), "sv_maxclients"), std::nullopt);
  set(empty, "sv_maxclients", "0");
  set(empty, "sv_privateClients", "0");
  EXPECT_EQ(value_of(server_info(*empty.server), "sv_maxclients"), std::nullopt);
  EXPECT_EQ(value_of(server_info(*empty.server), "clients"), std::nullopt);
}

TEST(ServerInfo, PairsInOrderWithoutAMap) {
  ServerFixture f;
  set(f, "sv_minPing", "-5");
  // The exact match also proves what is absent: no mapname, clients or pure pair. A negative
  // minPing is nonzero and therefore sent, and mod is 1 because sv_pure reads 0.
  EXPECT_THAT(server_info(*f.server),
              ElementsAre(Info{"protocol", "28"}, Info{"hostname", "VexaHost"}, Info{"sv_maxclients", "32"},
                          Info{"gametype", "war"}, Info{"minPing", "-5"}, Info{"hw", "2"}, Info{"mod", "1"},
                          Info{"voice", "0"}, Info{"pb", "0"}));
  set(f, "sv_hostname", "");
  set(f, "dedicated", "0");
  set(f, "sv_anticheat", "1");
  set(f, "fs_game", "mods/x");
  // Needed for the public pair, which the first list lacks although sv_public was not changed in
  // between.
  f.server->master_reporting = true;
  f.start_map();
  const InfoPairs pairs = server_info(*f.server);
  // An emptied hostname removes the whole pair.
  EXPECT_EQ(value_of(pairs, "hostname"), std::nullopt);
  EXPECT_EQ(value_of(pairs, "mapname"), "mp_ruins");
  EXPECT_EQ(value_of(pairs, "game"), "mods/x");
  EXPECT_EQ(value_of(pairs, "hw"), "6");
  EXPECT_EQ(value_of(pairs, "pb"), "1");
  EXPECT_EQ(value_of(pairs, "public"), "0");
}

TEST(ServerInfo, PasswordAndModFlags) {
  // Holds both expectations for one password, since getinfo drops the pair when there is none
  // while getstatus sends "0".
  struct Case {
    std::string_view password;
    std::optional<std::string> getinfo;
    std::string getstatus;
  };
  const Case cases[] = {{"", std::nullopt, "0"}, {"none", std::nullopt, "0"}, {"None", "1", "1"}, {"x", "1", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // A new server per case, so no password carries over to the next one.
    ServerFixture f;
    set(f, "g_password", c.password);
    EXPECT_EQ(value_of(server_info(*f.server), "pswrd"), c.getinfo);
    EXPECT_EQ(value_of(info_pairs(*f.server).pairs, "pswrd"), c.getstatus);
  }

  ServerFixture f;
  set(f, "sv_pure", "1");
  // Pure, with no mod folder and no extra archives, is the one combination that gives "0".
  EXPECT_EQ(value_of(server_info(*f.server), "mod"), "0");
  EXPECT_EQ(value_of(info_pairs(*f.server).pairs, "mod"), "0");
  f.server->extra_archives = true;
  EXPECT_EQ(value_of(server_info(*f.server), "mod"), "1");
  // Cleared again so that the "1" below can only come from sv_pure.
  f.server->extra_archives = false;
  set(f, "sv_pure", "0");
  EXPECT_EQ(value_of(info_pairs(*f.server).pairs, "mod"), "1");
}

TEST(InfoPairs, ServerinfoCvarsWithoutPasswordsAndThePlayers) {
  // The name is typed in capitals, yet the pair below carries the cvar's own lower-case spelling.
  ServerFixture f({.startup_commands = {"set SV_HOSTNAME Box", "sets g_password secret"}});
  // Both password cvars get the flag on purpose: without it they would be missing anyway and the
  // name filter would go untested.
  cvar::add_flags(f.server->cvars, "g_password", CvarFlags::serverinfo);
  cvar::add_flags(f.server->cvars, "rcon_password", CvarFlags::serverinfo);
  LevelBuilder(f)
      .in_game(0, {.name = "Ann", .score = 7, .record = net_record("10.0.0.2:1", 1, 1500, 0)})
      .bot(1, {.name = "bot1", .score = 2})
      .connecting(2, {.name = "Cy"})
      .in_game(3, {.name = "Dee", .record = net_record("10.0.0.3:1", 1, std::nullopt, 0)});
  const InfoData data = info_pairs(*f.server);
  EXPECT_THAT(data.pairs, Contains(net::InfoPair{"sv_hostname", "Box"}));
  EXPECT_THAT(data.pairs, Contains(net::InfoPair{"sv_anticheat", "0"}));
  EXPECT_THAT(data.pairs, Contains(net::InfoPair{"shortversion", "2.4"}));
  EXPECT_THAT(data.pairs, Not(Contains(::testing::Field(&net::InfoPair::key, "g_password"))));
  EXPECT_THAT(data.pairs, Not(Contains(::testing::Field(&net::InfoPair::key, "rcon_password"))));
  // mod is set after the cvars and after pswrd, and with fs_restrict off nothing follows it.
  EXPECT_EQ(data.pairs.back(), (net::InfoPair{"mod", "1"}));
  // Cy is still connecting and does not appear. Ann's 1500 becomes 999, and Dee's unmeasured ping
  // becomes 0, the same as a bot's.
  EXPECT_THAT(data.players, ElementsAre(InfoPlayer{"Ann", 7, 999}, InfoPlayer{"bot1", 2, 0}, InfoPlayer{"Dee", 0, 0}));
}

TEST(InfoPairs, RestrictedServersShowDemoKeywords) {
  ServerFixture f;
  set(f, "fs_restrict", "1");
  EXPECT_EQ(value_of(info_pairs(*f.server).pairs, "sv_keywords"), "demo ");
  set(f, "sv_keywords", "tdm fast");
  EXPECT_EQ(value_of(info_pairs(*f.server).pairs, "sv_keywords"), "demo tdm fast");
  set(f, "fs_restrict", "0");
  // With the restriction off the plain cvar value is back, so the prefix was only put into the
  // answer and never stored in the cvar.
  EXPECT_EQ(value_of(info_pairs(*f.server).pairs, "sv_keywords"), "tdm fast");
}

TEST(InfoPairs, SetAndAddNonempty) {
  InfoPairs pairs = {{"HostName", "a"}, {"x", "1"}};
  // Matches despite the different case and keeps both the old spelling and the first place.
  info_set(pairs, "hostname", "b");
  info_set(pairs, "new", "c");
  info_add_nonempty(pairs, "empty", "");
  // Adds a second "x", because this function does not look for existing keys.
  info_add_nonempty(pairs, "x", "2");
  EXPECT_THAT(pairs, ElementsAre(Info{"HostName", "b"}, Info{"x", "1"}, Info{"new", "c"}, Info{"x", "2"}));
}

TEST(Counters, ByExactNameAndPlaying) {
  ServerFixture f;
  // Slot 1 is dead, slot 3 is connecting and slot 4 gets frozen below, which leaves slot 0 and the
  // bot in slot 2 as playing.
  LevelBuilder(f).in_game(0).in_game(1, {.session_state = GameClient::kDead}).bot(2).connecting(3).in_game(4).counters(
      {.kills = 3, .heli_crashes = 9});
  f.server->level.clients[4].controls_frozen = true;
  EXPECT_EQ(counter_value(*f.server, "kills"), 3u);
  EXPECT_EQ(counter_value(*f.server, "heli_crashes"), 9u);
  EXPECT_EQ(counter_value(*f.server, "playing"), 2u);
  // Counter names are case-sensitive, unlike the cvar names in the next test.
  EXPECT_EQ(counter_value(*f.server, "Kills"), std::unexpected(std::string("unknown statistic Kills")));
}

TEST(CvarValue, IgnoresCase) {
  ServerFixture f;
  EXPECT_EQ(cvar_value(*f.server, "SV_HOSTNAME"), "VexaHost");
  EXPECT_EQ(cvar_value(*f.server, "no_such_cvar"), std::nullopt);
}

}  // namespace
}  // namespace server
