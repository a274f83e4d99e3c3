#include "client/hud/camera.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

constexpr float kDegrees = 57.29578f;
// The focus is capped so that looking at the ground does not tip the camera over the player's head.
constexpr float kMaxFocusPitch = 45.0f;
constexpr float kFocusDistance = 512.0f;
constexpr float kCameraLift = 8.0f;
// A camera pulled in by a wall rises by up to this much, so it looks over the player rather than into the
// back of the head.
constexpr float kPulledInLift = 32.0f;
// Below this a direction's horizontal part gives no yaw.
constexpr float kVerticalEpsilon = 1e-6f;

float deg(float radians) { return radians * kDegrees; }

float asin_deg(float x) { return deg(std::asin(std::clamp(x, -1.0f, 1.0f))); }

// The unit vector, or zero for a vector with no usable length.
Vec3 unit_or_zero(const Vec3& v) {
  const float len = sim::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return {};
  const Vec3 n = sim::scale(v, 1.0f / len);
  return std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]) ? n : Vec3{};
}

Vec3 lerp(const Vec3& from, const Vec3& to, float fraction) {
  return sim::add_scaled(from, fraction, sim::sub(to, from));
}

}  // namespace

CameraPose third_person_view(const Vec3& target, const Angles& angles, std::optional<float> yaw_override, float range,
                             float angle_offset, const SegmentTrace& trace) {
  const float yaw = yaw_override.value_or(angles[1]);
  const float camera_yaw = yaw - angle_offset;
  const auto [focus_axes, camera_axes] = sim::skel::angle_vectors(
      {std::min(angles[0], kMaxFocusPitch), yaw, angles[2]}, {angles[0] / 2.0f, camera_yaw, angles[2]});

  Vec3 end = sim::add_scaled(target, -range, camera_axes.forward);
  end[2] += kCameraLift;
  const float fraction = trace(target, end);
  if (fraction < 1.0f) {
    end = lerp(target, end, fraction);
    end[2] += (1.0f - fraction) * kPulledInLift;
    // The lift may have put the camera into a ceiling: trace again from the player.
    end = lerp(target, end, trace(target, end));
  }

  const Vec3 focus = sim::add_scaled(target, kFocusDistance, focus_axes.forward);
  const Vec3 d = sim::sub(focus, end);
  const float horizontal = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1]), 1.0f);
  return CameraPose{.angles = {-deg(std::atan2(d[2], horizontal)), camera_yaw, angles[2]}, .position = end};
}

KillCamView airstrike_kill_cam(const killcam::KillcamSettings& settings, const Vec3& plane_position,
                               const Angles& plane_angles, const Vec3& target) {
  const sim::skel::Axes axes = sim::skel::angle_vectors(plane_angles);
  const float close_height = target[2] + settings.airstrike_close_zdist;
  const float height = std::isnan(close_height) ? plane_position[2] : std::max(plane_position[2], close_height);
  const Vec3 base{plane_position[0], plane_position[1], height};

  Vec3 d = sim::sub(target, base);
  if (sim::dot(axes.forward, d) < 0.0f) d = {0.0f, 0.0f, d[2]};
  const Vec3 w = unit_or_zero(sim::cross(axes.right, d));
  const Vec3 u = unit_or_zero(sim::cross(w, axes.right));

  const Vec3 position = sim::add_scaled(base, -settings.airstrike_dist, u);
  return KillCamView{
      .position = position,
      .angles = {-asin_deg(u[2]), deg(std::atan2(u[1], u[0])), deg(std::atan2(-axes.right[2], w[2]))},
      .fov = settings.airstrike_fov,
      .distance = sim::length(sim::sub(target, position)),
  };
}

std::optional<KillCamView> heli_kill_cam(const killcam::KillcamSettings& settings, const Vec3& heli_position,
                                         const Vec3& target) {
  const Vec3 above = sim::add(heli_position, {0.0f, 0.0f, settings.heli_zdist});
  const Vec3 d = sim::sub(target, above);
  const float distance = sim::length(d);
  if (!(distance > 0.0f)) return std::nullopt;
  const Vec3 n = sim::scale(d, 1.0f / distance);
  if (!(std::sqrt(n[0] * n[0] + n[1] * n[1]) > kVerticalEpsilon)) return std::nullopt;
  return KillCamView{
      .position = sim::add_scaled(above, -settings.heli_dist, n),
      .angles = {-asin_deg(n[2]), deg(std::atan2(n[1], n[0])), 0.0f},
      .fov = settings.heli_fov,
      .distance = distance,
  };
}

}  // namespace camera
