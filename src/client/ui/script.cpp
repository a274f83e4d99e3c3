/*
 * Turns menu script text into commands in two passes: tokenize cuts the text into words and ';'
 * marks, then parse groups the words by the count word_count gives for the first word of each
 * group. A ';' leaves the first pass as an empty optional, so a quoted ";" stays an ordinary word
 * and cannot end a command. Neither pass checks that a command exists or has all its words; one
 * cut off by ';' or the end of the text comes out short.
 */
#include "client/ui/script.h"

#include <array>
#include <optional>
#include <utility>

#include "logging/log.h"
#include "util/ascii.h"

namespace ui::script {
namespace {

struct Counted {
  std::string_view word;
  std::size_t count;
};

// A count too low here turns the leftover words into a command of their own; one too high swallows
// the start of the next command when no ';' stands between them.
constexpr std::array kCounted = {
    Counted{"wait", 1}, Counted{"focusfirst", 1}, Counted{"getautoupdate", 1},
    Counted{"open", 2}, Counted{"show", 2}, Counted{"hide", 2}, Counted{"exec", 2}, Counted{"play", 2},
    Counted{"close", 2}, Counted{"fadein", 2}, Counted{"fadeout", 2}, Counted{"execnow", 2},
    Counted{"showmenu", 2}, Counted{"hidemenu", 2}, Counted{"setfocus", 2}, Counted{"feedertop", 2},
    Counted{"ingameopen", 2}, Counted{"ingameclose", 2}, Counted{"feederbottom", 2}, Counted{"setbackground", 2},
    Counted{"setfocusbydvar", 2}, Counted{"openforgametype", 2}, Counted{"closeforgametype", 2},
    Counted{"scriptmenuresponse", 2},
    Counted{"set", 3}, Counted{"setdvar", 3}, Counted{"setlocalvarint", 3}, Counted{"setlocalvarbool", 3},
    Counted{"setlocalvarfloat", 3}, Counted{"setlocalvarstring", 3},
    Counted{"execondvarintvalue", 4}, Counted{"execondvarfloatvalue", 4}, Counted{"execondvarstringvalue", 4},
    Counted{"execnowondvarintvalue", 4}, Counted{"execnowondvarfloatvalue", 4},
    Counted{"execnowondvarstringvalue", 4}, Counted{"scriptmenurespondondvarintvalue", 4},
    Counted{"scriptmenurespondondvarfloatvalue", 4}, Counted{"scriptmenurespondondvarstringvalue", 4},
    Counted{"setcolor", 6},
    Counted{"setitemcolor", 7},
};

constexpr bool separates(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// A quote also ends a bare word, so ab"c d" gives the two words ab and c d.
constexpr bool ends_word(char c) { return separates(c) || c == '"' || c == '(' || c == ')' || c == ',' || c == ';'; }

// A word, or none for a ';'.
using Token = std::optional<std::string>;

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (separates(c)) {
      ++at;
    } else if (c == '(' || c == ')' || c == ',') {
      tokens.emplace_back(std::string(1, c));
      ++at;
    } else if (c == ';') {
      tokens.emplace_back(std::nullopt);
      ++at;
    } else if (c == '"') {
      // There is no escape character: the next quote closes the word whatever stands before it. An
      // empty pair gives an empty word, which still holds a value and so is not taken for a ';'.
      const std::size_t close = text.find('"', at + 1);
      if (close == std::string_view::npos) {
        tokens.emplace_back(std::string(text.substr(at + 1)));
        static logging::dedup::DedupSite site;
        logging::warn(site, "script-quote", "orvik::ui::script",
                      "menu script has a quote that never closes, taking the rest as one word", {{"script", text}});
        break;
      }
      tokens.emplace_back(std::string(text.substr(at + 1, close - at - 1)));
      at = close + 1;
    } else {
      // Bytes of a UTF-8 sequence are never one of the ASCII stops, so a byte walk splits as a character walk.
      std::size_t end = at;
      while (end < text.size() && !ends_word(text[end])) ++end;
      tokens.emplace_back(std::string(text.substr(at, end - at)));
      at = end;
    }
  }
  return tokens;
}

}  // namespace

std::size_t word_count(std::string_view command_word) {
  for (const Counted& c : kCounted) {
    if (util::iequals(c.word, command_word)) return c.count;
  }
  return 0;
}

std::vector<Command> parse(std::string_view text) {
  std::vector<Token> tokens = tokenize(text);
  std::vector<Command> commands;
  std::size_t i = 0;
  while (true) {
    while (i < tokens.size() && !tokens[i]) ++i;
    if (i == tokens.size()) break;
    // Looked up before the loop below moves the word out of its token.
    const std::size_t limit = word_count(*tokens[i]);
    Command command;
    // Takes at least one word each time, as the command starts empty and a limit is 0 or more than
    // 0, so the outer loop moves on. In 'wait 100' the limit 1 stops after wait, and 100 then
    // starts its own open-ended command.
    while (i < tokens.size() && tokens[i] && (limit == 0 || command.size() < limit)) {
      command.push_back(std::move(*tokens[i]));
      ++i;
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

}  // namespace ui::script
