// Dvar, archive and logging builtins, called as the VM calls them.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/cvar.h"
#include "server/core/gamelog.h"
#include "server/script/misc/misc.h"
#include "server/script/testing/script_runner.h"
#include "testkit/temp_dir.h"

namespace server::script {
namespace {

using gsc::Value;
using testing::ScriptRunner;
using testing::str;
using testing::integer;

// Calls the builtins directly on a runner whose script is empty; the script is there only to
// provide a host and a VM. The test framework builds a new fixture for each test, so cvars,
// counters and the log do not carry over.
struct DvarFixture : ::testing::Test {
  DvarFixture() : run("main() {}") {}
  // The error text, the string result, or "ok".
  std::string call(FunctionHandler handler, std::vector<Value> args = {}) {
    const auto result = handler(*run.host, run.vm(), {"function", args});
    if (!result) return result.error();
    // Only a string result is passed through, so an empty dvar gives "" and stays distinct from
    // the "ok" of a builtin that returns nothing.
    if (result->kind() == gsc::ValueKind::String) return std::string(result->text().view());
    return "ok";
  }
  // Reads the store itself and so bypasses the masking in getdvar, which lets the password test
  // see the real value.
  std::string_view dvar(std::string_view name) { return cvar::get_string(run.server().cvars, name); }
  ScriptRunner run;
};

TEST_F(DvarFixture, GetAndSetTexts) {
  cvar::set(run.server().cvars, "g_gametype", "war");
  // The cvar was set in lower case, so this also pins that lookup ignores case.
  EXPECT_EQ(call(misc::getdvar, {str("G_GAMETYPE")}), "war");
  EXPECT_EQ(call(misc::getdvar, {str("no_such_dvar")}), "");
  struct Case {
    Value value;
    std::string text;
  };
  // One row for each kind that dvar_value_text converts, apart from localized strings.
  const Case cases[] = {
      {integer(-3), "-3"},
      {Value::make_float(1.5f), "1.5"},
      {str("plain"), "plain"},
      {Value::make_vector(1, 2, 3), "(1, 2, 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(call(misc::setdvar, {str("scr_test"), c.value}), "ok");
    EXPECT_EQ(dvar("scr_test"), c.text);
  }
  // The value's type is checked before the name.
  EXPECT_EQ(call(misc::setdvar, {str("a-b"), Value()}), "type undefined is not a string");
  // With a convertible value the call gets as far as the name check, so now the name is reported.
  EXPECT_EQ(call(misc::setdvar, {str("a-b"), integer(1)}), "Dvar a-b has an invalid dvar name");
  EXPECT_EQ(call(misc::setdvar, {str("scr_test")}), "parameter 2 does not exist");
  EXPECT_EQ(call(misc::setdvar, {integer(1), integer(1)}), "type int is not a string");
  EXPECT_FALSE(cvar::exists(run.server().cvars, "a-b"));
}

TEST_F(DvarFixture, PasswordsStayOutOfScriptReach) {
  // Set through the store, because setdvar would silently drop the write.
  cvar::set(run.server().cvars, "rcon_password", "secret");
  // A refused name still answers "ok", so the calling script carries on and only the checks after
  // the loop can show that nothing changed. The names cover mixed case and the empty name.
  for (const std::string_view name : {"rcon_password", "G_PASSWORD", "sv_privatePassword", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(misc::setdvar, {str(name), str("x")}), "ok");
    EXPECT_EQ(call(misc::makedvarserverinfo, {str(name), str("x")}), "ok");
  }
  EXPECT_EQ(dvar("rcon_password"), "secret");
  // The cvar exists from the start of the test, so find has something to return here. Its
  // script_info bit must stay clear, as makedvarserverinfo returns before it adds flags.
  EXPECT_EQ(cvar::find(run.server().cvars, "rcon_password")->flags & CvarFlags::script_info, 0u);
  EXPECT_EQ(dvar("g_password"), "");
  EXPECT_FALSE(cvar::exists(run.server().cvars, ""));
  EXPECT_EQ(call(misc::getdvar, {str("RCON_PASSWORD")}), "*");
  EXPECT_EQ(call(misc::getdvar, {str("g_password")}), "");
}

TEST_F(DvarFixture, ServerInfoMarksWithoutOverwriting) {
  EXPECT_EQ(call(misc::makedvarserverinfo, {str("scr_new"), integer(5)}), "ok");
  // The cvar exists by now, so the 7 is ignored and only the flag is added again.
  EXPECT_EQ(call(misc::makedvarserverinfo, {str("scr_new"), integer(7)}), "ok");
  EXPECT_EQ(dvar("scr_new"), "5");
  EXPECT_NE(cvar::find(run.server().cvars, "scr_new")->flags & CvarFlags::script_info, 0u);
  // Without a second argument the cvar is created with empty text. Hence the check with exists, as
  // reading it would give "" either way.
  EXPECT_EQ(call(misc::makedvarserverinfo, {str("scr_empty")}), "ok");
  EXPECT_TRUE(cvar::exists(run.server().cvars, "scr_empty"));
  // Any non-zero argument is stored as 1, so 2 must not come through as 2.
  EXPECT_EQ(call(misc::setarchive, {integer(2)}), "ok");
  EXPECT_EQ(run.server().level.archive_flag, 1);
  EXPECT_EQ(call(misc::setarchive, {integer(0)}), "ok");
  EXPECT_EQ(run.server().level.archive_flag, 0);
  EXPECT_EQ(call(misc::setarchive, {}), "parameter 1 does not exist");
}

TEST_F(DvarFixture, LogLinesAreCutAndCannotForgeLines) {
  testkit::TempDir dir;
  auto log = gamelog::open(dir / "games_mp.log", false);
  ASSERT_TRUE(log.has_value());
  run.server().game_log = std::move(*log);
  // 61000 ms is 61 seconds, which the log writes as the "  1:01 " prefix.
  run.server().level.level_time = 61000;
  const std::string long_text(600, 'a');
  // The first 600 characters fit, but 600 + 600 reaches the limit. The loop in log_line stops
  // there, so the "\n" after the second text is lost too and the next entry follows on the same
  // line.
  EXPECT_EQ(call(misc::logprint, {str(long_text), str(std::string(600, 'b')), str("\n")}), "ok");
  // The inner line feed and the escape character disappear while the semicolons stay. The line
  // feed at the very end is put back.
  EXPECT_EQ(call(misc::logprint, {str("say;"), integer(3), str(";evil\n 10:00 Kill;\x1b"), str("\n")}), "ok");
  EXPECT_EQ(call(misc::logprint, {}), "ok");
  // Lets go of the log file before it is read back, so that buffered text is written out first.
  run.server().game_log.file.reset();
  std::ifstream in(dir / "games_mp.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "  1:01 " + long_text + "  1:01 say;3;evil 10:00 Kill;\n  1:01 ");
}

TEST_F(DvarFixture, EventCountersByPrefix) {
  struct Case {
    std::string_view text;
    std::array<std::uint64_t, 5> counts;  // plants, defuses, hardpoints, airstrikes, helicopters
  };
  // Prefixes are case sensitive and "hardpoint: " needs its space, hence the two rows of zeros.
  // The airstrike and helicopter words may stand anywhere after the prefix and count in addition
  // to the hardpoint.
  const Case cases[] = {
      {"bomb planted by 3", {1, 0, 0, 0, 0}},
      {"bomb defused", {0, 1, 0, 0, 0}},
      {"hardpoint: radar_mp", {0, 0, 1, 0, 0}},
      {"hardpoint: 3 airstrike_mp", {0, 0, 1, 1, 0}},
      {"hardpoint: helicopter_mp", {0, 0, 1, 0, 1}},
      {"Bomb planted", {0, 0, 0, 0, 0}},
      {"hardpoint:airstrike_mp", {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared for each row, so the expected counts are those of one call and not a running total.
    run.server().level.counters = {};
    EXPECT_EQ(call(misc::logstring, {str(c.text)}), "ok");
    const MatchCounters& m = run.server().level.counters;
    EXPECT_EQ((std::array{m.plants, m.defuses, m.hardpoints, m.airstrikes, m.helicopters}), c.counts);
  }
  EXPECT_EQ(call(misc::logstring, {}), "parameter 1 does not exist");
}

}  // namespace
}  // namespace server::script
