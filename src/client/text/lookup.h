// Small text lookups the client's readers share: the value of a "key value" line in a text (the menus read
// an arena's game type and map so), the value after a command-line option, and the names a console
// completion offers for a typed prefix. Pure functions; nothing here logs. White space is Unicode white
// space. Client only.
//
//   const auto map = text::line_value(block, "map");                     // "mp_ruins"
//   args::Args cursor{words};
//   const auto port = args::option_value(cursor, "--connect");           // the next word, or an error
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The first line (split at "\n", a "\r" before it dropped) whose first word is `key` in any ASCII case:
// the rest of the line, trimmed, without double quotes at either end, lower-cased. A word alone on its line
// has no value and is passed over.
std::optional<std::string> line_value(std::string_view text, std::string_view key);

// The names whose lower-cased form starts with `prefix` (bytes as given), lower-cased, in order.
std::vector<std::string> names_with_prefix(std::span<const std::string_view> names, std::string_view prefix);

}  // namespace text

namespace args {

// The words of a command line and the next one to take.
struct Args {
  std::span<const std::string_view> words;
  std::size_t next = 0;
};

// Takes the next word as the option's value; "<option> needs a value" when there is none.
std::expected<std::string, std::string> option_value(Args& args, std::string_view option);

}  // namespace args
