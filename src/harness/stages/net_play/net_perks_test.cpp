/*
 * Exercises the net-perks helpers without playing a match. A small stats table planted in a
 * content registry feeds the number lookups directly and, through a fixture server, the building
 * of statsync commands. Clients that are never connected check the menu and class answers,
 * hand-filled server records are read back as probes, and made-up readings drive the bleed-out
 * watch and its verdict. Error and failure texts are compared whole, so rewording one in the stage
 * means changing it here as well.
 */
#include "harness/stages/net_play/net_perks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "content/registry.h"
#include "content/zones.h"
#include "harness/stages/net_play/net_triggers.h"
#include "net/menu_answers.h"
#include "server/core/client.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "testkit/content/registry_filler.h"

namespace harness::net_perks {
namespace {

using Cells = std::vector<std::optional<std::string>>;

// A stats table of seven columns: the number, then the weapon key in column 4 and the perk key in column 6.
Cells stats_cells(bool with_beretta = true) {
  // Two numbers test the parsing: "3x" belongs to a row that is found by its key but yields no
  // value, and "+160" has to read as 160. The last row has a key in both columns, so flash_grenade
  // and specialty_pistoldeath both give 160.
  Cells cells = {"0", "", "", "", "", "", "",                                   //
                 "21", "", "", "", "p90", "", "",                               //
                 "3x", "", "", "", "", "", "specialty_armorvest",               //
                 "152", "", "", "", "", "", "specialty_fraggrenade",            //
                 "+160", "", "", "", "flash_grenade", "", "specialty_pistoldeath"};
  // The key is in capitals while the lookups ask for "beretta", so each use of this row also
  // relies on case being ignored. Leaving the row out gives the table that lacks the sidearm.
  if (with_beretta) cells.insert(cells.end(), {"2", "", "", "", "BERETTA", "", "specialty_extraammo"});
  return cells;
}

// Takes the table back out through the registry's own lookup, so a failed planting shows as a null
// pointer, which the caller asserts on before using it.
std::shared_ptr<const assets::zone::StringTable> table_of(content::ContentRegistry& registry, const Cells& cells) {
  testkit::RegistryFiller(registry, content::zone_tag::kCommon).string_table(kStatsTable, 7, cells);
  return content::find_string_table(registry, kStatsTable);
}

TEST(PerkHelpers, StatsTableRowsMatchTheKeyIgnoringCaseAndReadColumnZero) {
  content::ContentRegistry registry = content::new_registry();
  const auto table = table_of(registry, stats_cells());
  ASSERT_TRUE(table);
  struct Case {
    std::int32_t column;
    std::string_view name;
    std::expected<std::int32_t, std::string> want;
  };
  // An expected value is either the number or the full error text. An unparsable number and a
  // column past the seventh give the same text as an unknown name, so a caller can't tell these
  // cases apart.
  const Case cases[] = {
      {6, "SPECIALTY_FRAGGRENADE", 152},
      {4, "beretta", 2},
      {4, "flash_grenade", 160},
      {4, "p90", 21},
      // The row is found but its number reads "3x".
      {6, "specialty_armorvest", std::unexpected("statsTable has no specialty_armorvest")},
      {6, "specialty_rof", std::unexpected("statsTable has no specialty_rof")},
      // A column past the table's holds nothing.
      {9, "p90", std::unexpected("statsTable has no p90")},
  };
  for (const Case& c : cases) EXPECT_EQ(statstable_value(table.get(), c.column, c.name), c.want) << c.name;
  // A missing table is reported like a missing row; the lookup must not dereference the null
  // pointer.
  EXPECT_EQ(statstable_value(nullptr, 4, "p90"), std::unexpected(std::string("statsTable has no p90")));
}

TEST(PerkHelpers, PerkBitsFollowThePerkTableByExactName) {
  struct Case {
    PerkClass perks;
    std::uint32_t bits;
  };
  // The results are ORs of single perks: the first and third cases share specialty_pistoldeath,
  // and 0x80 is the one bit that 0x20080 and 0x88 have in common. The first case gets two bits
  // from three names, so a perk need not add a bit of its own. The last case shows that a wrong
  // capital or a missing prefix sets nothing, unlike the table lookup, which ignores case.
  const Case cases[] = {
      {{"specialty_fraggrenade", "specialty_armorvest", "specialty_pistoldeath"}, 0x20080},
      {{"specialty_extraammo", "specialty_fastreload", "specialty_longersprint"}, 0x8404},
      {{"specialty_specialgrenade", "specialty_rof", "specialty_pistoldeath"}, 0x88},
      {{"specialty_null", "specialty_null", "specialty_grenadepulldeath"}, 0x40},
      {{"specialty_null", "specialty_bulletdamage", "specialty_null"}, 0x4000},
      {{"specialty_gpsjammer", "specialty_twoprimaries", "specialty_explosivedamage"}, 0x11001},
      {{"Specialty_rof", "specialty_ROF", "rof"}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(perk_bits(c.perks), c.bits) << c.perks[0] << " " << c.perks[1] << " " << c.perks[2];
}

// A fixture server whose content points at a registry holding the stats table, which is where
// statsync_commands looks up its numbers.
struct StatsServer {
  explicit StatsServer(bool with_beretta = true) {
    testkit::RegistryFiller(registry, content::zone_tag::kCommon).string_table(kStatsTable, 7, stats_cells(with_beretta));
    f.content->registry = &registry;
  }
  // Must stay declared before the fixture: members are destroyed in reverse order, so the registry
  // outlives the server content that keeps a raw pointer to it.
  content::ContentRegistry registry = content::new_registry();
  server::testing::ServerFixture f;
};

TEST(PerkHelpers, StatsyncCommandsCarryTheFiveClassSlots) {
  StatsServer s;
  // Two classes for five slots: slot e takes class min(e, 1), so slots 1 to 4 all repeat the
  // second class.
  const PerkClass classes[] = {{"specialty_fraggrenade", "specialty_null", "specialty_pistoldeath"},
                               {"specialty_null", "specialty_null", "specialty_extraammo"}};
  const auto commands = statsync_commands(*s.f.server, classes);
  ASSERT_TRUE(commands.has_value()) << commands.error();
  ASSERT_EQ(commands->size(), 5u);
  // Pairs of stat index and value, with the indices starting at 200 + 10 * slot. Here 21 is the
  // p90 row, 2 the beretta, 152 specialty_fraggrenade, and 160 appears twice, for
  // specialty_pistoldeath at 207 and flash_grenade at 208. The 190 at 206 stands for
  // specialty_null, which has no row in the table, so it can't come from a lookup there.
  EXPECT_EQ((*commands)[0], "statsync 200 1 201 21 203 2 205 152 206 190 207 160 208 160");
  EXPECT_EQ((*commands)[1], "statsync 210 1 211 21 213 2 215 190 216 190 217 2 218 160");
  // The last class given fills the remaining slots.
  EXPECT_EQ((*commands)[4], "statsync 240 1 241 21 243 2 245 190 246 190 247 2 248 160");

  // One unknown perk fails the whole call, and no partial list of commands comes back. The error
  // names the second perk, which shows that the specialty_null before it was accepted.
  const PerkClass unknown[] = {{"specialty_null", "specialty_quieter", "specialty_null"}};
  EXPECT_EQ(statsync_commands(*s.f.server, unknown), std::unexpected(std::string("statsTable has no specialty_quieter")));
}

TEST(PerkHelpers, StatsyncWithoutTheSidearmFailsNamingIt) {
  StatsServer s(false);
  // With three null perks the error can't come from a perk, which leaves the weapon lookups to
  // fail.
  const PerkClass classes[] = {{"specialty_null", "specialty_null", "specialty_null"}};
  EXPECT_EQ(statsync_commands(*s.f.server, classes), std::unexpected(std::string("statsTable has no beretta")));
}

TEST(PerkHelpers, MenusAreAnsweredByTheirKindOnly) {
  auto client = new_client(net::Address::v4({127, 0, 0, 1}, 9), "perkvictim", 7101, "allies", {});
  ASSERT_TRUE(client.has_value()) << client.error().message();
  client->class_answer = "custom2";
  // Six events give three answers. "team" lacks the underscore, "changeteam" matches neither kind,
  // and closing a menu is no question. "changeclass_x" is answered under the plain name
  // "changeclass", so its suffix must not reach the response.
  const std::deque<net::ui::UiEvent> events = {
      net::ui::event::OpenMenu{.name = "team_marinesopfor"},
      net::ui::event::OpenMenu{.name = "team"},
      net::ui::event::OpenMenu{.name = "changeclass_x"},
      net::ui::event::OpenMenu{.name = "changeclass"},
      net::ui::event::OpenMenu{.name = "changeteam"},
      net::ui::event::CloseMenu{.name = "team_marinesopfor"},
  };
  EXPECT_EQ(menu_answers(*client, events),
            (std::vector<std::string>{net::ui::menu_response("team_marinesopfor", "allies"),
                                      net::ui::menu_response("changeclass", "custom2"),
                                      net::ui::menu_response("changeclass", "custom2")}));
  EXPECT_EQ(client->class_answer, "custom2");
  EXPECT_EQ(change_class(*client, "custom3"), false);  // not connected yet: nothing queued
  // The answer is stored even though nothing could be sent, so a class menu that opens later gets
  // the new class.
  EXPECT_EQ(client->class_answer, "custom3");
}

TEST(PerkHelpers, CommandTimesWaitForTheClockThenRise) {
  std::int32_t last = 0;
  EXPECT_EQ(next_command_time(last, std::nullopt), std::nullopt);
  // The time sent is max(last + 1, estimate). The repeated 500 becomes 501 and the step back to
  // 499 becomes 502; 530 and 531 are ahead and pass unchanged; the fall to 100 gives 532. Command
  // times therefore keep rising when the clock estimate drops.
  const std::optional<std::int32_t> estimates[] = {500, 500, 499, 530, 531, 100};
  std::vector<std::int32_t> sent;
  for (const auto estimate : estimates) {
    const auto time = next_command_time(last, estimate);
    ASSERT_TRUE(time);
    sent.push_back(last = *time);
  }
  EXPECT_EQ(sent, (std::vector<std::int32_t>{500, 501, 502, 530, 531, 532}));
  // At the largest value last + 1 would overflow a signed integer, so the time stays where it is.
  EXPECT_EQ(next_command_time(std::numeric_limits<std::int32_t>::max(), 5), std::numeric_limits<std::int32_t>::max());
}

TEST(PerkHelpers, ProbesReadTheServerRecordsAndARespawnWaitEndsAtTheDeadline) {
  StatsServer s;
  s.f.start_map();
  server::Server& server = *s.f.server;
  // Slot 0 is filled by hand as a spectator with last_stand set, a mix chosen to tell apart which
  // record each helper reads.
  server::GameClient& spectator = s.f.client_in_game(0, "perkvictim");
  spectator.spawn_count = 3;
  spectator.team = server::GameClient::kTeamSpectator;
  spectator.session_state = server::GameClient::kSpectator;
  spectator.ps.move_type = static_cast<std::uint8_t>(PmType::Spectator);
  spectator.last_stand = true;
  spectator.kills = 2;
  spectator.ps.perks = 0x20080;
  // Health is read from the entity in the client's slot, so it is set there and not on the client
  // record.
  server.level.entities.at(0).health = 1;

  auto victim = new_client(net::Address::v4({127, 0, 0, 1}, 9), "perkvictim", 7101, "allies", {});
  auto attacker = new_client(net::Address::v4({127, 0, 0, 1}, 9), "perkshooter", 7102, "axis", {});
  ASSERT_TRUE(victim && attacker);
  victim->spawned = 1;
  // The deadline already lies one nanosecond in the past, so the waits below give up at once
  // instead of stepping through a respawn. Both clients are moved into the match and must not be
  // used through the old variables afterwards.
  PerkMatch match{.server = server,
                  .victim = std::move(*victim),
                  .attacker = std::move(*attacker),
                  .deadline = server.clock->now() - std::chrono::nanoseconds(1)};

  const auto probe = inventory(match, 0);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_EQ(probe->health, 1);
  EXPECT_EQ(probe->kills, 2);
  EXPECT_EQ(probe->perks, 0x20080u);
  EXPECT_EQ(probe->spawn_count, 3);
  EXPECT_TRUE(probe->last_stand);
  // The last_stand flag alone does not count, although the probe reports it. What decides is
  // holding the pistol or a movement type above LastStand, and Spectator is not one.
  EXPECT_FALSE(last_stand_or_dead(match, 0));
  // The client count is one past the last valid slot, the smallest number that has to be refused.
  const auto slots = static_cast<std::uint16_t>(server.level.clients.size());
  EXPECT_EQ(inventory(match, slots), std::unexpected(fmt::format("client {} is gone", slots)));
  EXPECT_FALSE(last_stand_or_dead(match, slots));

  // The count moved, but the player is still watching.
  EXPECT_EQ(wait_respawn(match, 0, 2, Which::Victim),
            std::unexpected(std::string("client 0 did not respawn (spawn count 3, Spectator)")));
  // A slot that does not exist ends the wait with the probe's own error, not with the respawn
  // message.
  EXPECT_EQ(wait_respawn(match, slots, 2, Which::Victim),
            std::unexpected(fmt::format("client {} is gone", slots)));

  // The test changes nothing but the movement type here, and that is enough to turn the earlier
  // false into true.
  spectator.ps.move_type = static_cast<std::uint8_t>(PmType::Dead);
  EXPECT_TRUE(last_stand_or_dead(match, 0));
}

TEST(PerkHelpers, FailedReportsCarryOnlyTheirReason) {
  // Both net stages have their own failed(), which must differ in the report name alone.
  const std::pair<StageReport, std::string_view> reports[] = {{failed("why"), "net-perks"},
                                                              {net_triggers::failed("why"), "net-triggers"}};
  for (const auto& [report, name] : reports) {
    EXPECT_EQ(report.name, name);
    EXPECT_EQ(report.status, Status::Failed);
    EXPECT_EQ(report.reason, "why");
    EXPECT_TRUE(report.metrics.empty() && report.notes.empty() && report.files.empty());
  }
  std::vector<std::string> failures;
  note_failure(failures, true, "kept out");
  note_failure(failures, false, "kept");
  EXPECT_EQ(failures, std::vector<std::string>{"kept"});
}

struct Reading {
  std::int32_t at;  // ms after the hit
  std::int32_t health;
  bool dead = false;
};

// A watch fed the readings after a hit at 1,000 ms; a dead reading ends it.
BleedWatch watch_of(const std::vector<Reading>& readings) {
  // A hit time other than zero separates level time from time since the hit: a death read at 9,500
  // is observed at level time 10,500 and must still be reported as 9,500 ms.
  constexpr std::int32_t kHit = 1000;
  BleedWatch watch{.max_health = 1};
  for (const Reading& r : readings) {
    // The death count stays equal to the count before the hit, so the watch has to recognise the
    // death by the movement type.
    const PlayerProbe probe{.health = r.health,
                            .deaths = 4,
                            .movement = static_cast<std::uint8_t>(r.dead ? PmType::Dead : PmType::LastStand)};
    if (watch.observe(probe, kHit + r.at, kHit, 4)) break;
  }
  return watch;
}

TEST(PerkHelpers, BleedOutAndClimbChecksKeepTheirBounds) {
  // The text says "about 10000", but the accepted range is 9,500 to 12,000 ms with both ends
  // included, as the first four cases show.
  const auto bleed = [](std::int32_t ms) {
    return fmt::format("Last Stand: the bleed-out came {} ms after the hit, want about 10000", ms);
  };
  const auto climb = [](std::int32_t ms, bool up) {
    return fmt::format("Last Stand: the health climbed to 3 and stayed above 2 for {} ms (still up at the end: {}); "
                       "the overlay writes it back within 600 ms",
                       ms, up);
  };
  struct Case {
    const char* what;
    std::vector<Reading> readings;
    std::vector<std::string> failures;
    std::optional<double> bleed_ms;
  };
  // A climb is timed between the first and last readings at 3 or more. From 200 to 800 is 600 ms
  // and passes, even with a peak of 4; the drop seen at 816 does not stretch it to 616. From 200
  // to 801 is 601 ms and fails. In the case still up at the end, 100 ms is short enough, yet it
  // fails because no reading below 3 came before the death. A health of 2 is no climb.
  const Case cases[] = {
      {"earliest bleed-out", {{16, 1}, {9500, 0, true}}, {}, 9500},
      {"latest bleed-out", {{16, 2}, {12000, 0, true}}, {}, 12000},
      {"early", {{16, 1}, {9499, 0, true}}, {bleed(9499)}, 9499},
      {"late", {{16, 1}, {12001, 0, true}}, {bleed(12001)}, 12001},
      {"climb written back in time", {{100, 1}, {200, 3}, {800, 4}, {816, 1}, {10000, 0, true}}, {}, 10000},
      {"climb held 601 ms", {{100, 1}, {200, 3}, {801, 3}, {816, 1}, {10000, 0, true}}, {climb(601, false)}, 10000},
      {"still up at the bleed-out", {{200, 3}, {300, 3}, {10000, 0, true}}, {climb(100, true)}, 10000},
      {"no bleed-out", {{16, 1}, {32, 1}}, {"Last Stand: no bleed-out"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> failures;
    StageReport report = StageReport::make("net-perks", Status::Passed);
    judge_bleed_out(watch_of(c.readings), failures, report);
    EXPECT_EQ(failures, c.failures) << c.what;
    // The bleed-out metric exists only when a bleed-out was seen, while the climb metric is
    // written in all these cases, so an absent time can't be mistaken for zero.
    const auto metric = report.metrics.find("laststand.bleed_out_ms");
    EXPECT_EQ(metric == report.metrics.end() ? std::nullopt : std::optional(metric->second), c.bleed_ms) << c.what;
    EXPECT_TRUE(report.metrics.contains("laststand.longest_climb_ms")) << c.what;
  }
  // The highest health is kept after the drop to 2; it is a peak, not the latest reading.
  EXPECT_EQ(watch_of({{16, 1}, {200, 4}, {300, 2}}).max_health, 4);
}

}  // namespace
}  // namespace harness::net_perks
