/*
 * Checks the command line's parsing and wording without starting a suite, a child or a diff. Most
 * tests walk a table of cases and name the current one with SCOPED_TRACE, so a failure shows which
 * row broke. Small helpers supply the input: one parses words onto plain RunOptions, another
 * builds a finished outcome from stage names and statuses. Messages and reports are compared as
 * whole strings, so a change of wording in the code has to be made here too.
 */
#include "harness/main/commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/stages/table.h"

namespace harness {
namespace {

using Words = std::vector<std::string>;

// The count of remaining words shows whether the first word was consumed: "run --stage audio" and
// "--stage audio" both leave 2, while a bare "--" stays in place and leaves 1. "Run" and "stage"
// pin that the match is exact in case and length.
TEST(Commands, FirstWordPicksTheCommand) {
  struct Case {
    Words words;
    Command command;
    std::size_t rest;  // words left for the command
  };
  const Case cases[] = {
      {{}, Command::DefaultRun, 0},
      {{"run"}, Command::Run, 0},
      {{"run", "--stage", "audio"}, Command::Run, 2},
      {{"--stage", "audio"}, Command::Run, 2},
      {{"--"}, Command::Run, 1},
      {{"--help"}, Command::Help, 0},
      {{"-h", "x"}, Command::Help, 1},
      {{"help"}, Command::Help, 0},
      {{"stages", "extra"}, Command::Stages, 1},
      {{"diff", "a.zip", "b.zip"}, Command::Diff, 2},
      {{"__child", "--dir", "x"}, Command::Child, 2},
      {{"Run"}, Command::Unknown, 1},
      {{"-"}, Command::Unknown, 1},
      {{"-x"}, Command::Unknown, 1},
      {{"stage"}, Command::Unknown, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.front());
    const CommandWords picked = pick_command(c.words);
    EXPECT_EQ(picked.command, c.command);
    EXPECT_EQ(picked.rest.size(), c.rest);
  }
}

// The "bundles" rows show when the folder is left at its default: in the asked mode even with a
// program folder known, and in the default mode when there is none.
TEST(Commands, StartOptionsFromTheModeAndEnvironment) {
  struct Case {
    RunMode mode;
    std::optional<std::string> no_prompt;
    std::optional<std::filesystem::path> program_dir;
    std::filesystem::path out_dir;
    bool prompt;
  };
  const Case cases[] = {
      {RunMode::Asked, std::nullopt, "/opt/harness", "bundles", true},
      {RunMode::Default, std::nullopt, "/opt/harness", "/opt/harness", true},
      {RunMode::Default, std::nullopt, std::nullopt, "bundles", true},
      {RunMode::Asked, "1", std::nullopt, "bundles", false},
      {RunMode::Asked, "0", std::nullopt, "bundles", false},
      {RunMode::Asked, "", std::nullopt, "bundles", true},
  };
  for (const Case& c : cases) {
    platform::FakeEnvironment env;
    // Set only when the case has a value, which keeps an unset variable distinct from one set to
    // the empty text.
    if (c.no_prompt) env.set("ORVIK_NO_PROMPT", *c.no_prompt);
    const RunOptions options = start_options(c.mode, env, c.program_dir);
    EXPECT_EQ(options.out_dir, c.out_dir);
    EXPECT_EQ(options.prompt, c.prompt) << c.no_prompt.value_or("(unset)");
    EXPECT_EQ(options.program_dir, c.program_dir);
  }
}

// Starts from a plain RunOptions rather than start_options, so neither the environment nor the
// program's folder can affect these tests.
std::expected<RunOptions, std::string> parse(const Words& words) { return parse_run_options(words, RunOptions{}); }

// Builds the expected selections from the names directly, without the table lookup that the parser
// goes through.
std::vector<Selection> stages(std::initializer_list<std::string_view> names) {
  std::vector<Selection> selections;
  for (const std::string_view name : names) selections.push_back(Selection::of_stage(name));
  return selections;
}

TEST(Commands, RunOptionsAccepted) {
  // One long command line covers the rules together: stages repeated and comma separated, a script
  // path with a space, --vexa given twice, an option-like word as the value of --out, a signed
  // number, and blank pieces among the allowed skips.
  auto options = parse({"--stage", "net-match,audio", "--stage", "net-match", "--script", "scripts/a b.cfg",
                        "--vexa", "/games/one", "--vexa", "/games/two", "--out", "--stage", "--timeout", "+5",
                        "--allow-skip", " audio , ,net-info", "--allow-skip", "script:", "--allow-skip", "script:tdm",
                        "--no-prompt"});
  // An assertion rather than an expectation, because the lines below read through options and need
  // it to hold a value.
  ASSERT_TRUE(options.has_value()) << options.error();
  std::vector<Selection> expected = stages({"net-match", "audio", "net-match"});
  expected.push_back(Selection::of_script("scripts/a b.cfg"));
  // The order given is kept and duplicates stay: "net-match" is expected twice, and the script
  // comes after the stages because its option did.
  EXPECT_EQ(options->selections, expected);
  EXPECT_EQ(options->install, "/games/two");
  EXPECT_EQ(options->out_dir, "--stage");
  EXPECT_EQ(options->timeout, WholeSeconds(5));
  EXPECT_EQ(options->allow_skip, (std::vector<std::string>{"audio", "net-info", "script:", "script:tdm"}));
  EXPECT_FALSE(options->prompt);
  // The selection names the row's own text, which lives as long as the program.
  EXPECT_EQ(options->selections[0].stage.data(), suite::find_stage("net-match")->name.data());

  // With no words the options come back as they went in; the empty selection list is what makes
  // run_and_report choose the default suite.
  const auto none = parse({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->selections.empty());
  EXPECT_FALSE(none->timeout.has_value());
  EXPECT_TRUE(none->prompt);
}

TEST(Commands, TimeoutIsWholeSeconds) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> seconds;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value and is accepted; one more must be
  // refused, not wrapped round to 0. One leading plus is allowed, but a sign alone, a space, a
  // fraction or a unit is not.
  const Case cases[] = {
      {"+5", 5},
      {"0", 0},
      {"600", 600},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"1.5", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5s", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto options = parse({"--timeout", c.value});
    // Tests whether a number is expected, not its value, so the row for 0 takes this branch as
    // well.
    if (c.seconds) {
      ASSERT_TRUE(options.has_value()) << options.error();
      EXPECT_EQ(options->timeout, WholeSeconds(*c.seconds));
    } else {
      ASSERT_FALSE(options.has_value());
      EXPECT_EQ(options.error(), "--timeout takes whole seconds");
    }
  }
}

TEST(Commands, RunOptionsRefused) {
  struct Case {
    Words words;
    std::string error;
  };
  // An empty piece shows up as two spaces after "stage", where the name would stand. In the
  // "--bogus" row the unknown stage "nope" goes unmentioned, since reading stops at the first
  // refusal from the left.
  const Case cases[] = {
      {{"--stage", "net-match,,audio"}, "unknown stage  (see `orvik-harness stages`)"},
      {{"--stage", ""}, "unknown stage  (see `orvik-harness stages`)"},
      {{"--stage", "net-match,"}, "unknown stage  (see `orvik-harness stages`)"},
      {{"--stage", "Net-Match"}, "unknown stage Net-Match (see `orvik-harness stages`)"},
      {{"--stage", " audio"}, "unknown stage  audio (see `orvik-harness stages`)"},
      {{"--allow-skip", "audio,nope"}, "--allow-skip: unknown stage nope (see `orvik-harness stages`)"},
      {{"--allow-skip", "Script:x"}, "--allow-skip: unknown stage Script:x (see `orvik-harness stages`)"},
      {{"--stage"}, "--stage needs a value"},
      {{"--stage", "audio", "--out"}, "--out needs a value"},
      {{"--allow-skip"}, "--allow-skip needs a value"},
      {{"--timeout"}, "--timeout needs a value"},
      {{"--no-prompt", "yes"}, "unknown option yes"},
      {{"--bogus", "--stage", "nope"}, "unknown option --bogus"},
      {{"run"}, "unknown option run"},
      {{"--Stage", "audio"}, "unknown option --Stage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const auto options = parse(c.words);
    ASSERT_FALSE(options.has_value());
    EXPECT_EQ(options.error(), c.error);
  }
}

TEST(Commands, ChildArgs) {
  // The options come in no fixed order, and the second --stage replaces the first. The Words
  // temporary ends with this statement, so the fields compared below must hold their own text.
  const auto args = parse_child_args(Words{"--stage", "a", "--dir", "/runs/01-a", "--stage", "net-info", "--script",
                                           "x.cfg", "--install", "/games/q4", "--dump-socket", "/tmp/dump-1.sock"});
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, (ChildArgs{.dir = "/runs/01-a", .stage = "net-info", .script = "x.cfg", .install = "/games/q4",
                              .dump_socket = "/tmp/dump-1.sock"}));
  // No words at all is accepted and leaves every field at its default.
  EXPECT_EQ(parse_child_args(Words{}), ChildArgs{});
  // The four refusals are an option without a value, an unknown option with one, a complete pair
  // followed by a stray word, and a word that is no option.
  for (const Words& refused : {Words{"--dir"}, Words{"--bogus", "x"}, Words{"--stage", "a", "extra"}, Words{"stages"}}) {
    EXPECT_EQ(parse_child_args(refused).error(), "__child is internal");
  }
}

// Pins the table's size and the place of several rows, so adding, removing or moving a stage means
// updating the numbers here.
TEST(Commands, StageListing) {
  const std::string listing = stage_listing();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < listing.size();) {
    const auto end = listing.find('\n', start);
    // Each line has to end in a line feed. Stopping here also matters to the loop: with npos, end
    // + 1 would wrap to 0 and the scan would start over without end.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(listing.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 70u);
  EXPECT_EQ(lines[0], "asset-load          decode every MP zone and scan the VFS");
  EXPECT_EQ(lines[21], "headless-bots-sd    headless server, 20 bots play Search and Destroy");
  // Names of 20 characters or more run straight into the description.
  EXPECT_EQ(lines[23], "headless-sab-objectiveheadless server, idle bots put in place plant a Sabotage bomb and a bot of "
                       "the other team defuses it");
  // This name has 19 characters, the longest that still gets a space from the field of 20.
  EXPECT_EQ(lines[49].substr(0, 20), "client-custom-class ");
  EXPECT_EQ(lines[67], "selftest-hang       never returns (not in the default suite)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Compares two booleans, so it checks both directions: rows 65 to 69 carry the suffix and rows
    // 0 to 64 must not.
    EXPECT_EQ(lines[i].ends_with(" (not in the default suite)"), i >= 65) << lines[i];
  }
}

// Sorts each skipped stage into the accepted or the unexpected list by whether `allowed` names it;
// the other statuses go into the reports alone. A name in `allowed` that did not skip has no
// effect.
RunOutcome outcome_of(std::vector<std::pair<std::string, Status>> stages, std::vector<std::string> allowed = {}) {
  RunOutcome outcome;
  outcome.zip_path = "bundles/orvik-run-20240102-030405.zip";
  // Three times 1048576 bytes plus about a tenth of that, which run_report prints as 3.1 MB.
  outcome.zip_bytes = 3 * 1048576 + 104858;
  for (auto& [name, status] : stages) {
    outcome.reports.push_back(StageReport::make(name, status));
    if (status != Status::Skipped) continue;
    if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) {
      outcome.accepted_skips.push_back(name);
    } else {
      outcome.unexpected_skips.push_back(name);
    }
  }
  return outcome;
}

TEST(Commands, VerdictOfAnOutcome) {
  struct Case {
    std::string label;
    RunOutcome outcome;
    std::string verdict;
  };
  // An outcome with no stages counts as passed. Failed, Crashed and Hung share one wording, and an
  // accepted skip beside a hang is not mentioned. With both reasons the failure comes first, and
  // the skipped line names just the unexpected skips.
  const Case cases[] = {
      {"all passed", outcome_of({{"audio", Status::Passed}}), "all stages passed"},
      {"nothing ran", outcome_of({}), "all stages passed"},
      {"accepted skips",
       outcome_of({{"audio", Status::Skipped}, {"net-info", Status::Passed}, {"web-join", Status::Skipped}},
                  {"audio", "web-join"}),
       "all stages passed; skipped as --allow-skip named them: audio, web-join"},
      {"a failure", outcome_of({{"audio", Status::Failed}, {"net-info", Status::Passed}}),
       "some stages failed; the bundle says why"},
      {"a crash", outcome_of({{"selftest-crash", Status::Crashed}}), "some stages failed; the bundle says why"},
      {"a hang beside an accepted skip", outcome_of({{"selftest-hang", Status::Hung}, {"audio", Status::Skipped}}, {"audio"}),
       "some stages failed; the bundle says why"},
      {"unexpected skips",
       outcome_of({{"web-client", Status::Skipped}, {"audio", Status::Passed}, {"web-join", Status::Skipped}}),
       "some stages were skipped and nothing allows them; the bundle says why\n"
       "skipped: web-client, web-join (pass --allow-skip web-client,web-join to accept a stage that cannot run here)"},
      {"both",
       outcome_of({{"audio", Status::Failed}, {"web-join", Status::Skipped}}),
       "some stages failed; some stages were skipped and nothing allows them; the bundle says why\n"
       "skipped: web-join (pass --allow-skip web-join to accept a stage that cannot run here)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(verdict(c.outcome), c.verdict);
  }
}

TEST(Commands, RunReportLines) {
  RunOutcome outcome = outcome_of({{"audio", Status::Passed}});
  EXPECT_EQ(run_report(outcome), "\nbundle: bundles/orvik-run-20240102-030405.zip (3.1 MB)\nall stages passed\n");
  // Four files against a limit of three names: the count still says 4, while "stages/04-d/y" is
  // missing from the line. The first report above has nothing left out and so no such line.
  outcome.left_out = {"stages/01-a/big.bin", "stages/02-b/video.mp4", "stages/03-c/x", "stages/04-d/y"};
  // 104857600 / 1048576 is exactly 100, printed with its one decimal as 100.0.
  outcome.zip_bytes = 104857600;
  EXPECT_EQ(run_report(outcome),
            "\nbundle: bundles/orvik-run-20240102-030405.zip (100.0 MB)\n"
            "left out to fit 100 MB: 4 files, starting with stages/01-a/big.bin, stages/02-b/video.mp4, stages/03-c/x "
            "(DROPPED.txt lists all)\nall stages passed\n");
}

}  // namespace
}  // namespace harness
