// Precache and string-table builtins against a registry of the loaded zones.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::ScriptRunner;
using testing::str;
using testing::integer;

// Builds the value without a "&"; that sign appears only in stored names and in the fixture's text
// results.
Value localized(std::string_view s) { return Value::make_text(gsc::ValueKind::LocalizedString, gsc::value::make_text(s)); }

// Fills a registry with a common zone and a map zone, then calls the handlers directly. Weapons
// sit in both zones, so the weapon tests also show that a lookup reaches past the common one.
struct PrecacheFixture : ::testing::Test {
  PrecacheFixture() : run("main() {}") {
    testkit::RegistryFiller common(run.registry, content::zone_tag::kCommon);
    common.model("body_mp_a", {"tag_origin"}).material("hud_icon").menu("class").weapon(testkit::rifle("m16_mp").record());
    common.shock("frag_grenade_mp").shock("default");
    // Cells run row by row, three to a row: a header, rank 0, rank 1 with its xp cell absent, and
    // a last row that holds only "5". The lookup cases below lean on these gaps.
    common.string_table("mp/ranks.csv", 3, {"rank", "xp", "title", "0", "100", "Private", "1", std::nullopt, "Corporal", "5"});
    testkit::RegistryFiller map(run.registry, content::zone_tag::kMap);
    map.weapon(testkit::rifle("turret_mp").record()).finish_map("mp_ruins");
    // Opens the window by hand; at 0 the shader, turret and shell shock builtins refuse to work.
    run.server().level.precache_open = 1;
  }
  // The error text, the text result, or "ok".
  std::string call(FunctionHandler handler, std::vector<Value> args, std::string_view name = "builtin") {
    // A localized result gets a "&" in front, so a test can tell it from a plain string with the
    // same text. Values of other kinds all read as "ok".
    const auto result = handler(*run.host, run.vm(), {name, args});
    if (!result) return result.error();
    if (result->kind() == gsc::ValueKind::String) return std::string(result->text().view());
    if (result->kind() == gsc::ValueKind::LocalizedString) return "&" + std::string(result->text().view());
    return "ok";
  }
  std::string_view config(std::uint16_t index) { return netsv::config_string(run.server(), index); }
  ScriptRunner run;
};

// Each table publishes its names in a run of config strings of its own, and the indices checked
// here are the first ones it hands out.
TEST_F(PrecacheFixture, TablesPublishTheirNames) {
  EXPECT_EQ(call(misc::precachemodel, {str("body_mp_a")}), "ok");
  EXPECT_EQ(call(misc::precachemodel, {str("BODY_MP_A")}), "ok");
  EXPECT_EQ(call(misc::precachemodel, {str("no_model")}), "ok");
  EXPECT_EQ(config(831), "body_mp_a");
  // The very next index, which shows that the upper-case spelling of the first model took no entry
  // of its own.
  EXPECT_EQ(config(832), "no_model");
  // Just the missing model prints a line, and its call still returned "ok".
  EXPECT_EQ(run.console(), std::vector<std::string>{"precachemodel: model 'no_model' not found"});

  EXPECT_EQ(call(misc::precacheshader, {str("hud_icon")}), "ok");
  EXPECT_EQ(config(2003), "hud_icon");
  EXPECT_EQ(call(misc::precachemenu, {str("class")}), "ok");
  EXPECT_EQ(config(1970), "class");
  EXPECT_EQ(call(misc::precachestring, {localized("MP_SCORE")}), "ok");
  EXPECT_EQ(call(misc::precachestring, {str("MP_SCORE")}), "ok");
  // The same word as a localized and as a plain string fills two entries, kept apart by the "&".
  EXPECT_EQ(config(310), "&MP_SCORE");
  EXPECT_EQ(config(311), "MP_SCORE");
  EXPECT_EQ(call(misc::precachestring, {integer(5)}), "type int is not a localized string");
  // Messages count parameters from 1, so the argument at index 0 is parameter 1.
  EXPECT_EQ(call(misc::precachestring, {}), "parameter 1 does not exist");
}

TEST_F(PrecacheFixture, MissingAssetsAreNamedAndStillRegistered) {
  const auto events = logging::capture_events([&] {
    EXPECT_EQ(call(misc::precacheicon, {str("no_icon")}, "precacheheadicon"), "ok");
    EXPECT_EQ(call(misc::precacheicon, {str("")}, "precachestatusicon"), "ok");  // registers nothing
  });
  // One event for two calls: the empty name is never looked up in the zones, so it gives no
  // warning.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "precached asset is not in the loaded zones");
  EXPECT_EQ(events[0].field("builtin"), "precacheheadicon");
  // The name is published although no zone has the material.
  EXPECT_EQ(config(2003), "no_icon");
  EXPECT_EQ(config(2004), "");
  // The shader builtin refuses the empty name that the icon builtin has just accepted.
  EXPECT_EQ(call(misc::precacheshader, {str("")}), "Shader name string is empty");
}

// All four calls reach the same warning in the shared path. It is counted by name, so four
// different names give four events, in the order of the calls.
TEST_F(PrecacheFixture, EveryMissingAssetIsToldByName) {
  const auto events = logging::capture_events([&] {
    EXPECT_EQ(call(misc::precacheshader, {str("absent_shader")}), "ok");
    EXPECT_EQ(call(misc::precachemenu, {str("absent_menu")}), "ok");
    EXPECT_EQ(call(misc::precacheicon, {str("absent_icon")}, "precachestatusicon"), "ok");
    EXPECT_EQ(call(misc::precacheicon, {str("absent_head")}, "precacheheadicon"), "ok");
  });
  std::vector<std::string> names;
  for (const auto& event : events) names.emplace_back(event.field("name").value_or(""));
  EXPECT_EQ(names, (std::vector<std::string>{"absent_shader", "absent_menu", "absent_icon", "absent_head"}));
}

// Every name used here exists in the registry, so the refusals can only come from the closed
// window.
TEST_F(PrecacheFixture, AfterTheFirstWait) {
  run.server().level.precache_open = 0;
  EXPECT_EQ(call(misc::precacheshader, {str("hud_icon")}),
            "precacheShader must be called before any wait statements in the gametype or level script\n");
  EXPECT_EQ(call(misc::precacheturret, {str("turret_mp")}),
            "precacheTurret must be called before any wait statements in the level script\n");
  EXPECT_EQ(call(misc::precacheshellshock, {str("frag_grenade_mp")}),
            "precacheShellShock must be called before any wait statements in the gametype or level script\n");
  // Items and models have no such window and still register after a wait.
  EXPECT_EQ(call(misc::precacheitem, {str("m16_mp")}), "ok");
  EXPECT_EQ(call(misc::precachemodel, {str("body_mp_a")}), "ok");
}

TEST_F(PrecacheFixture, WeaponsOnceWhateverTheirCase) {
  EXPECT_EQ(call(misc::precacheitem, {str("m16_mp")}), "ok");
  EXPECT_EQ(call(misc::precacheitem, {str("m16_mp")}), "ok");
  EXPECT_EQ(call(misc::precacheitem, {str("M16_MP")}), "ok");
  EXPECT_EQ(call(misc::precacheturret, {str("Turret_MP")}), "ok");
  // Three spellings of one weapon leave a single entry. The list keeps the name as the script
  // wrote it, hence "Turret_MP" for a record called "turret_mp".
  EXPECT_EQ(run.server().level.precached_items.names(), (std::vector<std::string>{"m16_mp", "Turret_MP"}));
  // Both builtins refuse an unknown weapon, and the text tells which of them was called.
  EXPECT_EQ(call(misc::precacheitem, {str("ak_mp")}), "unknown item 'ak_mp'");
  EXPECT_EQ(call(misc::precacheturret, {str("ak_mp")}), "bad weaponinfo 'ak_mp' specified for turret");
}

TEST_F(PrecacheFixture, ShellShocksFallBackToTheDefault) {
  EXPECT_EQ(call(misc::precacheshellshock, {str("frag_grenade_mp")}), "ok");
  const auto events = logging::capture_events([&] {
    EXPECT_EQ(call(misc::precacheshellshock, {str("concussion")}), "ok");
  });
  // The call succeeded because the default shock exists; the one event names the file that was
  // asked for.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("file"), "shock/concussion.shock");
  // Takes away the default shock too, the only way left for the call to fail.
  run.registry.common.raw_files.clear();
  // The name is only a key for the registry, so one shaped like a path is simply not found and
  // comes back unchanged in the message.
  EXPECT_EQ(call(misc::precacheshellshock, {str("../../etc/passwd")}),
            "couldn't find shell shock '../../etc/passwd' -- see console");
}

TEST_F(PrecacheFixture, TableLookups) {
  struct Case {
    std::vector<Value> args;
    std::string result;
  };
  // The first row searches column 0 for the number 1, compared as "1", and returns column 2 of
  // that row, "Corporal". The second shows that case matters neither in the table's name nor in a
  // cell. An absent cell, a short row and no matching row all give the same empty text.
  const Case cases[] = {
      {{str("mp/ranks.csv"), integer(0), integer(1), integer(2)}, "Corporal"},
      {{str("MP/RANKS.CSV"), integer(2), str("private"), integer(0)}, "0"},
      {{str("mp/ranks.csv"), integer(0), str("1"), integer(1)}, ""},       // an absent cell
      {{str("mp/ranks.csv"), integer(0), integer(5), integer(1)}, ""},     // a row short of cells
      {{str("mp/ranks.csv"), integer(0), str("9"), integer(2)}, ""},       // no row
      {{str("mp/ranks.csv"), integer(3), str("x"), integer(1)}, "column 3 out of range for 'mp/ranks.csv'"},
      {{str("mp/ranks.csv"), integer(-1), str("x"), integer(1)}, "column 1 out of range for 'mp/ranks.csv'"},
      {{str("mp/ranks.csv"), integer(0), Value::make_float(1.0f), integer(1)}, "type float is not a string"},
      {{str("mp/ranks.csv"), integer(0), str("0")}, "parameter 4 does not exist"},
      {{str("mp/ranks.csv"), integer(0)}, "parameter 4 does not exist"},
      {{str("mp/none.csv"), integer(0), str("0"), integer(1)}, "Could not find stringtable 'mp/none.csv'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(call(misc::tablelookup, c.args), c.result);
  }
  // The number 0 matches the cell "0", not the header row above it; the "&" shows that the result
  // is a localized string.
  EXPECT_EQ(call(misc::tablelookupistring, {str("mp/ranks.csv"), integer(0), integer(0), integer(2)}), "&Private");
}

TEST_F(PrecacheFixture, AFullTableSaysSo) {
  // Names m0 to m510 are 511 different entries, which fills the table; m511 is the first that
  // doesn't fit. The assert stops at the first early refusal.
  for (int i = 0; i < 511; ++i) ASSERT_EQ(call(misc::precachemodel, {str(fmt::format("m{}", i))}), "ok");
  const auto events = logging::capture_events([&] {
    EXPECT_EQ(call(misc::precachemodel, {str("m511")}), "too many models (max 511)");
  });
  // Guards the call to back() below, which needs at least one event.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "precache table is full; name not registered");
}

}  // namespace
}  // namespace server::script
