/*
 * Exercises exec_or_vstr and ScriptExec on real temporary folders, checking three results: the
 * commands returned, the folder handed on as their base, and the console or log lines. Most tests
 * call exec_or_vstr directly and run nothing. The last two go through run_command and
 * exec_profile_config, so the returned commands are queued, expanded again and end in
 * forward_queue. The search path stays unset unless a test builds an install tree and points the
 * state at it, which leaves the disk as the sole source elsewhere.
 */
#include "client/input/script_exec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "assets/vfs/search_path.h"
#include "client/input/config.h"
#include "client/input/dispatch.h"
#include "logging/capture.h"
#include "testkit/install_tree.h"
#include "testkit/temp_dir.h"

namespace input {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Commands = std::vector<std::vector<std::string>>;

// An input state whose configuration folder is a fresh temporary folder.
struct Scripts {
  testkit::TempDir dir;
  InputState state;
  Scripts() { state.config_dir = dir.path(); }

  // With `base` null the name resolves in config_dir. Console lines pile up in `state` from call
  // to call, so a test that execs twice must clear console_output or expect both lines.
  std::optional<ExecExpansion> exec(std::string name, const std::string* base = nullptr, bool echo = true) {
    const std::vector<std::string> args{std::move(name)};
    return exec_or_vstr(state, "exec", args, base, echo);
  }
};

TEST(Vstr, ExpandsTheDvarTextOrExplains) {
  Scripts s;
  // The dvar is set as "combo" and asked for as "COMBO", and the word is "VStr": neither lookup
  // may depend on letter case.
  cvar::set(s.state.dvars, "combo", "say a; say b", 0);
  const std::vector<std::string> name{"COMBO"};
  const auto combo = exec_or_vstr(s.state, "VStr", name, nullptr, true);
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->commands, (Commands{{"say", "a"}, {"say", "b"}}));
  // A dvar's text lies in no folder, so there is no new base to hand on.
  EXPECT_FALSE(combo->source);

  const std::vector<std::string> missing{"nothere"};
  EXPECT_FALSE(exec_or_vstr(s.state, "vstr", missing, nullptr, true));
  // No argument and two arguments are both a wrong count and give the usage line of the word used.
  EXPECT_FALSE(exec_or_vstr(s.state, "vstr", {}, nullptr, true));
  const std::vector<std::string> two{"a", "b"};
  EXPECT_FALSE(exec_or_vstr(s.state, "exec", two, nullptr, true));
  EXPECT_THAT(s.state.console_output,
              ElementsAre("nothere doesn't exist", "vstr <variablename> : execute a variable command",
                          "exec <filename> : execute a script file"));
}

TEST(Exec, ReadsFromDiskWithTheExtensionRule) {
  struct Case {
    std::string_view name;
    std::string_view file;  // under the config folder
  };
  // Only a dot in the last component counts as an extension: "dir.d/inner" still gets ".cfg",
  // while "a..b" is read as it stands. The two dots in "a..b" are part of a longer component, so
  // they do not make it a parent folder. A backslash separates folders just as a slash does.
  const Case cases[] = {
      {"autoexec", "autoexec.cfg"},
      {"settings.txt", "settings.txt"},
      {"dir.d/inner", "dir.d/inner.cfg"},
      {"dir.d\\back", "dir.d/back.cfg"},
      {"a..b", "a..b"},
      {"x.d/a..b.cfg", "x.d/a..b.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scripts s;
    // One text covers both line endings, quotes, a trailing comment, a blank line and a last line
    // with no newline; three commands must come out.
    s.dir.write(c.file, "bind w +forward\r\nsay \"hi there\" // a note\n\nsay last");
    const auto script = s.exec(std::string(c.name));
    ASSERT_TRUE(script);
    EXPECT_EQ(script->commands, (Commands{{"bind", "w", "+forward"}, {"say", "hi there"}, {"say", "last"}}));
    // The source is the folder of the script itself: "dir.d/inner" hands on dir.d, while
    // "autoexec" hands on the configuration folder.
    EXPECT_EQ(script->source, (s.dir / c.file).parent_path().string());
    // The echo shows the name as typed, without the added ".cfg".
    EXPECT_THAT(s.state.console_output, ElementsAre("execing " + std::string(c.name) + " from disk"));
  }
}

TEST(Exec, EchoOffAndEmptyFile) {
  Scripts s;
  s.dir.write("empty.cfg", "");
  // An empty script and a failed one both add no commands, so the optional is all that tells them
  // apart.
  const auto script = s.exec("empty", nullptr, false);
  ASSERT_TRUE(script) << "an empty script is a script with no commands";
  EXPECT_THAT(script->commands, IsEmpty());
  EXPECT_THAT(s.state.console_output, IsEmpty());
}

TEST(Exec, RefusesNamesThatLeaveTheBaseFolder) {
  // "a/../b" would end up inside the folder again, yet a ".." component is refused wherever it
  // stands. "C:x", ":x" and "x.cfg:stream" have no separator and are refused for the colon alone.
  const std::string_view names[] = {"..", "../x", "..\\x", "a/../b", "a\\..\\b", "/etc/passwd", "\\x", "C:x",
                                    "c:\\x.cfg", ":x", "x.cfg:stream"};
  for (const std::string_view name : names) {
    SCOPED_TRACE(name);
    Scripts s;
    // This file is the bait: code that merely stripped the ".." or the drive would find x.cfg and
    // return its command instead of refusing.
    s.dir.write("x.cfg", "say escaped");
    const auto events = logging::capture_events([&] { EXPECT_FALSE(s.exec(std::string(name))); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, kExecEscapes);
    EXPECT_EQ(events[0].field("name"), name);
    EXPECT_THAT(s.state.console_output, ElementsAre(std::string(kExecEscapes)));
  }
}

TEST(Exec, RefusesALinkOutOfTheFolder) {
  testkit::TempDir outside;
  outside.write("secret.cfg", "say escaped");
  Scripts s;
  s.dir.write("inside.cfg", "say inside");
  // Neither "link" nor "away/secret" has a "..", a root or a colon, so the check on the name's
  // text lets both through. The refusal has to come from where the path leads, for a linked file
  // as for a linked folder along the way.
  std::filesystem::create_symlink(outside / "secret.cfg", s.dir / "link.cfg");
  std::filesystem::create_directory_symlink(outside.path(), s.dir / "away");
  for (const std::string name : {"link", "away/secret"}) {
    SCOPED_TRACE(name);
    s.state.console_output.clear();
    EXPECT_FALSE(s.exec(name));
    EXPECT_THAT(s.state.console_output, ElementsAre(std::string(kExecEscapes)));
  }
  // A link that stays inside is an ordinary name.
  std::filesystem::create_symlink(s.dir / "inside.cfg", s.dir / "alias.cfg");
  const auto script = s.exec("alias", nullptr, false);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->commands, (Commands{{"say", "inside"}}));
}

TEST(Exec, RefusesEscapesBeforeTheSearchPath) {
  // Even a name the search path would find is refused when it could leave the folder on disk.
  testkit::InstallTree install;
  install.minimal();
  install.file("main/c:x.cfg", "say from the install");
  auto vfs = assets::vfs::open_base(install.root(), 0);
  ASSERT_TRUE(vfs) << vfs.error().text();
  Scripts s;
  // The state holds the address of the search path, which is declared before it and so outlives
  // it.
  s.state.search_path = &*vfs;
  EXPECT_FALSE(s.exec("c:x"));
  EXPECT_THAT(s.state.console_output, ElementsAre(std::string(kExecEscapes)));
}

TEST(Exec, DiskFailuresAreReportedOnce) {
  Scripts s;
  // The bytes ff and fe never occur in UTF-8, so this file exists but is not valid text. On disk
  // that is a failure; the search path test below has such a byte replaced instead.
  s.dir.write("bad.cfg", std::string_view("say \xff\xfe", 6));
  s.dir.mkdir("folder.cfg");
  for (const std::string name : {"missing", "bad", "folder"}) {
    SCOPED_TRACE(name);
    s.state.console_output.clear();
    const auto events = logging::capture_events([&] { EXPECT_FALSE(s.exec(name)); });
    // A missing file, invalid text and a folder in place of a file each give one event and one
    // console line. The event carries the full path with ".cfg"; the console line has just the
    // typed name.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].message.starts_with("couldn't exec: ")) << events[0].message;
    EXPECT_EQ(events[0].field("name"), name);
    EXPECT_EQ(events[0].field("path"), (s.dir / (name + ".cfg")).string());
    EXPECT_THAT(s.state.console_output, ElementsAre("couldn't exec " + name));
  }
}

TEST(Exec, NeverFallsBackToTheWorkingFolder) {
  InputState state;  // no configuration folder, no base folder
  // The dot in the name keeps ".cfg" from being added, so a CMakeLists.txt in the working folder
  // would match if that folder were searched.
  const std::vector<std::string> args{"CMakeLists.txt"};
  const auto events = logging::capture_events([&] { EXPECT_FALSE(exec_or_vstr(state, "exec", args, nullptr, true)); });
  EXPECT_EQ(events.size(), 1u);
  EXPECT_THAT(state.console_output, ElementsAre("couldn't exec CMakeLists.txt"));
}

TEST(Exec, SearchPathComesFirstUnderTheCutName) {
  // At 70 characters the name is over the limit of 63: the search path is asked for 63 characters
  // plus ".cfg", the disk for all 70 plus ".cfg".
  const std::string long_name(70, 'n');
  const std::string cut = long_name.substr(0, kExecSearchNameLimit);
  testkit::InstallTree install;
  install.minimal();
  install.file("main/" + cut + ".cfg", "say installed");
  install.file("main/both.cfg", "say \xff installed");
  auto vfs = assets::vfs::open_base(install.root(), 0);
  ASSERT_TRUE(vfs) << vfs.error().text();

  Scripts s;
  s.state.search_path = &*vfs;
  s.dir.write(long_name + ".cfg", "say disk");
  // "both" exists in the install and on disk with different text, so the result shows which one
  // was read.
  s.dir.write("both.cfg", "say disk");
  s.dir.write("only.cfg", "say disk");
  const std::string base = s.dir.path().string();

  const auto installed = s.exec(long_name, &base);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->commands, (Commands{{"say", "installed"}}));
  EXPECT_FALSE(installed->source) << "commands from the search path keep the exec line's base";
  const auto both = s.exec("both", &base);
  ASSERT_TRUE(both);
  // The lone ff byte comes back as U+FFFD, which is ef bf bd in UTF-8.
  EXPECT_EQ(both->commands, (Commands{{"say", "\xef\xbf\xbd", "installed"}}));
  EXPECT_THAT(s.state.console_output, IsEmpty()) << "no echo for the search path";

  // The install has no "only.cfg", so the lookup goes on to the disk.
  const auto disk = s.exec("only", &base);
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->commands, (Commands{{"say", "disk"}}));

  // Without the cut file in the search path the whole name is read from disk.
  Scripts plain;
  plain.dir.write(long_name + ".cfg", "say disk");
  const auto whole = plain.exec(long_name);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->commands, (Commands{{"say", "disk"}}));
}

TEST(Exec, NestedScriptsResolveBesideTheirParent) {
  Scripts s;
  ScriptExec exec;
  s.state.exec = &exec;
  s.dir.write("sub/one.cfg", "exec two\nsay one");
  s.dir.write("sub/two.cfg", "say two");
  // A decoy: if the nested `exec two` resolved in the configuration folder, "say wrong two" would
  // be forwarded.
  s.dir.write("two.cfg", "say wrong two");
  std::deque<QueuedCommand> queue;
  queue.push_back(QueuedCommand{{"exec", "sub/one"}, nullptr, 0});
  queue.push_back(QueuedCommand{{"say", "after"}, nullptr, 0});
  run_command(s.state, queue, true, nullptr);
  // Each exec is replaced at the front of the queue by its commands. "exec sub/one" becomes "exec
  // two", "say one"; "exec two" then becomes "say two", so "say after" comes last.
  EXPECT_THAT(s.state.forward_queue, ElementsAre("say two", "say one", "say after"));
}

TEST(Exec, AProfileConfigsScriptsResolveBesideIt) {
  // The profile's own `exec` lines read next to the profile file: its folder is their base, not the file
  // itself (which would make "players/p/config_mp.cfg/binds.cfg") nor the configuration folder.
  Scripts s;
  Dispatcher dispatcher;
  ScriptExec exec;
  s.state.commands = &dispatcher;
  s.state.exec = &exec;
  const auto profile = s.dir.write("players/p/config_mp.cfg", "exec binds\nsay profile");
  s.dir.write("players/p/binds.cfg", "say beside");
  s.dir.write("binds.cfg", "say config folder");
  exec_profile_config(s.state, profile, profile);
  // The commands of binds.cfg take the place of the exec line, ahead of the rest of the profile.
  EXPECT_THAT(s.state.forward_queue, ElementsAre("say beside", "say profile"));
  EXPECT_THAT(s.state.console_output, IsEmpty()) << "a config file's exec does not echo";
}

}  // namespace
}  // namespace input
