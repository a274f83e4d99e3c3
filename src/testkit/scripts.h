// Game-script source texts for tests and benchmarks: a synthetic file that uses every statement form the
// scripts of a game mode use (includes, animation trees, developer blocks, switch, loops, threads, events),
// grown by repeating numbered functions until it reaches a requested size. Plain text, built without the
// script language's own code.
#pragma once

#include <cstddef>
#include <string>

namespace testkit {

// Two functions of the synthetic file (player_loop_<n> and announce_<n>); `n` makes their names distinct.
std::string synthetic_script_function(std::size_t n);

// Two "#include" lines, a "#using_animtree", a developer-only function and then pairs of functions numbered
// from 0 until the text is at least `min_bytes` long. function_count is the number of functions defined.
struct SyntheticScript {
  std::string text;
  std::size_t function_count = 0;
};
SyntheticScript synthetic_script(std::size_t min_bytes);

}  // namespace testkit
