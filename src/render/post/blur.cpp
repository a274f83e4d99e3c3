#include "render/post/blur.h"

#include <algorithm>
#include <cmath>

namespace render::post {
namespace {

// Below this sigma one more pass changes nothing visible.
constexpr float kLeastSigma = 0.32950512f;
// The widest sigma two tap pairs of a small two-dimensional pass hold.
constexpr float kSmallSigma = 1.3895605f;
// The widest sigma eight tap pairs hold, and its square.
constexpr float kWideSigma = 6.49775f;
constexpr float kWideSigmaSquared = 42.220753f;

float weight(float x, float sigma) { return std::exp(-0.5f * x * x / (sigma * sigma)); }

// The eight taps of a small pass: every pairing of the two x pairs with the two y pairs, mirrored in x.
FilterPass small_pass(float sigma, const Taps& x, const Taps& y) {
  FilterPass pass;
  std::size_t n = 0;
  for (std::size_t j = 0; j < 2; ++j)
    for (std::size_t i = 0; i < 2; ++i) {
      const float w = x.weights[i] * y.weights[j];
      pass.taps[n++] = {-x.offsets[i], y.offsets[j], 0, w};
      pass.taps[n++] = {x.offsets[i], y.offsets[j], 0, w};
    }
  pass.tap_count = kMaxTaps;
  pass.radius = sigma;
  pass.kind = FilterKind::Small2d;
  return pass;
}

}  // namespace

Size quarter(Size full) { return {std::max(full.width / 4, 1u), std::max(full.height / 4, 1u)}; }

Taps gauss_taps(float sigma, float source_size, float destination_size, std::uint64_t pairs) {
  pairs = std::clamp<std::uint64_t>(pairs, 2, kMaxTaps);
  // An even shrink ratio puts the destination texel between two source texels.
  const float ratio = std::round(source_size / destination_size);
  const float o = std::fmod(ratio, 2.0f) == 0 ? 0.5f : 0.0f;
  Taps taps;
  float total = 0;
  for (std::uint64_t k = 0; k < pairs; ++k) {
    const float near = 2.0f * static_cast<float>(k) + o;
    const float far = near + 1.0f;
    float w_near = weight(near, sigma);
    // The centre texel is shared by both sides of the mirror.
    if (k == 0 && o == 0) w_near *= 0.5f;
    const float w_far = weight(far, sigma);
    const float sum = w_near + w_far;
    const float at = sum > 0 ? (w_near * near + w_far * far) / sum : (near + far) * 0.5f;
    taps.offsets[k] = at / source_size;
    taps.weights[k] = sum;
    total += sum;
  }
  if (!(total > 0.001f)) {
    taps.weights = {};
    taps.weights[0] = 0.5f;
    taps.count = 1;
    return taps;
  }
  for (std::uint64_t k = 0; k < pairs; ++k) taps.weights[k] *= 0.5f / total;
  taps.count = pairs;
  // The first light pair still counts; those after it are dropped. The last pair is never tested.
  for (std::uint64_t k = 0; k + 1 < pairs; ++k)
    if (taps.weights[k] < 0.01f) {
      taps.count = k + 1;
      break;
    }
  return taps;
}

void blur_passes(float rx, float ry, Size source, Size destination, std::size_t limit, std::vector<FilterPass>& passes) {
  limit = std::min(limit, kMaxBlurPasses);
  passes.clear();
  if (limit == 0) return;
  const auto sw = static_cast<float>(source.width), sh = static_cast<float>(source.height);
  const auto dw = static_cast<float>(destination.width), dh = static_cast<float>(destination.height);
  if (source != destination) {
    const float sigma = std::min({rx, ry, kSmallSigma});
    passes.push_back(small_pass(sigma, gauss_taps(sigma, sw, dw, 2), gauss_taps(sigma, sh, dh, 2)));
    rx = std::sqrt(std::max(rx * rx - sigma * sigma, 0.0f)) * dw / sw;
    ry = std::sqrt(std::max(ry * ry - sigma * sigma, 0.0f)) * dh / sh;
  }
  while (passes.size() < limit && (rx >= kLeastSigma || ry >= kLeastSigma)) {
    const float mean = (rx + ry) * 0.5f;
    if (std::abs(rx - ry) < kLeastSigma && mean <= kSmallSigma) {
      passes.push_back(small_pass(mean, gauss_taps(mean, dw, dw, 2), gauss_taps(mean, dh, dh, 2)));
      break;
    }
    const bool vertical = ry >= rx;
    float& radius = vertical ? ry : rx;
    const float sigma = std::min(radius, kWideSigma);
    const auto taps = gauss_taps(sigma, vertical ? dh : dw, vertical ? dh : dw, kMaxTaps);
    FilterPass pass;
    for (std::uint64_t k = 0; k < taps.count; ++k)
      pass.taps[k] = vertical ? Vec4{0, taps.offsets[k], 0, taps.weights[k]} : Vec4{taps.offsets[k], 0, 0, taps.weights[k]};
    pass.tap_count = taps.count;
    pass.radius = sigma;
    pass.kind = vertical ? FilterKind::Vertical : FilterKind::Horizontal;
    passes.push_back(pass);
    radius = radius > kWideSigma ? std::sqrt(radius * radius - kWideSigmaSquared) : 0.0f;
  }
}

std::vector<FilterPass> blur_passes(float rx, float ry, Size source, Size destination, std::size_t limit) {
  std::vector<FilterPass> passes;
  blur_passes(rx, ry, source, destination, limit, passes);
  return passes;
}

}  // namespace render::post
