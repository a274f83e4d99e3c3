#include "client/render/segment_light.h"

namespace render {

std::optional<SegmentLightDraw> segment_light_draw(std::shared_ptr<const assets::zone::Material> material,
                                                   const sim::Vec3& start, const sim::Vec3& end, float radius,
                                                   std::uint32_t color) {
  const float length_squared = sim::length_squared(sim::sub(end, start));
  // Written so that NaN fails too: a light of no length or no size would only cost a draw.
  if (!(length_squared >= kMinSegmentLengthSquared) || !(radius >= kMinSegmentLightRadius)) return std::nullopt;
  return SegmentLightDraw{std::move(material), start, end, radius, color};
}

}  // namespace render
