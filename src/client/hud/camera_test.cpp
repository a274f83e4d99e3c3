#include "client/hud/camera.h"

#include <gtest/gtest.h>

#include <vector>

namespace camera {
namespace {

constexpr float kNear = 0.01f;

void expect_near(const Vec3& got, const Vec3& want, float tolerance = kNear) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

float free_trace(const Vec3&, const Vec3&) { return 1.0f; }

TEST(ThirdPersonView, FreeTraceStandsBehindAndAimsAtTheFocus) {
  struct Case {
    std::optional<float> yaw_override;
    float offset;
    Vec3 position;
    Angles angles;
  };
  const Case cases[] = {
      {std::nullopt, 0.0f, {0.0f, -115.91f, 39.06f}, {27.81f, 90.0f, 0.0f}},
      // The focus stays along the view yaw 180 while the camera swings to 160: the pitch follows.
      {180.0f, 20.0f, {108.92f, -39.64f, 39.06f}, {28.05f, 160.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const CameraPose pose = third_person_view({0, 0, 0}, {30, 90, 0}, c.yaw_override, 120, c.offset, free_trace);
    expect_near(pose.position, c.position, 0.01f);
    EXPECT_NEAR(pose.angles[0], c.angles[0], kNear);
    EXPECT_NEAR(pose.angles[1], c.angles[1], kNear);
    EXPECT_EQ(pose.angles[2], c.angles[2]);
  }
}

TEST(ThirdPersonView, BlockedCameraMovesInRisesAndTracesAgainFromTheTarget) {
  const Vec3 target{10, 20, 30};
  std::vector<std::pair<Vec3, Vec3>> calls;
  const SegmentTrace half = [&](const Vec3& start, const Vec3& end) {
    calls.emplace_back(start, end);
    return 0.5f;
  };
  const CameraPose pose = third_person_view(target, {0, 0, 0}, std::nullopt, 100, 0, half);
  ASSERT_EQ(calls.size(), 2u);
  // Level view along +x: the free camera would stand 100 back and 8 up.
  expect_near(calls[0].first, target);
  expect_near(calls[0].second, {-90, 20, 38});
  expect_near(calls[1].first, target);
  expect_near(calls[1].second, {-40, 20, 34 + 16});
  expect_near(pose.position, {-15, 20, 40});

  calls.clear();
  const SegmentTrace first_only = [&](const Vec3& start, const Vec3& end) {
    calls.emplace_back(start, end);
    return calls.size() == 1 ? 0.5f : 1.0f;
  };
  expect_near(third_person_view(target, {0, 0, 0}, std::nullopt, 100, 0, first_only).position, {-40, 20, 50});
}

TEST(ThirdPersonView, SteepPitchPlacesByHalfAndAimsAtTheCappedFocus) {
  const CameraPose steep = third_person_view({0, 0, 0}, {60, 0, 0}, std::nullopt, 120, 0, free_trace);
  const CameraPose capped = third_person_view({0, 0, 0}, {45, 0, 0}, std::nullopt, 120, 0, free_trace);
  // The camera of pitch 60 stands where pitch 30 puts it ...
  const sim::skel::Axes at30 = sim::skel::angle_vectors({30, 0, 0});
  Vec3 want = sim::scale(at30.forward, -120);
  want[2] += 8;
  expect_near(steep.position, want);
  // ... and looks at the focus 512 ahead at pitch 45.
  const Vec3 focus = sim::scale(sim::skel::angle_vectors({45, 0, 0}).forward, 512);
  const Vec3 d = sim::sub(focus, steep.position);
  EXPECT_NEAR(steep.angles[0], -std::atan2(d[2], std::hypot(d[0], d[1])) * 57.29578f, kNear);
  EXPECT_NE(steep.position, capped.position);
}

TEST(HeliKillCam, LooksFromBehindTheRaisedHelicopter) {
  killcam::KillcamSettings settings;
  settings.heli_zdist = 100;
  settings.heli_dist = 300;
  settings.heli_fov = 20;
  const auto view = heli_kill_cam(settings, {0, 0, 1000}, {500, 200, 0});
  ASSERT_TRUE(view);
  expect_near(view->position, {-122.47f, -48.99f, 1369.44f});
  EXPECT_NEAR(view->angles[0], 63.92f, kNear);
  EXPECT_NEAR(view->angles[1], 21.80f, kNear);
  EXPECT_EQ(view->angles[2], 0.0f);
  EXPECT_NEAR(view->distance, 1224.74f, kNear);
  EXPECT_EQ(view->fov, 20.0f);

  // Straight below or above the raised point, or on it: no yaw can be told.
  for (const Vec3 target : {Vec3{0, 0, 0}, Vec3{0, 0, 5000}, Vec3{0, 0, 1100}}) {
    SCOPED_TRACE(target[2]);
    EXPECT_FALSE(heli_kill_cam(settings, {0, 0, 1000}, target));
  }
}

TEST(AirstrikeKillCam, TargetBehindThePlaneLooksStraightDown) {
  killcam::KillcamSettings settings;
  settings.airstrike_close_zdist = 40;
  settings.airstrike_dist = 200;
  // Forward (0.6, 0.8, 0), right (0.8, -0.6, 0).
  const Angles plane{0, 53.130102f, 0};
  const KillCamView view = airstrike_kill_cam(settings, {0, 0, 10}, plane, {-100, 50, 30});
  expect_near(view.position, {0, 0, 270});
  EXPECT_NEAR(view.angles[0], 90.0f, kNear);
  EXPECT_EQ(view.fov, settings.airstrike_fov);
  EXPECT_NEAR(view.distance, std::hypot(100.0f, 50.0f, 240.0f), kNear);
}

TEST(AirstrikeKillCam, TargetAheadIsSeenFromAboveTheCourse) {
  killcam::KillcamSettings settings;
  settings.airstrike_dist = 100;
  // A plane flying along +x at height 500; the target ahead on the ground. The camera stays in the plane's
  // vertical plane of flight, behind and above, and looks along the course down at the target.
  const KillCamView view = airstrike_kill_cam(settings, {0, 0, 500}, {0, 0, 0}, {500, 0, 0});
  EXPECT_NEAR(view.position[1], 0.0f, kNear);
  EXPECT_LT(view.position[0], 0.0f);
  EXPECT_GT(view.position[2], 500.0f);
  EXPECT_NEAR(view.angles[0], 45.0f, kNear);
  EXPECT_NEAR(view.angles[1], 0.0f, kNear);
  EXPECT_NEAR(view.angles[2], 0.0f, kNear);
  // A target that raises the base point: the camera height follows the target's close height.
  settings.airstrike_close_zdist = 1000;
  EXPECT_GT(airstrike_kill_cam(settings, {0, 0, 500}, {0, 0, 0}, {500, 0, 0}).position[2], 1000.0f);
}

}  // namespace
}  // namespace camera
