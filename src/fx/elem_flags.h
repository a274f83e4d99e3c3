// The bits of an element definition's flags word and its element kinds, one list for the spawning, the motion
// and the drawing; and the light an effect takes where nothing lights it.
#pragma once

#include <cstdint>

namespace fx::elem_flag {

inline constexpr std::uint32_t kOriginInEffectAxes = 0x2;
inline constexpr std::uint32_t kFrustumCull = 0x4;
inline constexpr std::uint32_t kCollides = 0x100;
inline constexpr std::uint32_t kDiesOnImpact = 0x200;
inline constexpr std::uint32_t kSightBlocking = 0x1000;
inline constexpr std::uint32_t kLocalVelocity = 0x1000000;
inline constexpr std::uint32_t kWorldVelocity = 0x2000000;
inline constexpr std::uint32_t kPhysics = 0x08000000;
inline constexpr std::uint32_t kOwnHeight = 0x10000000;

}  // namespace fx::elem_flag

// An element definition's kind (its `elem_type`).
namespace fx::elem_type {

inline constexpr std::uint8_t kCameraSprite = 0;
inline constexpr std::uint8_t kOrientedSprite = 1;
inline constexpr std::uint8_t kTail = 2;
inline constexpr std::uint8_t kTrail = 3;
inline constexpr std::uint8_t kCloud = 4;
inline constexpr std::uint8_t kModel = 5;
inline constexpr std::uint8_t kOmniLight = 6;
inline constexpr std::uint8_t kSpotLight = 7;
inline constexpr std::uint8_t kSound = 8;
inline constexpr std::uint8_t kDecal = 9;
inline constexpr std::uint8_t kRunner = 10;

}  // namespace fx::elem_type

namespace fx {

// Mid grey, packed as the light grid packs colours.
inline constexpr std::uint32_t kNeutralLight = 0x808080;

}  // namespace fx
