/*
 * Picks one of two optional names and cuts a path down to its file stem; both functions return
 * nothing rather than an empty string.
 */
#include "client/console/names.h"

#include "util/utf8.h"

namespace text {

std::optional<std::string> optional_name(bool take_first, std::optional<std::string_view> first,
                                         std::optional<std::string_view> second) {
  const std::optional<std::string_view> name = take_first ? first : second;
  if (!name || name->empty()) return std::nullopt;
  return std::string(*name);
}

std::optional<std::string> path_stem(std::optional<std::string_view> path) {
  if (!path) return std::nullopt;
  const std::size_t separator = path->find_last_of("/\\");
  const std::string_view last = separator == std::string_view::npos ? *path : path->substr(separator + 1);
  if (last.empty() || last == "..") return std::nullopt;
  // A dot at index 0 starts no extension: `.hidden` stays whole, while `.a.b` is cut at index 2 to
  // `.a`.
  const std::size_t dot = last.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot);
  return util::lossy_utf8(stem);
}

}  // namespace text
