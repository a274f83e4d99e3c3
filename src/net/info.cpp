/*
 * Writes and reads backslash-separated key/value text, splits message arguments into words and
 * builds the userinfo command. Text is read through for_each_info, from which parse_info copies
 * pairs and info_value takes a view, while find_info and info_int search a list already parsed. No
 * state is kept between calls.
 */
#include "net/info.h"

#include <fmt/format.h>

#include <optional>

#include "util/ascii.h"
#include "util/decimal.h"
#include "util/utf8.h"

namespace net::oob {
namespace {

// Working bytewise is fine for UTF-8, where a backslash byte never occurs inside a longer
// character.
void append_without_backslashes(std::string& out, std::string_view text) {
  for (const char c : text) out.push_back(c == '\\' ? '/' : c);
}

}  // namespace

// Adds to what `out` already holds. Empty fields keep their backslashes, so an empty pair is
// written as two.
void append_info(std::string& out, const InfoList& info) {
  for (const InfoPair& pair : info) {
    out.push_back('\\');
    append_without_backslashes(out, pair.key);
    out.push_back('\\');
    append_without_backslashes(out, pair.value);
  }
}

std::string format_info(const InfoList& info) {
  std::string out;
  append_info(out, info);
  return out;
}

// The visitor gets views of `text`; copying them lets the list outlive it.
InfoList parse_info(std::string_view text) {
  InfoList info;
  for_each_info(text, [&](std::string_view key, std::string_view value) {
    info.push_back({std::string(key), std::string(value)});
    return true;
  });
  return info;
}

std::optional<std::string_view> info_value(std::string_view text, std::string_view key, InfoLead lead) {
  std::optional<std::string_view> found;
  for_each_info(
      text,
      [&](std::string_view pair_key, std::string_view value) {
        if (util::iequals(pair_key, key)) found = value;
        // Stops at the first match, or a repeated key would overwrite it. An empty value counts as
        // found, as the optional is then set.
        return !found;
      },
      lead);
  return found;
}

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> words;
  words.reserve(8);  // connect requests and file requests hold six words or fewer
  // Unset means no word has begun, which differs from an empty word: "" in quotes gives one empty
  // word, spaces give none.
  std::optional<std::string> word;
  bool quoted = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"') {
      // A quote toggles the mode without ending the word, so x"a b"y becomes xa by. One left open
      // runs to the end.
      quoted = !quoted;
      if (!word) word.emplace();
      ++at;
      continue;
    }
    if (c < 0x80) {
      if (!quoted && util::is_white_space(c)) {
        if (word) words.push_back(std::move(*word));
        word.reset();
        ++at;
        continue;
      }
      // A run of plain ASCII is copied at once.
      std::size_t end = at + 1;
      while (end < text.size()) {
        const auto next = static_cast<unsigned char>(text[end]);
        if (next >= 0x80 || next == '"' || (!quoted && util::is_white_space(next))) break;
        ++end;
      }
      if (!word) word.emplace();
      word->append(text.substr(at, end - at));
      at = end;
      continue;
    }
    // Other characters are decoded one at a time; an ill-formed byte is copied as it is.
    const util::Utf8Char ch = util::decode_one(text.substr(at));
    if (!quoted && util::is_white_space(ch.code)) {
      if (word) words.push_back(std::move(*word));
      word.reset();
    } else {
      if (!word) word.emplace();
      word->append(text.substr(at, ch.length));
    }
    at += ch.length;
  }
  if (word) words.push_back(std::move(*word));
  return words;
}

std::string userinfo_command(std::string_view player_name, std::int32_t rate, std::int32_t snaps) {
  std::string name;
  name.reserve(player_name.size());
  std::size_t at = 0;
  while (at < player_name.size()) {
    const util::Utf8Char ch = util::decode_one(player_name.substr(at));
    const char32_t code = ch.code;
    // These characters are removed, not replaced: a;b becomes ab.
    const bool dropped = code == '\\' || code == '"' || code == ';' || code < 32 || (code >= 127 && code <= 159);
    if (!dropped) {
      // An ill-formed byte decodes to U+FFFD, which is written as such: the command stays valid UTF-8.
      const bool well_formed = code != 0xFFFD || player_name.substr(at, ch.length) == "\xEF\xBF\xBD";
      // The length may exceed the reserve above, as one ill-formed byte becomes three.
      name.append(well_formed ? player_name.substr(at, ch.length) : std::string_view("\xEF\xBF\xBD"));
    }
    at += ch.length;
  }
  return fmt::format("userinfo \"\\name\\{}\\rate\\{}\\snaps\\{}\"", name, rate, snaps);
}

// The pointer leads into `info` and holds only while that list is alive and unchanged.
const std::string* find_info(const InfoList& info, std::string_view key) {
  for (const InfoPair& pair : info) {
    // The length first, here: most keys of an info text differ from the one asked for in length already.
    if (pair.key.size() == key.size() && util::iequals(pair.key, key)) return &pair.value;
  }
  return nullptr;
}

std::int32_t info_int(const InfoList& info, std::string_view key) {
  const std::string* value = find_info(info, key);
  if (value == nullptr) return 0;
  // Text such as "5 players" or an overflowing 2147483648 gives 0, so callers can't tell it from a
  // real 0.
  return util::parse_decimal<std::int32_t>(util::trim_unicode(*value)).value_or(0);
}

}  // namespace net::oob
