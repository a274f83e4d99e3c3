#include "testkit/png.h"

#include <algorithm>

#include <png.h>

namespace testkit {

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out{.width = image.width, .height = image.height, .rgba = std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::vector<std::uint8_t> encode_png(const DecodedPng& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, picture.rgba.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.rgba.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> encode_png(const DecodedPng& picture, PngColour colour) {
  if (colour == PngColour::Rgba) return encode_png(picture);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> colour_map;
  const std::size_t count = picture.rgba.size() / 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* rgba = picture.rgba.data() + i * 4;
    switch (colour) {
      case PngColour::Rgb:
        pixels.insert(pixels.end(), rgba, rgba + 3);
        break;
      case PngColour::Grey:
        pixels.push_back(rgba[0]);
        break;
      case PngColour::Palette: {
        std::size_t entry = 0;
        while (entry * 3 < colour_map.size() && !std::equal(rgba, rgba + 3, colour_map.begin() + entry * 3)) ++entry;
        if (entry * 3 == colour_map.size()) {
          if (entry == 256) return {};
          colour_map.insert(colour_map.end(), rgba, rgba + 3);
        }
        pixels.push_back(static_cast<std::uint8_t>(entry));
        break;
      }
      case PngColour::Rgba:
        break;
    }
  }
  image.format = colour == PngColour::Rgb    ? PNG_FORMAT_RGB
                 : colour == PngColour::Grey ? PNG_FORMAT_GRAY
                                             : PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(colour_map.size() / 3);
  const void* map = colour_map.empty() ? nullptr : colour_map.data();
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, map)) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, map)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace testkit
