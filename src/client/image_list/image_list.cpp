/*
 * Produces the text lines of the image list: one row per distinct image, then the count and two
 * memory totals. print() gathers cached and map images, drops repeats by case-folded name, sorts
 * them and formats each row. The format label comes from the image's load definition if it has
 * one, otherwise from the header of its file in the virtual file system. A label that cannot be
 * found adds a warning line and never stops the listing.
 */
#include "client/image_list/image_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <set>
#include <string_view>

#include "assets/zqi/zqi.h"

namespace image_list {
namespace {

using assets::zone::GfxImage;

// Six characters wide, like the labels in kD3dFormats, so the columns after it stay aligned.
constexpr std::string_view kUnknownFormat = "??????";

// Packs the first character into the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844. Going
// through unsigned char keeps a negative char from spreading its sign into the higher bytes.
constexpr std::uint32_t four_cc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

struct D3dFormat {
  std::uint32_t code;
  std::string_view label;
};
constexpr D3dFormat kD3dFormats[] = {
    {21, "RGBA32"}, {22, "RGB32 "}, {28, "A8    "}, {50, "L8    "}, {51, "AL16  "}, {114, "R32F  "},
    {four_cc('D', 'X', 'T', '1'), "DXT1  "}, {four_cc('D', 'X', 'T', '3'), "DXT3  "},
    {four_cc('D', 'X', 'T', '5'), "DXT5  "},
};

// The position is the track number, so the order must not change; 9 is "world" and anything from
// 10 up is "unknown".
constexpr std::string_view kTracks[] = {"misc", "debug", "$tex+?", "ui", "lmap", "light", "f/x", "hud", "model", "world"};

std::string_view track_label(std::uint8_t track) { return track < std::size(kTracks) ? kTracks[track] : "unknown"; }

// ",,brick" gives "brick"; an empty name or one of commas alone gives an empty view. The view
// points into the argument, which must outlive it.
std::string_view display_name(const std::string& name) {
  const std::size_t first = name.find_first_not_of(',');
  return first == std::string::npos ? std::string_view() : std::string_view(name).substr(first);
}

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string folded(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// name and image borrow from the images reached through print()'s arguments and own nothing.
struct Listed {
  std::string key;
  std::string_view name;  // the image's own, without its leading commas
  const GfxImage* image;
};

// A load definition settles the matter: an unlisted code is an error and the file is not tried.
std::expected<std::string_view, std::string> format_label(const Listed& listed, const assets::vfs::Vfs& vfs) {
  if (const auto& def = listed.image->load_def) {
    for (const D3dFormat& f : kD3dFormats) {
      if (f.code == def->format) return f.label;
    }
    return std::unexpected(fmt::format("unsupported D3D image format {}", static_cast<std::int32_t>(def->format)));
  }
  const std::string path = fmt::format("images/{}.zqi", listed.name);
  const auto bytes = assets::vfs::read_file(vfs, path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", path, bytes.error().text()));
  // The outer result reports a failed read, the inner one an absent file, so each gets its own
  // message.
  if (!*bytes) return std::unexpected(path + " not found");
  const auto header = assets::zqi::read_header(**bytes);
  if (!header) return std::unexpected(fmt::format("{}: {}", path, header.error().text()));
  const std::string_view label = assets::zqi::format_name(header->format);
  // A readable header whose format has no name gives the question marks without a warning.
  return label.empty() ? kUnknownFormat : label;
}

// Rounded to the nearest and halves to even. Callers pass quotients that are exact in a double (a byte
// count times 10 over a power of two), so a printed tie really is one and does not depend on how the
// formatter rounds.
std::int64_t nearest_even(double exact) { return static_cast<std::int64_t>(std::nearbyint(exact)); }

// Tenths as a number with one decimal.
std::string with_one_decimal(double exact_tenths) {
  const std::int64_t tenths = nearest_even(exact_tenths);
  // The sign is printed apart because -3 / 10 is 0 and would lose it: -3 tenths becomes "-0.3".
  // Negating as unsigned also keeps the lowest 64-bit value from overflowing.
  const std::uint64_t magnitude = tenths < 0 ? 0 - static_cast<std::uint64_t>(tenths) : static_cast<std::uint64_t>(tenths);
  return fmt::format("{}{}.{}", tenths < 0 ? "-" : "", magnitude / 10, magnitude % 10);
}

}  // namespace

std::string kilobytes(std::int64_t bytes) {
  const double k = static_cast<double>(bytes) / 1024;
  // The test uses the unrounded value, so 10,239 bytes print as "10.0k" and 10,240 as "10k". Below
  // that, ties go to the even tenth: 1,280 bytes give 1.2 and 1,792 give 1.8.
  if (k >= 10) return fmt::format("{:>7}k", nearest_even(k));
  return fmt::format("{:>7}k", with_one_decimal(static_cast<double>(bytes * 10) / 1024));
}

std::vector<std::string> print(CachedImages cached, MapImages map_images, const assets::vfs::Vfs& vfs) {
  std::vector<Listed> listed;
  std::set<std::string, std::less<>> seen;
  const auto consider = [&](const SharedImage& image) {
    if (!image || !image->name) return;
    const std::string_view name = display_name(*image->name);
    std::string key = folded(name);
    // The first image with a name wins. Cached images are considered first, so they take
    // precedence over map images.
    if (!seen.insert(key).second) return;
    listed.push_back({std::move(key), name, image.get()});
  };
  for (const auto& [name, image] : cached) consider(image);
  for (const auto& [name, images] : map_images) {
    // Only the last image of each map entry is considered.
    if (!images.empty()) consider(images.back());
  }
  std::ranges::sort(listed, {}, &Listed::key);
  // Being stable, this keeps the name order from the sort above for images equal in both track and
  // current size. Sizes compare as signed, the same way they are printed and totalled.
  std::ranges::stable_sort(listed, [](const Listed& a, const Listed& b) {
    if (a.image->track != b.image->track) return a.image->track < b.image->track;
    return static_cast<std::int32_t>(a.image->card_memory[0]) < static_cast<std::int32_t>(b.image->card_memory[0]);
  });

  std::vector<std::string> lines;
  lines.emplace_back("\n-fmt- -dimension-currentmin_pc  --name-------");
  // 64 bits wide, since a sum of many 32-bit sizes could overflow 32.
  std::int64_t current_total = 0;
  std::int64_t min_pc_total = 0;
  for (const Listed& l : listed) {
    const GfxImage& image = *l.image;
    const auto label = format_label(l, vfs);
    // The warning comes just before its row, which is still printed and still counted in the
    // totals.
    if (!label) lines.push_back(fmt::format("WARNING: imagelist image '{}': {}", l.name, label.error()));
    const auto current = static_cast<std::int32_t>(image.card_memory[0]);
    const auto min_pc = static_cast<std::int32_t>(image.card_memory[1]);
    current_total += current;
    min_pc_total += min_pc;
    lines.push_back(fmt::format("{:>4} x {:<4} {}  {}{}{}  {}", image.width, image.height,
                                label ? *label : kUnknownFormat, track_label(image.track), kilobytes(current),
                                kilobytes(min_pc), l.name));
  }
  lines.emplace_back(" ---------");
  lines.push_back(fmt::format(" {} total images", listed.size()));
  const auto megabytes = [](std::int64_t total) {
    // Scaled to tenths of a megabyte before rounding: 1,572,864 bytes become 15 and print as 1.5.
    return with_one_decimal(static_cast<double>(total) * 10 / 1048576);
  };
  lines.push_back(fmt::format(" {:>5} MB current total image size", megabytes(current_total)));
  lines.push_back(fmt::format(" {:>5} MB min_pc total image size", megabytes(min_pc_total)));
  lines.emplace_back("Related commands: meminfo, imagelist, gfx_world, gfx_model, cg_drawfps, com_statmon, tempmeminfo");
  return lines;
}

}  // namespace image_list
