/*
 * Checks the parts of the script-builtins stage that need no game install: the embedded scripts,
 * the table of expected outcomes and the functions that word a failure. A script call's raw result
 * goes through call_outcome, judge_row compares that outcome with its row of kCheckTable, and
 * finish_report turns the collected failures and the listen client's result into the stage report.
 * Scripts are compiled inside the test process, and the one server used is a bare object whose
 * client slots are filled by hand. Failure texts are mostly compared whole, so a change of wording
 * in the stage has to be made here too.
 */
#include "harness/stages/net_play/script_builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gsc/testing/compiler.h"
#include "server/core/bot_state.h"
#include "server/core/client.h"
#include "server/core/server.h"
#include <optional>
#include <set>
#include <string_view>
#include <nlohmann/json.hpp>

namespace harness::script_builtins {
namespace {

// The name has to be one that kCheckTable holds, because the result refers to the table's own row.
const CheckRow& row(std::string_view function) {
  const auto found = std::ranges::find(kCheckTable, function, &CheckRow::function);
  EXPECT_NE(found, kCheckTable.end()) << function;
  return *found;
}

// An empty vector still gives a list outcome, which is not the same as the undefined outcome of a
// default CallValue.
CallValue ints(std::vector<std::int32_t> values) { return {.kind = CallValue::Kind::Ints, .ints = std::move(values)}; }

TEST(ScriptBuiltinsScripts, TheCheckScriptCompilesInDeveloperModeWithEveryFunction) {
  // Size, both ends and line count pin the script to the byte, so an edit to it has to change
  // these numbers as well. The line feed it opens with is one of the 49.
  EXPECT_EQ(kHarnessScript.size(), 1490u);
  EXPECT_TRUE(kHarnessScript.starts_with("\nt_channels()\n{\n\t/#\n"));
  EXPECT_TRUE(kHarnessScript.ends_with("\tloadfx(\"harness/absent_fx\");\n}\n"));
  EXPECT_EQ(std::ranges::count(kHarnessScript, '\n'), 49);

  // The second argument turns developer mode on, so the code between /# and #/ is compiled too.
  const auto program = gsc::testing_compiler::compile_set({{"harness.gsc", kHarnessScript}}, true);
  ASSERT_TRUE(program.has_value()) << gsc::testing_compiler::error_list(program.error());
  std::vector<std::string_view> names;
  for (const CheckRow& r : kCheckTable) names.push_back(r.function);
  // These two are looked up beside the names taken from the table.
  names.insert(names.end(), {"t_print", "t_precache_absent"});
  // Ids come back in the order of the names asked for, with an empty entry for a name not found,
  // so ids[i] answers for names[i].
  const auto ids = harness_function_ids(names, *program);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(ids[i].has_value()) << names[i];
}

// Returning a value inside a developer block is an error even when developer mode is off, so each
// script is tried in both modes.
TEST(ScriptBuiltinsScripts, DeveloperReturnValuesAreRefusedInBothModes) {
  for (const bool developer : {false, true}) {
    for (const std::string_view text : kReturnScripts) {
      const auto program = gsc::testing_compiler::compile_set({{"harness_ret.gsc", text}}, developer);
      ASSERT_FALSE(program.has_value()) << text << " developer " << developer;
      // Only the first reported error is compared; later ones may follow it without failing the
      // check.
      EXPECT_EQ(program.error().front().message, kReturnValueError) << text;
    }
  }
  // The counterpart with developer mode off: this script has to compile, so the refusals above are
  // not a compiler that rejects everything.
  EXPECT_TRUE(gsc::testing_compiler::compile_set({{"harness_nodev.gsc", kNoDevScript}}, false).has_value());
  // The stage's own pass over the return-value scripts has to agree with the loop above and list
  // no failure.
  EXPECT_EQ(return_value_failures(), std::vector<std::string>{});

  // A script that compiles, or fails for another reason first, fails the check.
  const std::string_view compiles = "t_ret() { /# e = getentbynum(1); #/ }";
  // A successful compile is itself the failure here, and the text shows it as "got None", meaning
  // no errors.
  EXPECT_EQ(judge_return_value(compiles, true, gsc::testing_compiler::compile_set({{"harness_ret.gsc", compiles}}, true)),
            fmt::format("{} with developer_script 1: want the developer return-value error, got None", compiles));
  // The missing expression after the equals sign is a plain syntax error, so the compile fails but
  // not with the error the check wants.
  const auto other = gsc::testing_compiler::compile_set({{"harness_ret.gsc", "t_ret() { x = ; }"}}, false);
  ASSERT_FALSE(other.has_value());
  const auto failure = judge_return_value("t_ret() { x = ; }", false, other);
  ASSERT_TRUE(failure.has_value());
  // Only the start is compared, because what follows "Some([" is the compiler's own wording of the
  // syntax error.
  EXPECT_TRUE(failure->starts_with("t_ret() { x = ; } with developer_script 0: want the developer return-value error, "
                                   "got Some(["))
      << *failure;
}

// Walks the kinds of expectation a row can hold: a list of integers, undefined, an entity or an
// exact error text. Each accepted outcome shows what passes, and its near misses show how little
// may differ.
TEST(ScriptBuiltinsTable, EveryRowMatchesOnlyItsOwnOutcomeByteForByte) {
  EXPECT_EQ(kCheckTable.size(), 15u);
  struct Case {
    std::string_view function;
    CallOutcome outcome;
    // Empty when the outcome passes, otherwise the whole failure text.
    std::optional<std::string> failure;
  };
  // Order, length and trailing line feeds all count. [25, 24] fails where [24, 25] is wanted, and
  // the vibrate error without its final line feed fails too. In the failure text the wanted error
  // is written raw, so its line feed breaks the line, while the received one is quoted. The
  // t_laser row asks for the Entity kind and names no number, so 70 passes but another object does
  // not.
  const Case cases[] = {
      {"t_channels", ints({24, 25}), std::nullopt},
      {"t_channels", ints({25, 24}), "t_channels: want [24, 25], got Ok([25, 24])"},
      {"t_channels", ints({24}), "t_channels: want [24, 25], got Ok([24])"},
      {"t_files", ints({0, 0, 0, 0, 0, 0}), std::nullopt},
      {"t_files", CallValue{}, "t_files: want [0, 0, 0, 0, 0, 0], got Ok(undefined)"},
      {"t_vibrate_short", std::unexpected("illegal call to vibrate()\n"), std::nullopt},
      {"t_vibrate_short", std::unexpected("illegal call to vibrate()"),
       "t_vibrate_short: want error illegal call to vibrate()\n, got Err(\"illegal call to vibrate()\")"},
      {"t_precacheshader_late",
       std::unexpected("precacheShader must be called before any wait statements in the gametype or level script"),
       "t_precacheshader_late: want error precacheShader must be called before any wait statements in the gametype "
       "or level script\n, got Err(\"precacheShader must be called before any wait statements in the gametype or "
       "level script\")"},
      {"t_loadfx_late", std::unexpected("effect \"harness/none\" not precached"), std::nullopt},
      {"t_loadfx_late", std::unexpected("effect harness/none not precached"),
       "t_loadfx_late: want error effect \"harness/none\" not precached, got Err(\"effect harness/none not "
       "precached\")"},
      {"t_assert", std::unexpected("assert fail: harness"), std::nullopt},
      {"t_assert", std::unexpected("waited"), "t_assert: want error assert fail: harness, got Err(\"waited\")"},
      {"t_draw", CallValue{}, std::nullopt},
      {"t_draw", CallValue{.kind = CallValue::Kind::Int, .number = 1}, "t_draw: want undefined, got Ok(1)"},
      {"t_laser", CallValue{.kind = CallValue::Kind::Entity, .number = 70}, std::nullopt},
      {"t_laser", CallValue{.kind = CallValue::Kind::Other, .type = "object"}, "t_laser: want an entity, got Ok(object)"},
      {"t_scores", std::unexpected("entity is not a player"),
       "t_scores: want undefined, got Err(\"entity is not a player\")"},
  };
  // Both sides are optional, so an outcome that should pass must give no text at all.
  for (const Case& c : cases) EXPECT_EQ(judge_row(row(c.function), c.outcome), c.failure) << c.function;
}

// Builds a script array from integer keys and values. The keys need not start at 0 or be
// consecutive, which lets a test make lists with a gap at the front.
gsc::Value array_of(std::initializer_list<std::pair<std::int32_t, gsc::Value>> entries) {
  gsc::Value a = gsc::value::new_array();
  for (const auto& [key, value] : entries) {
    gsc::value::array_set(gsc::value::make_unique_array(a), gsc::ArrayKey::from_int(key), value);
  }
  return a;
}

// Covers the step before judging, where a script value is reduced to the few kinds the table
// knows.
TEST(ScriptBuiltinsTable, ValuesAreReadAsTheTableJudgesThem) {
  using gsc::Value;
  struct Case {
    const char* what;
    Value value;
    CallValue want;
  };
  // A list is read from key 0 upwards and ends at the first element that is missing or not an
  // integer. So 0, "x", 0 gives [0], and an array with only key 1 gives an empty list, not
  // undefined. A float is kept only as the name of its type.
  const Case cases[] = {
      {"undefined", Value{}, CallValue{}},
      {"an integer", Value::make_int(7), CallValue{.kind = CallValue::Kind::Int, .number = 7}},
      {"channels", array_of({{0, Value::make_int(24)}, {1, Value::make_int(25)}}), ints({24, 25})},
      // Read from key 0 while the elements are integers.
      {"a text stops the list", array_of({{0, Value::make_int(0)}, {1, gsc::value::new_string("x")}, {2, Value::make_int(0)}}),
       ints({0})},
      {"no key 0", array_of({{1, Value::make_int(5)}}), ints({})},
      {"a float", Value::make_float(1.5f), CallValue{.kind = CallValue::Kind::Other, .type = "float"}},
  };
  for (const Case& c : cases) EXPECT_EQ(call_value(c.value), c.want) << c.what;
  // Only the message of a script error reaches the outcome; the call stack is dropped, so rows can
  // compare the text alone.
  EXPECT_EQ(call_outcome(std::unexpected(gsc::ScriptError{.message = "waited", .call_stack = {"harness::t_x line 1"}})),
            CallOutcome(std::unexpected("waited")));
  // Runs a one-element array through both steps, from script value to the text used after "got" in
  // a failure.
  EXPECT_EQ(debug_form(call_outcome(array_of({{0, Value::make_int(1)}}))), "Ok([1])");
}

// No client to start is a successful result with a single marker metric, not an error, so it adds
// no failure to the stage.
TEST(ScriptBuiltinsListen, WithoutAListenClientTheCheckGivesOnlyTheSkipPair) {
  const std::vector<std::pair<std::string, double>> skipped = {{"listen_debug_draw_skipped", 1.0}};
  // An install that was not given and an install path that does not exist lead to the same skip.
  for (const StageCtx& ctx : {StageCtx{.stage_dir = "/nonexistent", .install = std::nullopt},
                              StageCtx{.stage_dir = "/nonexistent", .install = "/nonexistent/install"}}) {
    EXPECT_EQ(listen_debug_draw(ctx), ListenResult(skipped));
  }
}


// A bot counts when it is in the game, on a playing team, holds a weapon and is not dead. Each
// slot below misses one of these conditions or meets them all.
TEST(ScriptBuiltinsBots, OnlyArmedBotsOnATeamAndAliveFightForTheCorpseCheck) {
  server::Server server;
  server.level.clients.resize(6);
  const auto bot = [&](std::size_t slot, std::uint8_t team, std::uint32_t weapon, std::uint8_t movement) {
    server::GameClient& c = server.level.clients[slot];
    c.connection_state = server::GameClient::kInGame;
    // The bot state is what marks a client as a bot. Slot 4 below is armed and on a team but has
    // none, so it is left out.
    c.bot = std::make_unique<server::BotState>();
    c.team = team;
    c.ps.weapon = weapon;
    c.ps.move_type = movement;
  };
  // The highest movement type that still counts as alive. One above it, as in slot 3, is dead;
  // exactly this value, as in slot 5, is alive.
  const std::uint8_t last_stand = static_cast<std::uint8_t>(server::PlayerType::LastStand);
  bot(0, server::GameClient::kTeamAxis, 0, 0);          // unarmed
  bot(1, server::GameClient::kTeamAllies, 3, 0);        // armed
  bot(2, server::GameClient::kTeamSpectator, 3, 0);     // no team
  bot(3, server::GameClient::kTeamAxis, 3, last_stand + 1);  // dead
  server.level.clients[4].connection_state = server::GameClient::kInGame;  // a human, armed and on a team
  server.level.clients[4].team = server::GameClient::kTeamAxis;
  server.level.clients[4].ps.weapon = 3;

  // Of the five slots filled so far only slot 1 passes: slot 0 has weapon 0, slot 2 is a
  // spectator, slot 3 is dead and slot 4 is no bot.
  const std::vector<std::uint16_t> armed = live_bots(server);
  EXPECT_EQ(armed, std::vector<std::uint16_t>{1});
  // One bot is not enough for the corpse check, and the text lists the slots that were found, or
  // empty brackets for none.
  EXPECT_EQ(corpse_bots_failure(armed), "corpse impact: want two live bots, have [1]");
  EXPECT_EQ(corpse_bots_failure({}), "corpse impact: want two live bots, have []");

  bot(5, server::GameClient::kTeamAxis, 3, last_stand);  // down but still fighting
  // The slots come back in rising order.
  EXPECT_EQ(live_bots(server), (std::vector<std::uint16_t>{1, 5}));
  EXPECT_EQ(corpse_bots_failure(live_bots(server)), std::nullopt);
}

// The same print is made twice, first with g_no_script_spam at 1 and then at 0. Both runs matter:
// silence alone could also mean that the print never works.
TEST(ScriptBuiltinsSpam, TheSwitchMustSilenceThePrintAndThenLetItThrough) {
  // Text is cut after each line feed and the feed stays with its line. A last piece without one is
  // kept as it is, and empty text gives no lines.
  EXPECT_EQ(printed_lines("harness_spam\n"), std::vector<std::string>{"harness_spam\n"});
  EXPECT_EQ(printed_lines("a\nb"), (std::vector<std::string>{"a\n", "b"}));
  EXPECT_EQ(printed_lines(""), std::vector<std::string>{});

  const PrintRun quiet{.ok = true};
  const PrintRun spam{.ok = true, .lines = {"harness_spam\n"}};
  struct Case {
    const char* what;
    // Index 0 is the run with the switch on, index 1 the run with it off.
    std::array<PrintRun, 2> runs;
    bool passes;
  };
  const Case cases[] = {
      {"silenced, then printed", {quiet, spam}, true},
      {"a line printed with the switch on", {spam, spam}, false},
      {"nothing printed with the switch off", {quiet, quiet}, false},
      {"the line without its line feed", {quiet, PrintRun{.ok = true, .lines = {"harness_spam"}}}, false},
      {"a call that failed", {PrintRun{.ok = false}, spam}, false},
  };
  // judge_spam returns a failure text or nothing, so passing means that no value came back.
  for (const Case& c : cases) EXPECT_EQ(!judge_spam(c.runs).has_value(), c.passes) << c.what;
  // Each run is shown as a pair of its success flag and its lines, with line feeds escaped so that
  // the message stays on one line.
  EXPECT_EQ(judge_spam({spam, spam}),
            "g_no_script_spam 1 then 0: printed [(true, [\"harness_spam\\n\"]), (true, [\"harness_spam\\n\"])], want "
            "[(true, []), (true, [\"harness_spam\\n\"])]");
}

// The vm_fault flag picks the kind: Fault when it is set, Script when it is left at its default.
// An empty call stack prints as an empty list.
TEST(ScriptBuiltinsStage, LoadErrorsNameTheirKindMessageAndTrace) {
  EXPECT_EQ(vm_error_text(gsc::ScriptError{.message = "bad jump", .call_stack = {"harness::t_x line 2"}, .vm_fault = true}),
            "VmError { kind: Fault, message: \"bad jump\", trace: [\"harness::t_x line 2\"] }");
  EXPECT_EQ(vm_error_text(gsc::ScriptError{.message = "x", .call_stack = {}}), "VmError { kind: Script, message: \"x\", trace: [] }");
}

TEST(ScriptBuiltinsStage, TheListenClientAddsMetricsOrOneFailure) {
  const ListenResult drawn = std::vector<std::pair<std::string, double>>{{"listen_debug_lines", 2}, {"listen_debug_strings", 1}};
  // With no check failures and a good listen result, the client's metrics are merged beside the
  // stage's own two counts.
  StageReport passed = finish_report({}, drawn);
  EXPECT_EQ(passed.status, Status::Passed);
  EXPECT_EQ(passed.reason, std::nullopt);
  EXPECT_EQ(passed.metrics, (std::map<std::string, double, std::less<>>{
                                {"checks", 25}, {"failures", 0}, {"listen_debug_lines", 2}, {"listen_debug_strings", 1}}));

  // A client that drew but did not exit cleanly: its failure after the checks', and none of its metrics.
  const StageReport failed = finish_report({"t_assert: want error assert fail: harness, got Ok(undefined)"},
                                           ListenResult(std::unexpected("the listen client did not exit successfully: 1")));
  EXPECT_EQ(failed.status, Status::Failed);
  const std::vector<std::string> notes = {"t_assert: want error assert fail: harness, got Ok(undefined)",
                                          "listen client debug drawing: the listen client did not exit successfully: 1"};
  // The listen failure comes last and gets a prefix that says which part of the stage it belongs
  // to.
  EXPECT_EQ(failed.notes, notes);
  // The reason is all the notes joined with "; ", so it can be read without the notes.
  EXPECT_EQ(failed.reason, notes[0] + "; " + notes[1]);
  // The number of checks stays at 25 whether or not some failed.
  EXPECT_EQ(failed.metrics, (std::map<std::string, double, std::less<>>{{"checks", 25}, {"failures", 2}}));
}

TEST(ScriptBuiltinsStage, WithoutAnInstallTheStageSkips) {
  // A missing install is an ordinary report with the status Skipped, not an error result, which is
  // why the value is asserted first.
  const auto report = run(StageCtx{.stage_dir = "/nonexistent", .install = std::nullopt});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->status, Status::Skipped);
  EXPECT_EQ(report->reason, "install not found");
}

}  // namespace
}  // namespace harness::script_builtins

namespace harness {
namespace {

// A function counts only when the harness file defines it, even if another file in the same
// program has one of that name.
TEST(ListHelpers, HarnessFunctionIdsFromTheHarnessFileOnly) {
  // The other file comes first and also defines t_assert, so a search by name alone could stop at
  // the wrong function. T_Assert is in mixed case to show that case does not matter in the lookup.
  const auto program = gsc::testing_compiler::compile_set(
      {{"other.gsc", "t_assert() {} t_only_other() {}"}, {"harness.gsc", "t_channels() {}\nT_Assert() {}\nt_draw() {}"}});
  ASSERT_TRUE(program.has_value()) << gsc::testing_compiler::error_list(program.error());
  // Asked for in another order than they are defined, so that a result in definition order would
  // fail.
  const std::string_view names[] = {"t_draw", "t_only_other", "t_assert", "t_channels", "t_missing"};
  const auto ids = script_builtins::harness_function_ids(names, *program);
  ASSERT_EQ(ids.size(), 5u);
  for (const std::size_t i : {0u, 2u, 3u}) {
    ASSERT_TRUE(ids[i].has_value()) << names[i];
    // Names are stored in lower case, so T_Assert is found under t_assert.
    EXPECT_EQ(program->functions[*ids[i]].name, names[i]);
    // The compiled file's path has lost its .gsc ending.
    EXPECT_EQ(program->files[program->functions[*ids[i]].file].path, "harness");
  }
  EXPECT_EQ(ids[1], std::nullopt);
  EXPECT_EQ(ids[4], std::nullopt);
}

}  // namespace
}  // namespace harness

namespace harness::selection_helpers {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Only events at exactly the Warn level are taken, so Info and the more severe Error are both left
// out. A warning without a command or args field still gives an entry with that part empty, so
// five events make three entries.
TEST(SelectionHelpers, WarnedCommandsOfWarningsOnly) {
  const std::vector<logging::CapturedEvent> events = {
      {logging::Level::Warn, "net", "bad command", {{"command", "stat"}, {"args", "2"}}},
      {logging::Level::Info, "net", "bad command", {{"command", "score"}, {"args", "1"}}},
      {logging::Level::Warn, "net", "no args", {{"command", "kill"}}},
      {logging::Level::Error, "net", "worse", {{"command", "x"}, {"args", "y"}}},
      {logging::Level::Warn, "net", "nothing", {}},
  };
  using W = script_builtins::WarnedCommand;
  EXPECT_EQ(script_builtins::warned_commands(events),
            (std::vector<W>{{"stat", "2"}, {"kill", std::nullopt}, {std::nullopt, std::nullopt}}));
}

}  // namespace
}  // namespace harness::selection_helpers
