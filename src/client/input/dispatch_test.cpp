/*
 * Drives the command runner with typed text, configuration text, server commands and key events,
 * then checks the traces left in the state: forwarded lines, console output, pending commands,
 * button counts and dvars. Most cases build a fresh `Client`, so a wait or a held key from one
 * cannot leak into the next. Where refusals or reports matter, the run is wrapped in
 * `capture_events` and the logged events are checked as well.
 */
#include "client/input/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/input/testing/fake_exec.h"
#include "logging/capture.h"

namespace input {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// `state` keeps pointers to the `dispatcher` and `exec` beside it, so a `Client` has to stay where
// it was built: a copy would still point into the first one.
struct Client {
  Dispatcher dispatcher;
  testing::FakeExec exec;
  InputState state;
  Client() {
    state.commands = &dispatcher;
    state.exec = &exec;
    cvar::apply_cheats(state.dvars, false);
  }
  // Acts as a typed console line: no source label, and interactive, so `wait` defers and `+` words
  // press buttons.
  void type(std::string_view text) { exec_command_text(state, text, std::nullopt, true); }
  // Looks the button up without inserting it, so one that was never pressed reads as 0 and the
  // state stays as it was.
  std::uint32_t down(std::string_view button) const {
    const auto it = state.buttons.find(button);
    return it == state.buttons.end() ? 0 : it->second.down_count;
  }
};

TEST(Dispatch, WaitDefersTheRestAndLaterTextQueuesBehind) {
  Client c;
  c.type("say one; wait; say two");
  EXPECT_THAT(c.state.forward_queue, ElementsAre("say one"));
  c.type("say three");
  EXPECT_THAT(c.state.forward_queue, ElementsAre("say one"));
  ASSERT_EQ(c.state.pending.size(), 2u);
  EXPECT_THAT(c.state.pending[0].args, ElementsAre("say", "two"));
  EXPECT_THAT(c.state.pending[1].args, ElementsAre("say", "three"));
  // The stored count is one less than the frames asked for, so a bare `wait` shows as 0, which is
  // not the same as no wait.
  EXPECT_EQ(c.state.wait, 0u);

  struct Case {
    std::string_view arg;
    std::optional<std::uint32_t> wait;
  };
  // The empty argument stands for a bare `wait`. 2.9 is cut to 2 and stored as 1; 1e300 is clamped
  // to 2147483647 and stored as 2147483646. The cases with no value never start a wait.
  const Case cases[] = {{"", 0}, {"0", std::nullopt}, {"-2", std::nullopt}, {"x", std::nullopt},
                        {"2.9", 1}, {"nan", std::nullopt}, {"1e300", 2147483646}};
  for (const Case& w : cases) {
    Client d;
    d.type(fmt::format("wait {}; say after", w.arg));
    EXPECT_EQ(d.state.wait, w.wait) << w.arg;
  }
  // Configuration text does not wait.
  Client f;
  exec_command_text(f.state, "wait; say now", std::nullopt, false);
  EXPECT_THAT(f.state.forward_queue, ElementsAre("say now"));
}

// The shell's entry: a batch for the shell's dispatcher, or the pending queue while a wait holds it.
TEST(Dispatch, ExecTextHandsTheShellABatchOrQueuesIt) {
  // Only records what it is handed and runs nothing, which is why the dvar `a` is still unset
  // after the batch that contains `set a 1`.
  struct RecordingShell final : ShellCommands {
    std::vector<std::vector<std::vector<std::string>>> batches;
    void command(InputState&, std::deque<QueuedCommand> batch) override {
      auto& words = batches.emplace_back();
      for (const QueuedCommand& queued : batch) {
        EXPECT_EQ(queued.depth, 0u);
        EXPECT_EQ(queued.origin, CommandOrigin::Menu);
        words.push_back(queued.args);
      }
    }
  };
  Client c;
  RecordingShell shell;
  exec_text(c.state, shell, "openmenu main; set a 1\nsay hi", CommandOrigin::Menu);
  ASSERT_EQ(shell.batches.size(), 1u);
  EXPECT_THAT(shell.batches[0], ElementsAre(ElementsAre("openmenu", "main"), ElementsAre("set", "a", "1"),
                                            ElementsAre("say", "hi")));
  EXPECT_EQ(cvar::get(c.state.dvars, "a"), std::nullopt) << "nothing runs here: the shell runs the batch";

  exec_text(c.state, shell, ";;", CommandOrigin::Menu);
  EXPECT_EQ(shell.batches.size(), 1u) << "no words, no batch";

  // Nothing follows this `wait`, so `pending` is empty and the wait alone has to make the next
  // text queue.
  c.type("wait");
  exec_text(c.state, shell, "openmenu later", CommandOrigin::Menu);
  EXPECT_EQ(shell.batches.size(), 1u);
  ASSERT_EQ(c.state.pending.size(), 1u);
  EXPECT_THAT(c.state.pending[0].args, ElementsAre("openmenu", "later"));
  EXPECT_EQ(c.state.pending[0].origin, CommandOrigin::Menu);
}

// Server text that reaches the runner without the shell (queued behind a wait, served later) keeps to the
// server's allow-list here too: nothing else it holds runs or is handed on.
TEST(Dispatch, ServerTextRunsOnlyMenusAndServerSettings) {
  Client c;
  // The file and the dvar really exist, so `exec` and `vstr` would have something to expand if the
  // server rule let them through.
  c.exec.files["evil.cfg"] = "bind k quit";
  cvar::set(c.state.dvars, "combo", "quit", false);
  std::deque<QueuedCommand> queue;
  for (std::string_view line : {"exec evil.cfg", "vstr combo", "bind j quit", "quit", "connect 10.0.0.9", "say hi",
                                "+attack", "wait 3", "set", "openmenu team_marinesopfor", "closemenu team",
                                "set ui_mapname mp_ruins", "seta fs_game mods/evil"}) {
    // Each line is one command, queued directly with server origin, as if it had come back from
    // `pending`.
    queue.push_back({config::split_command_text(line).front(), nullptr, 0, CommandOrigin::Server});
  }
  const auto events = logging::capture_events([&] { run_command(c.state, queue, true, nullptr); });
  EXPECT_THAT(c.state.forward_queue, ElementsAre("openmenu team_marinesopfor", "closemenu team"));
  EXPECT_EQ(cvar::text_or_empty(c.state.dvars, "ui_mapname"), "mp_ruins");
  // `seta` with a name and a value passes the word list, so it is missing from the refused words
  // below; it is `cvar::set_from_server` that leaves `fs_game` unset.
  EXPECT_FALSE(cvar::get(c.state.dvars, "fs_game"));
  EXPECT_THAT(c.state.binds, IsEmpty());
  EXPECT_EQ(c.down("attack"), 0u);
  EXPECT_FALSE(c.state.wait);
  EXPECT_THAT(c.state.pending, IsEmpty());
  std::vector<std::string> refused;
  for (const auto& e : events) {
    if (e.message == "a command the server sent may not run") refused.emplace_back(e.field("command").value_or(""));
  }
  // The last `set` is the bare one, refused for its missing name and value; the two complete
  // settings do not appear.
  EXPECT_THAT(refused, ElementsAre("exec", "vstr", "bind", "quit", "connect", "say", "+attack", "wait", "set"));
}

TEST(Dispatch, NestingLimits) {
  Client c;
  c.exec.files["self.cfg"] = "say in; exec self.cfg; say after";
  c.type("exec self.cfg");
  EXPECT_THAT(c.state.console_output, ElementsAre("exec: too many nested commands"));
  // The typed `exec` has depth 0, so the file's commands run at depths 1 to 8, and the `exec` at
  // depth 8 is refused. Only that command is skipped, so all eight `say after` lines still follow.
  EXPECT_EQ(c.state.forward_queue.size(), 16u);  // eight levels of "in" and of "after"
  EXPECT_EQ(c.state.forward_queue.back(), "say after");
  EXPECT_THAT(c.exec.sources, Contains("self.cfg"));

  Client v;
  cvar::set(v.state.dvars, "loop", "vstr loop", false);
  // `vstr` does not deepen the nesting, so the loop ends at the expansion limit: 1,024 run, the
  // next is refused and the queue is cleared, which takes `say never` with it.
  const auto events = logging::capture_events([&] { v.type("vstr loop; say never"); });
  EXPECT_THAT(v.state.console_output, ElementsAre("vstr: too many nested commands"));
  EXPECT_THAT(v.state.forward_queue, IsEmpty());
  EXPECT_EQ(v.exec.sources.size(), 1024u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().message, "too many nested commands");

  Client p;
  for (const std::string_view name : {"/etc/passwd", "../x.cfg", "a/../../b", "c:\\x", "\\\\host\\x"}) {
    // One client serves every name, so the output is cleared to show that each attempt prints
    // exactly one line.
    p.state.console_output.clear();
    p.type(fmt::format("exec \"{}\"", name));
    EXPECT_THAT(p.state.console_output, ElementsAre("couldn't exec: path escapes the config folder")) << name;
  }
}

TEST(Dispatch, RoutesWordsByOwner) {
  Client c;
  // `SAY` keeps its case when forwarded, and `+set x` and `-nothing` go on with their signs.
  // `+attack` leaves no line because it presses a button here.
  c.type("SAY hello world; quit; openmenu main; give ammo; +attack; +set x; -nothing");
  EXPECT_THAT(c.state.forward_queue,
              ElementsAre("SAY hello world", "quit", "openmenu main", "give ammo", "+set x", "-nothing"));
  EXPECT_EQ(c.down("attack"), 1u);
  // These words come as typed text, not from a key, so `-attack` releases the button by name and
  // the action slot goes out without its sign.
  c.type("-attack; cg_fov 70; +actionslot 3");
  EXPECT_EQ(c.down("attack"), 0u);
  EXPECT_EQ(cvar::get(c.state.dvars, "cg_fov"), "70");
  EXPECT_EQ(c.state.forward_queue.back(), "actionslot 3");

  // Configuration text presses nothing and reports unknown words.
  Client cfg;
  const auto events = logging::capture_events([&] {
    // `+forward` is ignored because the text is not interactive, and `-frob` is unknown but stays
    // silent for its leading `-`. That leaves two events: the unknown word, then the stock
    // command.
    exec_command_text(cfg.state, "+forward; frobnicate; -frob; cubemapShot", "config_mp.cfg", false);
  });
  EXPECT_EQ(cfg.down("forward"), 0u);
  EXPECT_THAT(cfg.state.console_output, ElementsAre("Unknown command \"frobnicate\""));
  EXPECT_THAT(cfg.state.forward_queue, IsEmpty());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message, "stock command not implemented");
  EXPECT_EQ(events[1].field("issue"), "527");
}

TEST(Dispatch, CmdlistAndSetenv) {
  Client c;
  c.type("cmdlist");
  // One line for each of the 241 names, plus the closing line with the count.
  EXPECT_EQ(c.state.console_output.size(), 146u + 25u + 70u + 1u);
  EXPECT_EQ(c.state.console_output.back(), "241 commands");
  c.state.console_output.clear();
  // The pattern is in upper case to show that matching ignores case; the names print in their own
  // spelling.
  c.type("cmdlist SND_RE*");
  EXPECT_THAT(c.state.console_output,
              ElementsAre("snd_restart", "snd_refreshSpeakerMaps", "snd_refreshVolumeModGroups", "3 commands"));

  c.state.console_output.clear();
  // The first `setenv` only asks, and finds nothing because `setenv` never stored `HOME`. The
  // stored greeting ends in a space, since one is added after every word.
  c.type("setenv HOME; setenv greeting hi there; setenv greeting");
  EXPECT_THAT(c.state.console_output, ElementsAre("HOME undefined", "greeting=hi there "));
}

TEST(Dispatch, KeysRunTheirBinds) {
  Client c;
  c.state.binds["w"] = "+forward";
  c.state.binds["mouse1"] = "+attack;+melee";
  c.state.binds["k"] = "say hi";
  key_event(c.state, "w", true);
  key_event(c.state, "w", true);  // a repeat runs nothing
  EXPECT_EQ(c.down("forward"), 1u);
  key_event(c.state, "w", false);
  EXPECT_EQ(c.down("forward"), 0u);
  // The key is no longer in `held_keys`, so a second release does nothing and the count cannot
  // drop below zero.
  key_event(c.state, "w", false);

  key_event(c.state, "mouse1", true);
  // One press can hold several buttons; the list keeps them in bind order, and the release lets go
  // of each.
  EXPECT_THAT(c.state.held_keys["mouse1"], ElementsAre("attack", "melee"));
  key_event(c.state, "mouse1", false);
  EXPECT_EQ(c.down("attack") + c.down("melee"), 0u);

  key_event(c.state, "k", true);
  key_event(c.state, "k", false);
  key_event(c.state, "unbound", true);
  EXPECT_TRUE(c.state.held_keys.contains("unbound"));
  EXPECT_THAT(c.state.forward_queue, ElementsAre("say hi"));

  // During a wait the press queues, and a release before it runs queues `-forward` behind it.
  Client w;
  w.state.binds["w"] = "+forward";
  w.type("wait");
  key_event(w.state, "w", true);
  key_event(w.state, "w", false);
  // Neither command has run yet. Both sit in `pending`, press first, so the button will not stay
  // down once the wait is over.
  EXPECT_EQ(w.down("forward"), 0u);
  ASSERT_EQ(w.state.pending.size(), 2u);
  EXPECT_THAT(w.state.pending[0].args, ElementsAre("+forward"));
  EXPECT_THAT(w.state.pending[1].args, ElementsAre("-forward"));
}

}  // namespace
}  // namespace input

namespace input {
namespace {

TEST(Dispatch, InRestartReleasesKeysAndForgetsTheLastSample) {
  Client c;
  c.state.binds["w"] = "+forward";
  key_event(c.state, "w", true);
  // The time and the stick start away from zero so that the checks below can see them reset.
  c.state.previous_sample_time = 12.5;
  c.state.left_stick = {0.5f, -0.5f};
  // Typed in upper case because input words are matched in lower case.
  c.type("IN_RESTART");
  EXPECT_EQ(c.down("forward"), 0u);
  EXPECT_THAT(c.state.held_keys, IsEmpty());
  EXPECT_EQ(c.state.previous_sample_time, 0.0);
  EXPECT_EQ(c.state.left_stick, (std::array<float, 2>{}));
}

}  // namespace
}  // namespace input
