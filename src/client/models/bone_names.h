// The bone names of a model as the loaded zones recorded them (the map's zones first, then the common ones),
// for the caches that prepare models. The lists are the registry's own: the names stay shared with it and
// nothing is copied. Only the client uses it.
//
//   auto lists = models::bone_name_lists(registry, names);
//   if (!lists) return std::unexpected(lists.error());   // "model x has no bone names"
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/registry.h"

namespace models {

// Never null on success; a model recorded with no bones gives an empty list. A name the zones do not know
// gives "model {name} has no bone names".
std::expected<content::SharedNames, std::string> bone_names_of(const content::ContentRegistry& content,
                                                               std::string_view name);

// One list per name, in order; the first name without bone names ends the collection with its error.
std::expected<std::vector<content::SharedNames>, std::string> bone_name_lists(
    const content::ContentRegistry& content, std::span<const std::string_view> names);

}  // namespace models
