/*
 * Copies a GPU texture into memory as packed RGBA, measures how much of it is lit and writes it as
 * a PNG. save_png chains the two halves, read_back_frame and write_png. The read-back sizes a
 * buffer from the padded row pitch, submits the copy, waits for the buffer to be mapped and lets
 * unpack_rows strip the padding. The copy and the unpacking must use the same pitch, or the rows
 * would come out sheared. Errors travel up as text through each step.
 */
#include "client/app/read_back.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "util/check.h"

namespace app {

namespace {

constexpr std::uint32_t kCopyAlignment = 256;
constexpr std::size_t kFileBuffer = 8192;

// The sRGB variant stores its bytes in the same order as the plain one, so both need the swap.
bool is_bgra(gpuapi::TextureFormat format) {
  return format == gpuapi::TextureFormat::Bgra8Unorm || format == gpuapi::TextureFormat::Bgra8UnormSrgb;
}

std::string system_message(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes the file on the early returns of write_png, where the result of closing no longer
// matters. The path that succeeds closes by hand to see that result.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::uint32_t read_back_pitch(std::uint32_t width) {
  // Widened to 64 bits before multiplying, so that a large width does not wrap. A width of 65
  // gives 260 bytes; 260 + 255 = 515 holds two whole blocks of 256, so the pitch is 512.
  const std::uint64_t bytes = std::uint64_t{width} * 4;
  return static_cast<std::uint32_t>((bytes + kCopyAlignment - 1) / kCopyAlignment * kCopyAlignment);
}

ReadBack unpack_rows(std::span<const std::byte> bytes, std::uint32_t pitch, std::uint32_t width, std::uint32_t height,
                     gpuapi::TextureFormat format) {
  // Compared in 64 bits so that neither product can wrap and slip past the check. The last row
  // must bring its padding too, although the loop never reads it.
  ORVIK_CHECK(pitch >= std::uint64_t{width} * 4 && bytes.size() >= std::uint64_t{pitch} * height, "read-back rows too short");
  ReadBack out{.width = width, .height = height, .rgba = std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const bool swap = is_bgra(format);
  std::uint64_t lit = 0;
  std::uint8_t* to = out.rgba.data();
  for (std::uint32_t row = 0; row < height; ++row) {
    // The source restarts at a multiple of the pitch for each row, which skips the padding, while
    // `to` simply runs on through the packed output.
    const std::byte* from = bytes.data() + std::size_t{row} * pitch;
    for (std::uint32_t x = 0; x < width; ++x, from += 4, to += 4) {
      const auto first = static_cast<std::uint8_t>(from[0]);
      const auto second = static_cast<std::uint8_t>(from[1]);
      const auto third = static_cast<std::uint8_t>(from[2]);
      to[0] = swap ? third : first;
      to[1] = second;
      to[2] = swap ? first : third;
      to[3] = 255;
      // The sum is the same in either byte order, so it needs no swap, and alpha stays out of it.
      // The limit itself is unlit: 8 + 8 + 8 = 24 does not count, 9 + 8 + 8 = 25 does.
      if (unsigned{first} + second + third > kLitSum) lit += 1;
    }
  }
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // A picture without pixels counts as unlit instead of dividing zero by zero.
  out.lit_fraction = pixels == 0 ? 0 : static_cast<double>(lit) / static_cast<double>(pixels);
  return out;
}

std::expected<ReadBack, std::string> read_back_frame(const gpuapi::Device& device, const gpuapi::Texture& texture,
                                                     gpuapi::TextureFormat format) {
  const std::uint32_t width = texture.width();
  const std::uint32_t height = texture.height();
  const std::uint32_t pitch = read_back_pitch(width);
  const std::uint64_t size = std::uint64_t{pitch} * height;
  auto buffer = device.create_buffer({.label = "screenshot", .size = size, .usage = gpuapi::BufferUsage::CopyDst | gpuapi::BufferUsage::MapRead});
  if (!buffer) return std::unexpected(buffer.error().message);
  auto encoder = device.create_command_encoder("screenshot");
  encoder.copy_texture_to_buffer({.texture = texture}, {.buffer = *buffer, .layout = {.bytes_per_row = pitch, .rows_per_image = height}},
                                 {.width = width, .height = height});
  device.queue().submit(encoder.finish());

  // Stays empty until the callback stores a status through its reference to this local. The
  // function therefore waits here until an answer has come or none can come any more.
  std::optional<gpuapi::MapStatus> mapped;
  buffer->map_async(gpuapi::MapMode::Read, 0, size, [&](gpuapi::MapStatus status) { mapped = status; });
  while (!mapped) {
    // A poll that finds nothing left to do and no answer means the map can never complete.
    if (device.poll(gpuapi::PollType::Wait) && !mapped) break;
  }
  // An empty status also differs from Success, so a map that was never answered ends up here as
  // well. The chain below tells the three failures apart.
  if (mapped != gpuapi::MapStatus::Success) {
    buffer->destroy();
    return std::unexpected(mapped == gpuapi::MapStatus::DeviceLost ? std::string("the graphics device was lost")
                           : mapped                                 ? std::string("the screenshot buffer could not be mapped")
                                                                    : std::string("the screenshot buffer was never mapped"));
  }
  auto range = buffer->mapped_range(0, size);
  if (!range) {
    buffer->destroy();
    return std::unexpected(range.error().message);
  }
  // The range is a view of the mapped memory. unpack_rows copies the pixels into a vector of its
  // own, so it has to run before the unmap.
  ReadBack out = unpack_rows(*range, pitch, width, height, format);
  buffer->unmap();
  buffer->destroy();
  return out;
}

std::expected<void, std::string> write_png(const ReadBack& frame, const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = frame.width;
  image.height = frame.height;
  image.format = PNG_FORMAT_RGBA;
  // Every picture written here is a capture that tests and people read back, never content to ship: speed
  // over size. Unfiltered rows at a lower level take a fifth of the time for files about a fifth larger.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // Room for the largest stream the pixels can make: asking the encoder for the size first would compress
  // the picture twice, and compressing is most of a picture's cost.
  std::vector<std::uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
  // Goes in as the room available and comes back as the length of the stream; only that many bytes
  // are written to the file.
  png_alloc_size_t size = encoded.size();
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, frame.rgba.data(), 0, nullptr)) {
    return std::unexpected(std::string(image.message));
  }
  // Cleared so that a code left behind by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return std::unexpected(system_message(errno));
  // The C library accepts a buffer only before the first transfer on the stream.
  std::setvbuf(file.get(), nullptr, _IOFBF, kFileBuffer);
  // The flush pushes out what is still buffered, so a full disk shows up here and not after
  // success was reported.
  if (std::fwrite(encoded.data(), 1, size, file.get()) != size || std::fflush(file.get()) != 0) {
    return std::unexpected(system_message(errno));
  }
  // Released first, so that the deleter does not close the same file a second time. Closing can
  // still report a failed write, hence the check.
  if (std::fclose(file.release()) != 0) return std::unexpected(system_message(errno));
  return {};
}

std::expected<double, std::string> save_png(const gpuapi::Device& device, const gpuapi::Texture& texture,
                                            gpuapi::TextureFormat format, const std::filesystem::path& path) {
  // No file is opened unless the read-back succeeded, so a failure here leaves an existing picture
  // untouched.
  auto frame = read_back_frame(device, texture, format);
  if (!frame) return std::unexpected(frame.error());
  if (auto written = write_png(*frame, path); !written) return std::unexpected(written.error());
  return frame->lit_fraction;
}

}  // namespace app
