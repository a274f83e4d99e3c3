// What the skeleton's tests and benchmark share: models and animations written by the test kit's zone
// writer and read back through the fastfile reader, so every fixture passes the same road real assets do.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "testkit/anim_encoder.h"
#include "testkit/zone_writer.h"
#include "util/check.h"

namespace sim::skel::test {

struct Loaded {
  std::vector<std::shared_ptr<const assets::zone::XModel>> models;
  std::vector<std::shared_ptr<const assets::zone::XAnimParts>> animations;
};

class KeepAll final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

// The models, then the animations, of one zone whose script strings are `strings` (bone names are indices
// into them).
inline Loaded load(const std::vector<std::string>& strings, const std::vector<testkit::ZoneWriter::XModel>& models,
                   const std::vector<testkit::ZoneWriter::XAnimParts>& animations = {}) {
  std::vector<std::optional<std::string>> script_strings(strings.begin(), strings.end());
  auto zone = assets::zone::load_fastfile(
      std::make_unique<assets::zone::MemorySource>(testkit::model_zone(script_strings, models, animations)));
  ORVIK_CHECK(zone.has_value(), "the test zone loads");
  Loaded out;
  const auto summary = assets::zone::decode_assets(std::move(*zone), KeepAll(), [&](assets::zone::ZoneAsset a) {
    if (auto m = a.get<assets::zone::XModel>()) out.models.push_back(std::move(m));
    if (auto anim = a.get<assets::zone::XAnimParts>()) out.animations.push_back(std::move(anim));
  });
  ORVIK_CHECK(summary.has_value(), "the test zone decodes");
  return out;
}

inline std::shared_ptr<const assets::zone::XAnimParts> load_animation(const testkit::ZoneWriter::XAnimParts& anim) {
  return load({}, {}, {anim}).animations.at(0);
}

// A model of these bones (the first `root_bones` without parents) read back from its zone.
inline std::shared_ptr<const assets::zone::XModel> load_model(std::string name,
                                                               std::vector<testkit::ZoneWriter::Bone> bones,
                                                               std::uint8_t root_bones = 1) {
  return load({"bone"}, {testkit::model_of(std::move(name), std::move(bones), {-1, -1, -1}, {1, 1, 1}, root_bones)})
      .models.at(0);
}

}  // namespace sim::skel::test
