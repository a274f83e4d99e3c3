// The depth of field while the player aims down the sights: what lies nearer than the point aimed at blurs,
// and a far region opens beyond it, faded in with the aim and eased toward its targets once fully aimed.
// The client keeps one record from frame to frame, starting at rest:
//
//   dof::DepthOfField aim = dof::kResting;
//   aim = dof::update_aim(aim, ps.ads_fraction, ps.move_type, target_distances, view_distance, dt);
#pragma once

#include <cstdint>
#include <span>

namespace dof {

// Distances in world units. The last six have the order and meaning of the script's `setdepthoffield`.
struct DepthOfField {
  float view_model_start = 0;
  float view_model_end = 0;
  float near_start = 0;
  float near_end = 0;
  float far_start = 5000;
  float far_end = 5000;
  float near_blur = 6;
  float far_blur = 0;
  bool operator==(const DepthOfField&) const = default;
};

inline constexpr DepthOfField kResting{};

// One frame: `aim` is 0 not aiming to 1 fully aimed, `samples` the distances of the targets in view, `view`
// how far the view ray travels before it meets something. Never writes the view-model range except when it
// puts the whole record back to rest.
DepthOfField update_aim(const DepthOfField& state, float aim, std::uint8_t move_type, std::span<const float> samples,
                        float view, float frame_time);

}  // namespace dof
