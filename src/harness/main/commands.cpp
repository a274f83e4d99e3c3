/*
 * Turns the program's words into a command, carries it out and hands back the exit code. main
 * splits the words with pick_command and passes on what is left; a run then goes through logging,
 * option parsing, the suite and the report, in that order, and the other commands branch off
 * before it. Parsing lays the words over defaults taken from the mode and the environment. Bad
 * words travel back as a message in std::expected, and refuse turns that message into text and an
 * exit code.
 */
#include "harness/main/commands.h"

#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "harness/bundle/bundle.h"
#include "harness/child/child.h"
#include "harness/diff/diff.h"
#include "harness/stages/table.h"
#include "harness/suite/suite.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "platform/folders.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace harness {
namespace {

constexpr std::string_view kTarget = "orvik_harness";
constexpr std::string_view kNoPromptVariable = "ORVIK_NO_PROMPT";

// Writes by length, so the view needs no terminating null. The flush puts the text on screen
// before wait_for_enter blocks and keeps it in order with what goes to standard error.
void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void write_err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Returns the exit code so that a caller can print the refusal and leave in one statement.
int refuse(std::string_view message) {
  write_err(usage_error(message));
  return kUsageExit;
}

std::string join(std::span<const std::string> texts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

// The pieces between commas, each as it stands; "" gives one empty piece.
std::vector<std::string_view> comma_pieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  for (;;) {
    // With no comma left, find gives npos and substr(0, npos) takes the whole rest, so the last
    // piece is pushed before the return. "a,,b" gives "a", "" and "b"; "a," gives "a" and "". The
    // pieces are views into the caller's text and must not outlive it.
    const auto comma = value.find(',');
    pieces.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    value.remove_prefix(comma + 1);
  }
}

// Unicode trimming is kept for text that decodes; other bytes go through util::trim, so the
// caller's own check decides about them.
std::string_view trimmed(std::string_view piece) {
  return util::is_valid_utf8(piece) ? util::trim_unicode(piece) : util::trim(piece);
}

// Both bundles are read, a then b, before a line of the report is written.
int compare_bundles(const std::string& first, const std::string& second) {
  // Each bundle has its own LogErrors, filled by its read and handed to diff::write as a map, so
  // the two sides stay apart.
  diff::LogErrors errors_a;
  const auto a = bundle::read(first, errors_a);
  if (!a) {
    write_err(fmt::format("error: {}\n", a.error().detail));
    return kUsageExit;
  }
  diff::LogErrors errors_b;
  const auto b = bundle::read(second, errors_b);
  if (!b) {
    write_err(fmt::format("error: {}\n", b.error().detail));
    return kUsageExit;
  }
  // The exit code tells whether the report was written, not whether the bundles differ: 0 follows
  // any successful write.
  if (auto written = diff::write(*a, errors_a.map(), *b, errors_b.map(), stdout); !written) {
    write_err(fmt::format("error: {}\n", written.error().message));
    return kUsageExit;
  }
  return 0;
}

}  // namespace

CommandWords pick_command(std::span<const std::string> words) {
  if (words.empty()) return {Command::DefaultRun, words};
  const std::string& first = words.front();
  if (first == "run") return {Command::Run, words.subspan(1)};
  if (first == "diff") return {Command::Diff, words.subspan(1)};
  if (first == "stages") return {Command::Stages, words.subspan(1)};
  // Must come before the "--" test below, which would otherwise take "--help" for a run option.
  if (first == "help" || first == "-h" || first == "--help") return {Command::Help, words.subspan(1)};
  if (first == "__child") return {Command::Child, words.subspan(1)};
  // The words are passed on whole, because the first one is already an option that
  // parse_run_options has to see.
  if (first.size() >= 2 && first.starts_with("--")) return {Command::Run, words};
  return {Command::Unknown, words};
}

int main(std::span<const std::string> words) {
  const auto [command, rest] = pick_command(words);
  switch (command) {
    case Command::DefaultRun: return run(rest, RunMode::Default);
    case Command::Run: return run(rest, RunMode::Asked);
    case Command::Diff:
      // Diff insists on exactly two words, which makes rest[0] and rest[1] valid; stages and help
      // ignore extra words.
      if (rest.size() != 2) return refuse("diff takes two bundles");
      return compare_bundles(rest[0], rest[1]);
    case Command::Stages: write_out(stage_listing()); return 0;
    case Command::Help:
      write_out(std::string(kUsage) + "\n");
      return 0;
    case Command::Child: {
      auto args = parse_child_args(rest);
      if (!args) return refuse(args.error());
      return child::run_stage(*args);
    }
    case Command::Unknown: break;
  }
  // front() is valid here: pick_command answers Unknown only when there is a first word.
  return refuse(fmt::format("unknown command {}", words.front()));
}

RunOptions start_options(RunMode mode, const platform::Environment& env, std::optional<std::filesystem::path> program_dir) {
  RunOptions options;
  const std::optional<std::string> no_prompt = env.get(kNoPromptVariable);
  // Presence with any text turns the prompt off, so "0" does so just as "1" does; unset and empty
  // both leave it on.
  options.prompt = !no_prompt || no_prompt->empty();
  options.program_dir = std::move(program_dir);
  // Reads options.program_dir because the parameter has been moved from. Without a known program
  // folder the default mode keeps the out_dir that RunOptions starts with.
  if (mode == RunMode::Default && options.program_dir) options.out_dir = *options.program_dir;
  return options;
}

// Works on its own copy of the options, so a refusal leaves the caller's untouched. Repeated
// --stage, --script and --allow-skip add up; for --vexa, --out and --timeout the last one wins.
std::expected<RunOptions, std::string> parse_run_options(std::span<const std::string> words, RunOptions options) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& option = words[i];
    if (option == "--no-prompt") {
      options.prompt = false;
      continue;
    }
    const bool takes_value = option == "--stage" || option == "--script" || option == "--vexa" || option == "--out" ||
                             option == "--timeout" || option == "--allow-skip";
    // Tested before the missing value, so an unknown option in last place is reported as unknown.
    if (!takes_value) return std::unexpected(fmt::format("unknown option {}", option));
    if (i + 1 == words.size()) return std::unexpected(fmt::format("{} needs a value", option));
    // The next word is the value whatever it looks like: "--out --stage" sets the folder to
    // "--stage". The increment keeps the loop from reading it again as an option.
    const std::string& value = words[++i];
    if (option == "--stage") {
      // Pieces are looked up untrimmed, so " audio" and the empty piece in "audio," are refused,
      // unlike under --allow-skip.
      for (const std::string_view piece : comma_pieces(value)) {
        const StageDef* row = suite::find_stage(piece);
        if (row == nullptr) return std::unexpected(fmt::format("unknown stage {} (see `orvik-harness stages`)", piece));
        // Takes the row's name instead of the piece, which is a view into the words and lasts no
        // longer than they do.
        options.selections.push_back(Selection::of_stage(row->name));
      }
    } else if (option == "--script") {
      options.selections.push_back(Selection::of_script(value));
    } else if (option == "--vexa") {
      options.install = value;
    } else if (option == "--out") {
      options.out_dir = value;
    } else if (option == "--timeout") {
      const auto seconds = util::parse_decimal<std::uint64_t>(value);
      if (!seconds) return std::unexpected(std::string("--timeout takes whole seconds"));
      options.timeout = WholeSeconds(*seconds);
    } else {
      // What remains is --allow-skip. Blank pieces are dropped, so " audio , ,net-info" gives
      // "audio" and "net-info". A name starting with "script:" is accepted unchecked, since
      // scripts have no row in the stage table.
      for (std::string_view piece : comma_pieces(value)) {
        piece = trimmed(piece);
        if (piece.empty()) continue;
        if (suite::find_stage(piece) == nullptr && !piece.starts_with("script:")) {
          return std::unexpected(fmt::format("--allow-skip: unknown stage {} (see `orvik-harness stages`)", piece));
        }
        options.allow_skip.emplace_back(piece);
      }
    }
  }
  return options;
}

std::expected<ChildArgs, std::string> parse_child_args(std::span<const std::string> words) {
  ChildArgs args;
  // Words are read in pairs of option and value, so an odd count fails at its last word. Stage
  // names are not looked up here.
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const std::string& option = words[i];
    const bool known = option == "--dir" || option == "--stage" || option == "--script" || option == "--install" ||
                       option == "--dump-socket";
    if (!known || i + 1 == words.size()) return std::unexpected(std::string("__child is internal"));
    const std::string& value = words[i + 1];
    if (option == "--dir") {
      args.dir = value;
    } else if (option == "--stage") {
      args.stage = value;
    } else if (option == "--script") {
      args.script = value;
    } else if (option == "--install") {
      args.install = value;
    } else {
      args.dump_socket = value;
    }
  }
  return args;
}

std::string usage_error(std::string_view message) { return fmt::format("error: {}\n\n{}\n", message, kUsage); }

std::string stage_listing() {
  std::string listing;
  for (const StageDef& row : stage_table()) {
    // The width pads but does not cut: a name of 20 characters or more is printed whole, with no
    // space after it.
    fmt::format_to(std::back_inserter(listing), "{:<20}{}{}\n", row.name, row.description,
                   row.in_default_suite ? "" : " (not in the default suite)");
  }
  return listing;
}

std::string verdict(const RunOutcome& outcome) {
  // run_passed settles both this text and the exit code in run_and_report, so the two agree.
  if (suite::run_passed(outcome)) {
    if (outcome.accepted_skips.empty()) return "all stages passed";
    return fmt::format("all stages passed; skipped as --allow-skip named them: {}", join(outcome.accepted_skips, ", "));
  }
  std::vector<std::string> reasons;
  if (outcome.has_failures()) reasons.emplace_back("some stages failed");
  if (!outcome.unexpected_skips.empty()) reasons.emplace_back("some stages were skipped and nothing allows them");
  std::string text = fmt::format("{}; the bundle says why", join(reasons, "; "));
  if (!outcome.unexpected_skips.empty()) {
    // The same names are joined twice: with ", " for reading, and with "," so that they can be
    // pasted as one word after --allow-skip.
    fmt::format_to(std::back_inserter(text), "\nskipped: {} (pass --allow-skip {} to accept a stage that cannot run here)",
                   join(outcome.unexpected_skips, ", "), join(outcome.unexpected_skips, ","));
  }
  return text;
}

std::string run_report(const RunOutcome& outcome) {
  std::string text = fmt::format("\nbundle: {} ({:.1f} MB)\n", outcome.zip_path.string(),
                                 static_cast<double>(outcome.zip_bytes) / 1048576.0);
  if (!outcome.left_out.empty()) {
    // The smaller of 3 and the count keeps the span inside the vector when fewer than three files
    // were left out.
    const std::span<const std::string> first(outcome.left_out.data(), std::min<std::size_t>(3, outcome.left_out.size()));
    fmt::format_to(std::back_inserter(text), "left out to fit 100 MB: {} files, starting with {} (DROPPED.txt lists all)\n",
                   outcome.left_out.size(), join(first, ", "));
  }
  text += verdict(outcome);
  text += '\n';
  return text;
}

namespace {

int run_and_report(std::span<const std::string> words, RunMode mode) {
  auto options = parse_run_options(words, start_options(mode, platform::system_environment(), platform::executable_folder()));
  if (!options) return refuse(options.error());
  // The suite fills in only when nothing was selected, so a lone --script runs just that script.
  if (options->selections.empty()) options->selections = suite::default_stages();
  const util::Result<RunOutcome> outcome = suite::run(*options);
  if (!outcome) {
    logging::error(kTarget, fmt::format("could not write the bundle: {}", outcome.error().message));
    return kUsageExit;
  }
  write_out(run_report(*outcome));
  return suite::run_passed(*outcome) ? 0 : 1;
}

// Someone who double-clicked the program sees the result before the window closes; end of input or an
// error ends the wait too.
void wait_for_enter() {
  write_out("\nSend the zip above to whoever asked for it. Press Enter to close.\n");
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
  }
}

}  // namespace

// Logging starts first, so a failure reported through logging::error comes after init; the result
// of init is dropped and the run goes on regardless. The wait in the default mode follows every
// outcome, failures included, and leaves the exit code alone.
int run(std::span<const std::string> words, RunMode mode) {
  (void)logging::init(logging::LogConfig{.extra_layers = {}, .log_dir = std::nullopt, .app = "harness", .echo = true});
  const int code = run_and_report(words, mode);
  if (mode == RunMode::Default) wait_for_enter();
  return code;
}

}  // namespace harness
