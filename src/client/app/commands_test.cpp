/*
 * Checks the console commands by running text through `command` and looking at three records.
 * `steps.lines` holds what was printed, `steps.calls` what the fake client was asked to do, and
 * `path.texts` what went on to the input layer as command text. The fixture's members live through
 * a whole test, so a test that runs several rounds clears the records or sets the fake's flags
 * between them. Expected lists are compared in order, so they fix the sequence of effects as well
 * as their content.
 */
#include "client/app/commands.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/app/testing/command_fake.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/input/testing/recording_path.h"
#include "logging/capture.h"
#include "net/info.h"
#include "testkit/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct CommandsTest : ::testing::Test {
  input::InputState input;
  input::testing::RecordingPath path;
  testing::FakeCommandSteps steps;
  // Without `commands` pointing at the recording path, forwarded texts would not show up in
  // `executed`. Every print channel starts open, so texts tied to a channel are seen unless a test
  // narrows the mask.
  CommandsTest() {
    input.commands = &path;
    input.print_channels = ~0u;
  }
  void run(std::string_view text) { command(steps, input, text); }
  std::vector<std::string> executed() const {
    std::vector<std::string> texts;
    for (const auto& t : path.texts) texts.push_back(t.text);
    return texts;
  }
};

TEST_F(CommandsTest, BotsStoresTheCappedCountAndPostsTheWholeOne) {
  struct Case {
    bool listen;
    std::string text;
    std::vector<std::string> printed, executed, calls;
  };
  // The first rows show the split between the two counts: 100 is saved as 64 but posted as 100.
  // The capitals in `BOTS` and the plus in `+7` are accepted, and twenty nines exceed 64 bits,
  // which counts as a usage error. The last rows show that the server check comes before the count
  // check.
  const std::vector<Case> cases = {
      {true, "bots 100", {}, {"seta bot_count 64"}, {"listen bots 100"}},
      {true, "BOTS +7", {}, {"seta bot_count 7"}, {"listen bots 7"}},
      {true, "bots", {"usage: bots <count>"}, {}, {}},
      {true, "bots -1", {"usage: bots <count>"}, {}, {}},
      {true, "bots 5x", {"usage: bots <count>"}, {}, {}},
      {true, "bots 99999999999999999999", {"usage: bots <count>"}, {}, {}},
      {false, "bots", {"bots: only on a server started from this client"}, {}, {}},
      {false, "bots 3", {"bots: only on a server started from this client"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Assigning a new fake resets its flags as well as its records; the recorded texts belong to
    // `path` and need their own clearing.
    steps = {};
    path.texts.clear();
    steps.listen = c.listen;
    run(c.text);
    EXPECT_EQ(steps.lines, c.printed);
    EXPECT_EQ(executed(), c.executed);
    EXPECT_EQ(steps.calls, c.calls);
  }
}

TEST_F(CommandsTest, RecordNamesTheDemoByTheClockAndCreatesItsFolder) {
  const testkit::TempDir dir;
  // Neither folder level exists yet, so the command has to create both.
  steps.demos = dir.path() / "a" / "demos";
  steps.netplay = true;
  run("record");
  const std::string file = (steps.demos / "demo_1767000000.ovkdemo").string();
  EXPECT_THAT(steps.calls, ElementsAre("record " + file));
  EXPECT_THAT(steps.lines, ElementsAre("recording to " + file + "."));
  EXPECT_TRUE(std::filesystem::is_directory(steps.demos));

  steps.lines.clear();
  // The first `stoprecord` closes the recording and the second finds none, so one run covers both
  // answers.
  run("stoprecord; stoprecord");
  EXPECT_THAT(steps.lines, ElementsAre("Stopped demo.", "Not recording a demo."));
}

TEST_F(CommandsTest, RecordRefusalsAreWarnedAndPrinted) {
  const testkit::TempDir dir;
  steps.demos = dir.path() / "demos";
  struct Case {
    std::string text;
    bool netplay;
    std::optional<std::string> record_error;
    std::string error;
  };
  // The rows follow the order of the checks: the name, then the connection, then the recorder's
  // own error, which is passed on unchanged. Each refusal must give one printed line and one log
  // event with the same error text.
  const std::vector<Case> cases = {
      {"record a.b", true, std::nullopt, "a demo name is letters, digits, _ and -"},
      {"record ../x", true, std::nullopt, "a demo name is letters, digits, _ and -"},
      {"record take1", false, std::nullopt, "not connected to a server"},
      {"record take1", true, "already recording a demo", "already recording a demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    steps.lines.clear();
    steps.netplay = c.netplay;
    steps.record_error = c.record_error;
    const auto events = logging::capture_events([&] { run(c.text); });
    EXPECT_THAT(steps.lines, ElementsAre("record: " + c.error));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "record: cannot start the demo");
    EXPECT_EQ(events[0].field("error"), c.error);
  }
}

TEST_F(CommandsTest, PlayLocalPlacesTheSoundAroundTheListener) {
  steps.sound_listener = SoundListener{{10, 20, 30}, 0};
  steps.aliases = {"x"};
  // From (10, 20, 30) with yaw 0, a distance of 50 moves only x, to 60. The mixed case also shows
  // that the word is matched without regard to case.
  run("snd_playLocal x 50");
  EXPECT_THAT(steps.calls, ElementsAre("play x"));
  EXPECT_THAT(steps.lines, ElementsAre("Playing local sound alias \"x\" at (60.00, 20.00, 30.00)."));

  // A positive yaw turns clockwise seen from above, a positive pitch raises the point.
  const auto turned = local_sound_point({{0, 0, 0}, 0}, 10, 90, 0);
  EXPECT_NEAR(turned[0], 0, 1e-4);
  EXPECT_NEAR(turned[1], -10, 1e-4);
  const auto raised = local_sound_point({{0, 0, 0}, 0}, 10, 0, 90);
  EXPECT_NEAR(raised[2], 10, 1e-4);

  steps.lines.clear();
  // The first fails on an unknown alias, the second on a missing one, and the last on five
  // arguments where four are allowed. The usage line repeats the word as typed.
  run("snd_playLocal y; SND_PLAYLOCAL; snd_playLocal a 1 2 3 4");
  EXPECT_THAT(steps.lines, ElementsAre("Couldn't find sound alias \"y\".", "USAGE: SND_PLAYLOCAL <sndalias> [<dist> <yaw> <pitch>]",
                                       "USAGE: snd_playLocal <sndalias> [<dist> <yaw> <pitch>]"));
  steps.lines.clear();
  // The alias is still known here, so the message comes from sound not being ready.
  steps.engine_ready = false;
  run("snd_playLocal x");
  EXPECT_THAT(steps.lines, ElementsAre("Couldn't find sound alias \"x\"."));
}

TEST_F(CommandsTest, ImageListAllAloneIsTheStockVariant) {
  steps.images = std::vector<std::string>{"image one"};
  // An image list is available, so the empty output shows that the stock variant returns before
  // reading it. With a second word, `all` is no longer special.
  run("imagelist ALL");
  EXPECT_THAT(steps.lines, IsEmpty());
  run("imagelist all x");
  EXPECT_THAT(steps.lines, ElementsAre("image one"));
  steps.lines.clear();
  steps.images.reset();
  run("imagelist");
  EXPECT_THAT(steps.lines, ElementsAre("WARNING: imagelist: no install to read images from"));
}

TEST_F(CommandsTest, SessionCommandsWithoutASession) {
  // Eight commands give five lines: voice chat, centring the view and the quick message stay
  // silent without a `Netplay`. The bare `cmd` also prints the refusal, as the session is checked
  // before its arguments.
  run("viewpos; cmd; cmd say hi; configstrings; rcon status; VoiceChat hello; centerview; mp_QuickMessage");
  EXPECT_THAT(steps.lines, ElementsAre("Unknown command \"viewpos\"", "Not connected to a server.", "Not connected to a server.",
                                       "Not connected to a server.", "rcon: not connected to a server"));
  EXPECT_THAT(steps.calls, IsEmpty());
}

TEST_F(CommandsTest, SessionCommandsInASession) {
  steps.netplay = steps.active = true;
  steps.player = SnapshotPlayer{0, 0x4};
  steps.view = ViewPose{{1.4f, -2.6f, 3.5f}, 90.2f, -10.7f};
  // Index 7 is set but empty, so it must be missing from the printout.
  steps.config_strings = {{0, "first"}, {7, ""}, {1234, "later"}};
  input::cvar::set(input.dvars, "rconpassword", "hunter2", false);
  // The bare `cmd` sends nothing, while the bare `rcon` still goes out with an empty text. With no
  // listen server, the unclaimed `xyz 1` ends at the server.
  run("cmd; cmd say  hi; viewpos; configstrings; rcon; rcon map mp_alpha; VoiceTeamChat go; centerview; mp_QuickMessage; xyz 1");
  EXPECT_THAT(steps.lines, ElementsAre("(1 -3 4) : 90 -11", "   0: first", "1234: later"));
  EXPECT_THAT(steps.calls, ElementsAre("send say hi", "rcon hunter2|", "rcon hunter2|map mp_alpha", "send vsay_team go",
                                       "pitch 0", "quickmessage", "send xyz 1"));
  // The password goes only to the server: no console line carries it.
  for (const auto& line : steps.lines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(CommandsTest, VoiceChatFromASpectatorPrintsTheRefusal) {
  steps.netplay = true;
  // The same clear flag meets two answers: with movement type 0 the player is refused, with 5 the
  // line is sent. Only `netplay` is set, so voice chat does not need an active session.
  steps.player = SnapshotPlayer{0, 0};
  run("VoiceChat hi");
  steps.player = SnapshotPlayer{5, 0};
  run("voicechat hi");
  EXPECT_THAT(steps.lines, ElementsAre("localized CGAME_NOSPECTATORVOICECHAT"));
  EXPECT_THAT(steps.calls, ElementsAre("send vsay hi"));
}

TEST_F(CommandsTest, NameIsSetAsOneQuotedWordAndSentAsUserinfo) {
  input::cvar::set(input.dvars, "rate", "25000", false);
  steps.netplay = true;
  // Holds a quote, a separator, a comment mark and a backslash, each of which could end or split
  // the word if it were not quoted again.
  const std::string hostile = "x\"; quit; // \\";
  const std::vector<std::string> words = {"name", hostile};
  command(steps, input, "name " + input::config::quote(hostile));
  ASSERT_EQ(path.texts.size(), 1u);
  // Splitting the recorded text again must give one command of three words with the name
  // unchanged; a count above one would mean that part of the name had become a command.
  const auto commands = input::config::split_commands(path.texts[0].text);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_THAT(commands[0], ElementsAre("set", "name", hostile));
  ASSERT_EQ(steps.calls.size(), 1u);
  // The rate comes from the dvar set above, and the snaps are the default 30 because that dvar is
  // missing.
  EXPECT_EQ(steps.calls[0], "send " + net::oob::userinfo_command(hostile, 25000, 30));

  input::cvar::set(input.dvars, "name", "Al", false);
  run("name");
  EXPECT_THAT(steps.lines, ElementsAre("\"name\" is \"Al\""));
}

TEST_F(CommandsTest, ClientInfoBlock) {
  // `rate` stays unset, so the block must have no line for it. With a `Netplay` but no active
  // session the state is 3.
  input::cvar::set(input.dvars, "name", "Al", false);
  input::cvar::set(input.dvars, "snaps", "20", false);
  steps.netplay = true;
  run("clientinfo");
  EXPECT_THAT(steps.lines, ElementsAre("--------- Client Information ---------", "state: 3", "Server: 10.0.0.5:28960",
                                       "User info settings:", "name                Al", "snaps               20",
                                       "--------------------------------------"));
}

TEST_F(CommandsTest, MaterialAndSunMessages) {
  run("reloadmaterialtextures; reloadmaterialtextures m");
  EXPECT_THAT(steps.lines, ElementsAre("Usage: reloadmaterialtextures <materialname>",
                                       "ReloadMaterialTextures: Material 'm' is not currently loaded."));
  steps.lines.clear();
  steps.calls.clear();
  input::cvar::set(input.dvars, "sv_cheats", "0", false);
  // The usage text holds a newline and so counts as two lines. The runs then fail one check at a
  // time, first on cheats and then on the missing map.
  run("r_loadsun; r_loadsun a");
  input::cvar::set(input.dvars, "sv_cheats", "1", false);
  run("r_loadsun a");
  EXPECT_THAT(steps.lines, ElementsAre("USAGE: r_loadsun <sunname>", "  sunname must not have an extension",
                                       "You must have cheats enabled to use r_loadsun",
                                       "You can't r_loadsun while a map isn't loaded"));
  steps.lines.clear();
  steps.map = steps.netplay = true;
  steps.sun_files["sun/day.sun"] = SunLoad{{"r_sunColor 1 1 1"}, true};
  // `day` changes a dvar, so the dvars are read and then the materials registered. `night` has no
  // file: the load is tried, but neither follow-up step may happen.
  run("r_loadsun day; r_loadsun night");
  EXPECT_THAT(steps.lines, ElementsAre("r_sunColor 1 1 1", "WARNING: couldn't load sun file 'sun/night.sun'"));
  EXPECT_THAT(steps.calls, ElementsAre("load sun sun/day.sun", "read sun dvars", "register sun materials",
                                       "load sun sun/night.sun"));
}

TEST_F(CommandsTest, SunNamesLeavingTheSunFolderAreNeverRead) {
  input::cvar::set(input.dvars, "sv_cheats", "1", false);
  steps.map = true;
  // The explicit length of 3 keeps the NUL and the letter after it, which a plain literal would
  // cut off.
  for (const std::string& name : std::vector<std::string>{"../../etc/x", "/abs", "c:x", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_safe_sun_name(name));
    steps.lines.clear();
    command(steps, input, "r_loadsun " + input::config::quote(name));
    EXPECT_EQ(steps.lines.size(), 1u);
  }
  // Checked after the loop, so no name may have reached `load_sun_file`; the single line each one
  // printed is the warning.
  EXPECT_THAT(steps.calls, IsEmpty());
  EXPECT_TRUE(is_safe_sun_name("day_2"));
}

TEST_F(CommandsTest, SaveSunFailures) {
  struct Case {
    std::optional<SunSaveError> error;
    std::vector<std::string> lines;
  };
  // Leaving the user folder is the one failure with two lines: the first shows the path from the
  // error, the second the path built from the argument.
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {SunSaveError{SunSaveFailure::NoUserFolder, ""}, {"WARNING: couldn't save sun file 'sun/d.sun': no user folder"}},
      {SunSaveError{SunSaveFailure::LeavesUserFolder, "../d.sun"},
       {"^3WARNING: refusing to create relative path \"../d.sun\"", "Failed to open sun/d.sun"}},
      {SunSaveError{SunSaveFailure::CannotWrite, ""}, {"Failed to open sun/d.sun"}},
  };
  for (const auto& c : cases) {
    steps.lines.clear();
    steps.save_error = c.error;
    run("r_savesun d");
    EXPECT_EQ(steps.lines, c.lines);
  }
  steps.lines.clear();
  run("r_savesun");
  EXPECT_THAT(steps.lines, ElementsAre("USAGE: r_savesun <sunname>", "  sunname must not have an extension"));
}

TEST_F(CommandsTest, PrintingNeedsTheInterfaceAndAShownChannel) {
  steps.ui = false;
  steps.netplay = true;
  run("r_savesun; stoprecord");
  EXPECT_THAT(steps.lines, IsEmpty());
  steps.ui = true;
  steps.noprint = true;
  run("stoprecord");
  EXPECT_THAT(steps.lines, IsEmpty());
  steps.noprint = false;
  // With only the files channel open, the material usage text is held back, while the `stoprecord`
  // answer has no channel and still appears.
  input.print_channels = kChannelFiles;
  run("reloadmaterialtextures; stoprecord");  // the first is on gfx only
  EXPECT_THAT(steps.lines, ElementsAre("Not recording a demo."));
  // The newline at the end yields an extra empty line, not just the end of `a`.
  print(steps, input, "a\n");
  EXPECT_THAT(steps.lines, ElementsAre("Not recording a demo.", "a", ""));
}

TEST_F(CommandsTest, FallbackRoutingByClass) {
  input::cvar::set(input.dvars, "give", "1", false);
  // With neither session nor listen server, `give` runs because a dvar has its name, and `god` has
  // none and is unknown. `-x` must leave no trace, so seven commands give two executed texts and
  // four lines.
  run("give ammo; god; say hi; -x; +y; bind w +forward; zzz 1");
  EXPECT_THAT(executed(), ElementsAre("give ammo", "bind w +forward"));
  EXPECT_THAT(steps.lines, ElementsAre("Unknown command \"god\"", "say: not connected to a server", "Unknown command \"+y\"",
                                       "Unknown command \"zzz\""));
  steps.lines.clear();
  steps.listen = true;
  // With a listen server the unclaimed `zzz 1` moves to its console, but a `+` word is still
  // reported unknown.
  run("zzz 1; +y");
  EXPECT_THAT(steps.calls, ElementsAre("listen console zzz 1"));
  EXPECT_THAT(steps.lines, ElementsAre("Unknown command \"+y\""));

  steps.calls.clear();
  steps.netplay = steps.active = true;
  // The listen server stays on, yet `god` goes to the session's server because the cheat path does
  // not try the listen console. `say` arrives with its text quoted, and `+y` is not sent even in a
  // session.
  run("say hi; god; +y");
  EXPECT_THAT(steps.calls, ElementsAre("send say \"hi\"", "send god"));
}

// A failed reading would return 0, so a positive value shows that the size was read.
TEST(ResidentMemoryTest, ReadsThisProcess) { EXPECT_GT(resident_memory(), 0u); }

TEST(LocalIpTest, IsAnAddress) {
  const std::string ip = local_ip_address();
  // The loopback fallback also contains a dot, so this passes on a machine without a network.
  EXPECT_NE(ip.find('.'), std::string::npos);
}

}  // namespace
}  // namespace app
