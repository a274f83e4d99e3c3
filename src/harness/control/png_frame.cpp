#include "harness/control/png_frame.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace harness::control {
namespace {

static_assert(PNG_COLOR_TYPE_GRAY == 0 && PNG_COLOR_TYPE_RGB == 2 && PNG_COLOR_TYPE_PALETTE == 3 &&
              PNG_COLOR_TYPE_GRAY_ALPHA == 4 && PNG_COLOR_TYPE_RGB_ALPHA == 6);

PngColourType colour_type_of(int stored) {
  switch (stored) {
    case PNG_COLOR_TYPE_GRAY: return PngColourType::Grey;
    case PNG_COLOR_TYPE_RGB: return PngColourType::Rgb;
    case PNG_COLOR_TYPE_PALETTE: return PngColourType::Palette;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PngColourType::GreyAlpha;
    case PNG_COLOR_TYPE_RGB_ALPHA: return PngColourType::Rgba;
    default: return PngColourType::Other;
  }
}

// libpng reports a fault by calling back and never returning: the text is kept and the decode jumps back
// to where it began.
struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::string error;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  static_cast<PngSource*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_read(png_structp png, png_bytep out, png_size_t size) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (size > source->bytes.size() - source->at) png_error(png, "unexpected end of file");
  std::memcpy(out, source->bytes.data() + source->at, size);
  source->at += size;
}

// Decodes the first frame into `frame`; false with source.error or `refusal` set otherwise. Nothing with a
// destructor lives in this frame while libpng may jump out of it: everything it fills belongs to the caller.
bool decode(PngSource& source, PngRows wanted, const PngHeaderCheck& check, PngFrame& frame,
            std::optional<std::string>& refusal) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_png_error, on_png_warning);
  if (png == nullptr) {
    source.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    if (source.error.empty()) source.error = "out of memory";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, on_png_read);
  png_read_info(png, info);
  PngHeader& header = frame.header;
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  header.colour_type = colour_type_of(png_get_color_type(png, info));
  header.bit_depth = png_get_bit_depth(png, info);
  if (wanted == PngRows::Rgba8) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  } else if (wanted == PngRows::Rgb8 && header.colour_type == PngColourType::Rgba && header.bit_depth == 8) {
    png_set_strip_alpha(png);
  }
  // Rows are read one at a time into the frame, an interlaced file's passes over the same rows.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header.row_bytes = png_get_rowbytes(png, info);
  // A header may claim any size: the caller refuses it before its rows are allocated.
  refusal = check(header);
  if (refusal) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  frame.rows.resize(header.row_bytes * header.height);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < header.height; ++y) {
      png_read_row(png, frame.rows.data() + y * header.row_bytes, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

util::Result<PngFrame> read_png_frame(std::span<const std::uint8_t> bytes, PngRows rows, const PngHeaderCheck& check) {
  PngSource source{.bytes = bytes, .at = 0, .error = {}};
  PngFrame frame;
  std::optional<std::string> refusal;
  if (!decode(source, rows, check, frame, refusal)) {
    return util::fail(refusal ? std::move(*refusal) : std::move(source.error));
  }
  return frame;
}

}  // namespace harness::control
