// Whether a gametype can run: its script must be loaded from the map's or the common zones. Names that
// begin with "_" are the gametype scripts' shared helpers, never a gametype of their own.
#pragma once

#include <string_view>

#include "content/registry.h"

namespace server::game {

bool is_valid_gametype(const content::ContentRegistry& registry, std::string_view name);

}  // namespace server::game
