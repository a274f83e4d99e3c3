// The smallest install a dedicated server starts from: the four base zones as fastfiles that hold no
// assets, beside the main archive the search path needs.
//
//   testkit::InstallTree tree;
//   testkit::minimal_server_install().write(tree);
#pragma once

#include <array>
#include <string_view>

#include "testkit/install/synthetic_install.h"

namespace testkit {

// In the order the server loads them.
inline constexpr std::array<std::string_view, 4> kBaseZones = {"code_post_gfx_mp", "localized_code_post_gfx_mp",
                                                               "common_mp", "localized_common_mp"};

SyntheticInstall minimal_server_install();

}  // namespace testkit
