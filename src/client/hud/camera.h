// The cameras the client game state places while it builds a frame's view: behind the followed player in
// third-person view (pulled in front of walls), and the airstrike and helicopter kill cameras aimed at a
// kill's target. Each is a pure function of its inputs; angles are degrees (pitch, yaw, roll), pitch
// positive looking down.
//
//   const camera::CameraPose pose = camera::third_person_view(eye, view_angles, std::nullopt, 120, 0, trace);
//   if (auto view = camera::heli_kill_cam(killcam::settings(dvars), heli, target)) use view->position ...
#pragma once

#include <functional>
#include <optional>

#include "client/hud/killcam.h"
#include "sim/cm/vec3.h"
#include "sim/skel/math.h"

namespace camera {

using sim::Vec3;
using sim::skel::Angles;

struct CameraPose {
  Angles angles{};
  Vec3 position{};
};

struct KillCamView {
  Vec3 position{};
  Angles angles{};
  float fov = 0.0f;       // degrees, from the settings
  float distance = 0.0f;  // from the camera to the target
};

// The fraction 0..1 of the segment from start to end that is free; the caller traces its box of choice.
using SegmentTrace = std::function<float(const Vec3& start, const Vec3& end)>;

// yaw_override replaces the view yaw when given; range and angle_offset are the third-person range and
// angle. The camera is pulled to where the trace stops, lifted as it comes closer, and looks at a point
// 512 units ahead along the view (its pitch capped at 45 looking down).
CameraPose third_person_view(const Vec3& target, const Angles& angles, std::optional<float> yaw_override, float range,
                             float angle_offset, const SegmentTrace& trace);

// From above and behind the plane's course, looking at the target; straight down when the target lies
// behind the plane.
KillCamView airstrike_kill_cam(const killcam::KillcamSettings& settings, const Vec3& plane_position,
                               const Angles& plane_angles, const Vec3& target);

// From behind the helicopter (raised by its height offset), looking at the target; none when the target is
// where the camera would be, or straight above or below it, where no yaw can be told.
std::optional<KillCamView> heli_kill_cam(const killcam::KillcamSettings& settings, const Vec3& heli_position,
                                         const Vec3& target);

}  // namespace camera
