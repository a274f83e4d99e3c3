/*
 * Answers the effect system's collision and light queries. Both traces are box traces through the
 * entity world that name no entity, and differ in their mask and in what counts as a hit. Light
 * comes from the callback, which grid_light can build.
 */
#include "fx/world.h"

#include "fx/elem_flags.h"

namespace fx {

FxTrace ClientFxWorld::trace_body(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs) {
  const sim::cm::Trace t = sim::world::trace_box(*world_, start, end, mins, maxs, sim::world::kNoEntity, kBodyMask);
  return {t.fraction < 1, t.fraction, t.normal};
}

FxTrace ClientFxWorld::trace_element(const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs,
                                     bool use_item_clip) {
  const std::int32_t mask = use_item_clip ? kElementMask | kItemClipMask : kElementMask;
  const sim::cm::Trace t = sim::world::trace_box(*world_, start, end, mins, maxs, sim::world::kNoEntity, mask);
  // An element that starts inside a brush would only ever hit where it already is: it flies through.
  const bool hit = t.fraction < 1 && !t.start_solid && !t.all_solid;
  // The fraction is passed on as traced even when hit is false, so it can be below 1 for a start
  // inside a brush.
  return {hit, t.fraction, t.normal};
}

// Calling an empty std::function throws, hence the test.
std::uint32_t ClientFxWorld::sample_light(const Vec3& point) { return light ? light(point) : kNeutralLight; }

std::function<std::uint32_t(const Vec3&)> grid_light(const assets::zone::GfxWorld& world,
                                                     const lightgrid::SampleContext& context) {
  return [&world, &context](const Vec3& point) { return lightgrid::light_color_at(world, point, context); };
}

}  // namespace fx
