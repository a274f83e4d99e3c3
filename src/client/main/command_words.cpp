#include "client/main/command_words.h"

#include "net/ui_text.h"
#include "util/ascii.h"

namespace client::main {
namespace {

// The first command of a console text: it ends at ";" or a line end; words end at blanks; a double quote
// runs to the next unescaped one (\" \\ \n inside); "//" starts a comment to the line's end.
std::vector<std::string> first_command(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ';' || c == '\n' || c == '\r') break;
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') break;
    std::string word;
    if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) {
          const char next = text[i + 1];
          word += next == 'n' ? '\n' : next;
          i += 2;
          continue;
        }
        word += text[i++];
      }
      if (i < text.size()) ++i;
    } else {
      while (i < text.size() && !util::is_ascii_space(text[i]) && text[i] != ';' &&
             !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
        word += text[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::string quote_word(std::string_view text) {
  std::string out;
  net::ui::quote(text, out);
  return out;
}

std::optional<std::vector<std::string>> set_command_words(std::string_view text) {
  std::vector<std::string> words = first_command(text);
  if (words.empty()) return std::nullopt;
  for (const std::string_view name : {"set", "seta", "sets", "setu"}) {
    if (util::iequals(words.front(), name)) return words;
  }
  return std::nullopt;
}

}  // namespace client::main
