/*
 * Checks running text at once, the core's own words, finding configuration files, claiming client
 * lines, start-up words and the print buffer, on a ServerFixture whose vocabulary, content and
 * network record calls or supply files. Tests that call exec_command directly bypass the command
 * buffer, while text given to queue_commands waits for run_command_buffer. The configuration tests
 * that use plain files move the working folder first, since those files are read relative to it.
 */
#include "server/core/console.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "server/core/vocabulary.h"
#include "testkit/temp_dir.h"

namespace server {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using testing::ServerFixture;

// Runs the test body with the working folder moved into a fresh temporary folder.
class InTempFolder {
 public:
  // previous_ is filled in the initialiser list, before the body changes the working folder, so it
  // holds the folder to go back to.
  InTempFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
  // The body runs before the members are destroyed, so the process has left the temporary folder
  // by the time dir goes.
  ~InTempFolder() { std::filesystem::current_path(previous_); }
  testkit::TempDir dir;

 private:
  std::filesystem::path previous_;
};

TEST(ExecText, StopsAtTheFirstFailure) {
  ServerFixture f;
  // The fixture's vocabulary answers fail with an error. The text ends there: echo three is not
  // among the recorded commands.
  EXPECT_THAT(exec_text(*f.server, "echo one; fail two; echo three"), Optional(std::string("fail: fail two")));
  EXPECT_THAT(f.vocabulary->commands, ElementsAre("echo one", "fail two"));
  EXPECT_THAT(f.server->console_history, ElementsAre("one"));  // flushed after each command that ran
  EXPECT_EQ(exec_text(*f.server, "echo four"), std::nullopt);
}

TEST(ExecCommand, CoreWords) {
  ServerFixture f;
  struct Case {
    std::string_view line;
    std::optional<std::string_view> error;
  };
  // The word is lowered for its usage text, so SETA reports seta. Words after the name are joined
  // with spaces into one value, and an empty line is no error.
  const Case cases[] = {
      {"set", "USAGE: set <variable> <value>"},
      {"SETA x", "USAGE: seta <variable> <value>"},
      {"set bad.name 1", "invalid variable name: bad.name"},
      {"sets odd.name 1", std::nullopt},  // only "set" checks the name
      {"set sv_cheats 0", "sv_cheats is write protected."},
      {"set sv_fps 5000", "'5000' is not a valid value for dvar 'sv_fps'"},
      {"set sv_hostname two words here", std::nullopt},
      {"exec", "exec <filename> : execute a script file"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(exec_command(*f.server, tokenize_command(c.line)), c.error);
  }
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_hostname"), "two words here");
  // Plain equality, without a mask, shows that sets adds serverinfo and no other flag.
  EXPECT_EQ(cvar::find(f.server->cvars, "odd.name")->flags, CvarFlags::serverinfo);

  ASSERT_EQ(exec_command(*f.server, tokenize_command("seta a 1")), std::nullopt);
  ASSERT_EQ(exec_command(*f.server, tokenize_command("setu u 1")), std::nullopt);
  EXPECT_EQ(cvar::find(f.server->cvars, "a")->flags, CvarFlags::archive);
  EXPECT_EQ(cvar::find(f.server->cvars, "u")->flags, CvarFlags::userinfo);

  // A latched cvar tells the operator once it holds a new pending value.
  ASSERT_EQ(exec_command(*f.server, tokenize_command("set sv_maxclients 32")), std::nullopt);
  ASSERT_EQ(exec_command(*f.server, tokenize_command("set sv_maxclients 18")), std::nullopt);
  EXPECT_THAT(f.server->console_output, ElementsAre("sv_maxclients will be changed upon restarting."));

  EXPECT_EQ(exec_command(*f.server, tokenize_command("wait")), std::nullopt);
  EXPECT_TRUE(f.server->commands.wait_mark);
  EXPECT_EQ(exec_command(*f.server, tokenize_command("KillServer")), std::nullopt);
  EXPECT_TRUE(f.server->quit);
}

TEST(ExecCommand, UnknownWordsWithoutAVocabulary) {
  ServerFixture f;
  // With no vocabulary at all an unknown word is still no error: it is printed as typed and logged
  // in lower case.
  f.server->vocabulary.reset();
  const auto events = logging::capture_events([&] {
    EXPECT_EQ(exec_command(*f.server, tokenize_command("Frobnicate x")), std::nullopt);
  });
  EXPECT_THAT(f.server->console_output, ElementsAre("Unknown command \"Frobnicate\""));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("cmd"), "frobnicate");
}

TEST(ExecConfig, FileNamesAndSources) {
  InTempFolder folder;
  folder.dir.write("plain.cfg", "echo plain");
  folder.dir.write("both.cfg", "echo disk");
  ServerFixture f;
  f.content->search_path_files["ui/Menu.CFG"] = "echo menu";
  f.content->search_path_files["both.cfg"] = "echo search-path";
  f.content->zone_files["both.cfg"] = "echo zone";

  // The backslash becomes a slash, and .CFG is recognised in any case, so no second extension is
  // added.
  EXPECT_EQ(exec_config_file(*f.server, "ui\\Menu.CFG"), std::nullopt);
  EXPECT_EQ(exec_config_file(*f.server, "plain"), std::nullopt);
  // The search path and the working folder both hold both.cfg, and both are announced as disk; the
  // queued text echo search-path below tells which one won.
  EXPECT_EQ(exec_config_file(*f.server, "both"), std::nullopt);
  f.server->common_fastfiles_loaded = true;
  EXPECT_EQ(exec_config_file(*f.server, "both.cfg"), std::nullopt);
  EXPECT_THAT(f.server->console_output, ElementsAre("execing ui/Menu.CFG from disk", "execing plain.cfg from disk",
                                                    "execing both.cfg from disk", "execing both.cfg from fastfile"));
  // Each file went to the front of the buffer.
  EXPECT_THAT(f.server->commands.commands, ElementsAre("echo zone", "echo search-path", "echo plain", "echo menu"));
}

TEST(ExecConfig, MissingUnreadableAndRefusedNames) {
  InTempFolder folder;
  folder.dir.write("x.cfg", "quit");
  ServerFixture f;
  // Both names fail with a read error on the search path. broken.cfg also exists in the working
  // folder and is served from there; lost.cfg does not.
  f.content->unreadable.insert("broken.cfg");
  f.content->unreadable.insert("lost.cfg");
  folder.dir.write("broken.cfg", "echo fallback");

  // A read error is the search path's to log: exec adds nothing, whether the plain file serves or not.
  const auto events = logging::capture_events([&] {
    EXPECT_THAT(exec_config_file(*f.server, "missing"), Optional(std::string("couldn't exec missing.cfg")));
    EXPECT_EQ(exec_config_file(*f.server, "broken"), std::nullopt);
    EXPECT_THAT(exec_config_file(*f.server, "lost"), Optional(std::string("couldn't exec lost.cfg")));
  });
  // The one event belongs to missing.cfg; neither unreadable name may add a second warning.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "config not found");
  EXPECT_EQ(events[0].field("file"), "missing.cfg");
  EXPECT_THAT(f.server->commands.commands, Contains("echo fallback"));

  // Names from the remote console must stay inside the game's folders.
  const std::filesystem::path inside = folder.dir.mkdir("sub");
  // From sub, ../x leads to the x.cfg written above, so a name that got through would find a real
  // file and queue its quit.
  std::filesystem::current_path(inside);
  for (const std::string_view name : {"../x", "..\\x.cfg", "sub/../../x", "/etc/x", "c:/x", "\\x"}) {
    SCOPED_TRACE(name);
    const auto result = exec_config_file(*f.server, name);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->starts_with("couldn't exec ")) << *result;
  }
  EXPECT_THAT(exec_command(*f.server, tokenize_command("exec ../x")), Optional(std::string("couldn't exec ../x.cfg")));
  EXPECT_THAT(f.server->commands.commands, ElementsAre("echo fallback"));
  EXPECT_THAT(exec_config_file(*f.server, "..cfg"), Optional(std::string("couldn't exec ..cfg")));  // a name, not a step up
}

TEST(ExecConfig, AnExecLineRunsTheFileWhereItStood) {
  InTempFolder folder;
  folder.dir.write("inner.cfg", "echo inner1\necho inner2");
  ServerFixture f;
  // The file's lines take the place of the exec word: they go in front of echo after, which is
  // already waiting. exec itself is a core word and is not recorded by the vocabulary.
  queue_commands(*f.server, "echo before; exec inner; echo after");
  run_command_buffer(*f.server);
  EXPECT_THAT(f.vocabulary->commands, ElementsAre("echo before", "echo inner1", "echo inner2", "echo after"));
}

// Found by fuzzing: a file that executed itself, and a setting that ran itself, never let the buffer end.
TEST(ExecConfig, ALoopStopsAtTheLimitOfARunAndTheServerGoesOn) {
  ServerFixture f;
  f.server->vocabulary = console_vocabulary();
  std::vector<std::string> lines;
  f.server->console_sink = [&](std::string_view line) { lines.emplace_back(line); };
  f.content->search_path_files["loop.cfg"] = "echo again\nexec loop";
  for (const std::string_view start : {"exec loop; echo never", "set a \"echo again; vstr a\"; vstr a; echo never"}) {
    SCOPED_TRACE(start);
    lines.clear();
    // A fresh capture per case, so that the count of one loop warning applies to each start on its
    // own.
    logging::CaptureScope capture;
    queue_commands(*f.server, start);
    run_command_buffer(*f.server);
    const auto events = capture.finish();
    EXPECT_TRUE(f.server->commands.commands.empty());
    const auto again = std::ranges::count(lines, std::string("again"));
    // Each round takes two commands, an echo and the exec or vstr that starts it again, so about
    // half of the limit are echoes. A third and the whole limit leave room on either side.
    EXPECT_GE(again, static_cast<std::ptrdiff_t>(kMaxCommandsPerRun / 3));
    EXPECT_LE(again, static_cast<std::ptrdiff_t>(kMaxCommandsPerRun));
    EXPECT_EQ(std::ranges::count(lines, std::string("never")), 0);
    EXPECT_EQ(std::ranges::count_if(events, [](const logging::CapturedEvent& e) {
                return e.message == "command buffer runs in a loop: the rest dropped";
              }),
              1);
  }
  queue_commands(*f.server, "echo after");
  run_command_buffer(*f.server);
  EXPECT_EQ(lines.back(), "after");
}

TEST(ServerLine, WhatTheListenServerClaims) {
  ServerFixture f;
  struct Case {
    std::string_view line;
    std::optional<std::string_view> printed;  // none: not for the server
  };
  // An empty string means claimed without output: set nosuchcvar 1 is swallowed and not run.
  // cl_fov is neither a table word nor a cvar here, so none leaves it to the client. Error text
  // comes back as output with a line end.
  const Case cases[] = {
      {"", std::nullopt},
      {"set nosuchcvar 1", ""},
      {"set", ""},
      {"bind x +attack", std::nullopt},
      {"unbindall", std::nullopt},
      {"cl_fov 90", std::nullopt},
      {"echo hello", "hello\n"},
      {"sv_hostname", ""},
      {"STATUS", ""},
      {"exec nothing", "couldn't exec nothing.cfg\n"},
      {"set sv_cheats 0", "sv_cheats is write protected.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(exec_server_line(*f.server, c.line), c.printed);
    // A capture left open would swallow the server's later output.
    EXPECT_FALSE(f.server->print_capture.has_value());
  }
  EXPECT_TRUE(f.server->console_output.empty());
  EXPECT_TRUE(is_server_command("StringUsage"));
  EXPECT_TRUE(is_server_command("con_visiblechannellist"));
  EXPECT_FALSE(is_server_command("cl_fov"));
}

TEST(StartWords, ListenServerAndConstruction) {
  EXPECT_THAT(listen_start_args(28960, std::nullopt),
              ElementsAre("+set", "dedicated", "0", "+set", "sv_pure", "1", "+set", "net_port", "28960"));
  // The mod name stays one word here; start_commands puts quotes round it so that the space
  // survives being split again.
  const auto words = listen_start_args(0, "my mod");
  EXPECT_THAT(start_commands(words),
              ElementsAre("set dedicated 0", "set sv_pure 1", "set net_port 0", "set fs_game \"my mod\""));

  ServerFixture f({.startup_commands = {"set sv_fps 5", "set SV_HOSTNAME mine", "set mapname mp_x", "set sv_cheats 0",
                                        "map mp_ruins"}});
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_fps"), "10");
  EXPECT_EQ(cvar::find(f.server->cvars, "sv_hostname")->name, "sv_hostname");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_hostname"), "mine");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "mapname"), "");
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_cheats"), "0");
  // Every start-up command runs at the end of construction, the sets a second time.
  EXPECT_THAT(f.vocabulary->commands, ElementsAre("map mp_ruins"));
  EXPECT_EQ(f.server->map_name, "mp_ruins");
}

TEST(ScriptSetCvar, OnlyChangedServerinfoReachesClients) {
  ServerFixture f;
  netsv::script_set_cvar(*f.server, "sv_hostname", "VexaHost");  // unchanged
  netsv::script_set_cvar(*f.server, "sv_hostname", "Other");
  netsv::script_set_cvar(*f.server, "sv_fps", "20");  // no serverinfo
  netsv::script_set_cvar(*f.server, "mapname", "x");  // refused silently
  cvar::set(f.server->cvars, "fresh", "1");
  // Without the flag a change to fresh would not be sent. The call below passes Fresh, and clients
  // get the name in that spelling.
  cvar::add_flags(f.server->cvars, "fresh", CvarFlags::serverinfo);
  netsv::script_set_cvar(*f.server, "Fresh", "2");
  EXPECT_THAT(f.network->calls, ElementsAre("SetDvar sv_hostname Other", "SetDvar Fresh 2"));
  EXPECT_EQ(cvar::get_string(f.server->cvars, "sv_fps"), "20");
}

TEST(Print, CaptureAndTheOutputLimit) {
  ServerFixture f;
  print(*f.server, "a\nb\n");
  // Text without a line end still takes a line of its own, and the next print does not continue
  // it: counting 0 onwards as separate lines gives the 3,003 below.
  print(*f.server, "partial");
  EXPECT_THAT(f.server->console_output, ElementsAre("a", "b", "partial"));
  f.server->print_capture.emplace();
  print(*f.server, "captured\n");
  EXPECT_EQ(*f.server->print_capture, "captured\n");
  EXPECT_EQ(f.server->console_output.size(), 3u);
  f.server->print_capture.reset();

  for (int i = 0; i < 4000; ++i) print(*f.server, fmt::format("{}\n", i));
  // Past 4,000 lines the oldest 1,000 go.
  EXPECT_EQ(f.server->console_output.size(), 3003u);  // 4,001 lines became 3,001, then two more
  // The 1,000 lines dropped are a, b, partial and 0 to 996, which leaves 997 in front.
  EXPECT_EQ(f.server->console_output.front(), "997");
  std::vector<std::string> sunk;
  f.server->console_sink = [&](std::string_view line) { sunk.emplace_back(line); };
  flush_console_output(*f.server);
  EXPECT_EQ(sunk.size(), 3003u);
  // The sink gets all 3,003 lines, while the history keeps just the newest.
  EXPECT_EQ(f.server->console_history.size(), kConsoleHistoryLines);
  EXPECT_EQ(f.server->console_history.back(), "3999");
}

}  // namespace
}  // namespace server
