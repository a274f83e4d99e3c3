/*
 * Puts index lists and small records in order with stable sorts, and trims long caster lists.
 * Float keys pass through total_order_key first, so the comparators work on integers and stay a
 * consistent order even when a key is NaN, which a plain float < would not. The index sorts look
 * their records up without a range check, so each index must lie within its span.
 */
#include "render/cull/order.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace render {
namespace {

float distance_squared(const Vec3& a, const Vec3& b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

// Sorts the indices by a float key of their record, nearest first, and keeps the first 512.
template <class KeyOf>
void keep_nearest(std::vector<std::uint32_t>& casters, KeyOf&& key_of) {
  // Up to 512 entries return in their input order, so callers cannot count on a sorted list.
  if (casters.size() <= kMaxShadowCasters) return;
  std::ranges::stable_sort(casters, [&](std::uint32_t a, std::uint32_t b) {
    return total_order_key(key_of(a)) < total_order_key(key_of(b));
  });
  // Cutting the tail drops the farthest casters just because the sort has already run.
  casters.resize(kMaxShadowCasters);
}

}  // namespace

std::int32_t total_order_key(float x) {
  const auto bits = std::bit_cast<std::int32_t>(x);
  // A clear sign bit gives a mask of 0 and leaves the bits alone. A set one gives 0x7FFFFFFF,
  // which reverses the order of the negative numbers: -0 becomes -1, just below +0 at 0. The
  // unsigned cast keeps the mask's top bit clear, so the sign survives.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

void sort_readbacks(std::span<std::uint64_t> finished, std::span<const std::uint64_t> frame_serials) {
  std::ranges::stable_sort(finished, [&](std::uint64_t a, std::uint64_t b) { return frame_serials[a] < frame_serials[b]; });
}

void sort_cookie_candidates(std::span<std::uint64_t> indices, std::span<const CookieCandidate> candidates,
                            const Vec3& reference) {
  const auto key = [&](std::uint64_t i) {
    // The root is needed because a radius is subtracted: a sphere 100 away with radius 10 gives
    // 90, one 5 away with radius 50 gives -45 and comes first.
    return total_order_key(std::sqrt(distance_squared(candidates[i].centre, reference)) - candidates[i].radius);
  };
  std::ranges::stable_sort(indices, [&](std::uint64_t a, std::uint64_t b) { return key(a) < key(b); });
}

void nearest_surface_casters(std::vector<std::uint32_t>& casters, std::span<const assets::zone::DrawSurface> surfaces,
                             const Vec3& reference) {
  keep_nearest(casters, [&](std::uint32_t i) {
    const auto& s = surfaces[i];
    const Vec3 centre{(s.mins[0] + s.maxs[0]) / 2, (s.mins[1] + s.maxs[1]) / 2, (s.mins[2] + s.maxs[2]) / 2};
    return distance_squared(centre, reference);
  });
}

void nearest_model_casters(std::vector<std::uint32_t>& casters,
                           std::span<const assets::zone::StaticModelDraw> models, const Vec3& reference) {
  keep_nearest(casters, [&](std::uint32_t i) { return distance_squared(models[i].origin, reference); });
}

bool draws_before(const DrawOrderKey& a, const DrawOrderKey& b) {
  const auto fields = [](const DrawOrderKey& k) {
    // Arrays compare element by element, so a later field counts only when the earlier ones are
    // equal.
    return std::array<std::uint64_t, 4>{k.draw_key & 0xFF, (k.draw_key >> 8) & 0xFF, k.draw_key >> 32, k.material_number};
  };
  return fields(a) < fields(b);
}

bool draws_before_sky_first(const DrawOrderKey& a, const DrawOrderKey& b) {
  // With differing flags, a goes first exactly when it is the sky item.
  if (a.is_sky != b.is_sky) return a.is_sky;
  return draws_before(a, b);
}

void sort_draw_keys(std::span<DrawOrderKey> items, bool sky_first) {
  std::ranges::stable_sort(items, sky_first ? draws_before_sky_first : draws_before);
}

void sort_spot_candidates(std::span<SpotCandidate> candidates) {
  std::ranges::stable_sort(candidates, [](const SpotCandidate& a, const SpotCandidate& b) {
    const std::int32_t ka = total_order_key(a.score), kb = total_order_key(b.score);
    // Keys, not scores, are compared, so +0 precedes -0 whatever their light indices.
    if (ka != kb) return ka > kb;
    return a.light < b.light;
  });
}

}  // namespace render
