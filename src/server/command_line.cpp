/*
 * Splits console text into commands and a command into words. CommandBuffer puts split commands at
 * the back or the front of its list. Splitting leaves the double quotes in a command, because
 * tokenizing still needs them to find the words and drops them itself.
 */
#include "server/command_line.h"

#include "util/utf8.h"

namespace server {
namespace {

bool is_blank_command(std::string_view command) { return util::trim_unicode(command).empty(); }

bool has_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto ch = util::decode_one(text.substr(at));
    if (util::is_white_space(ch.code)) return true;
    at += ch.length;
  }
  return false;
}

}  // namespace

void CommandBuffer::queue(std::string_view text) {
  for (auto& command : split_commands(text)) commands.push_back(std::move(command));
}

// Inserts the whole run at once, so the new commands keep their own order: "a;b" put before a
// waiting c gives a, b, c.
void CommandBuffer::insert(std::string_view text) {
  auto split = split_commands(text);
  commands.insert(commands.begin(), std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
}

std::vector<std::string> split_commands(std::string_view text) {
  std::vector<std::string> commands;
  std::string current;
  bool quoted = false;
  // Blank commands are dropped. The clear is needed because a moved-from string has no specified
  // content.
  auto finish = [&] {
    if (!is_blank_command(current)) commands.push_back(std::move(current));
    current.clear();
  };
  // Every special character is ASCII, so walking bytes never splits a multi-byte character.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Inside quotes a semicolon, a line feed and "//" are plain text, so say "a;b" stays one
    // command.
    if (quoted) {
      current += c;
      if (c == '"') quoted = false;
      continue;
    }
    if (c == ';' || c == '\n') {
      finish();
    } else if (c == '\r') {
    } else if (c == '"') {
      current += c;
      quoted = true;
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      const auto line_end = text.find('\n', at);
      if (line_end == std::string_view::npos) break;
      at = line_end - 1;  // the line feed ends the command on the next step
    } else {
      current += c;
    }
  }
  finish();
  return commands;
}

// Reuses the strings already in words and cuts the surplus at the end, so command must not view
// into them. The word pointer stays valid because the vector grows only while no word is open.
void tokenize_command(std::string_view command, std::vector<std::string>& words) {
  std::size_t count = 0;
  std::string* word = nullptr;  // the word being built, once one has started
  bool quoted = false;
  auto start = [&]() -> std::string& {
    if (!word) {
      if (count == words.size()) words.emplace_back();
      word = &words[count];
      word->clear();
    }
    return *word;
  };
  for (std::size_t at = 0; at < command.size();) {
    // ASCII needs no decoding; only the rest can hold a multi-byte white-space character.
    const auto byte = static_cast<unsigned char>(command[at]);
    char32_t code = byte;
    std::size_t length = 1;
    if (byte >= 0x80) {
      const auto ch = util::decode_one(command.substr(at));
      code = ch.code;
      length = ch.length;
    }
    const std::string_view bytes = command.substr(at, length);
    at += length;
    if (quoted) {
      if (code == '"') {
        quoted = false;
      } else {
        start() += bytes;
      }
    } else if (util::is_white_space(code)) {
      if (word) {
        ++count;
        word = nullptr;
      }
    } else if (code == '"') {
      quoted = true;
      // Starting the word here makes "" count as an empty word. Quotes do not end a word either:
      // a"b c"d becomes ab cd.
      start();
    } else {
      start() += bytes;
    }
  }
  if (word) ++count;
  words.resize(count);
}

std::vector<std::string> tokenize_command(std::string_view command) {
  std::vector<std::string> words;
  tokenize_command(command, words);
  return words;
}

std::string quote_word(std::string_view word) {
  if (!has_white_space(word)) return std::string(word);
  return "\"" + std::string(word) + "\"";
}

}  // namespace server
