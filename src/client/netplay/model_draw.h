// One entry of the netplay frame's model draw list: a model, where it stands and, for a posed model, the
// transform of each bone. Vehicles, projectiles and the dynamic props all hand the renderer this form.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/cm/vec3.h"
#include "sim/skel/math.h"

namespace netplay {

struct BonePose {
  sim::skel::Quat rotation = sim::skel::kIdentityQuat;
  sim::Vec3 translation{};
  bool operator==(const BonePose&) const = default;
};

struct ModelDraw {
  std::uint64_t value = 0;
  std::vector<BonePose> bones;  // empty: unposed
  std::shared_ptr<const void> model;
  std::array<std::uint8_t, 16> reserved{};
  sim::Vec3 origin{};
  sim::Vec3 angles{};  // pitch, yaw, roll in degrees
  float scale = 1.0f;
  sim::Vec3 second_position{};
  std::uint16_t tail = 0;
};

}  // namespace netplay
