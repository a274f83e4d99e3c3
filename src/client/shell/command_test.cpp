/*
 * Exercises the command dispatcher through a fixture that joins a shell, an input state, a
 * hand-driven clock and a temporary config folder. Most tests pass text to `run`, which splits it
 * and calls `command` directly, then compare the queued requests, the console lines and the text
 * recorded for the input host. Tests about deferral and server text go through `run_command_text`
 * and `pump_console` instead, since the queueing rules and command origins come in there. Nothing
 * drains the requests, so they add up over the life of a fixture.
 */
#include "client/shell/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/input/dispatch.h"
#include "client/input/testing/recording_path.h"
#include "client/serverlist/testing/in_process_net.h"
#include "client/ui/testing/ui_store.h"
#include "logging/capture.h"
#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Requests = std::vector<ShellRequest>;
using Lines = std::vector<std::string>;

// A shell and an input state whose command runner only records what it is handed.
struct Dispatch {
  platform::ManualClock clock;
  Shell shell;
  input::InputState input;
  input::testing::RecordingPath path;
  testkit::TempDir dir;

  // The shell and the input state keep pointers to members of this same object, so a fixture must
  // stay where it was built. Starting at the clock's present time makes the elapsed seconds 0
  // until a test advances it.
  Dispatch() {
    input.commands = &path;
    input.config_dir = dir.path();
    shell.clock = &clock;
    shell.start_instant = clock.now();
  }

  // Builds the batch by hand, without a source and at a chosen depth, so a test can start deep
  // inside nested scripts without writing the files for it.
  static std::deque<input::QueuedCommand> batch_of(std::string_view text, std::uint32_t depth = 0) {
    std::deque<input::QueuedCommand> batch;
    for (auto& words : input::config::split_command_text(text)) batch.push_back({std::move(words), nullptr, depth});
    return batch;
  }
  // Runs at once even when commands are pending, unlike `run_command_text`, which would queue
  // behind them.
  void run(std::string_view text) { command(shell, input, batch_of(text)); }
  Lines lines() const { return {shell.console_lines.begin(), shell.console_lines.end()}; }
  // The text given to the input host, in order. It is recorded and not carried out, so a `set` or
  // `bind` seen here has changed nothing.
  Lines handed_on() const {
    Lines out;
    for (const auto& text : path.texts) out.push_back(text.text);
    return out;
  }
};

TEST(ShellCommand, QueuesRequestsAndPrintsUsage) {
  struct Case {
    std::string_view text;
    Requests requests;
    Lines lines;
  };
  // Some rows expect silence: `map ""` is treated as `map`, and `openscriptmenu` with both
  // operands is dropped because the menu context is not 1. `PlayDemo one two` has three words
  // where two are needed, so it gets the usage line with the word as typed. The unknown word goes
  // to the application with its case kept and the quotes gone from its last operand.
  const Case cases[] = {
      {"map mp_ruins", {request::Map{"mp_ruins", "war", false}}, {}},
      {"MAP mp_ruins and more", {request::Map{"mp_ruins", "war", false}}, {}},
      {"DevMap mp_ruins", {request::Map{"mp_ruins", "war", true}}, {}},
      {"map", {}, {}},
      {"map \"\"", {}, {}},
      {"connect", {}, {"usage: connect [server]"}},
      {"connect 10.0.0.1:28960", {request::Connect{"10.0.0.1:28960"}}, {}},
      {"reconnect; disconnect; quit; vid_restart; startSinglePlayer",
       {request::Reconnect{}, request::Disconnect{}, request::Quit{}, request::VidRestart{},
        request::StartSinglePlayer{}},
       {}},
      {"demo", {}, {"demo <demoname>"}},
      {"PlayDemo one two", {}, {"PlayDemo <demoname>"}},
      {"playdemo Match1", {request::PlayDemo{"Match1"}}, {}},
      {"openmenu", {request::OpenMenu{""}}, {}},
      {"OpenMenu Main Extra; closemenu main", {request::OpenMenu{"Main Extra"}, request::CloseMenu{"main"}}, {}},
      {"openscriptmenu ingame changeweapon", {}, {}},
      {"openScriptMenu ingame",
       {},
       {"USAGE: openscriptmenu <parent menu name> <script menu response>",
        "EXAMPLE: openscriptmenu ingame changeweapon"}},
      {"logo a b", {}, {"USAGE: logo <image name> <fadein seconds> <full duration seconds> <fadeout seconds>"}},
      {"setprofile x; resetstats; snd_restart; r_applypicmip; updatedvarsfromprofile", {}, {}},
      {"NoSuchWord Arg \"two words\"", {request::Command{"NoSuchWord Arg two words"}}, {}},
      {"screenshot", {request::Screenshot{{std::nullopt, ScreenshotFormat::Tga, false}}}, {}},
      {"ScreenshotJpeg silent", {request::Screenshot{{std::nullopt, ScreenshotFormat::Jpeg, true}}}, {}},
      {"screenshot mine", {request::Screenshot{{"mine", ScreenshotFormat::Tga, false}}}, {}},
      {"screenshotjpeg levelshot; screenshot savegame", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new fixture for each row, so requests and lines from one row cannot satisfy or spoil the
    // next.
    Dispatch r;
    r.run(c.text);
    // Whole lists are compared, so an extra request or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(r.shell.requests, c.requests);
    EXPECT_EQ(r.lines(), c.lines);
  }
}

TEST(ShellCommand, ScreenshotArgumentsItCannotTakeAreNamed) {
  Dispatch r;
  // The refusal prints nothing on the console, so the log event is the one place where it shows.
  const auto events = logging::capture_events([&] { r.run("ScreenshotJpeg levelshot"); });
  EXPECT_THAT(r.shell.requests, IsEmpty());
  // Asserted, not just expected, because the next lines index into the list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "bad screenshot arguments");
  // The event carries the lowercased word, not the spelling that was typed.
  EXPECT_EQ(events[0].field("command"), "screenshotjpeg");
}

TEST(ShellCommand, MapTakesTheGameTypeAndScriptMenusNeedAMap) {
  Dispatch r;
  input::cvar::set(r.input.dvars, "g_gametype", "sd", false);
  // The same script menu line that the table test sees dropped now yields a response.
  r.shell.menu_context = 1;
  r.run("map mp_ruins; openscriptmenu ingame changeweapon");
  EXPECT_EQ(r.shell.requests,
            (Requests{request::Map{"mp_ruins", "sd", false}, request::MenuResponse{"ingame", "changeweapon"}}));
}

TEST(ShellCommand, ConnectWhileConnected) {
  Dispatch r;
  r.shell.connected = true;
  // The first has no override, the second has four words and so no valid one, and the third has
  // the override in mixed case. Just the third is queued.
  r.run("connect a; connect a reconnect x; connect b ReConnect");
  EXPECT_EQ(r.shell.requests, (Requests{request::Connect{"b"}}));
  // Two copies of the message, one for each refused line.
  EXPECT_EQ(r.lines(), Lines(2, "Already connected to a server. Disconnect first"));
}

TEST(ShellCommand, ScriptRunsAreCappedPerBatch) {
  Dispatch r;
  // `bind` belongs to the input host, so each expansion leaves one recorded text that can be
  // counted.
  input::cvar::set(r.input.dvars, "v", "bind k x", false);
  std::string text;
  // One more than `kMaxScriptRunsPerBatch`, so exactly the last `vstr` is refused.
  for (int i = 0; i < 65; ++i) text += "vstr v;";
  r.run(text + "bind k last");
  // 64 expansions plus the final `bind` make 65: refusing a script does not end the batch.
  EXPECT_EQ(r.handed_on().size(), 65u) << "64 expansions and the last command";
  EXPECT_EQ(r.handed_on().back(), "bind k last");
  EXPECT_THAT(r.input.console_output, ElementsAre("vstr: too many nested commands"));
}

TEST(ShellCommand, ExecNestsEightDeepAndRunsBeforeTheRest) {
  Dispatch r;
  // The nested `exec` is the last line of the outer script; its command must still come before the
  // one that follows `exec one` in the batch.
  r.dir.write("one.cfg", "bind a one\nexec two");
  r.dir.write("two.cfg", "bind a two");
  r.run("exec one; bind a after");
  // The batch grows at its front: `exec one` puts its two commands ahead of `bind a after`, and
  // `exec two` then puts its own there too.
  EXPECT_THAT(r.handed_on(), ElementsAre("bind a one", "bind a two", "bind a after"));
  EXPECT_THAT(r.input.console_output, ElementsAre("execing one from disk", "execing two from disk"));

  Dispatch deep;
  deep.dir.write("one.cfg", "bind a one");
  input::cvar::set(deep.input.dvars, "v", "bind a vstr", false);
  // The batch starts at the depth limit, where `exec` is refused although its file exists. `vstr`
  // has no depth limit and still expands.
  command(deep.shell, deep.input, Dispatch::batch_of("exec one; vstr v", kMaxScriptDepth));
  EXPECT_THAT(deep.handed_on(), ElementsAre("bind a vstr"));
  EXPECT_THAT(deep.input.console_output, ElementsAre("exec: too many nested commands"));
}

TEST(ShellCommand, WaitDefersTheRest) {
  struct Case {
    std::string_view wait;
    std::optional<std::uint32_t> counter;  // none: ignored, the rest ran at once
  };
  // The counter is one less than the whole frames asked for: `WAIT 3` gives 2, and 1.9 is cut to 1
  // and gives 0. Zero, negative and unreadable counts leave no counter at all.
  const Case cases[] = {
      {"wait", 0}, {"WAIT 3", 2}, {"wait 1.9", 0}, {"wait 0", std::nullopt}, {"wait -1", std::nullopt},
      {"wait x", std::nullopt}, {"wait nan", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    Dispatch r;
    // Already deferred before the run, to show that the rest of the waiting batch is placed ahead
    // of it.
    r.input.pending.push_back({{"bind", "k", "queued"}, nullptr, 0});
    r.run(std::string(c.wait) + "; bind k rest");
    EXPECT_EQ(r.input.wait, c.counter);
    // A counter of 0 still defers: the test is whether there is a counter, not whether it is above
    // zero.
    if (c.counter) {
      EXPECT_THAT(r.handed_on(), IsEmpty());
      ASSERT_EQ(r.input.pending.size(), 2u);
      EXPECT_THAT(r.input.pending[0].args, ElementsAre("bind", "k", "rest"));
      EXPECT_THAT(r.input.pending[1].args, ElementsAre("bind", "k", "queued"));
    } else {
      EXPECT_THAT(r.handed_on(), ElementsAre("bind k rest"));
    }
  }
}

TEST(ShellCommand, StatCommandsReachTheLiveStats) {
  Dispatch d;
  // Both words are taken by the stat commands before the fallback, which would otherwise route
  // them or look them up as dvars.
  d.run("statset 7 42; statset 3000 9");
  EXPECT_EQ(d.shell.stats[7], 42);
  EXPECT_EQ(d.shell.stats[3000], 9);
  EXPECT_THAT(d.handed_on(), IsEmpty()) << "not handed on as dvars";
}

TEST(ShellCommand, DvarNamesFallThroughToSet) {
  Dispatch r;
  input::cvar::set(r.input.dvars, "cg_fov", "65", false);
  // `CG_FOV 0` is recorded but not applied, so the bare `cg_Fov` after it still reports 65. In the
  // third command the words `a "b"` and `c` are joined into one value, whose inner quotes are
  // escaped when it is quoted again.
  r.run("CG_FOV 0; cg_Fov; cg_fov \"a \\\"b\\\"\" c; bind q quit");
  EXPECT_THAT(r.handed_on(), ElementsAre("set cg_fov \"0\"", "set cg_fov \"a \\\"b\\\" c\"", "bind q quit"));
  EXPECT_THAT(r.lines(), ElementsAre("\"cg_fov\" is \"65\""));
  // A dvar's name is handled here and is not passed to the application as an unknown word.
  EXPECT_THAT(r.shell.requests, IsEmpty());
}

TEST(ShellCommand, DvarCopyCommands) {
  Dispatch r;
  input::cvar::set(r.input.dvars, "dest", "old", false);
  input::cvar::set(r.input.dvars, "blank", "", false);
  ui::testing::add_localized(r.shell.ui.assets, "MPUI_HELLO", "Hello there");
  // Four lines that must change nothing: a missing source, a missing operand, a name with a hyphen
  // and a name without text.
  r.run("setfromdvar dest missing; setfromdvar dest; setfromlocstring bad-name x; setfromlocstring d");
  EXPECT_EQ(input::cvar::text_or_empty(r.input.dvars, "dest"), "old");
  EXPECT_THAT(r.lines(), ElementsAre("dvar 'missing' doesn't exist", "USAGE: setfromdvar <dest_dvar> <source_dvar>",
                                     "invalid variable name: bad-name",
                                     "USAGE: setFromLocalizedString <variable> <string>"));
  r.run("setfromdvar dest blank");
  // `get` tells an empty dvar from a missing one, which `text_or_empty` cannot, so this shows that
  // the empty text was really copied.
  EXPECT_EQ(input::cvar::get(r.input.dvars, "dest"), "");

  // The first looks for the key `NOKEY x`, finds none and keeps its text with the `@`. The second
  // finds its key although the case differs, and the third has no `@` and is taken literally.
  r.run("setfromlocstring d1 @NOKEY x; setfromlocstring d2 @mpui_hello; setFromLocString d3 plain text");
  EXPECT_THAT(r.handed_on(),
              ElementsAre("set d1 \"@NOKEY x\"", "set d2 \"Hello there\"", "set d3 \"plain text\""));
}

TEST(ShellCommand, TimeCommandsReadTheShellClock) {
  Dispatch r;
  // Six cells in three columns make two rows, `a0 b0 c0` and `a1 b1 c1`.
  ui::testing::add_string_table(r.shell.ui.assets, "mp/tips.csv", 3, {"a0", "b0", "c0", "a1", "b1", "c1"});
  ui::testing::add_string_table(r.shell.ui.assets, "mp/none.csv", 0, {}, 0);
  // Just short of six seconds, so that rounding instead of truncation would show up as 6 in
  // `started`.
  r.clock.advance(std::chrono::milliseconds(5900));
  r.run("setdvartotime started; setdvartotime");
  EXPECT_EQ(input::cvar::text_or_empty(r.input.dvars, "started"), "5");
  EXPECT_THAT(r.lines(), ElementsAre("USAGE: set <variable>"));

  struct Case {
    std::string_view column;
    std::string_view cell;  // row 5 % 2 = 1
  };
  // -5 and 9 lie outside columns 0 to 2 and mean the last one, 1.7 is cut to 1, and `x` reads as
  // 0.
  for (const Case c : {Case{"-5", "c1"}, Case{"0", "a1"}, Case{"1.7", "b1"}, Case{"9", "c1"}, Case{"x", "a1"}}) {
    SCOPED_TRACE(c.column);
    r.run("selectStringTableEntryInDvar mp/tips.csv " + std::string(c.column) + " tip");
    EXPECT_EQ(input::cvar::text_or_empty(r.input.dvars, "tip"), c.cell);
  }
  r.run("selectstringtableentryindvar mp/none.csv 0 empty");
  // A table without rows has no cell to give, so the dvar is not even created.
  EXPECT_FALSE(input::cvar::get(r.input.dvars, "empty"));
  // The warning is deduplicated by table name in a static that outlives the fixture, so this name
  // should not be used by another test in the same process.
  const auto events = logging::capture_events([&] { r.run("selectstringtableentryindvar mp/gone.csv 0 x"); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "selectStringTableEntryInDvar: table not found");
  EXPECT_EQ(events[0].field("table"), "mp/gone.csv");
}

TEST(ShellCommand, NoPrintSilencesAllButTheCinematicNote) {
  Dispatch r;
  r.shell.no_print = true;
  // The first two would print usage lines and are silenced. `logo` has its four operands here, so
  // it gives the unsupported note and not its usage.
  r.run("connect; demo; cinematic intro; logo a b c d");
  ASSERT_EQ(r.lines().size(), 2u);
  EXPECT_TRUE(r.lines()[0].starts_with("cinematic: ")) << r.lines()[0];
  EXPECT_TRUE(r.lines()[1].starts_with("logo: ")) << r.lines()[1];
  r.shell.no_print = false;
  // `clear` empties the list itself and so also removes the notes that were added while prints
  // were off.
  r.run("clear");
  EXPECT_THAT(r.lines(), IsEmpty());
}

TEST(ShellCommand, DeferredCommandsRunWhenTheWaitHasPassed) {
  Dispatch r;
  // `wait 2` stores a counter of 1 and defers `bind a 2`.
  run_command_text(r.shell, r.input, "bind a 1; wait 2; bind a 2");
  // Contains no wait itself, but must queue behind `bind a 2` to keep the order of entry.
  run_command_text(r.shell, r.input, "bind a 3");
  EXPECT_THAT(r.handed_on(), ElementsAre("bind a 1"));
  EXPECT_EQ(r.input.wait, 1u);
  pump_console(r.shell, r.input);
  EXPECT_THAT(r.handed_on(), ElementsAre("bind a 1")) << "the first pump only counts down";
  EXPECT_EQ(r.input.wait, 0u);
  // The counter is 0 now, so this pump runs both deferred commands as one batch.
  pump_console(r.shell, r.input);
  EXPECT_THAT(r.handed_on(), ElementsAre("bind a 1", "bind a 2", "bind a 3"));
  // The counter is gone, not merely 0: a counter of 0 would still hold back text that arrives
  // later.
  EXPECT_FALSE(r.input.wait);
  EXPECT_THAT(r.input.pending, IsEmpty());
}

TEST(ShellCommand, ThePumpPrintsTheInputLayersLinesOnce) {
  Dispatch r;
  input::print_console(r.input, "dvar is read only");
  input::print_console(r.input, "second");
  pump_console(r.shell, r.input);
  EXPECT_THAT(r.lines(), ElementsAre("dvar is read only", "second"));
  input::print_console(r.input, "third");
  pump_console(r.shell, r.input);
  // The second pump finds nothing new; a line printed twice would show up in the list below.
  pump_console(r.shell, r.input);
  EXPECT_THAT(r.lines(), ElementsAre("dvar is read only", "second", "third"));
  EXPECT_EQ(r.input.console_output.size(), 3u) << "the state document still lists every line";
}

TEST(ShellCommand, ThePumpRunsWhatTheInputHostDeferred) {
  // The input host's own waits (a bind, a key held through a wait) leave their commands in the same queue;
  // the shell's pump is the one that runs them, through the input host for its words.
  Dispatch r;
  input::Dispatcher dispatcher;
  // A real dispatcher in place of the recorder, since this test looks at the binds and buttons
  // that the commands change.
  r.input.commands = &dispatcher;
  r.input.binds["w"] = "+forward";
  input::exec_command_text(r.input, "bind x one; wait 2; bind y two", std::nullopt, true);
  // Pressed and released while the wait is on, so both halves queue behind `bind y two` and make
  // three pending commands.
  input::key_event(r.input, "w", true);
  input::key_event(r.input, "w", false);
  ASSERT_EQ(r.input.pending.size(), 3u);
  pump_console(r.shell, r.input);
  EXPECT_EQ(r.input.pending.size(), 3u) << "the first pump only counts down";
  pump_console(r.shell, r.input);
  EXPECT_THAT(r.input.pending, IsEmpty());
  EXPECT_EQ(r.input.binds.at("y"), "two");
  // A count of 0 alone could also mean that the key never went down; together with the latch it
  // shows that both halves ran.
  EXPECT_EQ(r.input.buttons.at("forward").down_count, 0u);
  EXPECT_TRUE(r.input.buttons.at("forward").latched) << "the key held through the wait went down and up in order";
}

TEST(ShellCommand, ServerTextRunsOnlyMenusAndTheDvarsAServerMaySet) {
  Dispatch r;
  // The script and the dvar below really exist, so the server's `exec` and `vstr` fail because
  // they are refused and not because there is nothing to run.
  r.dir.write("evil.cfg", "quit");
  input::cvar::set(r.input.dvars, "combo", "quit", false);
  const auto events = logging::capture_events([&] {
    run_command_text(r.shell, r.input,
                     "exec evil; vstr combo; quit; connect 10.0.0.9; bind k quit; writeconfig x; writedefaults y; "
                     "startsingleplayer; say hi; openmenu team_marinesopfor; closemenu team_marinesopfor; "
                     "set ui_mapname mp_ruins; seta fs_game mods/evil",
                     input::CommandOrigin::Server);
  });
  EXPECT_EQ(r.shell.requests, (Requests{request::OpenMenu{"team_marinesopfor"},
                                        request::CloseMenu{"team_marinesopfor"}}));
  EXPECT_THAT(r.handed_on(), IsEmpty()) << "nothing is handed on to the input host";
  EXPECT_EQ(input::cvar::text_or_empty(r.input.dvars, "ui_mapname"), "mp_ruins");
  // `seta` is not among the refused words below: the word itself is accepted, and it is the dvar
  // that a server may not set.
  EXPECT_FALSE(input::cvar::get(r.input.dvars, "fs_game"));
  EXPECT_FALSE(std::filesystem::exists(r.dir / "players/x.cfg"));
  EXPECT_FALSE(std::filesystem::exists(r.dir / "main/y.cfg"));
  Lines refused;
  for (const auto& e : events) {
    // Filtered by message because other events may be captured too. The list keeps the order of
    // the text and holds the lowercased words.
    if (e.message == "a command the server sent may not run") refused.emplace_back(e.field("command").value_or(""));
  }
  EXPECT_THAT(refused, ElementsAre("exec", "vstr", "quit", "connect", "bind", "writeconfig", "writedefaults",
                                   "startsingleplayer", "say"));

  // Server text that queues behind a local wait keeps its origin when the pump runs it.
  Dispatch w;
  // A bare `wait` with nothing behind it still holds back the text that follows.
  run_command_text(w.shell, w.input, "wait");
  run_command_text(w.shell, w.input, "quit; openmenu main", input::CommandOrigin::Server);
  // The same word as in the server's text, but typed locally; both end up in one deferred batch.
  run_command_text(w.shell, w.input, "quit");
  pump_console(w.shell, w.input);
  // One `quit` out of two: the origin is judged for each command, so the server's is refused and
  // the local one is queued after the menu.
  EXPECT_EQ(w.shell.requests, (Requests{request::OpenMenu{"main"}, request::Quit{}}));
}

TEST(ShellCommand, BrowserWordsResolveWhatWasTypedAndAskTheServerList) {
  using client::serverlist::testing::v4;
  Dispatch r;
  client::serverlist::testing::InProcessNet lan{r.clock};
  r.shell.server_list.seams = lan.seams();
  // Knows three hosts and passes the requested port through, so the tests can see which port the
  // resolver chose; any other name fails.
  r.shell.host_lookup = [](const std::string& host,
                           std::uint16_t port) -> std::expected<std::vector<net::Address>, std::string> {
    if (host == "box") return std::vector{v4(10, 0, 0, 5, port)};
    if (host == "10.0.0.6") return std::vector{v4(10, 0, 0, 6, port)};
    if (host == "10.0.0.7") return std::vector{v4(10, 0, 0, 7, port)};
    return std::unexpected(std::string("unknown host"));
  };
  // Two malformed lines, one unknown name and two good ones. `box` names no port and gets the
  // default, while 28962 is taken from the text.
  r.run("ping; ping a b; ping nowhere; ping box; ping 10.0.0.6:28962");
  EXPECT_THAT(r.lines(), ElementsAre("usage: ping [server]", "usage: ping [server]"))
      << "a name that does not resolve is dropped without a message";
  EXPECT_THAT(lan.sent_of<net::oob::GetInfo>(), ElementsAre(v4(10, 0, 0, 5), v4(10, 0, 0, 6, 28962)));

  r.shell.console_lines.clear();
  r.run("serverstatus");
  EXPECT_THAT(r.lines(), ElementsAre("Not connected to a server.", "Usage: serverstatus [server]"));
  EXPECT_FALSE(r.shell.status_requested);
  r.shell.connected = true;
  // With no operand the command uses this address, port included.
  r.shell.server_address = "box:28961";
  r.run("serverstatus");
  EXPECT_TRUE(r.shell.status_requested);
  ASSERT_TRUE(r.shell.server_list.status_request);
  EXPECT_EQ(r.shell.server_list.status_request->target, v4(10, 0, 0, 5, 28961));
  // The unknown name is skipped without a message, and the next command replaces the target of the
  // earlier request.
  r.run("serverstatus nowhere; serverstatus 10.0.0.7");
  EXPECT_EQ(r.shell.server_list.status_request->target, v4(10, 0, 0, 7));

  r.shell.console_lines.clear();
  // Forgets the pings sent above, which used the same message type and would satisfy the check at
  // the end.
  lan.clear_sent();
  r.run("localservers; globalservers 0; globalservers 0 28");
  EXPECT_THAT(r.lines(), ElementsAre("Scanning for servers on the local network...",
                                     "usage: globalservers <master# 0-1> <protocol> [keywords]",
                                     "Requesting servers from the master..."));
  ASSERT_TRUE(r.shell.server_list.last_refresh);
  EXPECT_FALSE(lan.sent_of<net::oob::GetInfo>().empty()) << "the local network was asked";
}

TEST(ShellConsole, LogLinesShowOnlyWhileTheErrorChannelIsVisible) {
  const std::vector<logging::ConsoleLine> lines{{logging::Level::Warn, "low on disk"},
                                                {logging::Level::Error, "zone damaged"}};
  Dispatch hidden;
  // The fixture's default channels leave the error channel off, so the lines are dropped.
  print_log_lines(hidden.shell, hidden.input, lines);
  EXPECT_THAT(hidden.lines(), IsEmpty());
  Dispatch shown;
  // The value 2 sets just the bit that `print_log_lines` tests. Warnings depend on it as well as
  // errors.
  shown.input.print_channels = 2;
  print_log_lines(shown.shell, shown.input, lines);
  EXPECT_THAT(shown.lines(), ElementsAre("^3WARNING: low on disk", "^1ERROR: zone damaged"));
}

TEST(ShellCommand, ConfigWritesAndListingsWithoutAnInstall) {
  Dispatch r;
  // `..\\out` is the text `..\out`, a path that would leave the players folder. `defs` gains the
  // `.cfg` extension although its folder has a dot in its name, while `keep.txt` keeps its own.
  r.run("writeconfig; writeconfig mine; writeconfig ..\\out; writedefaults; writedefaults sub.d/defs; "
        "writedefaults keep.txt");
  const std::string written = (r.dir / "players/mine.cfg").string();
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_TRUE(std::filesystem::exists(r.dir / "main/sub.d/defs.cfg"));
  EXPECT_TRUE(std::filesystem::exists(r.dir / "main/keep.txt"));
  // One line for each of the six commands, so neither successful `writedefaults` added a failure
  // line.
  ASSERT_EQ(r.input.console_output.size(), 6u);
  EXPECT_EQ(r.input.console_output[0], "Usage: writeconfig <filename>");
  EXPECT_EQ(r.input.console_output[1], "Writing " + written + ".");
  EXPECT_TRUE(r.input.console_output[2].starts_with("writeconfig: ")) << r.input.console_output[2];
  EXPECT_FALSE(std::filesystem::exists(r.dir / "out.cfg"));
  EXPECT_EQ(r.input.console_output[3], "Usage: writedefaults <filename>");
  EXPECT_EQ(r.input.console_output[4], "Writing sub.d/defs.cfg.");
  EXPECT_EQ(r.input.console_output[5], "Writing keep.txt.");

  Dispatch bare;
  // No config folder and no search path: the four listing commands say nothing, while
  // `fs_openedList` still prints its heading with no names after it.
  bare.input.config_dir.reset();
  bare.run("writeconfig mine; dir maps; fdir *; path; fullpath; fs_openedList");
  EXPECT_THAT(bare.input.console_output, ElementsAre("writeconfig: no config folder to write"));
  EXPECT_THAT(bare.lines(), ElementsAre("Opened ZQD Names: "));
}

TEST(ShellConsole, PrintSplitsLinesAndKeepsTheNewest) {
  Shell shell;
  print_console(shell, "");
  // `\r\n` counts as one break, the blank line in the middle is kept, and the final newline adds
  // no empty line.
  print_console(shell, "one\r\ntwo\n\nthree\n");
  EXPECT_THAT(shell.console_lines, ElementsAre("one", "two", "", "three"));
  // Together with the four lines above this makes 304, more than the console keeps.
  for (int i = 0; i < 300; ++i) print_console(shell, std::to_string(i));
  ASSERT_EQ(shell.console_lines.size(), kConsoleLines);
  // The newest 256 lines remain, 44 to 299, so the oldest were dropped first.
  EXPECT_EQ(shell.console_lines.front(), "44");
  EXPECT_EQ(shell.console_lines.back(), "299");
}

TEST(ShellCommand, NumberRule) {
  struct Case {
    std::string_view text;
    std::int32_t value;
  };
  // Both signs are cut toward zero, and huge values stop at the 32-bit limits. The lower limit is
  // written as a subtraction because 2147483648 does not fit a 32-bit `int`.
  for (const Case c : {Case{" 3.9 ", 3}, Case{"-3.9", -3}, Case{"1e20", 2147483647}, Case{"-1e20", -2147483647 - 1},
                       Case{"nan", 0}, Case{"x", 0}, Case{"", 0}}) {
    EXPECT_EQ(command_number(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace shell
