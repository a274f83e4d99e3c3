/*
 * Reads values out of texts and command lines without keeping state of its own. line_value walks
 * views over the text, or over a repaired copy of it, and copies only the value it returns;
 * option_value moves the caller's cursor on success alone.
 */
#include "client/text/lookup.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace text {

std::optional<std::string> line_value(std::string_view text, std::string_view key) {
  // Must outlive rest, whose views may point into it.
  std::string repaired;
  std::string_view rest = util::as_utf8(text, repaired);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = util::trim_unicode(line);
    std::size_t word_end = 0;
    util::Utf8Char c{};
    while (word_end < line.size()) {
      c = util::decode_one(line.substr(word_end));
      if (util::is_white_space(c.code)) break;
      word_end += c.length;
    }
    // An empty line ends here too, with 0 equal to 0. Past this check the loop stopped at white
    // space, so c is the separator and its length is the number of bytes to skip.
    if (word_end == line.size()) continue;  // a word alone on its line
    if (!util::iequals(line.substr(0, word_end), key)) continue;
    std::string_view value = util::trim_unicode(line.substr(word_end + c.length));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return util::to_lower(value);
  }
  return std::nullopt;
}

std::vector<std::string> names_with_prefix(std::span<const std::string_view> names, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string_view name : names) {
    std::string lower = util::to_lower(name);
    if (lower.starts_with(prefix)) out.push_back(std::move(lower));
  }
  return out;
}

}  // namespace text

namespace args {

std::expected<std::string, std::string> option_value(Args& args, std::string_view option) {
  if (args.next >= args.words.size()) return std::unexpected(std::string(option) + " needs a value");
  return std::string(args.words[args.next++]);
}

}  // namespace args
