// The install's multiplayer zones: the fastfiles of zone/english whose names mark them as MP zones. The
// suite counts them for the manifest; the asset-load stage decodes each.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace harness::asset_load {

// Extension "ff" in any case and a lower-cased stem of more than two characters that begins with "mp_" or
// ends with "_mp".
bool is_mp_zone(const std::filesystem::path& file);

// The MP zone files of the install's zone/english folder (its name in any case), in path order.
util::Result<std::vector<std::filesystem::path>> list_zones(const std::filesystem::path& install);

}  // namespace harness::asset_load
