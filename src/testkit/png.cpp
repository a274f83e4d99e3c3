/*
 * Turns PNG bytes into raw samples and back through libpng. The plain pair, decode_png and
 * encode_png, uses the simplified API and works in 8-bit RGBA; encode_png_as uses the row-by-row
 * writer, so that a picture can have another colour type, depth or interlacing. When libpng
 * reports an error the result is nullopt or an empty vector.
 */
#include "testkit/png.h"

#include <png.h>

namespace testkit {

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Must follow the begin call, which fills in the file's own format, and precede PNG_IMAGE_SIZE,
  // which depends on it. libpng then converts to RGBA: a 2 by 3 picture needs 24 bytes.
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
  // The first call only measures; the second writes into a buffer of that size.
  if (!png_image_write_get_memory_size(image, size, 0, picture.rgba.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.rgba.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

namespace {

void append_png_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Given no flush function, libpng would use its own, which treats the io pointer as a FILE*; here
// it is a vector.
void no_flush(png_structp) {}

}  // namespace

std::vector<std::uint8_t> encode_png_as(const RawPng& picture) {
  struct Kind {
    int type;
    std::size_t channels;
  };
  // Indexed by picture.colour, so the rows must stay in the order of that enum.
  constexpr Kind kinds[] = {{PNG_COLOR_TYPE_RGB, 3}, {PNG_COLOR_TYPE_RGB_ALPHA, 4}, {PNG_COLOR_TYPE_GRAY, 1},
                            {PNG_COLOR_TYPE_GRAY_ALPHA, 2}, {PNG_COLOR_TYPE_PALETTE, 1}};
  const Kind kind = kinds[static_cast<std::size_t>(picture.colour)];
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's errors jump back to this point, as no error handler was passed above.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &bytes, append_png_bytes, no_flush);
  png_set_IHDR(png, info, picture.width, picture.height, picture.bit_depth, kind.type,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // An incomplete last triple is dropped: seven bytes give two entries.
  for (std::size_t i = 0; i + 3 <= picture.palette.size(); i += 3) {
    palette.push_back({picture.palette[i], picture.palette[i + 1], picture.palette[i + 2]});
  }
  if (kind.type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  // Ten pixels of 16-bit RGB take 10 * 3 * 2 = 60 bytes. No byte swap is set, so 16-bit samples
  // must have their high byte first.
  const std::size_t stride = std::size_t{picture.width} * kind.channels * static_cast<std::size_t>(picture.bit_depth / 8);
  // Interlacing makes seven passes, otherwise one. Every pass is given all the rows, and libpng
  // picks the pixels that belong to it.
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < picture.height; ++y) png_write_row(png, picture.samples.data() + y * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace testkit
