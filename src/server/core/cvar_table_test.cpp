/*
 * Checks the cvar tables first as plain data, for order, counts, flags and bounds, and then
 * through a server fixture whose start-up commands run before registration. The movement rows are
 * held against the movement code's own defaults, so the two lists cannot drift apart unnoticed.
 * The last test registers the server rows twice on a bare store.
 */
#include "server/core/cvar_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/testing/server_fixture.h"
#include "sim/pm/params.h"

namespace server {
namespace {

using testing::ServerFixture;

// Matches the exact case, unlike the store, and gives null for an unknown name. Callers here
// dereference the result at once, so they must pass a name the table has.
const CvarSpec* row(std::span<const CvarSpec> table, std::string_view name) {
  for (const CvarSpec& spec : table) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

TEST(CvarTable, RowsInRegistrationOrder) {
  EXPECT_EQ(server_cvar_rows().size(), 106u);
  EXPECT_EQ(missile_tunable_rows().size(), 11u);
  EXPECT_EQ(movement_tunable_rows().size(), 66u);
  const auto table = server_cvar_table();
  ASSERT_EQ(table.size(), 183u);
  EXPECT_EQ(table.front().name, "dedicated");
  // The next four indexes sit on the seams: 106 server rows end at 105, and 106 + 11 = 117 is the
  // first movement row.
  EXPECT_EQ(table[104].name, "sv_botsPressAttackBtn");
  EXPECT_EQ(table[105].name, "player_dmgtimer_timePerPoint");
  EXPECT_EQ(table[106].name, "missileJavClimbHeightDirect");
  EXPECT_EQ(table[117].name, "friction");
  EXPECT_EQ(table.back().name, "perk_extraBreath");
  for (const CvarSpec& spec : missile_tunable_rows()) {
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(spec.flags, CvarFlags::cheat);
    EXPECT_EQ(spec.domain.kind, CvarKind::Float);
    EXPECT_EQ(spec.domain.float_min, 0.0f);
  }
  EXPECT_EQ(row(table, "missileJavTurnDecel")->domain.float_max, 1.0f);
}

// The movement rows are the movement code's own tunables: same order, defaults and limits.
TEST(CvarTable, MovementRowsAreTheMovementTunables) {
  const std::vector<sim::pm::TunableCvar> tunables = sim::pm::pm_params::defaults();
  const auto rows = movement_tunable_rows();
  // This has to stop the test, because the loop uses the same index for both lists.
  ASSERT_EQ(rows.size(), tunables.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const sim::pm::TunableCvar& t = tunables[i];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(rows[i].name, t.name);
    EXPECT_EQ(rows[i].default_value, t.default_text);
    switch (t.kind) {
      case sim::pm::TunableKind::Flag: EXPECT_EQ(rows[i].domain, CvarDomain::boolean()); break;
      case sim::pm::TunableKind::Integer: EXPECT_EQ(rows[i].domain, CvarDomain::integer(t.int_min, t.int_max)); break;
      case sim::pm::TunableKind::Float: EXPECT_EQ(rows[i].domain, CvarDomain::floating(t.min, t.max)); break;
      case sim::pm::TunableKind::Pair: EXPECT_EQ(rows[i].domain, CvarDomain::vec2(t.min, t.max)); break;
    }
  }
}

TEST(CvarTable, MovementTunableFlagExceptions) {
  const auto table = movement_tunable_rows();
  for (const CvarSpec& spec : table) {
    SCOPED_TRACE(spec.name);
    std::uint32_t expected = CvarFlags::cheat;
    // 0xC0 is cheat 0x80 plus read_only 0x40; 0x88 below is cheat plus systeminfo 0x8.
    if (spec.name == "player_moveThreshhold" || spec.name == "player_footstepsThreshhold") expected = 0xC0;
    if (spec.name == "bg_fallDamageMinHeight" || spec.name == "bg_fallDamageMaxHeight") expected = 0x88;
    if (spec.name == "player_sprintForwardMinimum") expected = 0;
    EXPECT_EQ(spec.flags, expected);
  }
  EXPECT_EQ(row(table, "bg_bobAmplitudeProne")->domain, CvarDomain::vec2(0, 1));
  EXPECT_GT(row(table, "player_moveThreshhold")->domain.float_min, 0.0f);
}

TEST(CvarTable, RegisteredDefaults) {
  ServerFixture f;
  const CvarStore& store = f.server->cvars;
  EXPECT_EQ(cvar::get_string(store, "protocol"), "28");
  EXPECT_EQ(cvar::get_string(store, "version"), "Vexa MP 2.4 build orvik-0.0.0 windows-x86_64");
  EXPECT_EQ(cvar::get_string(store, "sv_cheats"), "1");
  EXPECT_EQ(cvar::get_string(store, "bg_bobAmplitudeProne"), "0.02 0.005");
  EXPECT_EQ(cvar::get_string(store, "player_sprintStrafeSpeedScale"), "0.667");
  EXPECT_EQ(cvar::get_string(store, "gamename"), "Quellmark 4");
  EXPECT_EQ(cvar::find(store, "sv_anticheat")->flags, CvarFlags::archive | CvarFlags::serverinfo | CvarFlags::write_protected);
  EXPECT_FALSE(cvar::exists(store, "fs_restrict"));
  // Every row is a cvar of its own kind once registered.
  for (const CvarSpec& spec : server_cvar_table()) {
    SCOPED_TRACE(spec.name);
    const Cvar* cvar = cvar::find(store, spec.name);
    ASSERT_NE(cvar, nullptr);
    EXPECT_TRUE(cvar->registered);
    // A start-up command may have made the cvar as free text, so the row's domain has to replace
    // that one.
    EXPECT_EQ(cvar->domain, spec.domain);
    EXPECT_EQ(cvar->name, spec.name);
  }
}

TEST(CvarTable, StartUpSetsMeetRegistration) {
  struct Case {
    std::string_view command;
    std::string_view cvar;
    std::string_view value;
  };
  // Registration clamps where a later checked set would refuse. "fast" parses to 0 and so becomes
  // the lower bound 10, not the default 30. The read-only mapname and protocol lose the given
  // value, while the write-protected sv_cheats keeps it.
  const Case cases[] = {
      {"set sv_fps 5", "sv_fps", "10"},
      {"set sv_fps 5000", "sv_fps", "1000"},
      {"set sv_fps fast", "sv_fps", "10"},
      {"set mapname mp_x", "mapname", ""},
      {"set sv_cheats 0", "sv_cheats", "0"},
      {"set protocol 27", "protocol", "28"},
      {"set friction 500", "friction", "100"},
      {"seta SV_HOSTNAME \"Big Box\"", "sv_hostname", "Big Box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ServerFixture f({.startup_commands = {std::string(c.command)}});
    EXPECT_EQ(cvar::get_string(f.server->cvars, c.cvar), c.value);
  }
  ServerFixture f({.startup_commands = {"set SV_HOSTNAME x"}});
  EXPECT_EQ(cvar::find(f.server->cvars, "sv_hostname")->name, "sv_hostname");
}

TEST(CvarTable, CheatsAreWriteProtectedAfterStartUp) {
  ServerFixture f({.startup_commands = {"set sv_cheats 0"}});
  // The command returns the refusal text, or nullopt when the set is accepted.
  EXPECT_EQ(set_cvar_command(*f.server, "sv_cheats", "1"), "sv_cheats is write protected.");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "0");
  // With cheats off, the tunables refuse the console.
  EXPECT_EQ(set_cvar_command(*f.server, "friction", "6"), "friction is cheat protected.");
  // This row has no cheat flag, and 90 lies within 0 to 255.
  EXPECT_EQ(set_cvar_command(*f.server, "player_sprintForwardMinimum", "90"), std::nullopt);
}

TEST(CvarTable, RegistrationClampsAPendingLatchedValue) {
  CvarStore store;
  register_server_cvars(store, server_cvar_rows());
  ASSERT_TRUE(cvar::set_checked(store, "sv_maxclients", "12", true));
  // Written straight into the field, since a checked set of 500 would be refused by the bounds 1
  // to 64.
  store.vars.at("sv_maxclients").latched = "500";
  // The second registration clamps the pending 500 to 64 but does not apply it, so the current
  // value stays 32.
  register_server_cvars(store, server_cvar_rows());
  EXPECT_EQ(store.vars.at("sv_maxclients").latched, "64");
  EXPECT_EQ(cvar::get_string(store, "sv_maxclients"), "32");
}

}  // namespace
}  // namespace server
