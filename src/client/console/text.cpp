/*
 * Builds the lines sent to a server and the candidates offered by completion. Outgoing words pass
 * through `clean_text` first and are quoted afterwards, since cleaning would turn the added double
 * quotes into single ones. The scans decode one character at a time but copy the original bytes.
 * `button_candidates` keeps its position in the caller's cursor, so nothing here holds state
 * between calls.
 */
#include "client/console/text.h"

#include <algorithm>

#include "client/console/route.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace console {
namespace {

// Tab, line feed and U+0085 are white space as well as controls. Cleaning drops them before the
// white space test, so `a<tab>b` becomes `ab` and needs no quotes.
bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

bool holds_white_space(std::string_view text) {
  while (!text.empty()) {
    const util::Utf8Char c = util::decode_one(text);
    if (util::is_white_space(c.code)) return true;
    text.remove_prefix(c.length);
  }
  return false;
}

// Drops the white space at the end of a line; the line's bytes before it stay as they were.
std::string trim_trailing_white_space(std::string line) {
  // `end` is the offset just past the last character that is not white space. For `score ` it
  // stops at 5 while `at` reaches 6; a line of blanks leaves it at 0.
  std::size_t end = 0;
  std::string_view rest = line;
  std::size_t at = 0;
  while (!rest.empty()) {
    const util::Utf8Char c = util::decode_one(rest);
    at += c.length;
    if (!util::is_white_space(c.code)) end = at;
    rest.remove_prefix(c.length);
  }
  line.resize(end);
  return line;
}

}  // namespace

std::string clean_text(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  while (!text.empty()) {
    const util::Utf8Char c = util::decode_one(text);
    if (c.code == U'"') {
      cleaned.push_back('\'');
    } else if (!is_control(c.code)) {
      // Copying the source bytes, not the decoded code, lets ill-formed bytes through unchanged.
      cleaned.append(text.substr(0, c.length));
    }
    text.remove_prefix(c.length);
  }
  return cleaned;
}

std::vector<std::string> quote_arguments(std::span<const std::string> words) {
  std::vector<std::string> quoted;
  quoted.reserve(words.size());
  for (const std::string& word : words) {
    std::string cleaned = clean_text(word);
    if (holds_white_space(cleaned)) cleaned = '"' + cleaned + '"';
    quoted.push_back(std::move(cleaned));
  }
  return quoted;
}

std::optional<std::string> server_command_text(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  std::string line = util::to_lower(words.front());
  const auto args = words.subspan(1);
  // A prefix test, so `say_team` and even `sayit` take this path.
  if (line.starts_with("say")) {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined.append(args[i]);
    }
    const std::string text = clean_text(joined);
    // Tested after cleaning, so a text of control characters alone counts as blank too.
    if (util::trim_unicode(text).empty()) return std::nullopt;
    line.append(" \"").append(text).push_back('"');
    return line;
  }
  line.push_back(' ');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line.push_back(' ');
    const std::string cleaned = clean_text(args[i]);
    // Without quotes an empty argument would vanish when the server splits the line.
    if (cleaned.empty() || holds_white_space(cleaned)) {
      line.append("\"").append(cleaned).push_back('"');
    } else {
      line.append(cleaned);
    }
  }
  // With no arguments the space added after the command word is still at the end; this removes it.
  return trim_trailing_white_space(line);
}

std::string set_command_text(std::string_view name, std::string_view value, bool archive) {
  std::string line = archive ? "seta " : "set ";
  line.append(name).append(" \"").append(clean_text(value)).push_back('"');
  return line;
}

bool completion_matches(std::string_view typed, std::string_view candidate) {
  if (candidate.size() < typed.size()) return false;
  return std::ranges::equal(typed, candidate.substr(0, typed.size()),
                            [](char t, char c) { return t == util::to_lower(c); });
}

std::optional<std::string> button_candidates(ButtonCursor& cursor, std::string_view typed) {
  const auto names = button_commands();
  while (cursor.next < names.size()) {
    const char sign = cursor.minus_owed ? '-' : '+';
    std::string candidate = sign + std::string(names[cursor.next]);
    // The cursor moves on before the match test, so a returned candidate is not offered twice.
    // With `-` typed, `+actionslot` is built and rejected, then `-actionslot` is returned with
    // `next` at 1.
    if (cursor.minus_owed) ++cursor.next;
    cursor.minus_owed = !cursor.minus_owed;
    if (completion_matches(typed, candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace console
