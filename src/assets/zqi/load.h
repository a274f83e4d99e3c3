// Loading a zqi image by name through the search path: "images/<name>.zqi", found and read like any
// other game file, then decoded. A missing or undecodable image is logged once here and returned as its
// `ZqiError`; the texture code substitutes its own fallback.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "assets/vfs/search_path.h"
#include "assets/zqi/zqi.h"

namespace assets::zqi {

std::expected<ZqiImage, ZqiError> load_image(const vfs::Vfs& vfs, std::string_view name, std::uint32_t drop_levels);

}  // namespace assets::zqi
