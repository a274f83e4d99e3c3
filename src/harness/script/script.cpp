/*
 * Turns script text into commands, runs them in order against a console host and gathers one
 * report for every command. parse_text cuts the text into lines, and parse_line appends what it
 * finds in them to one shared list. run_commands carries out `echo` and `wait` itself and offers
 * the other words to the host; its two wrappers differ only in how `wait` passes the time.
 * check_script joins reading and running, with a host that refuses everything, and folds the
 * reports into one status and reason.
 */
#include "harness/script/script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "server/core/server.h"
#include "util/ascii.h"
#include "util/escape.h"
#include "util/utf8.h"

namespace harness {
namespace {

constexpr std::string_view kUnterminated = "unterminated quote";

// Used in failure details: a\b comes out as "a\\b", so odd characters in a script word stay
// visible.
std::string quoted_word(std::string_view word) {
  std::string text = "\"";
  util::append_escaped(text, word);
  text += '"';
  return text;
}

// Reads one line into commands; false when a quote is still open at its end.
bool parse_line(std::string_view line, std::uint64_t number, std::vector<ScriptCommand>& commands) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty(), so that "" still yields an argument, an empty one.
  bool in_word = false;
  bool in_quote = false;
  const auto end_word = [&] {
    if (in_word) words.push_back(std::move(word));
    // A moved-from string holds an unspecified value, so it has to be cleared before the next word
    // starts.
    word.clear();
    in_word = false;
  };
  const auto end_command = [&] {
    end_word();
    // Stray semicolons, blank lines and lines with only a comment end here without a command.
    if (words.empty()) return;
    ScriptCommand command{.command = util::to_lower(words.front()), .args = {}, .line = number, .written = words.front()};
    command.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
    commands.push_back(std::move(command));
    words.clear();
  };
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    // Inside quotes every byte but the closing quote is literal, so ; # and // lose their meaning
    // and a backslash escapes nothing.
    if (in_quote) {
      if (c == '"') in_quote = false;
      else word += c;
      ++at;
      continue;
    }
    // A quote may open or close in the middle of a word: a"b c"d is the single word ab cd.
    if (c == '"') {
      in_quote = true;
      in_word = true;
      ++at;
      continue;
    }
    // A comment may start right after a word's last letter: c//d leaves c. A single slash, as in
    // a/b, stays in the word.
    if (c == '#' || (c == '/' && at + 1 < line.size() && line[at + 1] == '/')) break;
    if (c == ';') {
      end_command();
      ++at;
      continue;
    }
    // Whole characters are decoded, not bytes, so that white space longer than one byte, such as
    // U+3000, parts words too. The loop relies on a length of at least one to move on.
    const util::Utf8Char next = util::decode_one(line.substr(at));
    if (util::is_white_space(next.code)) {
      end_word();
    } else {
      word.append(line.substr(at, next.length));
      in_word = true;
    }
    at += next.length;
  }
  // Earlier commands of this line may already be in the list; parse_text discards the whole list
  // when it gets false.
  if (in_quote) return false;
  end_command();
  return true;
}

// run_commands asks accepts first, so with this host execute isn't reached; it is there because
// the interface demands it.
class RefusingHost final : public ConsoleHost {
 public:
  bool accepts(std::string_view) override { return false; }
  std::expected<void, std::string> execute(const ScriptCommand&) override {
    return std::unexpected(std::string("the console accepts no command"));
  }
};

}  // namespace

namespace script {

std::vector<CommandReport> run_commands(std::span<const ScriptCommand> commands, ConsoleHost& host,
                                        const ScriptEffects& effects,
                                        const std::function<void(std::chrono::nanoseconds)>& wait) {
  std::vector<CommandReport> reports;
  reports.reserve(commands.size());
  // Together these decide whether a `wait` is pointless: some command was refused and none
  // succeeded. `echo` sets neither, nor does a command the host accepts but fails. A script with
  // only `wait 5` therefore still waits, while a refused `map x` before it makes it Skipped.
  bool refused = false;
  bool ran = false;
  for (const ScriptCommand& command : commands) {
    Outcome outcome;
    if (command.command == "echo") {
      std::string line;
      for (std::size_t i = 0; i < command.args.size(); ++i) {
        if (i > 0) line += ' ';
        line += command.args[i];
      }
      effects.print(line);
    } else if (command.command == "wait") {
      // The argument count is checked before the skip and the duration after it. Following a
      // refused command, a bare `wait` is still Failed, but `wait bad` is Skipped.
      if (command.args.size() != 1) {
        outcome = {OutcomeKind::Failed, "usage: wait <duration>"};
      } else if (refused && !ran) {
        // Nothing ran that time could act on.
        outcome = {OutcomeKind::Skipped, "nothing to wait for"};
      } else if (const auto duration = script::parse_duration(command.args[0])) {
        wait(*duration);
      } else {
        outcome = {OutcomeKind::Failed, fmt::format("bad duration {}", quoted_word(command.args[0]))};
      }
    } else if (!host.accepts(command.command)) {
      refused = true;
      outcome = {OutcomeKind::Failed,
                 fmt::format("unknown command {}: the console does not accept it", quoted_word(command.command))};
    } else if (auto done = host.execute(command); done) {
      ran = true;
    } else {
      outcome = {OutcomeKind::Failed, std::move(done.error())};
    }
    reports.push_back({.line = command.line, .command = script::command_text(command), .outcome = std::move(outcome)});
  }
  return reports;
}

}  // namespace script

const ScriptEffects& process_effects() {
  // Built on the first call and kept until the program ends, so the reference stays good as a
  // default argument.
  static const ScriptEffects effects{
      .print =
          [](std::string_view line) {
            // Written by length, since a string_view need not end in a null character.
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            // Flushed at once, so that a line shows before a following `wait` begins.
            std::fflush(stdout);
          },
      .sleep = [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); },
  };
  return effects;
}

namespace script {

std::expected<std::vector<ScriptCommand>, ParseError> parse_text(std::string_view text) {
  std::vector<ScriptCommand> commands;
  std::uint64_t number = 1;
  for (;;) {
    const std::size_t lf = text.find('\n');
    // Without a line feed lf is npos, and substr then takes all the remaining text as the last
    // line.
    if (!parse_line(text.substr(0, lf), number, commands)) return std::unexpected(ParseError{number, std::string(kUnterminated)});
    if (lf == std::string_view::npos) return commands;
    text.remove_prefix(lf + 1);
    ++number;
  }
}

// Splits the word at the first character that is neither digit nor point. "1.5s" gives 1.5 and
// "s", so 1,500,000,000 ns; "1e3" gives 1 and the unknown unit "e3", so nothing; "-1" stops at
// once with no digits.
std::optional<std::chrono::nanoseconds> parse_duration(std::string_view word) {
  std::size_t split = 0;
  std::size_t digits = 0;
  std::size_t points = 0;
  for (; split < word.size() && ((word[split] >= '0' && word[split] <= '9') || word[split] == '.'); ++split) {
    if (word[split] == '.') ++points;
    else ++digits;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  const std::string_view number = word.substr(0, split);
  const std::string_view unit = word.substr(split);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  double seconds;
  if (unit.empty() || unit == "s") seconds = value;
  else if (unit == "ms") seconds = value / 1000.0;
  else if (unit == "m") seconds = value * 60.0;
  else return std::nullopt;
  const double nanoseconds = std::round(seconds * 1e9);
  // The largest length the duration type holds: about 292 years.
  constexpr double kLimit = 9.2e18;
  // Tested before the cast, because converting a double outside the integer's range is undefined.
  // 9200000000 seconds lands on the limit and is refused; 9100000000 fits.
  if (!std::isfinite(nanoseconds) || nanoseconds < 0 || nanoseconds >= kLimit) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

std::string command_text(const ScriptCommand& command) {
  std::string text = command.command;
  for (const std::string& arg : command.args) {
    text += ' ';
    text += arg;
  }
  return text;
}

std::vector<CommandReport> run_in_server(std::span<const ScriptCommand> commands, ConsoleHost& host,
                                         server::Server& server, const ScriptEffects& effects) {
  // Only effects.print is used on this path; the time passes in the server, not in effects.sleep.
  return run_commands(commands, host, effects, [&](std::chrono::nanoseconds duration) { server::run_for(server, duration); });
}

std::vector<CommandReport> run_without_server(std::span<const ScriptCommand> commands, ConsoleHost& host,
                                              const ScriptEffects& effects) {
  return run_commands(commands, host, effects, effects.sleep);
}

StageReport check_script(std::string name, std::string_view text, const ScriptEffects& effects) {
  const auto commands = parse_text(text);
  if (!commands) return StageReport::failed(std::move(name), fmt::format("line {}: {}", commands.error().line, commands.error().message));
  RefusingHost host;
  StageReport report = StageReport::make(std::move(name), Status::Passed);
  report.commands = run_without_server(*commands, host, effects);
  for (const CommandReport& command : report.commands) {
    // Skipped commands don't fail the script. The search stops at the first failure, though later
    // ones stay in the reports.
    if (command.outcome.kind != OutcomeKind::Failed) continue;
    report.status = Status::Failed;
    report.reason = fmt::format("line {}: {}", command.line, command.outcome.detail);
    break;
  }
  return report;
}

}  // namespace script
}  // namespace harness
