// zqi images. The first byte is how many of the largest levels to drop (0 to 15); the rest is the file.
// Every surface that decodes is expanded to RGBA as the texture code would when the GPU cannot take it.
#include <cstdint>
#include <span>

#include "assets/zqi/zqi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace zqi = assets::zqi;
  if (size == 0) return 0;
  const std::uint32_t drop_levels = data[0] & 0x0F;
  const std::span<const std::uint8_t> file(data + 1, size - 1);

  if (auto header = zqi::read_header(file)) {
    (void)zqi::format_name(header->format);
  } else {
    (void)header.error().text();
  }
  auto image = zqi::decode(file, drop_levels);
  if (!image) {
    (void)image.error().text();
    return 0;
  }
  for (const zqi::ZqiSurface& surface : image->surfaces) {
    const zqi::RgbaPixels rgba = zqi::expand_blocks(surface, image->layout);
    if (rgba.bytes().size() != std::size_t{surface.width} * surface.height * 4) __builtin_trap();
  }
  return 0;
}
