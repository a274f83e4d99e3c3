/*
 * Looks models up in the content registry and turns a null result into an error text, so a caller
 * that gets a value can dereference it without a null check.
 */
#include "client/models/bone_names.h"

#include <fmt/format.h>

namespace models {

std::expected<content::SharedNames, std::string> bone_names_of(const content::ContentRegistry& content,
                                                               std::string_view name) {
  content::SharedNames names = content::find_slot7_info(content, name);
  if (!names) return std::unexpected(fmt::format("model {} has no bone names", name));
  return names;
}

std::expected<std::vector<content::SharedNames>, std::string> bone_name_lists(
    const content::ContentRegistry& content, std::span<const std::string_view> names) {
  std::vector<content::SharedNames> lists;
  lists.reserve(names.size());
  for (const std::string_view name : names) {
    auto found = bone_names_of(content, name);
    // Lists gathered so far are dropped here, so the caller gets either one list per name or only
    // the error.
    if (!found) return std::unexpected(std::move(found).error());
    lists.push_back(*std::move(found));
  }
  return lists;
}

}  // namespace models
