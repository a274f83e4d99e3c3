// The test kit's player as the renderer is handed it: the body and head with surfaces
// (testkit::player_models_with_surfaces) in one rig, posed by sim::skel at rest, one model draw per model
// with its run of the pose, as the client's player models hand theirs over.
//
//   const auto draws = render::renderer::testing::player_draws(testkit::player_models_with_surfaces(), {0, 0, 0}, 90);
#pragma once

#include <vector>

#include "render/renderer/frame.h"
#include "testkit/content/player_models.h"

namespace render::renderer::testing {

// Standing at `origin` facing `yaw` (degrees); empty when the two models make no rig.
std::vector<ModelDraw> player_draws(const testkit::SurfacedPlayer& player, const Vec3& origin, float yaw);

}  // namespace render::renderer::testing
