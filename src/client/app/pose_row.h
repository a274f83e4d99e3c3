// One row of frames.pose.csv, the camera of every frame ("frame,x,y,z,yaw,pitch,roll,cg_fov,fov_x"):
// angles turned into degrees, the yaw folded into -180 to 180 and the pitch flipped so that looking up
// reads positive, every value with two decimals. The statistics writer adds the line end.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace app {

// x, y, z (world units); yaw, pitch, roll (radians); the set field of view (degrees); the horizontal field
// of view (radians): the order of a statistics pose.
using PoseValues = std::array<float, 8>;

std::string pose_row(const PoseValues& pose, std::uint64_t frame);

// The angles as the row and the run report show them, in degrees: the yaw folded into [-180, 180), the
// pitch flipped.
float shown_yaw_degrees(float yaw_radians);
float shown_pitch_degrees(float pitch_radians);
float shown_degrees(float radians);

}  // namespace app
