/*
 * Searches the lines of a status listing for a player's name as a whole word, passing over lines
 * marked as bots.
 */
#include "harness/stages/client_dedicated.h"

#include "util/ascii.h"

namespace harness::client_dedicated {

bool status_lists_player(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    if (line.find(" bot ") != std::string::npos) continue;
    std::string_view rest = line;
    while (!rest.empty()) {
      while (!rest.empty() && util::is_ascii_space(rest.front())) rest.remove_prefix(1);
      // `end` becomes the length of the next word; it stays 0 when only blanks were left, and
      // `rest` is then empty.
      std::size_t end = 0;
      while (end < rest.size() && !util::is_ascii_space(rest[end])) ++end;
      // Whole words are compared, so "bob" is not found in "bobby".
      if (end > 0 && rest.substr(0, end) == name) return true;
      rest.remove_prefix(end);
    }
  }
  return false;
}

}  // namespace harness::client_dedicated
