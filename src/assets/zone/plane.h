// The 20-byte plane record that clip maps, model physics brushes and the render world share by address.
#pragma once

#include <array>
#include <cstdint>

namespace assets::zone {

using Vec3f = std::array<float, 3>;

struct Plane {
  Vec3f normal{};
  float dist = 0;
  // 0, 1, 2: the normal is that axis; larger for any other plane.
  std::uint8_t kind = 0;
  std::uint8_t sign_bits = 0;
};

}  // namespace assets::zone
