// zqi images: the game's textures, a 28-byte header followed by every mip level (smallest first) and, for
// cube maps, all six faces of each. `decode` turns a file's bytes into the kept levels, largest first;
// plain and wavelet-coded levels come out as RGBA, block-compressed levels stay as their blocks so the GPU
// can take them as they are (`expand_blocks` gives RGBA when it cannot). A damaged file is refused with a
// `ZqiError` before anything is allocated for it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace assets::zqi {

enum class ZqiErrorKind : std::uint8_t {
  Io,
  NotFound,
  BadHeader,
  UnsupportedFormat,
  UnsupportedFeature,
  Truncated,
  Malformed,
};

struct ZqiError {
  ZqiErrorKind kind;
  // The system's error text (Io), the image name (NotFound), the reason (BadHeader, UnsupportedFeature,
  // Malformed) or the format number in decimal (UnsupportedFormat); empty for Truncated.
  std::string detail;

  std::string text() const;
  bool operator==(const ZqiError&) const = default;
};

// Appends the error's text to the sink, for callers that assemble a line of their own.
void format_error(const ZqiError& error, std::string& sink);

inline constexpr std::uint8_t kFlagKeepLevels = 0x01;
inline constexpr std::uint8_t kFlagSingleLevel = 0x02;
inline constexpr std::uint8_t kFlagCube = 0x04;
inline constexpr std::uint8_t kFlagVolume = 0x08;

// How a surface's bytes are to be read: RGBA pixels, or the level's BC1/BC2/BC3 blocks as stored.
enum class PixelLayout : std::uint8_t { Rgba = 0, Bc1 = 1, Bc2 = 2, Bc3 = 3 };

// The stored pixel kinds of the plain formats 1 to 5, in that order.
enum class PixelKind : std::uint8_t { Bgra = 0, Bgr = 1, LuminanceAlpha = 2, Luminance = 3, Alpha = 4 };

struct ZqiHeader {
  std::array<std::uint32_t, 4> words{};
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t depth = 0;
  std::uint8_t flags = 0;
  std::uint8_t format = 0;
};

// One level of one face.
struct ZqiSurface {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ZqiImage {
  // The kept levels from the largest to the smallest, each level's faces in order: surface k is level
  // dropped + k / faces, face k % faces.
  std::vector<ZqiSurface> surfaces;
  std::array<std::uint32_t, 4> header_words{};
  std::uint16_t width = 0;  // of level 0, also when levels were dropped
  std::uint16_t height = 0;
  std::uint16_t depth = 0;
  std::uint8_t flags = 0;
  std::uint8_t format = 0;
  std::uint32_t dropped = 0;
  std::uint32_t faces = 1;
  PixelLayout layout = PixelLayout::Rgba;
};

// Checks the 28-byte header only; the level data is not looked at.
std::expected<ZqiHeader, ZqiError> read_header(std::span<const std::uint8_t> bytes);

// Decodes a whole file, leaving out up to `drop_levels` of the largest levels where the image allows it.
std::expected<ZqiImage, ZqiError> decode(std::span<const std::uint8_t> bytes, std::uint32_t drop_levels);

// The six-character name under which the image list shows a format ("DXT1  "); empty outside 1 to 13.
std::string_view format_name(std::uint8_t format);

// Plain stored pixels to RGBA, four bytes per whole input pixel; a trailing partial pixel is ignored.
std::vector<std::uint8_t> expand_pixels(std::span<const std::uint8_t> bytes, PixelKind kind);

// A surface's pixels as RGBA: a view of the surface's own bytes for RGBA surfaces, a buffer of its own for
// block-compressed ones. It may view the surface, so it must not outlive it.
class RgbaPixels {
 public:
  explicit RgbaPixels(std::span<const std::uint8_t> shared) : view_(shared) {}
  explicit RgbaPixels(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), is_owned_(true) {}

  std::span<const std::uint8_t> bytes() const { return is_owned_ ? std::span<const std::uint8_t>(owned_) : view_; }
  bool is_owned() const { return is_owned_; }

 private:
  std::span<const std::uint8_t> view_;
  std::vector<std::uint8_t> owned_;
  bool is_owned_ = false;
};

RgbaPixels expand_blocks(const ZqiSurface& surface, PixelLayout layout);

}  // namespace assets::zqi
