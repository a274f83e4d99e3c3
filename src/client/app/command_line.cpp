/*
 * Runs the command line's console lines through the shell, or through the input state when there
 * is none, and turns the saved bot count into commands. Without a shell a line is first searched
 * for shell words, so that it runs whole or not at all. The count is read, capped and then written
 * out by separate functions.
 */
#include "client/app/command_line.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/console/route.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace app {

namespace {

// The command words of the line that only the shell can run, in line order.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  for (const auto& command : input::config::split_commands(line)) {
    // front() needs at least one word.
    if (command.empty()) continue;
    const auto owner = console::route_command(command.front());
    if (owner && owner->kind == console::OwnerKind::Shell) words.push_back(command.front());
  }
  return words;
}

}  // namespace

void run_command_line(std::span<const std::string> lines, ShellLines* shell, input::InputState& input) {
  for (const std::string& line : lines) {
    if (shell != nullptr) {
      shell->run_line(line);
      continue;
    }
    if (const auto words = shell_words(line); !words.empty()) {
      logging::warn("orvik::app", "the command line's line needs the menus, which this run has none of; not run",
                    {{"line", line}, {"commands", fmt::format("{}", fmt::join(words, " "))}});
      continue;
    }
    input::exec_command_text(input, line, std::nullopt, false);
  }
}

std::uint32_t bot_count_setting(const input::InputState& input) {
  const auto text = input::cvar::get(input.dvars, "bot_count");
  if (!text) return 0;
  const auto count = util::parse_decimal<std::uint64_t>(util::trim(*text));
  if (!count) return 0;
  // Parsed as 64 bits and capped before narrowing, so 4294967297 gives 64 and doesn't wrap to 1.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, kMaxSavedBots));
}

std::vector<std::string> bot_count_commands(bool bots_option_given, const input::InputState& input) {
  if (bots_option_given) return {};
  const std::uint32_t count = bot_count_setting(input);
  if (count == 0) return {};
  // Both commands carry the capped count: a saved 200 gives "set bot_count 64" and "bots 64",
  // which also brings the dvar into range.
  return {fmt::format("set bot_count {}", count), fmt::format("bots {}", count)};
}

}  // namespace app
