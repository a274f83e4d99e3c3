#include "logging/redact.h"

#include <array>
#include <vector>

#include "util/ascii.h"

namespace logging {
namespace {

constexpr std::array<std::string_view, 4> kKeys = {"password", "passwd", "cdkey", "cd_key"};

constexpr bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == ':' || c == '=' || c == '\\';
}

constexpr bool ends_unquoted_value(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '"' || c == '\'' || c == ',' ||
         c == '\\';
}

// Compared in place rather than on a lower-cased copy, so the common case allocates nothing.
bool matches_at(std::string_view word, std::size_t at, std::string_view key) {
  if (at + key.size() > word.size()) return false;
  for (std::size_t k = 0; k < key.size(); ++k) {
    if (util::to_lower(word[at + k]) != key[k]) return false;
  }
  return true;
}

// "server::rcon", "cl.connect", "--connect" and the like name things; they are not commands with arguments.
bool is_path_component(std::string_view text, std::size_t word_start) {
  if (word_start == 0) return false;
  const char before = text[word_start - 1];
  if (before == '-' || before == '.' || before == '/' || before == '{') return true;
  return word_start >= 2 && before == ':' && text[word_start - 2] == ':';
}

}  // namespace

bool has_secret_key(std::string_view word) {
  // Every key starts with p or c; this runs on every word of every written line.
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = util::to_lower(word[i]);
    if (c != 'p' && c != 'c') continue;
    for (std::string_view key : kKeys) {
      if (key[0] == c && matches_at(word, i, key)) return true;
    }
  }
  return false;
}

std::optional<std::pair<std::size_t, std::size_t>> value_span(std::string_view text, std::size_t word_end) {
  std::size_t pos = word_end;
  std::optional<char> quote;
  std::size_t escapes = 0;  // backslashes right before the opening quote: how deeply the text is escaped
  while (pos < text.size() && is_separator(text[pos])) {
    if (text[pos] == '"' || text[pos] == '\'') {
      quote = text[pos];
      escapes = 0;
      while (pos - escapes > word_end && text[pos - escapes - 1] == '\\') ++escapes;
    }
    ++pos;
  }
  if (pos >= text.size()) return std::nullopt;
  std::size_t end = pos;
  if (quote) {
    // The closing quote is escaped as deeply as the opening one; a quote inside the value is escaped one
    // level deeper (its backslash run differs modulo twice the opening run plus two), so a secret holding
    // a quote is masked whole. The closing quote's own backslashes stay outside the mask.
    const std::size_t modulus = 2 * (escapes + 1);
    std::size_t run = 0;
    end = text.size();
    for (std::size_t i = pos; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++run;
        continue;
      }
      if (text[i] == *quote && run % modulus == escapes) {
        end = i - escapes;
        break;
      }
      run = 0;
    }
  } else {
    while (end < text.size() && !ends_unquoted_value(text[end])) ++end;
  }
  if (end == pos) return std::nullopt;
  return std::pair{pos, end};
}

namespace {

// Every secret needs one of these somewhere in the text (password and passwd both start with passw). Most
// lines hold none, and one pass over the bytes tells.
bool may_hold_secret(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i] | 0x20) {
      case 'p':
        if (matches_at(text, i, "passw")) return true;
        break;
      case 'c':
        if (matches_at(text, i, "cdkey") || matches_at(text, i, "cd_key") || matches_at(text, i, "connect")) return true;
        break;
      case 'r':
        if (matches_at(text, i, "rcon")) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace

Redacted redact(std::string_view text) {
  if (!may_hold_secret(text)) return Redacted(text);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_word_char(text[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && is_word_char(text[pos])) ++pos;
    const std::string_view word = text.substr(start, pos - start);

    bool is_connect = false;
    bool starts_secret = has_secret_key(word);
    if (!starts_secret && (word.size() == 4 || word.size() == 7) &&
        (util::iequals(word, "rcon") || util::iequals(word, "connect"))) {
      starts_secret = !is_path_component(text, start);
      is_connect = starts_secret && word.size() == 7;
    }
    if (!starts_secret) continue;

    auto value = value_span(text, pos);
    // connect takes the server address first; the password is the argument after it.
    if (value && is_connect) value = value_span(text, value->second);
    if (value) {
      ranges.push_back(*value);
      pos = value->second;
    }
  }
  if (ranges.empty()) return Redacted(text);

  std::string masked;
  masked.reserve(text.size());
  std::size_t copied = 0;
  for (const auto& [first, last] : ranges) {
    masked.append(text.substr(copied, first - copied));
    masked.append(kMask);
    copied = last;
  }
  masked.append(text.substr(copied));
  return Redacted(std::move(masked));
}

}  // namespace logging
