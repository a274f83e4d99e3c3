/*
 * Looks through model names in the order given and stops at the first with the tag bone; the
 * bolted check gives it the registry's names and turns a miss into an error text.
 */
#include "client/fx_selftest/tag_origin.h"

#include <algorithm>

#include "util/ascii.h"

namespace fx_selftest {

std::optional<std::string> find_tag_origin_model(std::span<const std::string> names,
                                                 const content::ContentRegistry& content) {
  for (const std::string& name : names) {
    const content::SharedNames bones = content::find_slot7_info(content, name);
    if (!bones) continue;
    const bool has_tag = std::ranges::any_of(*bones, [](const content::SharedText& bone) {
      // A bone entry can be null, so it is tested before its text is compared.
      return bone && util::iequals(*bone, "tag_origin");
    });
    if (has_tag) return name;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> bolted_effect_model(const content::ContentRegistry& content) {
  const std::vector<std::string> names = content::find_xmodels_matching(content, "");
  if (auto model = find_tag_origin_model(names, content)) return *std::move(model);
  return std::unexpected(std::string("no loaded script model with tag_origin"));
}

}  // namespace fx_selftest
