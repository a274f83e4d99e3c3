// The localized texts of the synthetic install's menus, HUD and scripts (localized_common_mp), in one table.
//
//   testkit::add_frontend_strings(install.zone("localized_common_mp"));
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "testkit/install/synthetic_install.h"

namespace testkit {

// Key (upper case, without '@') and English text.
std::span<const std::pair<std::string_view, std::string_view>> frontend_strings();
void add_frontend_strings(ZoneBuilder& localized);

}  // namespace testkit
