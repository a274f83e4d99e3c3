/*
 * Exercises the dvar table through its public functions, mostly on a fresh table from new_table
 * that the test then changes. Tests that care about log output run the calls inside
 * logging::capture_events and check the returned value and the events together. The one that needs
 * real logging set-up runs in a child process and is judged by its exit code and error output.
 * Expected values lean on the constant rows, such as `cg_fov` at "65" and `sv_cheats` at "1", so
 * changing those rows means changing these tests.
 */
#include "client/input/cvar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/input/testing/fake_shell.h"
#include "logging/capture.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "net/manifest.h"
#include "testkit/child.h"
#include "util/ascii.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the app's list of read-only names. It has to be a plain function because
// IsReadOnlyDvar is a function pointer, and it ignores case so that folded and mixed-case names
// give the same answer.
bool fake_read_only(std::string_view name) { return util::iequals(name, "version") || util::iequals(name, "cl_paused"); }

// Keeps the order of the rows, so callers can check sorting as well as content.
std::vector<std::string> names_of(const std::vector<DvarListing>& rows) {
  std::vector<std::string> names;
  for (const DvarListing& row : rows) names.push_back(row.name);
  return names;
}

// Counts events whose whole message is equal; fields such as the dvar's name are not looked at.
// The cast turns the signed count into the unsigned type the tests compare with.
std::size_t count_events(const std::vector<logging::CapturedEvent>& events, std::string_view message) {
  return static_cast<std::size_t>(
      std::ranges::count_if(events, [&](const logging::CapturedEvent& e) { return e.message == message; }));
}

TEST(DvarTable, NewTableHoldsTheBuiltInRowsAndTheVersion) {
  const DvarTable table = cvar::new_table();
  // 137 rows plus `version` make 138. Two rows whose names differ only in case would share one
  // key, so this also catches a doubled name.
  EXPECT_EQ(table.size(), kBuiltinDvarCount + 1);
  EXPECT_EQ(cvar::get(table, "version"), net::manifest::build_tag());
  EXPECT_EQ(cvar::info(table, "version"), (DvarInfo{std::nullopt, false, false}));
  EXPECT_EQ(cvar::archived(table).size(), 53u);
  // The kill-camera rows come from the cheat table, built in and not archived.
  EXPECT_EQ(cvar::get(table, "cg_airstrikeKillCamCloseXYDist"), "24");
  EXPECT_EQ(cvar::info(table, "cg_heliKillCamFov"), (DvarInfo{std::nullopt, false, false}));
  EXPECT_EQ(cvar::get(table, "log_filter"), "");
  EXPECT_EQ(cvar::get(table, "snd_outputConfiguration"), "Windows default");
  // Holds for all rows of a new table: the key and the stored name are the same folded text, and
  // the value still equals the default.
  for (const auto& [name, dvar] : table) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name, util::to_lower(name));
    EXPECT_EQ(dvar.name, name);
    EXPECT_EQ(dvar.value, dvar.default_value);
    EXPECT_FALSE(dvar.created_by_command);
  }
}

TEST(DvarTable, NamesIgnoreCaseAndListsAreFolded) {
  DvarTable table = cvar::new_table();
  cvar::set(table, "CG_FOV", "70", false);
  EXPECT_EQ(cvar::get(table, "cg_fov"), "70");
  EXPECT_EQ(cvar::get_number(table, "Cg_Fov", 0.0f), 70.0f);
  // A name first seen with capitals is stored folded, so the lists below show "my_new" although
  // "My_New" was set.
  cvar::set(table, "My_New", "x", false);
  EXPECT_EQ(cvar::find(table, "my_new")->name, "my_new");
  EXPECT_THAT(cvar::list_prefixed(table, "my_"), ElementsAre(NamedValue{"my_new", "x"}));
  // The prefix is compared as given with the folded names.
  EXPECT_THAT(cvar::list_prefixed(table, "R_"), IsEmpty());
  const auto renderer = cvar::list_prefixed(table, "r_");
  ASSERT_FALSE(renderer.empty());
  EXPECT_TRUE(std::ranges::is_sorted(renderer));
  EXPECT_TRUE(std::ranges::all_of(renderer, [](const NamedValue& row) { return row.first.starts_with("r_"); }));
}

TEST(DvarTable, SetNeverClearsArchivingAndKeepsTheDefault) {
  DvarTable table = cvar::new_table();
  // Passing false for archive means "leave the flag alone", not "clear it": the dvar stays
  // archived, and only its value moves from "5" to "9".
  cvar::set(table, "sensitivity", "9", false);
  EXPECT_EQ(cvar::info(table, "sensitivity")->archived, true);
  EXPECT_EQ(cvar::find(table, "sensitivity")->default_value, "5");
  cvar::set(table, "cl_noprint", "1", true);
  EXPECT_TRUE(cvar::info(table, "cl_noprint")->archived);
  cvar::set(table, "fresh", "a", false);
  // The second set changes the value but not the default, which stays at the "a" the dvar was
  // created with.
  cvar::set(table, "fresh", "b", false);
  EXPECT_EQ(cvar::find(table, "fresh")->default_value, "a");
  EXPECT_FALSE(cvar::info(table, "fresh")->created_by_command);
  cvar::set_from_command(table, "typed", "1", false);
  // `cg_fov` exists already, so a command that writes it does not mark it; the mark is given at
  // creation and not on later writes.
  cvar::set_from_command(table, "cg_fov", "75", false);
  EXPECT_TRUE(cvar::info(table, "typed")->created_by_command);
  EXPECT_FALSE(cvar::info(table, "cg_fov")->created_by_command);
}

TEST(DvarTable, ValidateNormalisesOrRefuses) {
  struct Case {
    DvarDomain domain;
    std::string_view text;
    std::expected<std::string, DvarRefusal> result;
  };
  // Both ends are allowed values, which is why "80" passes below while "90" is refused.
  const DvarDomain fov = DvarDomain::floating(65.0f, 80.0f);
  // Integers are read as a number, cut towards zero and held to the 32-bit range before the limits
  // are checked: " 7.9 " gives 7, "-3.9" gives -3 and "1e12" gives 2147483647. Text that is no
  // number counts as 0, so "abc" passes for 0 to 10 but is refused for 1 to 10. Booleans are cut
  // the same way, so "0.5" is "0" and "-2" is "1". Floats are written back in short form, "7e1" as
  // "70", and NaN fits no limits.
  const Case cases[] = {
      {DvarDomain::integer(0, 10), " 7.9 ", "7"},
      {DvarDomain::integer(0, 10), "abc", "0"},
      {DvarDomain::integer(1, 10), "abc", std::unexpected(DvarRefusal{"0", "any integer from 1 to 10"})},
      {DvarDomain::integer(-5, 5), "-3.9", "-3"},
      {DvarDomain::integer(-2147483647 - 1, 2147483647), "1e12", "2147483647"},
      {DvarDomain::integer(0, 10), "nan", "0"},
      {DvarDomain::integer(0, 10), "11", std::unexpected(DvarRefusal{"11", "any integer from 0 to 10"})},
      {DvarDomain::boolean(), "0.5", "0"},
      {DvarDomain::boolean(), "-2", "1"},
      {DvarDomain::boolean(), "yes", "0"},
      {DvarDomain::boolean(), "1e30", "1"},
      {fov, "90", std::unexpected(DvarRefusal{"90", "any number from 65 to 80"})},
      {fov, " 70.5", "70.5"},
      {fov, "80", "80"},
      {fov, "7e1", "70"},
      {fov, "abc", std::unexpected(DvarRefusal{"0", "any number from 65 to 80"})},
      {fov, "nan", std::unexpected(DvarRefusal{"NaN", "any number from 65 to 80"})},
      {DvarDomain::floating(0.5f, 2.25f), "9", std::unexpected(DvarRefusal{"9", "any number from 0.5 to 2.25"})},
      {DvarDomain::floating(0.0f, 1.0f), "0.1", "0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares the whole outcome, so a refusal must also carry the right normalised value and the
    // description shown to the player.
    EXPECT_EQ(cvar::validate(c.domain, c.text), c.result);
  }
}

TEST(DvarTable, RegisterCreatesChecksOrAdoptsADomain) {
  DvarTable table = cvar::new_table();
  // A dvar that registration creates counts as created by a command, as the `true` in the info
  // below shows; defaults_to_write leaves such dvars out.
  ASSERT_TRUE(cvar::register_dvar(table, "Ui_Level", DvarDomain::integer(0, 5), "3"));
  EXPECT_EQ(cvar::get(table, "ui_level"), "3");
  EXPECT_EQ(cvar::info(table, "ui_level"), (DvarInfo{DvarDomain::integer(0, 5), false, true}));
  EXPECT_EQ(cvar::register_dvar(table, "UI_LEVEL", DvarDomain::floating(0.0f, 1.0f), "0"),
            std::unexpected(RegisterRefusal{"ui_level"}));
  // The same kind with other limits is accepted, but the first registration wins: the limits stay
  // 0 to 5 and the value stays "3", although "50" would fit the new ones.
  EXPECT_TRUE(cvar::register_dvar(table, "ui_level", DvarDomain::integer(0, 99), "50"));
  EXPECT_EQ(cvar::info(table, "ui_level")->domain, DvarDomain::integer(0, 5));
  EXPECT_EQ(cvar::get(table, "ui_level"), "3");

  // Built in without a domain: only the kind is checked against the default, and nothing is stored.
  EXPECT_EQ(cvar::register_dvar(table, "cg_fov", DvarDomain::boolean(), "1"), std::unexpected(RegisterRefusal{"cg_fov"}));
  // The default "65" lies outside 0 to 10 and the call still succeeds, because the limits are not
  // compared for a built-in dvar. Afterwards it has no domain and keeps its value.
  EXPECT_TRUE(cvar::register_dvar(table, "cg_fov", DvarDomain::integer(0, 10), "1"));
  EXPECT_EQ(cvar::info(table, "cg_fov"), (DvarInfo{std::nullopt, true, false}));
  EXPECT_EQ(cvar::get(table, "cg_fov"), "65");
  // The default "0.022" passes as a float and fails as an integer, so the kind is judged from the
  // default's text.
  EXPECT_TRUE(cvar::register_dvar(table, "m_yaw", DvarDomain::floating(0.0f, 1.0f), "0"));
  EXPECT_FALSE(cvar::register_dvar(table, "m_yaw", DvarDomain::integer(0, 1), "0"));

  // Made by a command first: the value is checked against the new domain, the default taken on refusal.
  cvar::set_from_command(table, "typed_ok", " 4.6", false);
  cvar::set_from_command(table, "typed_out", "7", false);
  // Adopting the domain normalises what was typed: " 4.6" becomes "4", which fits 0 to 5. "7" does
  // not fit, so that dvar takes the registered default "3" as its value.
  ASSERT_TRUE(cvar::register_dvar(table, "typed_ok", DvarDomain::integer(0, 5), "3"));
  ASSERT_TRUE(cvar::register_dvar(table, "typed_out", DvarDomain::integer(0, 5), "3"));
  EXPECT_EQ(cvar::get(table, "typed_ok"), "4");
  EXPECT_EQ(cvar::get(table, "typed_out"), "3");
  EXPECT_EQ(cvar::find(table, "typed_out")->default_value, "3");
  EXPECT_EQ(cvar::info(table, "typed_out")->domain, DvarDomain::integer(0, 5));
}

TEST(DvarTable, GetNumberFallsBackAndWarnsOncePerName) {
  DvarTable table = cvar::new_table();
  cvar::set(table, "blank", "  ", false);
  cvar::set(table, "word", "abc", false);
  cvar::set(table, "padded", " 2.5\t", false);
  cvar::set(table, "big", "inf", false);
  // The lambda's result and the events logged while it ran come back together. The vector holds
  // seven reads in call order: `word` three times, then `blank`, `missing`, `padded` and `big`.
  auto [numbers, events] = logging::capture_events([&] {
    std::vector<float> read;
    for (int i = 0; i < 3; ++i) read.push_back(cvar::get_number(table, "word", 7.0f));
    read.push_back(cvar::get_number(table, "blank", 7.0f));
    read.push_back(cvar::get_number(table, "missing", 7.0f));
    read.push_back(cvar::get_number(table, "padded", 7.0f));
    read.push_back(cvar::get_number(table, "big", 7.0f));
    return read;
  });
  EXPECT_THAT(numbers, ElementsAre(7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 2.5f, std::numeric_limits<float>::infinity()));
  ASSERT_EQ(count_events(events, "dvar is not a number, read as 0"), 2u);  // the 1st and 2nd occurrence
  EXPECT_EQ(events[0].level, logging::Level::Warn);
  EXPECT_EQ(events[0].target, "orvik::input::cvar");
  EXPECT_EQ(events[0].field("cvar"), "word");
  // Both events belong to `word`, so the blank value, the missing dvar, the padded number and
  // "inf" log nothing.
  EXPECT_EQ(events.size(), 2u);
}

TEST(DvarTable, TextOrEmptyTellsOfAMissingDvarAtDebugLevel) {
  const DvarTable table = cvar::new_table();
  auto [text, events] = logging::capture_events([&] { return cvar::text_or_empty(table, "No_Such"); });
  EXPECT_EQ(text, "");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, logging::Level::Debug);
  EXPECT_EQ(events[0].target, "orvik::shell");
  EXPECT_EQ(events[0].message, "dvar not set, read as empty");
  // The event carries the name as the caller wrote it, not folded, which helps to find the place
  // that asked for it.
  EXPECT_EQ(events[0].field("dvar"), "No_Such");
  EXPECT_EQ(cvar::text_or_empty(table, "cg_fov"), "65");
}

// Logging set-up happens once per process, so the hooks are watched in a child.
TEST(DvarTable, LogFilterAndDeveloperReachLogging) {
  // A filter variable in the environment of whoever runs the tests could change what is logged, so
  // both are removed for the child.
  testkit::ChildEnv env;
  env.unset = {std::string(logging::kFilterVariable), std::string(logging::kGenericFilterVariable)};
  const auto result = testkit::run_in_child(
      [] {
        logging::init(logging::LogConfig{.extra_layers = {}, .log_dir = std::nullopt, .app = "test", .echo = true});
        DvarTable table = cvar::new_table();
        // Spaces around the number are ignored, so " 1 " switches debug output on. The two values
        // that follow, "2x" and a number too large to hold, both switch it off again, and the
        // second also shows that the hook ignores the case of the name.
        cvar::set(table, "developer", " 1 ", false);
        logging::debug("orvik::test", "seen at developer 1");
        cvar::set(table, "developer", "2x", false);
        logging::debug("orvik::test", "hidden at developer 0");
        cvar::set(table, "DEVELOPER", "99999999999999999999", false);
        logging::debug("orvik::test", "hidden after an overflow");
        cvar::set(table, "log_filter", "warn,orvik=loud", false);
        // A filter that does not parse is still stored as the dvar's value; only logging turns it
        // down, with the warning checked below. The exit code carries the answer back to the
        // parent.
        return cvar::get(table, "log_filter") == "warn,orvik=loud" ? 0 : 3;
      },
      env);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.err, ::testing::HasSubstr("seen at developer 1"));
  // Both messages that must not appear begin with "hidden", so one check covers them.
  EXPECT_THAT(result.err, ::testing::Not(::testing::HasSubstr("hidden")));
  EXPECT_THAT(result.err, ::testing::HasSubstr("WARN orvik::input::cvar: log_filter does not parse: "));
  EXPECT_THAT(result.err, ::testing::HasSubstr("filter=\"warn,orvik=loud\""));
}

TEST(DvarTable, CheatsOffRestoresTheCheatRows) {
  DvarTable table = cvar::new_table();
  cvar::set(table, "cg_drawGun", "0", false);
  cvar::set(table, "cg_crosshairAlpha", "0.2", false);
  cvar::set(table, "r_blur", "3", false);
  // Writes the reset text straight into the row. "1.5" differs from the cheat row's "0", so the
  // later check shows which of the two is used.
  table.find("r_blur")->second.reset = "1.5";
  // Switching cheats on touches only `sv_cheats`; the changed `cg_drawGun` stays at "0".
  cvar::apply_cheats(table, true);
  EXPECT_EQ(cvar::get(table, "sv_cheats"), "1");
  EXPECT_EQ(cvar::get(table, "cg_drawGun"), "0");

  cvar::apply_cheats(table, false);
  EXPECT_EQ(cvar::get(table, "sv_cheats"), "0");
  EXPECT_FALSE(cvar::cheats_enabled(table));
  EXPECT_EQ(cvar::get(table, "cg_drawGun"), "1");
  EXPECT_EQ(cvar::info(table, "cg_drawGun"), (DvarInfo{std::nullopt, false, false}));
  EXPECT_EQ(cvar::get(table, "r_blur"), "1.5");
  // Flags and defaults stay: an archived cheat dvar is still archived.
  EXPECT_EQ(cvar::get(table, "cg_crosshairAlpha"), "1");
  EXPECT_TRUE(cvar::info(table, "cg_crosshairAlpha")->archived);
  // A new table lacks ten of these names, so finding all 59 shows that switching cheats off
  // creates what is missing.
  for (const CheatDvar& row : kCheatDvars) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(cvar::find(table, row.name));
  }
  EXPECT_EQ(cvar::get(table, "r_fullbright"), "0");
  EXPECT_FALSE(cvar::info(table, "r_fullbright")->archived);
}

TEST(DvarTable, ResetValuePrefersResetThenCheatRowThenDefault) {
  DvarTable table = cvar::new_table();
  // `r_lightTweakAmbient` is no cheat row and its default is "0.1", so the "0.3" expected below
  // can only come from the reset text.
  cvar::set(table, "r_lightTweakAmbient", "0.4", false);
  table.find("r_lighttweakambient")->second.reset = "0.3";
  cvar::set(table, "cg_drawGun", "0", false);  // created here with "0", the cheat row says "1"
  cvar::set(table, "sensitivity", "8", false);
  EXPECT_EQ(cvar::reset_value(table, "R_LIGHTTWEAKAMBIENT"), "0.3");
  EXPECT_EQ(cvar::reset_value(table, "cg_drawgun"), "1");
  EXPECT_EQ(cvar::reset_value(table, "sensitivity"), "5");
  EXPECT_EQ(cvar::reset_value(table, "missing"), std::nullopt);
}

TEST(DvarTable, ListMatchingTakesWholeNamePatterns) {
  DvarTable table = cvar::new_table();
  // The pattern is folded first and must cover the whole name, so "cg_" has to stand at the start
  // while "fov" may stand anywhere after it.
  EXPECT_THAT(names_of(cvar::list_matching(table, "CG_*FOV*")),
              ElementsAre("cg_airstrikekillcamfov", "cg_fov", "cg_fovmin", "cg_fovscale", "cg_helikillcamfov"));
  // An empty pattern is not the same as no pattern: it matches only an empty name and so lists
  // nothing, while std::nullopt below lists the whole table.
  EXPECT_THAT(cvar::list_matching(table, ""), IsEmpty());
  EXPECT_THAT(names_of(cvar::list_matching(table, "r_?lur")), ElementsAre("r_blur"));
  const auto all = cvar::list_matching(table, std::nullopt);
  EXPECT_EQ(all.size(), table.size());
  EXPECT_TRUE(std::ranges::is_sorted(names_of(all)));
  EXPECT_EQ(std::ranges::find(all, std::string("sensitivity"), &DvarListing::name)->archived, true);
}

TEST(DvarTable, GlobMatchIsWholeNameAndCaseSensitive) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  };
  // In "a*b*c" the stars may cover nothing or several bytes, but the pieces must come in order and
  // the last one must end the name: "axxbyyc" matches, "axxcyyb" has no c after its b, and "abcx"
  // has a byte left over. The last two rows show that glob_match itself folds neither side.
  const Case cases[] = {
      {"r_*", "r_", true},
      {"r_*", "r_blur", true},
      {"r_*", "cg_r_x", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxcyyb", false},
      {"a*b*c", "xaxbxc", false},
      {"a*b*c", "abcx", false},
      {"r_*", "R_BLUR", false},
      {"R_*", "r_blur", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.name));
    EXPECT_EQ(cvar::glob_match(c.pattern, c.name), c.matches);
  }
}

TEST(DvarTable, NameFilterLowersOnlyThePattern) {
  DvarTable table = cvar::new_table();
  // The reference points into the table and stays valid because the test does not change the table
  // after this.
  const ClientDvar& blur = *cvar::find(table, "r_blur");
  EXPECT_TRUE(cvar::name_filter(std::nullopt, blur));
  EXPECT_TRUE(cvar::name_filter("R_B*", blur));
  EXPECT_FALSE(cvar::name_filter("", blur));
  // A stored name is always folded; a name with capitals that is not folded is not listed.
  ClientDvar odd = blur;
  odd.name = "R_Blur";
  EXPECT_FALSE(cvar::name_filter("r_b*", odd));
}

TEST(DvarTable, SetWithResetCreatesOrChangesValueAndResetOnly) {
  DvarTable table = cvar::new_table();
  cvar::set_with_reset(table, "R_Tweak_New", "0.5");
  const ClientDvar* fresh = cvar::find(table, "r_tweak_new");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->name, "r_tweak_new");
  EXPECT_EQ(fresh->value, "0.5");
  EXPECT_EQ(fresh->default_value, "0.5");
  EXPECT_EQ(fresh->reset, "0.5");
  EXPECT_EQ(fresh->domain, std::nullopt);
  EXPECT_FALSE(fresh->archived);
  EXPECT_FALSE(fresh->created_by_command);

  // The second half starts from a dvar that has a domain, a default of "1" and, after the next
  // line, the archived flag, so that each of these can be seen to survive the write of "3".
  ASSERT_TRUE(cvar::register_dvar(table, "r_tweak_old", DvarDomain::floating(0, 4), "1").has_value());
  cvar::set(table, "r_tweak_old", "2", true);
  cvar::set_with_reset(table, "R_TWEAK_OLD", "3");
  const ClientDvar& old = *cvar::find(table, "r_tweak_old");
  EXPECT_EQ(old.value, "3");
  EXPECT_EQ(old.reset, "3");
  EXPECT_EQ(old.default_value, "1");
  EXPECT_EQ(old.domain, DvarDomain::floating(0, 4));
  EXPECT_TRUE(old.archived);
  EXPECT_EQ(cvar::reset_value(table, "r_tweak_old"), "3");
}

TEST(DvarTable, FixedRowsMatchIgnoringCase) {
  EXPECT_TRUE(cvar::is_cheats_switch("SV_Cheats"));
  // The longer name shows that the whole name is compared and not a prefix; "snd_khz2" below does
  // the same for locked rows.
  EXPECT_FALSE(cvar::is_cheats_switch("sv_cheats2"));
  const auto locked = cvar::locked_value("SND_KHZ");
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->value, "44");
  EXPECT_EQ(locked->reason, "the mixer runs at the sound device's own rate; this build has no 11/22 kHz output");
  EXPECT_EQ(cvar::locked_value("snd_khz2"), std::nullopt);
  EXPECT_EQ(cvar::float_limits("CG_FOV"), (FloatLimits{65.0f, 80.0f}));
  EXPECT_EQ(cvar::float_limits("winvoice_mic_reclevel"), (FloatLimits{0.0f, 65535.0f}));
  // Having a built-in row does not give a dvar limits; `cg_fovmin` has a row and still gets none.
  EXPECT_EQ(cvar::float_limits("cg_fovmin"), std::nullopt);
  EXPECT_TRUE(cvar::is_cheat_protected("R_FULLBRIGHT"));
  EXPECT_FALSE(cvar::is_cheat_protected("cg_fov"));
}

TEST(DvarTable, DefaultsLeaveOutCommandCheatAndReadOnlyDvars) {
  DvarTable table = cvar::new_table();
  // Archived on purpose: a dvar made by a command stays out of the defaults even when it belongs
  // in the profile configuration.
  cvar::set_from_command(table, "typed", "1", true);
  cvar::set(table, "sensitivity", "9", true);
  cvar::set(table, "r_lightTweakSunDiffuseColor", "1 1 1 1", false);
  table.find("r_lighttweaksundiffusecolor")->second.reset = "1 1 1 1";
  const auto rows = cvar::defaults_to_write(table, fake_read_only);
  const auto has = [&](std::string_view name) {
    return std::ranges::find(rows, std::string(name), &NamedValue::first) != rows.end();
  };
  EXPECT_FALSE(has("typed"));
  EXPECT_FALSE(has("version"));
  EXPECT_FALSE(has("cl_paused"));
  EXPECT_FALSE(has("cg_drawgun"));
  // `r_blur` is the telling case, since it is in a new table and left out only for being cheat
  // protected. `cg_drawgun` is not in a new table at all.
  EXPECT_FALSE(has("r_blur"));
  EXPECT_TRUE(std::ranges::is_sorted(rows));
  // The row carries the value a reset would restore, so the player's "9" does not show up. The
  // line below expects the reset text instead, because that one is set there.
  EXPECT_EQ(std::ranges::find(rows, std::string("sensitivity"), &NamedValue::first)->second, "5");
  EXPECT_EQ(std::ranges::find(rows, std::string("r_lighttweaksundiffusecolor"), &NamedValue::first)->second, "1 1 1 1");
}

TEST(DvarTable, ServerWritesReachOnlyWhatAServerMaySet) {
  DvarTable table = cvar::new_table();
  // A new table starts with `sv_cheats` at "1", and with cheats on the server could set
  // `r_fullbright`, so they are switched off first.
  cvar::apply_cheats(table, false);
  struct Case {
    std::string_view name;
    bool applied;
  };
  const Case cases[] = {
      {"sv_cheats", false},       {"RconPassword", false},  {"password", false},   {"fs_game", false},
      {"cl_allowdownload", false}, {"developer", false},    {"log_filter", false}, {"com_playerProfile", false},
      {"ui_playerProfileSelected", false}, {"cl_masters", false},
      {"r_fullbright", false},    // cheat protected, cheats off
      {"cg_fov", false},          // archived: the player's configuration would keep it
      {"version", false},         // read only
      {"snd_khz", false},         // locked
      {"scr_game_rules", true},   // unknown: created, not archived
      {"cg_drawtalk", true},
  };
  // Outcomes are collected inside the capture and checked afterwards, in the order of the cases.
  auto [applied, events] = logging::capture_events([&] {
    std::vector<bool> outcomes;
    for (const Case& c : cases) outcomes.push_back(cvar::set_from_server(table, c.name, "1", fake_read_only));
    return outcomes;
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(applied[i], cases[i].applied);
    // Refused names are not read back in this loop, because some, such as `snd_khz`, do not exist
    // in the table; a few that matter are checked by hand below.
    if (cases[i].applied) {
      EXPECT_EQ(cvar::get(table, cases[i].name), "1");
    }
  }
  EXPECT_EQ(cvar::get(table, "sv_cheats"), "0");
  EXPECT_EQ(cvar::get(table, "cg_fov"), "65");
  EXPECT_EQ(cvar::get(table, "r_fullbright"), "0");
  EXPECT_EQ(cvar::get(table, "developer"), "0");
  // A refused write does not create the dvar either.
  EXPECT_EQ(cvar::get(table, "rconpassword"), std::nullopt);
  // Sixteen cases less the two that are applied leave fourteen refused names, each written once
  // and so logged once.
  EXPECT_EQ(count_events(events, "the server may not set this dvar"), 14u);
  EXPECT_EQ(events.front().field("cvar"), "sv_cheats");
  EXPECT_EQ(events.front().target, "orvik::input::cvar");

  // What it created it may set again; it never archives.
  EXPECT_TRUE(cvar::set_from_server(table, "scr_game_rules", "2", fake_read_only));
  EXPECT_EQ(cvar::get(table, "scr_game_rules"), "2");
  EXPECT_EQ(cvar::info(table, "scr_game_rules"), (DvarInfo{std::nullopt, false, false}));
  const auto kept = cvar::archived(table);
  EXPECT_EQ(std::ranges::find(kept, std::string("scr_game_rules"), &NamedValue::first), kept.end());
  // With cheats on, a cheat-protected dvar is the server's to set.
  cvar::apply_cheats(table, true);
  EXPECT_TRUE(cvar::set_from_server(table, "r_fullbright", "1", fake_read_only));
  // The cheat switch stays out of a server's reach even while cheats are on and even for switching
  // them off.
  EXPECT_FALSE(cvar::set_from_server(table, "sv_cheats", "0", fake_read_only));
}

TEST(DvarTable, ModeTextsAreWidthXHeight) {
  // The largest 32-bit width must print as an unsigned number; read as signed it would come out as
  // -1.
  const DisplayMode modes[] = {{1920, 1080}, {640, 480}, {4294967295u, 0}};
  EXPECT_THAT(cvar::mode_texts(modes), ElementsAre("1920x1080", "640x480", "4294967295x0"));
  EXPECT_THAT(cvar::mode_texts({}), IsEmpty());
}

TEST(DvarTable, ChoicesAndMapRowsComeFromTheShellsTables) {
  testing::FakeShell shell;
  EXPECT_THAT(cvar::choices("R_DisplayRefresh", shell), ElementsAre("60 Hz", "144 Hz"));
  EXPECT_THAT(cvar::choices("r_mode", shell), ElementsAre("1920x1080", "800x600"));
  EXPECT_THAT(cvar::choices("cg_fov", shell), IsEmpty());

  DvarTable table = cvar::new_table();
  EXPECT_THAT(cvar::maps_for_gametype(table, shell), ElementsAre(0, 2));  // no game type set: war
  cvar::set(table, "ui_netGametypeName", "sd", false);
  // The result holds row numbers of the shell's map table, not names. Row 0 is listed for each
  // game type tried here, while row 1 appears only for "sd".
  EXPECT_THAT(cvar::maps_for_gametype(table, shell), ElementsAre(0, 1));
  cvar::set(table, "ui_netGametypeName", "koth", false);
  // "koth" is not among the shell's game types, so the answer is the same as for "war".
  EXPECT_THAT(cvar::maps_for_gametype(table, shell), ElementsAre(0, 2));
  shell.game_types = {"dm", "sd"};  // no war row: the first
  // The dvar still says "koth", and neither that nor "war" is in the list now, so the first entry,
  // "dm", decides.
  EXPECT_THAT(cvar::maps_for_gametype(table, shell), ElementsAre(0, 2, 3));
}

}  // namespace
}  // namespace input
