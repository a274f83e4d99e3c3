// Loading a zqi image by name through the search path: "images/<name>.zqi", found and read like any
// other game file, then decoded. A missing, unreadable or undecodable image is returned as its `ZqiError`,
// not logged: the texture code logs it once with the image and substitutes its own fallback.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "assets/vfs/search_path.h"
#include "assets/zqi/zqi.h"

namespace assets::zqi {

std::expected<ZqiImage, ZqiError> load_image(const vfs::Vfs& vfs, std::string_view name, std::uint32_t drop_levels);

}  // namespace assets::zqi
