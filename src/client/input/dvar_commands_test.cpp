/*
 * Runs the dvar commands on a real input state and compares the printed lines with the values left
 * in the table. The Console fixture wraps that state, and its `run` goes through run_dvar_command;
 * dvar_command and menu_set_dvar are called directly. Refusals are checked from both sides: the
 * exact lines, and a dirty flag, value or capture that must not have changed.
 */
#include "client/input/dvar_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/input/testing/fake_shell.h"
#include "logging/capture.h"
#include "util/ascii.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Words = std::vector<std::string>;

// Each instance owns its whole state, so tests and table rows that build a new one share no dvars
// or output.
struct Console {
  InputState state;
  Console() {
    // Stands in for the host's read-only test and knows one name, in any letter case.
    state.is_read_only = [](std::string_view name) { return util::iequals(name, "version"); };
    // With cheats off, cheat-protected dvars are refused until a test switches cheats back on.
    cvar::apply_cheats(state.dvars, false);  // the built-in table starts with them on
  }
  std::vector<std::string> run(std::string_view word, Words args) {
    // Clearing first makes the returned lines those of this one command.
    state.console_output.clear();
    // A word that run_dvar_command does not know fails here, so unknown words and plain dvar names
    // have to be tested by direct calls.
    EXPECT_TRUE(run_dvar_command(state, word, args)) << word;
    return state.console_output;
  }
  std::string value(std::string_view name) const { return std::string(cvar::get(state.dvars, name).value_or("<none>")); }
};

TEST(DvarCommands, SetChecksInOrder) {
  struct Case {
    std::string_view word;
    Words args;
    std::vector<std::string> lines;
  };
  // No row may store anything. The mixed-case names show which messages fold the name and which
  // words are echoed: `SET` prints its usage as "set", `DVAR_Int` as typed.
  const Case cases[] = {
      {"set", {"VERSION", "x"}, {"version is read only."}},
      {"set", {"SV_Cheats", "1"}, {"sv_cheats is write protected."}},
      {"set", {"R_FULLBRIGHT", "1"}, {"r_fullbright is cheat protected."}},
      {"set", {"monkeytoy", "1"}, {"'1' is not a valid value for dvar 'monkeytoy'",
                                   "  Domain is 0 (the console is always open to the player in this build)"}},
      {"set", {"cg_fov", "90"}, {"'90' is not a valid value for dvar 'cg_fov'", "  Domain is any number from 65 to 80"}},
      {"set", {"cg_fov", "wide"}, {"'0' is not a valid value for dvar 'cg_fov'", "  Domain is any number from 65 to 80"}},
      {"set", {"a-b", "1"}, {"invalid variable name: a-b"}},
      {"SET", {"x"}, {"USAGE: set <variable> <value>"}},
      {"seta", {}, {"USAGE: seta <variable> <value>"}},
      {"set", {"password", "a\"b"}, {"a password cannot hold a double quote: it would reach the server as an apostrophe"}},
      {"seta", {"rconpassword", "a\nb"}, {"a password cannot hold a line break: it would reach the server as an apostrophe"}},
      {"reset", {}, {"USAGE: reset <variable>"}},
      {"reset", {"no_such_dvar"}, {}},
      {"toggle", {}, {"USAGE: toggle <variable> <optional value sequence>"}},
      {"dvar_bool", {"x"}, {"USAGE: dvar_bool <name> <default>"}},
      {"DVAR_Int", {"x", "1"}, {"USAGE: DVAR_Int <name> <default> <min> <max>"}},
      {"dvar_int", {"x", "5", "10", "1"}, {"dvar x: min 10 should not be greater than max 1"}},
      {"dvar_float", {"x", "5", "1.5", "0.25"}, {"dvar x: min 1.5 should not be greater than max 0.25"}},
  };
  for (const Case& c : cases) {
    // A new Console for each row keeps the dirty flag meaningful: a write in one row cannot show
    // up in the next.
    Console console;
    EXPECT_EQ(console.run(c.word, c.args), c.lines) << c.word << " " << (c.args.empty() ? "" : c.args[0]);
    EXPECT_FALSE(console.state.config_dirty) << c.word;
  }
}

TEST(DvarCommands, SetStores) {
  Console console;
  // A stored `set` is silent; only refusals and usage errors print.
  EXPECT_THAT(console.run("set", {"cg_fov", "70"}), IsEmpty());
  EXPECT_EQ(console.value("cg_fov"), "70");
  EXPECT_TRUE(console.state.config_dirty);

  EXPECT_THAT(console.run("seta", {"a-b", "1", "2"}), IsEmpty());  // seta skips the name test
  EXPECT_EQ(console.value("a-b"), "1 2");
  // The archive flag comes from `seta`; the words "1" and "2" were joined with a space into one
  // value.
  EXPECT_TRUE(cvar::info(console.state.dvars, "a-b")->archived);

  // The locked value is 0, and the blanks around it are trimmed for the comparison, so this write
  // passes.
  EXPECT_THAT(console.run("set", {"monkeytoy", " 0 "}), IsEmpty());
  // An apostrophe is allowed in a password; it is the double quote that is refused.
  EXPECT_THAT(console.run("set", {"password", "it's fine"}), IsEmpty());
  EXPECT_EQ(console.value("password"), "it's fine");

  // The same write to `r_fullbright` that is refused with cheats off goes through once they are
  // on.
  cvar::apply_cheats(console.state.dvars, true);
  EXPECT_THAT(console.run("set", {"r_fullbright", "1"}), IsEmpty());
  EXPECT_EQ(console.value("r_fullbright"), "1");

  // A registered domain normalises or refuses the value.
  console.run("dvar_int", {"rounds", "3", "1", "10"});
  EXPECT_THAT(console.run("set", {"rounds", "11"}),
              ElementsAre("'11' is not a valid value for dvar 'rounds'", "  Domain is any integer from 1 to 10"));
  // The refused 11 leaves the registered default in place.
  EXPECT_EQ(console.value("rounds"), "3");
  // Moves the value off its default first, so that the reset has something to undo.
  console.run("set", {"rounds", "4"});
  console.run("reset", {"rounds"});
  EXPECT_EQ(console.value("rounds"), "3");
}

TEST(DvarCommands, Registration) {
  Console console;
  // Any non-zero integer registers as "1".
  console.run("dvar_bool", {"flag", "7"});
  EXPECT_EQ(console.value("flag"), "1");
  EXPECT_EQ(cvar::info(console.state.dvars, "flag")->domain, DvarDomain::boolean());
  // Text that is no integer parses as 0, so the default is "0" and there is no error.
  console.run("dvar_bool", {"off", "x"});
  EXPECT_EQ(console.value("off"), "0");
  console.run("dvar_float", {"scale", "1.0", "0", "2"});
  // The default went through a float and back, which shortens "1.0" to "1".
  EXPECT_EQ(console.value("scale"), "1");
  EXPECT_EQ(cvar::info(console.state.dvars, "scale")->domain, DvarDomain::floating(0.0f, 2.0f));
  // `FLAG` finds the boolean registered as `flag`, and the message shows the table's spelling.
  // Registering again with another kind is refused.
  EXPECT_THAT(console.run("dvar_int", {"FLAG", "1", "0", "3"}), ElementsAre("dvar 'flag' is not an integer dvar"));
}

TEST(DvarCommands, NamedDvarShowsOrSets) {
  Console console;
  console.state.console_output.clear();
  // The reply echoes the word as typed, hence "cg_FOV" in the expected line.
  EXPECT_TRUE(dvar_command(console.state, "cg_FOV", Words{}));
  EXPECT_TRUE(dvar_command(console.state, "cg_fov", Words{"72"}));
  EXPECT_TRUE(dvar_command(console.state, "cg_fov", Words{"1", "2"}));  // "1 2" is no number: 0
  // False and no output: a word that names no dvar prints nothing, so the expected lines below
  // hold none for it.
  EXPECT_FALSE(dvar_command(console.state, "no_such_dvar", Words{}));
  EXPECT_THAT(console.state.console_output,
              ElementsAre("\"cg_FOV\" is \"65\"", "'0' is not a valid value for dvar 'cg_fov'",
                          "  Domain is any number from 65 to 80"));
  // 72 was stored silently, and the refused "1 2" after it changed nothing.
  EXPECT_EQ(console.value("cg_fov"), "72");
  // `bind` is not among the words handled there, so the result is false.
  EXPECT_FALSE(run_dvar_command(console.state, "bind", Words{}));
}

TEST(DvarCommands, Toggle) {
  struct Case {
    std::string current;
    Words values;
    std::string next;
  };
  // With 1 2 3 listed, 2 moves on to 3, 3 wraps to 1, and the unlisted 7 starts at 1. "2.0"
  // matches "2" by number and "ON" matches "on" by text. Without a list, NaN counts as non-zero
  // and gives "0".
  const Case cases[] = {
      {"1", {}, "0"},         {"0.0", {}, "1"},        {"", {}, "1"},          {"nan", {}, "0"},
      {"2", {"1", "2", "3"}, "3"}, {"3", {"1", "2", "3"}, "1"}, {"7", {"1", "2", "3"}, "1"},
      {"2.0", {"1", "2", "3"}, "3"}, {"ON", {"on", "off"}, "off"}, {"x", {"y"}, "y"},
  };
  for (const Case& c : cases) {
    Console console;
    // Writes straight to the table, so the starting value passes none of the console checks.
    cvar::set(console.state.dvars, "t", c.current, false);
    Words args{"t"};
    args.insert(args.end(), c.values.begin(), c.values.end());
    EXPECT_THAT(console.run("toggle", args), IsEmpty()) << c.current;
    EXPECT_EQ(console.value("t"), c.next) << c.current;
  }
  Console console;
  cvar::set(console.state.dvars, "t", "word", false);
  EXPECT_THAT(console.run("toggle", {"t"}), ElementsAre("'toggle' with no arguments makes no sense for dvar 't'"));
  EXPECT_THAT(console.run("toggle", {"nothere"}), ElementsAre("toggle failed: dvar 'nothere' not found."));
  cvar::apply_cheats(console.state.dvars, true);
  cvar::set(console.state.dvars, "cg_draw2D", "1", false);
  // `togglep` reads the value back and prints it, where `toggle` would stay silent.
  EXPECT_THAT(console.run("togglep", {"cg_draw2D"}), ElementsAre("cg_draw2D toggled to 0"));
  // The switch is write protected even while cheats are on, and the failed write prints its
  // refusal without a "toggled to" line.
  EXPECT_THAT(console.run("togglep", {"sv_cheats"}), ElementsAre("sv_cheats is write protected."));
}

TEST(DvarCommands, ListAndDump) {
  Console console;
  // The names are stored out of order and in mixed case; the list comes back folded, with zz_a
  // before zz_b. `zzz` has no underscore in third place, so `zz_*` leaves it out.
  cvar::set(console.state.dvars, "zz_b", "2", true);
  cvar::set(console.state.dvars, "ZZ_a", "1", false);
  cvar::set(console.state.dvars, "zzz", "3", false);
  EXPECT_THAT(console.run("dvarlist", {"zz_*"}),
              ElementsAre("        zz_a \"1\"", "    A   zz_b \"2\"", "\n2 total dvars"));

  const std::vector<std::string> dump = console.run("DVARDUMP", {"ZZ_?"});
  // Taken from the table instead of a fixed number, so adding built-in dvars does not break the
  // test.
  const std::string all = std::to_string(console.state.dvars.size());
  EXPECT_THAT(dump, ElementsAre(std::string(31, '=') + " DVAR DUMP " + std::string(40, '='), "      zz_a \"1\"",
                                "      zz_b \"2\"", "\n2 total dvars\n" + all + " dvar indexes",
                                std::string(31, '=') + " END DVAR DUMP " + std::string(37, '=')));
  // The header is 31 + 11 + 40 characters and the footer 31 + 15 + 37, so they differ by one.
  EXPECT_EQ(dump.front().size(), 82u);
  EXPECT_EQ(dump.back().size(), 83u);
  // Without a pattern the number listed equals the size of the table.
  EXPECT_EQ(console.run("dvarlist", {}).back(), "\n" + all + " total dvars");
}

TEST(DvarCommands, StoredWritesReachTheCaptureAsSetLines) {
  Console console;
  std::vector<std::string> captured;
  // The view points at a temporary string that ends with the call, so the hook copies it.
  console.state.capture_console_line = [&](std::string_view line) { captured.emplace_back(line); };
  // The three words are joined with spaces, the double quotes become apostrophes, and the tab is
  // dropped without a space in its place, which gives `'hi'there`.
  console.run("set", {"name", "say", "\"hi\"\tthere"});
  console.run("seta", {"cg_fov", "70"});
  console.run("set", {"cg_fov", "90"});  // refused: nothing captured
  console.run("set", {"rconpassword", "hunter2"});
  // The masking goes by name: `g_Password` is hidden too, although it is not one of the two names
  // whose value gets the password test.
  console.run("seta", {"g_Password", "hunter2"});
  // A write by dvar name takes the same path as `set`, so it is captured as a `set` line.
  dvar_command(console.state, "cg_fov", Words{"75"});
  EXPECT_THAT(captured, ElementsAre("set name \"say 'hi'there\"", "seta cg_fov \"70\"", "set rconpassword \"*\"",
                                    "seta g_Password \"*\"", "set cg_fov \"75\""));
  EXPECT_EQ(console.value("rconpassword"), "hunter2") << "only the captured line is masked";
}

TEST(DvarCommands, MenuWrites) {
  testing::FakeShell shell;
  Console console;
  // Index 1 picks the second choice the fake shell offers, and its text is stored instead of the
  // number.
  menu_set_dvar(console.state, shell, "r_mode", "1");
  EXPECT_EQ(console.value("r_mode"), "800x600");
  menu_set_dvar(console.state, shell, "r_mode", "2");  // past the list: written as it is
  EXPECT_EQ(console.value("r_mode"), "2");
  menu_set_dvar(console.state, shell, "cg_fov", "120");  // a menu's write skips the float limits
  EXPECT_EQ(console.value("cg_fov"), "120");
  EXPECT_TRUE(console.state.config_dirty);
  EXPECT_THAT(console.state.console_output, IsEmpty());

  const auto events = logging::capture_events([&] { menu_set_dvar(console.state, shell, "password", "a\"b"); });
  // A refused menu write must log exactly one event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "a menu's dvar write was refused");
  EXPECT_EQ(events[0].field("value"), "*") << "a refused password is not logged";
  EXPECT_THAT(console.state.console_output,
              ElementsAre("a password cannot hold a double quote: it would reach the server as an apostrophe"));
  // The refused write did not create the dvar.
  EXPECT_EQ(console.value("password"), "<none>");
  console.state.console_output.clear();
  menu_set_dvar(console.state, shell, "VERSION", "x");
  menu_set_dvar(console.state, shell, "sv_cheats", "1");
  EXPECT_THAT(console.state.console_output, ElementsAre("version is read only.", "sv_cheats is write protected."));
}

}  // namespace
}  // namespace input
