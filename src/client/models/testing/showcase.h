// Showcase records for the tests: held models that sit on their tags, sit beside them or were not found on
// the posed body.
#pragma once

#include <string>
#include <vector>

#include "client/models/showcase.h"

namespace models::testing {

// A placement at (x, 0, 0) with the world's axes.
inline Placement placement_at(float x) { return {x, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; }

inline PlacedAttachment on_tag(const std::string& model, const std::string& tag, float x = 0) {
  return {{model, tag}, placement_at(x), placement_at(x)};
}
// Off its tag by `by` along one of the twelve values.
inline PlacedAttachment off_tag(const std::string& model, const std::string& tag, std::size_t value, float by) {
  PlacedAttachment held = on_tag(model, tag);
  (*held.posed)[value] += by;
  return held;
}
inline PlacedAttachment not_shown(const std::string& model, const std::string& tag) {
  return {{model, tag}, std::nullopt, placement_at(0)};
}

inline ShowcaseEntry entry(std::vector<PlacedAttachment> held, sim::Vec3 origin = {}) { return {origin, std::move(held)}; }

}  // namespace models::testing
