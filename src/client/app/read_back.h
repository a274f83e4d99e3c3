// Frame read-back: the frame just rendered copied from the GPU into memory as tightly packed RGBA rows,
// with the fraction of its pixels that are lit (callers notice black pictures by it), and the same pixels
// written as a PNG file. Every screenshot starts here. The copy waits for the GPU, so it runs only when a
// picture is asked for. Failures come back as text; nothing is logged here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "render/gpuapi/gpuapi.h"

namespace app {

namespace gpuapi = render::gpuapi;

struct ReadBack {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows of 4 · width bytes, no padding; alpha 255
  double lit_fraction = 0;
};

// 4 · width rounded up to the GPU's 256-byte copy alignment.
std::uint32_t read_back_pitch(std::uint32_t width);
// A pixel is lit when its three colour bytes add up to more than this.
inline constexpr unsigned kLitSum = 24;

// Rows of `pitch` bytes as copied from a texture of the format into packed RGBA; BGRA formats are swapped.
// `bytes` holds at least pitch · height.
ReadBack unpack_rows(std::span<const std::byte> bytes, std::uint32_t pitch, std::uint32_t width, std::uint32_t height,
                     gpuapi::TextureFormat format);

// The texture needs copy-source usage; its format is 8-bit RGBA or BGRA.
std::expected<ReadBack, std::string> read_back_frame(const gpuapi::Device& device, const gpuapi::Texture& texture,
                                                     gpuapi::TextureFormat format);

// The pixels as an 8-bit RGBA PNG file, replacing one that is there; the system's message when the file
// cannot be created or written.
std::expected<void, std::string> write_png(const ReadBack& frame, const std::filesystem::path& path);
// The read-back written as a PNG: its lit fraction.
std::expected<double, std::string> save_png(const gpuapi::Device& device, const gpuapi::Texture& texture,
                                            gpuapi::TextureFormat format, const std::filesystem::path& path);

}  // namespace app
