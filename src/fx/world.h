// The client's world for the effect system: element and body traces through the map's entity world, and
// the light at a point from a callback the client sets from its light grid. The client builds one per map
// and hands it to fx::update:
//
//   fx::ClientFxWorld world(entity_world);
//   world.light = fx::grid_light(gfx_world, lighting);
//   fx::update(system, now, world);
#pragma once

#include <cstdint>
#include <functional>

#include "assets/zone/gfx_world.h"
#include "fx/system.h"
#include "render/lightgrid/lightgrid.h"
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

// ClientFxWorld::light from the map's light grid and its sun. The world and the context are held by
// reference: both must outlive the callback, as the map's render world and its lights do.
std::function<std::uint32_t(const Vec3&)> grid_light(const assets::zone::GfxWorld& world,
                                                     const lightgrid::SampleContext& context);

}  // namespace fx
