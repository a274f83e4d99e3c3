#include "server/core/command_line.h"

#include <algorithm>

#include "util/utf8.h"

namespace server {
namespace {

bool is_blank_command(std::string_view command) { return util::trim_unicode(command).empty(); }

// Tab, line feed, vertical tab, form feed, carriage return and blank: the white space below 0x80.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

void CommandBuffer::insert(std::string_view text) {
  auto split = split_commands(text);
  commands.insert(commands.begin(), std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
}

std::vector<std::string> split_commands(std::string_view text) {
  std::vector<std::string> commands;
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    if (!is_blank_command(current)) commands.push_back(std::move(current));
    current.clear();
  };
  // Every special character is ASCII, so walking bytes never splits a multi-byte character.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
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

void tokenize_command(std::string_view command, std::vector<std::string>& words) {
  std::size_t count = 0;
  std::string* word = nullptr;  // the word being built, once one has started
  auto start = [&]() -> std::string& {
    if (!word) {
      if (count == words.size()) words.emplace_back();
      word = &words[count];
      word->clear();
    }
    return *word;
  };
  auto finish = [&] {
    if (word) {
      ++count;
      word = nullptr;
    }
  };
  // Quotes and ASCII white space are single bytes, so runs of other bytes are copied whole; only bytes
  // from 0x80 on are decoded, to find the white space beyond ASCII.
  std::size_t at = 0;
  while (at < command.size()) {
    const auto byte = static_cast<unsigned char>(command[at]);
    if (byte == '"') {
      start();
      const std::size_t close = command.find('"', at + 1);
      const std::size_t end = close == std::string_view::npos ? command.size() : close;
      *word += command.substr(at + 1, end - at - 1);
      at = close == std::string_view::npos ? end : close + 1;
    } else if (byte >= 0x80) {
      const auto ch = util::decode_one(command.substr(at));
      const std::size_t length = std::max<std::size_t>(ch.length, 1);  // malformed bytes are copied as they are
      if (util::is_white_space(ch.code)) {
        finish();
      } else {
        start() += command.substr(at, length);
      }
      at += length;
    } else if (is_ascii_white_space(byte)) {
      finish();
      ++at;
    } else {
      std::size_t end = at + 1;
      while (end < command.size()) {
        const auto next = static_cast<unsigned char>(command[end]);
        if (next == '"' || next >= 0x80 || is_ascii_white_space(next)) break;
        ++end;
      }
      start() += command.substr(at, end - at);
      at = end;
    }
  }
  finish();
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
