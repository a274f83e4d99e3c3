// Separable Gaussian blurs for the post chain: a wide blur is a run of passes, each of at most eight tap
// pairs read with bilinear filtering (two texels a tap), first a small two-dimensional pass where the blur
// also shrinks the image, then one-dimensional passes along the axis with more blur left, until what is
// left is too little to see or a small two-dimensional pass can finish it.
//
//   const auto passes = render::post::blur_passes(3, 3, {640, 360}, {160, 90}, 32);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace render::post {

using Vec4 = std::array<float, 4>;

enum class FilterKind : std::uint8_t { Horizontal = 0, Vertical = 1, Small2d = 2 };

inline constexpr std::size_t kMaxTaps = 8;
inline constexpr std::size_t kMaxBlurPasses = 32;

// One blur pass: tap vectors (x offset, y offset, 0, weight) in texture coordinates.
struct FilterPass {
  std::array<Vec4, kMaxTaps> taps{};
  std::uint64_t tap_count = 0;  // 1 to 8
  float radius = 0;             // the pass's sigma, in destination texels
  FilterKind kind = FilterKind::Horizontal;
};

struct Taps {
  std::array<float, kMaxTaps> offsets{};  // in texture coordinates of the source
  std::array<float, kMaxTaps> weights{};  // one side's; the pairs mirror
  std::uint64_t count = 0;
};
// `pairs` tap pairs of a Gaussian of `sigma` source texels, read from a source of `source_size` texels
// into a destination of `destination_size`; trailing pairs too light to matter are dropped.
Taps gauss_taps(float sigma, float source_size, float destination_size, std::uint64_t pairs);

struct Size {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool operator==(const Size&) const = default;
};
// The passes that blur by (rx, ry) source texels while going from the source size to the destination's, at
// most min(limit, 32).
void blur_passes(float rx, float ry, Size source, Size destination, std::size_t limit, std::vector<FilterPass>& out);
std::vector<FilterPass> blur_passes(float rx, float ry, Size source, Size destination, std::size_t limit);

// The quarter-size targets: (max(w / 4, 1), max(h / 4, 1)).
Size quarter(Size full);

}  // namespace render::post
