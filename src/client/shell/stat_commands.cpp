/*
 * Runs the stat commands against the shell's stats vector, choosing a handler by the lower-cased
 * command word. Handlers that take an index check it against the vector first and log a warning
 * instead of writing when it is out of range. Most read only their own command's words, but the
 * table-driven set reads the words of the whole batch, which the caller gathers with
 * stat_batch_words before running the commands.
 */
#include "client/shell/stat_commands.h"

#include <cmath>
#include <fmt/format.h>

#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/profile/mpdata.h"
#include "client/shell/command.h"
#include "client/ui/table_lookup.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/decimal.h"

namespace shell {
namespace {

constexpr std::string_view kTarget = "orvik::shell";

using Words = std::span<const std::string>;

// A missing operand reads as empty text, which command_number turns into 0, so "statset 7" stores
// 0 in stat 7.
std::string_view word_at(Words words, std::size_t index) {
  return index < words.size() ? std::string_view(words[index]) : std::string_view();
}

// The number rule's value widened with its sign, so a negative number is never a valid index.
bool valid_index(const Shell& shell, std::int64_t index) {
  // The limit is the vector's present size and not a constant: with 100 stats, index 160 is
  // refused.
  return index >= 0 && index < static_cast<std::int64_t>(shell.stats.size());
}

void stat_set(Shell& shell, Words words) {
  const std::int64_t index = command_number(word_at(words, 1));
  if (valid_index(shell, index)) {
    shell.stats[static_cast<std::size_t>(index)] = command_number(word_at(words, 2));
    return;
  }
  static logging::dedup::DedupSite site;
  logging::warn(site, "statset", kTarget, "stat index out of range", {{"stat", word_at(words, 1)}});
}

void stat_get_in_dvar(Shell& shell, input::InputState& input, Words words) {
  const std::int64_t index = command_number(word_at(words, 1));
  // A refused index still writes the dvar, as 0, so it does not keep the result of an earlier
  // request.
  std::int32_t value = 0;
  if (valid_index(shell, index)) {
    value = shell.stats[static_cast<std::size_t>(index)];
  } else {
    static logging::dedup::DedupSite site;
    logging::warn(site, "statgetindvar", kTarget, "stat index out of range, read as 0", {{"stat", word_at(words, 1)}});
  }
  input::cvar::set(input.dvars, word_at(words, 2), std::to_string(value), false);
}

void stat_set_using_table(Shell& shell, Words w) {
  // The seven words are the command, the stat index, one word that is not read, the table, the
  // search column, the key and the result column. Positions count from the start of the batch, so
  // they line up only when this command comes first.
  if (w.size() < 7) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "statsetusingtable", kTarget, "statsetusingtable: too few arguments",
                  {{"args", static_cast<std::int64_t>(w.size())}});
    return;
  }
  const std::string text =
      ui::env::table_lookup(shell.ui, w[3], command_number(w[4]), w[5], command_number(w[6]));
  const std::int64_t index = command_number(w[1]);
  if (valid_index(shell, index)) {
    // A look-up without a match gives empty text, which parses to 0, so the stat is overwritten
    // and does not keep its old value.
    shell.stats[static_cast<std::size_t>(index)] = input::config::parse_int(text);
    return;
  }
  static logging::dedup::DedupSite site;
  logging::warn(site, "statsetusingtable", kTarget, "stat index out of range", {{"stat", w[1]}});
}

void stat_clear_bitmask(Shell& shell, const input::InputState& input, Words words) {
  // Either operand may name a dvar that holds the number.
  const auto operand = [&](std::size_t at) {
    const std::string_view word = word_at(words, at);
    std::string held = input::cvar::text_or_empty(input.dvars, word);
    return held.empty() ? std::string(word) : held;
  };
  const std::string index_text = operand(1);
  const std::string mask_text = operand(2);
  const std::int64_t index = command_number(index_text);
  if (!valid_index(shell, index)) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "statclearbitmask", kTarget, "stat index out of range", {{"stat", index}});
    return;
  }
  // A mask that is not a number ends the command without a warning and leaves the stat as it was.
  if (!util::parse_double(util::trim(mask_text))) return;
  auto& stat = shell.stats[static_cast<std::size_t>(index)];
  // The mask names the bits to clear: 0xFF with mask 12 (bits 4 and 8) becomes 0xF3.
  stat = static_cast<std::int32_t>(static_cast<std::uint32_t>(stat) & ~static_cast<std::uint32_t>(command_number(mask_text)));
}

void stat_clear_perk_new(Shell& shell, Words words) {
  std::string_view perk;
  // Skips quotes and brackets that stand as words of their own, so "( specialty_fast )" and
  // "specialty_fast" name the same perk.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] != "\"" && words[i] != "(" && words[i] != ")") {
      perk = words[i];
      break;
    }
  }
  // Finds the perk in column 4 and takes its stat index from column 1. An unknown perk yields 0,
  // which the range check below refuses.
  const std::int32_t index = command_number(ui::env::table_lookup(shell.ui, "mp/statstable.csv", 4, perk, 1));
  std::string message;
  if (index < 150 || index > 298) {
    message = fmt::format("invalid stat index {}", index);
  } else if (!valid_index(shell, index)) {
    message = fmt::format("no stat {}", index);
  } else {
    auto& stat = shell.stats[static_cast<std::size_t>(index)];
    if ((stat & 3) == 0) {
      message = fmt::format("stat {} isn't unlocked", index);
    } else {
      // Sets the low two bits to 01 and keeps the rest: 6 (binary 110) becomes 5 (101).
      stat = (stat & ~3) + 1;
      return;
    }
  }
  logging::warn(kTarget, fmt::format("statClearPerkNew: {}", message), {{"perk", perk}});
}

void upload_stats(Shell& shell) {
  // There are three outcomes: an error is logged and printed, a real write is reported, and a
  // success that wrote nothing, as when unchanged stats are uploaded again, stays silent.
  const auto written = profile::write_mpdata(shell.profile, shell.stats);
  if (!written) {
    // The player sees where the stats should have gone; the reason goes to the log.
    logging::warn(kTarget, "cannot write the stats", {{"profile", shell.profile.name}, {"error", written.error()}});
    print_console(shell, fmt::format("Unable to write stats: {}.", profile::stats_path_text(shell.profile)));
  } else if (*written == profile::WriteOutcome::Written) {
    print_console(shell, "Successfully wrote stats data");
  }
}

}  // namespace

std::vector<std::string> stat_batch_words(const std::deque<input::QueuedCommand>& batch) {
  std::vector<std::string> words;
  for (const auto& command : batch) {
    for (const auto& word : command.args) {
      // Brackets and commas are dropped only as separate words; one attached to other text, as in
      // "(3000", stays.
      if (word != "(" && word != ")" && word != ",") words.push_back(word);
    }
  }
  return words;
}

bool run_stat_command(Shell& shell, input::InputState& input, std::string_view folded, Words words, Words batch_words) {
  if (folded == "statset") {
    stat_set(shell, words);
  } else if (folded == "statgetindvar") {
    stat_get_in_dvar(shell, input, words);
  } else if (folded == "statsetusingtable") {
    stat_set_using_table(shell, batch_words);
  } else if (folded == "statclearbitmask") {
    stat_clear_bitmask(shell, input, words);
  } else if (folded == "statclearperknew") {
    stat_clear_perk_new(shell, words);
  } else if (folded == "readstats") {
    // The whole vector is replaced, so the size of what was read becomes the new index limit.
    shell.stats = profile::read_mpdata(shell.profile);
  } else if (folded == "uploadstats") {
    upload_stats(shell);
  } else {
    return false;
  }
  return true;
}

}  // namespace shell
