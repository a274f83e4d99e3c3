#include "logging/redact.h"

#include <algorithm>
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

struct Argument {
  std::size_t first;  // the value's bytes, without quotes
  std::size_t last;
  std::size_t after;  // where the next argument may start
};

// One argument of a command line as written into a log line: bare, or quoted and possibly escaped to any
// depth (a quoted value may be empty, unlike value_span's, so that an empty name still counts).
std::optional<Argument> next_argument(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  std::size_t escapes = 0;
  while (pos + escapes < text.size() && text[pos + escapes] == '\\') ++escapes;
  if (pos + escapes < text.size() && (text[pos + escapes] == '"' || text[pos + escapes] == '\'')) {
    const char quote = text[pos + escapes];
    const std::size_t first = pos + escapes + 1;
    const std::size_t modulus = 2 * (escapes + 1);
    std::size_t run = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++run;
        continue;
      }
      if (text[i] == quote && run % modulus == escapes) return Argument{first, i - escapes, i + 1};
      run = 0;
    }
    return Argument{first, text.size(), text.size()};
  }
  if (escapes > 0) return std::nullopt;
  std::size_t end = pos;
  while (end < text.size() && !ends_unquoted_value(text[end])) ++end;
  if (end == pos) return std::nullopt;
  return Argument{pos, end, end};
}

bool is_number(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Words that follow "connect" in the engine's own prose ("connect with a bad challenge refused", "connect
// refused: protocol mismatch", "connect to nobody", the milestone "connect and play"). Anything else in
// that place may be a server, even a bare LAN host name, so its next word is masked: a garbled message is
// cheaper than a leaked password.
constexpr std::array<std::string_view, 17> kConnectProseWords = {
    "again", "and", "attempt", "failed", "from", "in", "is", "never", "packet",
    "refused", "reply", "request", "response", "timed", "to", "was", "with"};

// The console's connect names a server first: an IP address, a host name (with or without a domain or
// port), localhost, or anything quoted. Prose that starts with the word names none.
bool looks_like_server(std::string_view text, std::pair<std::size_t, std::size_t> span) {
  std::string_view word = text.substr(span.first, span.second - span.first);
  if (span.first > 0 && (text[span.first - 1] == '"' || text[span.first - 1] == '\'')) return true;
  if (is_number(word)) return false;
  while (!word.empty() && (word.back() == ':' || word.back() == ',' || word.back() == ';')) word.remove_suffix(1);
  return std::none_of(kConnectProseWords.begin(), kConnectProseWords.end(),
                      [&](std::string_view prose) { return util::iequals(word, prose); });
}

// The password of a connect request as it travels ("connect <challenge> <protocol> <qport> <pure> <name>
// <password>"), told apart from the console's "connect <address> <password>" by its leading number.
std::optional<std::pair<std::size_t, std::size_t>> connect_request_password(std::string_view text,
                                                                            std::size_t word_end) {
  std::size_t pos = word_end;
  for (int i = 0; i < 6; ++i) {
    const auto argument = next_argument(text, pos);
    if (!argument) return std::nullopt;
    if (i == 0 && !is_number(text.substr(argument->first, argument->last - argument->first))) return std::nullopt;
    if (i == 5) {
      if (argument->first == argument->last) return std::nullopt;
      return std::pair{argument->first, argument->last};
    }
    pos = argument->after;
  }
  return std::nullopt;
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

    std::optional<std::pair<std::size_t, std::size_t>> value;
    if (is_connect) {
      // A connect request off the wire, or the console's connect with the server address first.
      value = connect_request_password(text, pos);
      if (!value) {
        value = value_span(text, pos);
        if (value && looks_like_server(text, *value)) {
          value = value_span(text, value->second);
        } else {
          value.reset();
        }
      }
    } else {
      value = value_span(text, pos);
    }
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
