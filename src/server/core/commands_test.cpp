/*
 * Runs console lines against a fixture server and checks the error text, the printed lines, the
 * logged events and the cvars they leave behind. A ServerFixture comes first and a ConsoleScript
 * is laid over it; run() then takes a line as an operator would type it and hands back its error,
 * console output and events together. State lives in f.server, so lines within a test build on
 * each other, while a new fixture starts afresh.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/testing/console_script.h"
#include "server/core/cvar.h"
#include "server/core/vocabulary.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ConsoleScript;
using testing::ServerFixture;

TEST(ConsoleSet, WordsInCapitalsAndNamesTheSetTakes) {
  ServerFixture f;
  ConsoleScript script(f);
  EXPECT_FALSE(script.run("SET g_x 5").error);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "g_x"), "5");
  // The dot makes the name invalid for set, and the refusal comes before a cvar is made. seta
  // accepts the same name, so the check belongs to the word set and not to the cvar store.
  EXPECT_EQ(script.run("set my.var 1").error, "invalid variable name: my.var");
  EXPECT_FALSE(cvar::exists(f.server->cvars, "my.var"));
  EXPECT_FALSE(script.run("seta my.var 1").error);
  EXPECT_EQ(cvar::find(f.server->cvars, "my.var")->flags & CvarFlags::archive, CvarFlags::archive);
  EXPECT_EQ(script.run("set g_x").error, "USAGE: set <variable> <value>");
  EXPECT_EQ(script.run("reset a b").error, "USAGE: reset <variable>");
  EXPECT_FALSE(script.run("reset nosuchcvar").error);
}

TEST(ConsoleSet, RefusalsPassThroughAndResetRestoresTheDefault) {
  ServerFixture f;
  ConsoleScript script(f);
  cvar::register_cvar(f.server->cvars, {"g_locked", "1", CvarDomain::integer(0, 9), CvarFlags::read_only});
  cvar::register_cvar(f.server->cvars, {"g_cheaty", "1", CvarDomain::integer(0, 9), CvarFlags::cheat});
  cvar::set(f.server->cvars, "sv_cheats", "0");
  EXPECT_EQ(script.run("set g_locked 2").error, "g_locked is read only.");
  // A bare name with a value and toggle meet the same cheat protection, which depends on
  // sv_cheats: the same line is accepted once that is 1.
  EXPECT_EQ(script.run("g_cheaty 3").error, "g_cheaty is cheat protected.");
  EXPECT_EQ(script.run("toggle g_cheaty").error, "g_cheaty is cheat protected.");
  cvar::set(f.server->cvars, "sv_cheats", "1");
  EXPECT_FALSE(script.run("g_cheaty 3").error);
  EXPECT_FALSE(script.run("reset g_cheaty").error);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "g_cheaty"), "1");
}

TEST(ConsoleToggle, StepsThroughItsValues) {
  struct Case {
    std::string_view from;
    std::string_view line;
    std::string_view to;
  };
  // With a sequence, the value after the current one is taken: b in a b c gives c, c wraps round
  // to a, and zz, which is not in the list, starts at a. Without one the value flips between 0 and
  // 1: 5 counts as on and gives 0, while abc counts as off and gives 1.
  const Case cases[] = {
      {"b", "toggle g_x a b c", "c"}, {"c", "toggle g_x a b c", "a"}, {"zz", "toggle g_x a b c", "a"},
      {"5", "toggle g_x", "0"},       {"0", "toggle g_x", "1"},       {"abc", "toggle g_x", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ServerFixture f;
    ConsoleScript script(f);
    cvar::set(f.server->cvars, "g_x", c.from);
    EXPECT_FALSE(script.run(c.line).error);
    EXPECT_EQ(cvar::get_string(f.server->cvars, "g_x"), c.to);
  }
}

TEST(ConsoleToggle, ErrorsAndTheTogglepLine) {
  ServerFixture f;
  ConsoleScript script(f);
  EXPECT_EQ(script.run("toggle").error, "USAGE: toggle <variable> <optional value sequence>");
  EXPECT_EQ(script.run("togglep Nope").error, "toggle failed: dvar 'Nope' not found.");
  cvar::set(f.server->cvars, "g_x", "1");
  EXPECT_THAT(script.run("togglep G_X").console, ElementsAre("G_X toggled to 0"));
  cvar::set(f.server->cvars, "g_password", "secret");
  // The value moves from secret to other, but a password cvar's new value is printed as a star.
  EXPECT_THAT(script.run("togglep g_password secret other").console, ElementsAre("g_password toggled to *"));
}

TEST(ConsoleCvars, BareNamesQueryOrSetAndUnknownWordsWarnAtPowersOfTwo) {
  ServerFixture f;
  ConsoleScript script(f);
  cvar::register_cvar(f.server->cvars, {"g_speed", "190", CvarDomain::integer(0, 1000), 0});
  cvar::set(f.server->cvars, "g_speed", "250");
  // The answer uses the cvar's own spelling rather than the typed one.
  EXPECT_THAT(script.run("G_SPEED").console, ElementsAre("\"g_speed\" is: \"250\" default: \"190\""));
  EXPECT_FALSE(script.run("g_speed 300 ").error);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "g_speed"), "300");
  cvar::set(f.server->cvars, "rcon_password", "hunter2");
  EXPECT_THAT(script.run("rcon_password").console, ElementsAre("\"rcon_password\" is: \"*\" default: \"\""));

  std::vector<std::string> seen;
  // Nine runs reach one past the last expected event: the console line appears each time, but the
  // log event comes at counts 1, 2, 4 and 8, so the ninth run adds none.
  for (int i = 0; i < 9; ++i) {
    const auto out = script.run("Frobnicate now");
    EXPECT_THAT(out.console, ElementsAre("Unknown command \"Frobnicate\""));
    for (const auto& event : out.events_named("unknown command")) {
      EXPECT_EQ(event.field("cmd"), "frobnicate");
      seen.emplace_back(*event.field("seen"));
    }
  }
  EXPECT_THAT(seen, ElementsAre("1", "2", "4", "8"));
}

TEST(ConsoleCvars, ListingHasSevenFlagColumnsAndMasksEveryPassword) {
  ServerFixture f;
  ConsoleScript script(f);
  // Registering does not overwrite a value already held: the listing below shows the earlier host
  // name, not the x given here.
  cvar::register_cvar(f.server->cvars, {"sv_hostname", "x", CvarDomain::text(), CvarFlags::archive | CvarFlags::serverinfo});
  cvar::register_cvar(f.server->cvars, {"hostrate", "1", CvarDomain::integer(0, 9),
                                        CvarFlags::latched | CvarFlags::read_only | CvarFlags::cheat | CvarFlags::userinfo |
                                            CvarFlags::systeminfo});
  const auto out = script.run("cvarlist HOST");
  ASSERT_GE(out.console.size(), 3u);
  // The columns run A, U, S, Y, L, R, C, with a blank where a flag is unset, then a space and the
  // name. This cvar has all but archive and serverinfo, hence the blanks in the first and third
  // places.
  EXPECT_EQ(out.console.front(), " U YLRC hostrate \"1\"");
  EXPECT_THAT(out.console, ::testing::Contains("A S     sv_hostname \"VexaHost\""));
  EXPECT_EQ(out.console[out.console.size() - 2], "");
  EXPECT_EQ(out.console.back(), fmt::format("{} cvar indexes", out.console.size() - 2));

  cvar::set(f.server->cvars, "rcon_password", "a");
  cvar::set(f.server->cvars, "G_PASSWORD", "b");
  cvar::set(f.server->cvars, "sv_privatePassword", "c");
  // The filter matches part of a name in any case, so pass finds sv_privatePassword as well. None
  // of the three has a flag: the eight spaces are seven empty columns and the separator.
  const auto passwords = script.run("dvarlist pass");
  EXPECT_THAT(passwords.console, ElementsAre("        g_password \"*\"", "        rcon_password \"*\"",
                                             "        sv_privatePassword \"*\"", "", "3 cvar indexes"));
}

TEST(ConsoleCvars, InfoSettingsMaskPasswords) {
  ServerFixture f;
  ConsoleScript script(f);
  // The info strings hold the cvars that carry the flag, so flags the fixture's cvars came with
  // are cleared first; otherwise their pairs would show up beside the ones set here.
  for (auto& [key, cvar] : f.server->cvars.vars) cvar.flags &= ~(CvarFlags::serverinfo | CvarFlags::systeminfo);
  (void)script.run("sets g_password pw; sets sv_hostname box; set g_sys 1");
  cvar::add_flags(f.server->cvars, "g_sys", CvarFlags::systeminfo);
  EXPECT_THAT(script.run("serverinfo").console, ElementsAre("Server info settings:", "\\g_password\\*\\sv_hostname\\box"));
  EXPECT_THAT(script.run("systeminfo").console, ElementsAre("System info settings:", "\\g_sys\\1"));
}

TEST(ConsoleCvars, Declarations) {
  ServerFixture f;
  ConsoleScript script(f);
  CvarStore& cvars = f.server->cvars;
  EXPECT_EQ(script.run("dvar_bool b").error, "USAGE: dvar_bool <name> <default>");
  EXPECT_EQ(script.run("dvar_int i").error, "USAGE: dvar_int <name> <default> <min> <max>");
  EXPECT_EQ(script.run("dvar_float d 1 2").error, "USAGE: dvar_float <name> <default> <min> <max>");
  // An inverted range is reported on the console, not as an error, and nothing is declared, as the
  // check on d below confirms.
  EXPECT_THAT(script.run("dvar_int d 5 10 1").console, ElementsAre("dvar d: min 10 should not be greater than max 1"));
  EXPECT_THAT(script.run("dvar_float d 5 2.5 1.25").console,
              ElementsAre("dvar d: min 2.5 should not be greater than max 1.25"));
  EXPECT_FALSE(cvar::exists(cvars, "d"));

  EXPECT_FALSE(script.run("dvar_int d 50 0 10").error);
  const Cvar* d = cvar::find(cvars, "d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->value, "50");  // a default outside the range is kept as declared
  EXPECT_EQ(d->flags & CvarFlags::declared, CvarFlags::declared);
  // A registered cvar keeps its kind; the notice names the kind asked for.
  cvar::register_cvar(cvars, {"sv_hostname", "x", CvarDomain::text(), 0});
  EXPECT_THAT(script.run("dvar_bool sv_hostname 1").console, ElementsAre("dvar 'sv_hostname' is not a boolean dvar"));
  EXPECT_THAT(script.run("dvar_int sv_hostname 1 0 2").console, ElementsAre("dvar 'sv_hostname' is not an integer dvar"));
  EXPECT_THAT(script.run("dvar_float sv_hostname 1 0 2").console, ElementsAre("dvar 'sv_hostname' is not a float dvar"));
  // Declaring d again with the same kind is silent and leaves the first declaration in force: the
  // range stays 0 to 10 rather than becoming 0 to 2.
  EXPECT_THAT(script.run("dvar_int d 1 0 2").console, ::testing::IsEmpty());
  EXPECT_EQ(cvar::find(cvars, "d")->domain, CvarDomain::integer(0, 10));
  // A cvar only a set made, or a declared text cvar, may be declared afresh.
  cvar::set(cvars, "made", "7");
  EXPECT_FALSE(script.run("dvar_bool made 0").error);
  EXPECT_EQ(cvar::find(cvars, "made")->domain.kind, CvarKind::Bool);
}

TEST(ConsoleCommands, SetFromDvarVstrEchoAndCmdlist) {
  ServerFixture f;
  ConsoleScript script(f);
  EXPECT_EQ(script.run("setfromdvar a").error, "USAGE: setfromdvar <dest_dvar> <source_dvar>");
  EXPECT_EQ(script.run("setfromdvar a nosuch").error, "dvar 'nosuch' doesn't exist");
  cvar::set(f.server->cvars, "src", "hello there");
  EXPECT_FALSE(script.run("setfromdvar dst src").error);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "dst"), "hello there");

  // Stored directly, because an unquoted semicolon in a console line would split it into two
  // commands.
  cvar::set(f.server->cvars, "line", "echo one; echo two");
  // The commands held in the cvar run before the rest of the line, so three comes last.
  EXPECT_THAT(script.run("vstr line; echo three").console, ElementsAre("one", "two", "three"));
  EXPECT_EQ(script.run("vstr").error, "vstr <variablename> : execute a variable command");
  EXPECT_THAT(script.run("echo").console, ElementsAre(""));

  EXPECT_THAT(script.run("cmdlist DEVT*").console, ElementsAre("devtele", "1 commands"));
  const auto all = script.run("cmdlist").console;
  // 65 names and the count line make 66. The total matches the fixed size of kCommandNames, so
  // adding a shown command means changing both.
  ASSERT_EQ(all.size(), 66u);
  EXPECT_EQ(all.front(), "set");
  EXPECT_EQ(all.back(), "65 commands");
}

TEST(ConsoleCommands, QuietWordsAndPrintChannels) {
  ServerFixture f;
  ConsoleScript script(f);
  const auto bind = script.run("bind x y");
  EXPECT_FALSE(bind.error);
  EXPECT_THAT(bind.console, ::testing::IsEmpty());
  EXPECT_EQ(bind.events_named("client-only command ignored").size(), 1u);
  const auto usage = script.run("StringUsage");
  ASSERT_EQ(usage.events_named("stock command not implemented").size(), 1u);
  EXPECT_EQ(usage.events_named("stock command not implemented")[0].field("issue"), "535");
  EXPECT_FALSE(script.run("meminfo; gamecompletestatus").error);

  const auto hidden = script.run("con_hidechannel s*");
  EXPECT_FALSE(hidden.error);
  const auto visible = script.run("con_visiblechannellist").console;
  EXPECT_THAT(visible, ::testing::Not(::testing::Contains(HasSubstr("server"))));
  EXPECT_THAT(script.run("con_channellist").console, ::testing::Contains(HasSubstr("server")));
}

TEST(ConsoleCommands, SayAndTell) {
  ServerFixture f;
  ConsoleScript script(f);
  // Client numbers start at 0, so four bots fill slots 0 to 3 and give tell a client 3.
  script.bots(4);
  EXPECT_EQ(script.run("say").error, "usage: say <message>");
  // The message is put together again from words, so the two spaces become one.
  EXPECT_THAT(script.run("say hello  all").console, ElementsAre("console: hello all"));
  EXPECT_EQ(script.run("tell 3").error, "usage: tell <message>");
  EXPECT_EQ(script.run("tell x hi").error, "usage: tell <client number> <message>");
  EXPECT_EQ(script.run("tell").error, "usage: tell <client number> <message>");
  EXPECT_THAT(script.run("tell +3 hi there").console, ElementsAre("console: hi there"));
  // Past the slots: nobody to tell.
  EXPECT_FALSE(script.run("tell 65535 hi").error);
  const auto& queue = f.server->ui.command_queue;
  // Usage errors and the tell past the slots queue nothing: the two entries are the say and the
  // one tell that had a client.
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].audience, kToEveryone);
  EXPECT_EQ(queue[1].audience, kToClient);
  EXPECT_EQ(queue[1].client, 3);
  EXPECT_EQ(std::get<net::ui::command::Print>(queue[1].command).text, "console: hi there");
}

TEST(ConsoleCommands, Bots) {
  ServerFixture f;
  ConsoleScript script(f);
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  // 65 is the first count past the range 0 to 64. 3x is refused as a whole rather than read as 3,
  // and the message for text differs from the one for a number out of range.
  const Case cases[] = {
      {"bots", "usage: bots <count>"},
      {"bots 65", "bots: 65 is out of range (0-64)"},
      {"bots -1", "bots: -1 is out of range (0-64)"},
      {"bots x", "bots: 'x' is not a number (usage: bots <0-64>)"},
      {"bots 3x", "bots: '3x' is not a number (usage: bots <0-64>)"},
  };
  for (const Case& c : cases) EXPECT_EQ(script.run(c.line).error, c.error) << c.line;
  EXPECT_FALSE(script.run("bots 2").error);
  EXPECT_EQ(cvar::get_string(f.server->cvars, "bot_count"), "2");
  EXPECT_TRUE(f.server->level.clients[1].bot);
}

TEST(ConsoleMap, RefusedNamesLeaveSvCheatsAlone) {
  ServerFixture f;
  ConsoleScript script(f);
  // The value starts at 1 because a successful map would set it to 0, so a refused one that
  // touched it would show.
  cvar::set(f.server->cvars, "sv_cheats", "1");
  struct Case {
    std::string_view line;
    std::string_view error;
  };
  const Case cases[] = {
      {"map", "usage: map <mapname>"},
      {"devmap", "usage: map <mapname>"},
      {"map nosuchmap", "Can't find map \"nosuchmap\"."},
      {"map ../x", "Can't find map \"../x\"."},
      {"devmap MP_RUINS;quit", "Can't find map \"mp_ruins;quit\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words;
    // The words are cut by hand at the first space and given straight to exec_command. run() would
    // split "MP_RUINS;quit" at the semicolon; here it stays one name, which is lowered and not
    // found.
    words.emplace_back(c.line.substr(0, c.line.find(' ')));
    if (c.line.find(' ') != std::string_view::npos) words.emplace_back(c.line.substr(c.line.find(' ') + 1));
    EXPECT_EQ(exec_command(*f.server, words), c.error);
    EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "1");
  }
  EXPECT_FALSE(f.server->quit);
}

TEST(ConsoleMap, AKnownMapSetsSvCheatsByTheWordAndChangesToIt) {
  ServerFixture f;
  ConsoleScript script(f);
  const auto devmap = script.run("devmap MP_Crossroads");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "1");
  const auto map = script.run("map mp_crossroads");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "0");
  // The expected text comes from change_map itself: the command passes on whatever that returns.
  EXPECT_EQ(map.error, change_map(*f.server, "mp_crossroads"));
}

}  // namespace
}  // namespace server
