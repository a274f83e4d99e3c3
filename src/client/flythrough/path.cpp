/*
 * Builds the loop once from spawn points and then samples it by time, keeping no state between
 * calls. build_path fills points and cumulative lengths together, and point_at relies on the two
 * having equal size. camera_at samples point_at twice, for the position and for the heading; an
 * empty point list sends it to the orbit around the bounds.
 */
#include "client/flythrough/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "util/check.h"

namespace flythrough {
namespace {

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

FlyPath build_path(std::span<const Vec3> spawn_origins, const std::array<float, 6>& bounds) {
  FlyPath path;
  path.bounds = bounds;
  std::vector<Vec3> kept;
  for (const Vec3& origin : spawn_origins) {
    const Vec3 candidate{origin[0], origin[1], origin[2] + kEyeHeight};
    // Compares with kept points only, so input order matters: of x = 0, 100 and 200 the second is
    // dropped and the third stays, being 200 from the first.
    const bool far_enough = std::ranges::all_of(kept, [&](const Vec3& p) { return distance(p, candidate) >= kMinSpacing; });
    if (far_enough) kept.push_back(candidate);
  }
  if (kept.size() < 3) return path;

  std::vector<Vec3> chain{kept.front()};
  std::vector<bool> taken(kept.size(), false);
  taken[0] = true;
  for (std::size_t step = 1; step < kept.size(); ++step) {
    std::size_t best = 0;
    float best_distance = 0;
    bool found = false;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (taken[i]) continue;
      const float d = distance(chain.back(), kept[i]);
      // Strictly nearer only: on equal distances the earlier point wins.
      if (!found || d < best_distance) {
        best = i;
        best_distance = d;
        found = true;
      }
    }
    taken[best] = true;
    chain.push_back(kept[best]);
  }

  path.points = chain;
  // Walks back from the last point but one to index 1, so the turning point is not doubled: A B C
  // becomes A B C B A.
  for (std::size_t i = chain.size() - 1; i-- > 1;) path.points.push_back(chain[i]);
  path.points.push_back(chain.front());
  path.lengths.reserve(path.points.size());
  path.lengths.push_back(0);
  for (std::size_t i = 1; i < path.points.size(); ++i) {
    path.lengths.push_back(path.lengths.back() + distance(path.points[i - 1], path.points[i]));
  }
  return path;
}

Vec3 point_at(const FlyPath& path, float seconds) {
  ORVIK_CHECK(!path.points.empty() && path.points.size() == path.lengths.size(), "a flythrough path needs points");
  if (path.points.size() < 2) return path.points.front();
  const float total = path.lengths.back();
  // A loop of one place (all its points equal) has nowhere to go.
  if (!(total > 0)) return path.points.front();
  // fmod keeps the sign of its argument, so a negative time is shifted up by one loop.
  float s = std::fmod(seconds * kSpeed, total);
  if (s < 0) s += std::abs(total);
  const auto count = static_cast<std::ptrdiff_t>(path.lengths.size());
  const std::ptrdiff_t at_or_below = std::upper_bound(path.lengths.begin(), path.lengths.end(), s) - path.lengths.begin();
  // The clamp keeps k - 1 and k valid even if rounding puts s at the total, where upper_bound
  // returns the end.
  const auto k = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at_or_below, 1, count - 1));
  const float u = (s - path.lengths[k - 1]) / std::max(path.lengths[k] - path.lengths[k - 1], 0.001f);
  // Eases in and out of each point: 50 units into a 200 unit segment, u = 0.25 gives 0.15625, or
  // 31.25 units.
  const float eased = u * u * (3 - 2 * u);
  const Vec3& a = path.points[k - 1];
  const Vec3& b = path.points[k];
  return {a[0] * (1 - eased) + b[0] * eased, a[1] * (1 - eased) + b[1] * eased, a[2] * (1 - eased) + b[2] * eased};
}

FlyCamera camera_at(const FlyPath& path, float seconds) {
  FlyCamera camera;
  if (!path.points.empty()) {
    camera.position = point_at(path, seconds);
    // Looks 0.6 seconds ahead, 108 units along the loop.
    const Vec3 ahead = point_at(path, seconds + 0.6f);
    const float heading = std::atan2(ahead[1] - camera.position[1], ahead[0] - camera.position[0]);
    // The period is one full loop, so the 9 and 13 wobbles complete and the view joins up at the
    // seam.
    const float period = path.lengths.empty() ? 48.0f : path.lengths.back() / kSpeed;
    const float phase = seconds * kTwoPi / period;
    camera.yaw = heading + 0.3f * std::sin(9 * phase);
    camera.pitch = -0.06981317f + 0.08f * std::sin(13 * phase);
    return camera;
  }
  const auto& b = path.bounds;
  const float c = seconds * kTwoPi / 48;
  const float rx = 0.225f * (b[3] - b[0]);
  const float ry = 0.225f * (b[4] - b[1]);
  const float cx = (b[0] + b[3]) / 2;
  const float cy = (b[1] + b[4]) / 2;
  const float h = b[2] + 0.22f * (b[5] - b[2]);
  camera.position = {cx + rx * std::cos(c), cy + ry * std::sin(c), h + 40 * std::sin(3 * c)};
  // The first term is the direction of travel, the derivative of the ellipse above: at c = 0 it
  // points along +y.
  camera.yaw = std::atan2(ry * std::cos(c), -rx * std::sin(c)) + 0.35f * std::sin(2 * c);
  camera.pitch = 0.1f * std::sin(4 * c) - 0.10471976f;
  return camera;
}

}  // namespace flythrough
