// Console screenshots: the "screenshot" and "screenshotJpeg" words become a request, the request a file
// name in the screenshots folder (a name the player gave, or the next free shot0000 … shot9999), and the
// frame read back as RGB a TGA or JPEG file there. The caller keeps the numbering counter for the life of
// the client and reports the outcome on the console; all of it runs on the main thread.
//
//   auto request = screenshot::parse_args(screenshot::ScreenshotFormat::Jpeg, words);
//   auto path = screenshot::next_name(config / "screenshots", *request, counter);
//   auto written = screenshot::write(*path, request->format, {.pixels = rgb, .width = w, .height = h});
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace screenshot {

enum class ScreenshotFormat : std::uint8_t { Jpeg = 0, Tga = 1 };

// "jpg" or "tga".
std::string_view extension(ScreenshotFormat format);

struct ScreenshotRequest {
  std::optional<std::string> name;  // without extension; none for a numbered file
  ScreenshotFormat format = ScreenshotFormat::Tga;
  bool silent = false;  // the caller says nothing on the console
  bool operator==(const ScreenshotRequest&) const = default;
};

// Three bytes per pixel (red, green, blue), rows top to bottom.
struct RgbImage {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Only the first argument counts, compared exactly: none for "levelshot" and "savegame", which the client
// does not take; "silent" gives a quiet numbered request; a lone other word names the file.
std::optional<ScreenshotRequest> parse_args(ScreenshotFormat format, std::span<const std::string> args);

// The file to write, or none after a warning: a name that would leave the folder or is empty or all dots,
// or every numbered name taken. A numbered search starts at `counter` and leaves it at the name handed
// out; once past 9999 it stays there, and later numbered requests fail without looking at the disk.
std::optional<std::filesystem::path> next_name(const std::filesystem::path& folder, const ScreenshotRequest& request,
                                               std::uint32_t& counter);

// The 18-byte TGA header and the pixels as blue, green, red; a trailing partial pixel is dropped.
std::vector<std::uint8_t> encode_tga(const RgbImage& image);
// A baseline JPEG at quality 90 without chroma subsampling, or the encoder's message.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const RgbImage& image);

// Encodes the image, creates the folders on the way and replaces the file. A side above 65535, or fewer
// bytes than width × height × 3, is refused before anything touches the disk.
std::expected<void, std::string> write(const std::filesystem::path& path, ScreenshotFormat format,
                                       const RgbImage& image);

}  // namespace screenshot
