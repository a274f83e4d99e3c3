// The client's world for the effect system: element and body traces through the map's entity world, and
// the light at a point from a callback the client sets from its light grid. The client builds one per map
// and hands it to fx::update:
//
//   fx::ClientFxWorld world(entity_world);
//   world.light = [&](const fx::Vec3& p) { return lightgrid::light_color_at(gfx_world, p, lighting); };
//   fx::update(system, now, world);
#pragma once

#include <cstdint>
#include <functional>

#include "fx/system.h"
#include "sim/world.h"

namespace fx {

// What a free-flying element collides with: solid, and the two clips that stop thrown things; item clip
// only for elements that ask for it.
inline constexpr std::int32_t kElementMask = 0x811;
inline constexpr std::int32_t kItemClipMask = 0x400;
inline constexpr std::int32_t kBodyMask = 0x1;

class ClientFxWorld final : public FxWorld {
 public:
  explicit ClientFxWorld(const sim::world::World& world) : world_(&world) {}

  // Packed red | green << 8 | blue << 16 at a point; unset, every point is mid grey.
  std::function<std::uint32_t(const Vec3&)> light;

  FxTrace trace_body(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs) override;
  FxTrace trace_element(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                        bool use_item_clip) override;
  std::uint32_t sample_light(const Vec3& point) override;

 private:
  const sim::world::World* world_;
};

}  // namespace fx
