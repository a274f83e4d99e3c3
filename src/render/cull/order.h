// The orders the renderer puts its lists in before using them, every one a stable sort (equal keys keep
// their input order) and every float key compared in the IEEE total order (-NaN < -inf < … < -0 < +0 < … <
// +inf < +NaN): finished GPU readbacks oldest request first, shadow casters and cookie candidates nearest
// first, draw items by their draw key (sky materials first where the list asks), spot-shadow candidates by
// falling score. Index lists are sorted with the records left in place, the key computed per comparison.
//
//   render::sort_readbacks(finished, slot_serials);
//   render::nearest_surface_casters(casters, world.static_vis.draw_surfaces, light_origin);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assets/zone/gfx_world.h"

namespace render {

using Vec3 = std::array<float, 3>;

// The IEEE total order as a signed integer: x's bits XOR ((bits >> 31, arithmetic) >> 1, logical).
std::int32_t total_order_key(float x);

// Finished readback slots (indices into `frame_serials`, the frame counter at each slot's request) by
// ascending frame serial.
void sort_readbacks(std::span<std::uint64_t> finished, std::span<const std::uint64_t> frame_serials);

struct CookieCandidate {
  Vec3 centre{};
  float radius = 0;
};
// Candidate indices by the distance from the reference to each candidate's sphere: negative inside it.
void sort_cookie_candidates(std::span<std::uint64_t> indices, std::span<const CookieCandidate> candidates,
                            const Vec3& reference);

// The most casters a shadow pass draws of each kind.
inline constexpr std::size_t kMaxShadowCasters = 512;
// A caster list of more than 512 is sorted by the squared distance of each surface's box centre (or each
// static model's origin) from the reference and cut to its first 512; a shorter one is left as it is.
void nearest_surface_casters(std::vector<std::uint32_t>& casters, std::span<const assets::zone::DrawSurface> surfaces,
                             const Vec3& reference);
void nearest_model_casters(std::vector<std::uint32_t>& casters,
                           std::span<const assets::zone::StaticModelDraw> models, const Vec3& reference);

// What orders a draw item: its draw key (class byte, sort key byte, bits 16 to 31 unused, the builder's
// number in the upper 32 bits), the number heading its prepared material's pipeline key, its sky flag.
struct DrawOrderKey {
  std::uint64_t draw_key = 0;
  std::uint32_t material_number = 0;
  bool is_sky = false;
};
// Lowest byte, second byte, upper 32 bits, material number, all ascending.
bool draws_before(const DrawOrderKey& a, const DrawOrderKey& b);
// Sky items first, then draws_before.
bool draws_before_sky_first(const DrawOrderKey& a, const DrawOrderKey& b);
void sort_draw_keys(std::span<DrawOrderKey> items, bool sky_first);

struct SpotCandidate {
  float score = 0;
  std::uint8_t light = 0;
};
// Falling score, equal scores by rising light index.
void sort_spot_candidates(std::span<SpotCandidate> candidates);

}  // namespace render
