// Console text into commands and words. Every text the server runs (start-up words, configuration
// files, console lines, the remote console, control requests) is cut into single commands at ";" and
// line ends outside double quotes, "//" comments dropped; a command is cut into words at Unicode white
// space, double quotes grouping words and being dropped. There is no escape character.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The server's queue of single commands. `wait_mark` holds the rest of the queue until the run loop's
// next pass.
struct CommandBuffer {
  std::deque<std::string> commands;
  bool wait_mark = false;

  // Appends the text's commands at the back.
  void queue(std::string_view text);
  // Puts the text's commands at the front, in their own order, so that they run before the rest.
  void insert(std::string_view text);
};

std::vector<std::string> split_commands(std::string_view text);
std::vector<std::string> tokenize_command(std::string_view command);
// The same into `words`, whose strings are reused: nothing is allocated once they have grown.
void tokenize_command(std::string_view command, std::vector<std::string>& words);
// The word as command text: unchanged without white space, else in double quotes.
std::string quote_word(std::string_view word);

}  // namespace server
