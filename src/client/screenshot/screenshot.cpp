#include "client/screenshot/screenshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <system_error>

// jpeglib.h leans on the declarations of <cstdio> being there first.
#include <jpeglib.h>

#include "logging/log.h"
#include "platform/whole_file.h"

namespace screenshot {
namespace {

constexpr std::string_view kTarget = "orvik::screenshot";
constexpr std::uint32_t kLastNumber = 9999;
constexpr std::uint32_t kLargestSide = 65535;
constexpr int kJpegQuality = 90;
constexpr std::size_t kTgaHeaderSize = 18;

bool refused_name(std::string_view name) {
  if (name.empty()) return true;
  if (name.find_first_of("/:\\") != std::string_view::npos) return true;
  return std::ranges::all_of(name, [](char c) { return c == '.'; });
}

// Both formats need every pixel the size promises; the JPEG encoder would read past a short buffer and
// the TGA header would describe pixels that are not there.
std::expected<void, std::string> check_image(const RgbImage& image) {
  if (image.width > kLargestSide || image.height > kLargestSide) {
    return std::unexpected("number too large to fit in target type");
  }
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * 3;
  if (image.pixels.size() < needed) {
    return std::unexpected(fmt::format("the image holds {} bytes where {} x {} pixels need {}", image.pixels.size(),
                                       image.width, image.height, needed));
  }
  return {};
}

// libjpeg reports a failure by calling error_exit, which must not return: it jumps back to the setjmp in
// compress(). Nothing with a destructor lives in that function, so the jump skips no cleanup.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// The encoder's warnings (corrupt input and the like) cannot happen on the compression side we use, and
// it would print them on standard error.
void jpeg_quiet(j_common_ptr, int) {}

// The compressed bytes in a malloc'd buffer the caller frees, or false with the encoder's message.
bool compress(const RgbImage& image, unsigned char** out, unsigned long* out_size, JpegErrors& errors) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_failed;
  errors.manager.emit_message = jpeg_quiet;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t row_bytes = std::size_t{image.width} * 3;
  while (info.next_scanline < info.image_height) {
    // libjpeg takes rows as non-const pointers but only reads them.
    JSAMPROW row = const_cast<JSAMPLE*>(image.pixels.data() + std::size_t{info.next_scanline} * row_bytes);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::string_view extension(ScreenshotFormat format) { return format == ScreenshotFormat::Jpeg ? "jpg" : "tga"; }

std::optional<ScreenshotRequest> parse_args(ScreenshotFormat format, std::span<const std::string> args) {
  ScreenshotRequest request{.name = std::nullopt, .format = format, .silent = false};
  if (args.empty()) return request;
  const std::string& first = args.front();
  if (first == "levelshot" || first == "savegame") return std::nullopt;
  if (first == "silent") {
    request.silent = true;
    return request;
  }
  if (args.size() == 1) request.name = first;
  return request;
}

std::optional<std::filesystem::path> next_name(const std::filesystem::path& folder, const ScreenshotRequest& request,
                                               std::uint32_t& counter) {
  const std::string_view ext = extension(request.format);
  if (request.name) {
    if (refused_name(*request.name)) {
      logging::warn(kTarget, "screenshot: the name cannot be a file in the screenshots folder",
                    {{"name", *request.name}});
      return std::nullopt;
    }
    return folder / fmt::format("{}.{}", *request.name, ext);
  }
  while (counter <= kLastNumber) {
    std::filesystem::path path = folder / fmt::format("shot{:04}.{}", counter, ext);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Anything that keeps us from seeing a file there counts as free: the write then says what is wrong.
    if (error || !std::filesystem::exists(status)) return path;
    ++counter;
  }
  logging::warn(kTarget, "screenshot: every numbered file name is taken", {{"dir", folder}});
  return std::nullopt;
}

std::vector<std::uint8_t> encode_tga(const RgbImage& image) {
  const std::size_t pixels = image.pixels.size() / 3;
  std::vector<std::uint8_t> bytes(kTgaHeaderSize + pixels * 3, 0);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = static_cast<std::uint8_t>(image.width & 0xff);
  bytes[13] = static_cast<std::uint8_t>((image.width >> 8) & 0xff);
  bytes[14] = static_cast<std::uint8_t>(image.height & 0xff);
  bytes[15] = static_cast<std::uint8_t>((image.height >> 8) & 0xff);
  bytes[16] = 24;
  bytes[17] = 0x20;  // rows run from the top, as the frame is read back
  std::uint8_t* out = bytes.data() + kTgaHeaderSize;
  const std::uint8_t* in = image.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
  return bytes;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const RgbImage& image) {
  if (auto checked = check_image(image); !checked) return std::unexpected(checked.error());
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  JpegErrors errors{};
  const bool done = compress(image, &buffer, &size, errors);
  std::vector<std::uint8_t> bytes;
  if (done) bytes.assign(buffer, buffer + size);
  std::free(buffer);
  if (!done) return std::unexpected(std::string(errors.message));
  return bytes;
}

std::expected<void, std::string> write(const std::filesystem::path& path, ScreenshotFormat format,
                                       const RgbImage& image) {
  if (auto checked = check_image(image); !checked) return std::unexpected(checked.error());
  std::vector<std::uint8_t> bytes;
  if (format == ScreenshotFormat::Jpeg) {
    auto encoded = encode_jpeg(image);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    bytes = std::move(*encoded);
  } else {
    bytes = encode_tga(image);
  }
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  return platform::replace_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace screenshot
