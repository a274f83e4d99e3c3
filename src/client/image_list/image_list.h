// The "imagelist" console command: the images the shell and the current map hold, one row each with its
// size, pixel format, usage track and memory, ordered by track and then by size, and the totals. An image
// whose format is not in its load definition has it read from its zqi file's header on every run. Lines
// come back for the caller to print; nothing is logged and nothing is changed.
//
//   for (const std::string& line : image_list::print(shell_images, map_images, vfs)) console_print(line);
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assets/vfs/search_path.h"
#include "assets/zone/image.h"

namespace image_list {

using SharedImage = std::shared_ptr<const assets::zone::GfxImage>;
// The shell's image cache: one image per name, in the cache's order.
using CachedImages = std::span<const std::pair<std::string, SharedImage>>;
// The current map's image table: the images registered under each name in load order (the last counts).
using MapImages = std::span<const std::pair<std::string, std::vector<SharedImage>>>;

// "current" and "min_pc" sizes in kilobytes, as a row shows them: rounded to the nearest, halves to the
// even digit, with one decimal below 10.
std::string kilobytes(std::int64_t bytes);

std::vector<std::string> print(CachedImages cached, MapImages map_images, const assets::vfs::Vfs& vfs);

}  // namespace image_list
