/*
 * Converts pose angles from radians to display degrees and formats a pose as one comma-separated
 * row.
 */
#include "client/app/pose_row.h"

#include <fmt/format.h>

#include <cmath>

namespace app {
namespace {

constexpr float kDegreesPerRadian = 57.29578f;

float degrees(float radians) { return radians * kDegreesPerRadian; }

// The result lies in [-180, 180). For -270 degrees fmod keeps the sign and gives -90, the
// correction makes it 270, and the result is 90.
float folded_yaw(float yaw) {
  float r = std::fmod(degrees(yaw) + 180.0f, 360.0f);
  if (r < 0) r += 360.0f;
  return r - 180.0f;
}

}  // namespace

float shown_yaw_degrees(float yaw_radians) { return folded_yaw(yaw_radians); }
float shown_pitch_degrees(float pitch_radians) { return -degrees(pitch_radians); }
float shown_degrees(float radians) { return degrees(radians); }

std::string pose_row(const PoseValues& pose, std::uint64_t frame) {
  return fmt::format("{},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f}", frame, pose[0], pose[1], pose[2],
                     folded_yaw(pose[3]), -degrees(pose[4]), degrees(pose[5]), pose[6], degrees(pose[7]));
}

}  // namespace app
