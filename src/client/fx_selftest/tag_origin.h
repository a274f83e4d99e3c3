// The model the effects self-test bolts its effects to: the first loaded model with a "tag_origin" bone, as
// the loaded zones record its bones. Only the client uses it.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "content/registry.h"

namespace fx_selftest {

// The first of `names` whose bones include "tag_origin" (ASCII case ignored); a name without recorded bones
// is passed over. None when no name qualifies.
std::optional<std::string> find_tag_origin_model(std::span<const std::string> names,
                                                 const content::ContentRegistry& content);

// The bolted-effects check's model among every model of the loaded zones, or the check's failure text.
std::expected<std::string, std::string> bolted_effect_model(const content::ContentRegistry& content);

}  // namespace fx_selftest
