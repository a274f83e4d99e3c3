// The shell's stat commands: the menus read and change the live stats (the shell's `stats`, beside its
// profile) through statset, statgetindvar, statsetusingtable, statclearbitmask and statclearperknew;
// readstats and uploadstats load and save them through the profile's stats file. None of them stops a
// batch: bad indices and short operand lists end in a warning or a 0.
//
//   const auto w = shell::stat_batch_words(batch);   // once, when the dispatcher starts the batch
//   if (shell::run_stat_command(shell, input, folded, words, w)) ...
#pragma once

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/input/state.h"
#include "client/shell/shell.h"

namespace shell {

// Every word of every command of the batch, in order, without the words "(", ")" and ",": the operands
// statsetusingtable reads, whatever brackets and commas the menu wrote around them.
std::vector<std::string> stat_batch_words(const std::deque<input::QueuedCommand>& batch);

// Runs `folded` (the command word in ASCII lower case) when it is one of the seven stat commands; false
// for any other word, which is left to the caller.
bool run_stat_command(Shell& shell, input::InputState& input, std::string_view folded, std::span<const std::string> words,
                      std::span<const std::string> batch_words);

}  // namespace shell
