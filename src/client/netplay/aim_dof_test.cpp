#include "client/netplay/aim_dof.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace dof {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expect_values(const DepthOfField& got, const DepthOfField& want) {
  EXPECT_FLOAT_EQ(got.view_model_start, want.view_model_start);
  EXPECT_FLOAT_EQ(got.view_model_end, want.view_model_end);
  EXPECT_FLOAT_EQ(got.near_start, want.near_start);
  EXPECT_FLOAT_EQ(got.near_end, want.near_end);
  EXPECT_FLOAT_EQ(got.far_start, want.far_start);
  EXPECT_FLOAT_EQ(got.far_end, want.far_end);
  EXPECT_FLOAT_EQ(got.near_blur, want.near_blur);
  EXPECT_FLOAT_EQ(got.far_blur, want.far_blur);
}

TEST(AimDepthOfField, RestBlendAndTargets) {
  const DepthOfField kept{.view_model_start = 2, .view_model_end = 9, .near_start = 1, .near_end = 100,
                          .far_start = 900, .far_end = 3000, .near_blur = 4, .far_blur = 1};
  struct Case {
    const char* what;
    float aim;
    std::uint8_t move_type;
    std::vector<float> samples;
    float view;
    float frame_time;
    DepthOfField want;
  };
  const Case cases[] = {
      {"not aiming: rest, whatever the samples", 0, 0, {400}, 300, 0.016f, kResting},
      {"half aimed: the blend", 0.5f, 0, {400}, 300, 0.016f,
       {.view_model_start = 2, .view_model_end = 9, .near_start = 0.5f, .near_end = 135, .far_start = 3000,
        .far_end = 4500, .near_blur = 6, .far_blur = 0}},
      // The half-aimed blend shows the aimed targets: value 4 is half the near end, value 5 is 2500 and half
      // the far start, value 6 2500 and half the far end.
      {"no samples: near 256, far 2500, pushed out by the view", 0.5f, 0, {}, 5000, 0.016f,
       {.view_model_start = 2, .view_model_end = 9, .near_start = 0.5f, .near_end = 128, .far_start = 5000,
        .far_end = 12500, .near_blur = 6, .far_blur = 0}},
      {"no sample a number: as without samples", 0.5f, 0, {kNaN, kNaN}, 5000, 0.016f,
       {.view_model_start = 2, .view_model_end = 9, .near_start = 0.5f, .near_end = 128, .far_start = 5000,
        .far_end = 12500, .near_blur = 6, .far_blur = 0}},
      {"a near wall: the near end before it, at least 1", 0.5f, 0, {}, 20, 0.016f,
       {.view_model_start = 2, .view_model_end = 9, .near_start = 0.5f, .near_end = 0.5f, .far_start = 3750,
        .far_end = 7500, .near_blur = 6, .far_blur = 0}},
      {"samples held to their limits, no view distance", 0.5f, 0, {10, 4000}, kNaN, 0.016f,
       {.view_model_start = 2, .view_model_end = 9, .near_start = 0.5f, .near_end = 25, .far_start = 3750,
        .far_end = 7500, .near_blur = 6, .far_blur = 0}},
      // Zoomed, the record eases even without aim: toward 1, 256, 5000, 20000, 6 and 0.
      {"zoomed without aim eases", 0, 7, {}, 5000, 0.016f,
       {.view_model_start = 2, .view_model_end = 9, .near_start = 1, .near_end = 116, .far_start = 1028,
        .far_end = 3128, .near_blur = 4.032f, .far_blur = 0.968f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_values(update_aim(kept, c.aim, c.move_type, c.samples, c.view, c.frame_time), c.want);
  }
}

TEST(AimDepthOfField, EasingSteps) {
  // Fully aimed with no samples and the view at 1000: targets 1, 256, 2500, 10000, 6, 0.
  struct Case {
    const char* what;
    DepthOfField from;
    float frame_time;
    DepthOfField want;
  };
  const Case cases[] = {
      // Value 3: cap 16, half the way 0.5, so a step of 1 reaches it in one frame.
      {"at least a unit", {.near_start = 0, .near_end = 256, .far_start = 2500, .far_end = 10000}, 0.016f,
       {.near_start = 1, .near_end = 256, .far_start = 2500, .far_end = 10000}},
      // Value 5: half the way 750, cap 80.
      {"at most the rate", {.near_start = 1, .near_end = 256, .far_start = 4000, .far_end = 10000}, 0.01f,
       {.near_start = 1, .near_end = 256, .far_start = 3920, .far_end = 10000}},
      // Value 4: half the way 28 under the cap of 100.
      {"half the way", {.near_start = 1, .near_end = 200, .far_start = 2500, .far_end = 10000}, 0.1f,
       {.near_start = 1, .near_end = 228, .far_start = 2500, .far_end = 10000}},
      {"blurs at two a second", {.near_start = 1, .near_end = 256, .far_start = 2500, .far_end = 10000,
                                 .near_blur = 0, .far_blur = 3}, 0.5f,
       {.near_start = 1, .near_end = 256, .far_start = 2500, .far_end = 10000, .near_blur = 1, .far_blur = 2}},
      {"no number becomes the target", {.near_start = kNaN, .near_end = 256, .far_start = 2500, .far_end = 10000},
       0.016f, {.near_start = 1, .near_end = 256, .far_start = 2500, .far_end = 10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_values(update_aim(c.from, 1, 0, {}, 1000, c.frame_time), c.want);
  }
}

}  // namespace
}  // namespace dof
