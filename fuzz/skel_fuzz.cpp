// Skeletons over damaged models and animations. The input is a time byte pair and a flags byte, then an
// inflated zone body (wrapped here as a fastfile) whose models are assembled into one rig, alternately
// sharing bones and hanging under a tag; every animation then poses the rig (the first as the base layer,
// the rest as overlays) at the time given, and lines are traced through the pose.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "assets/zone/xanim.h"
#include "assets/zone/xmodel.h"
#include "sim/skel/rig.h"
#include "sim/skel/trace.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;
namespace skel = sim::skel;

class KeepAll final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Times past both ends and looping wrap-arounds: -2 to about 6.
  const float time = static_cast<float>(data[0] | data[1] << 8) / 8192.0f - 2.0f;
  const std::uint8_t flags = data[2];
  const auto file = fuzz::wrap_body(std::span(data + 3, size - 3));
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return 0;
  std::vector<std::shared_ptr<const zone::XModel>> models;
  std::vector<std::shared_ptr<const zone::XAnimParts>> animations;
  (void)zone::decode_assets(std::move(*loaded), KeepAll(), [&](zone::ZoneAsset asset) {
    if (auto m = asset.get<zone::XModel>()) models.push_back(std::move(m));
    if (auto a = asset.get<zone::XAnimParts>()) animations.push_back(std::move(a));
  });
  if (models.empty()) return 0;

  std::vector<skel::RigPart> parts;
  for (std::size_t p = 0; p < models.size() && p < 4; ++p) {
    skel::RigPart part{models[p], {}, {}};
    for (std::size_t b = 0; b < models[p]->num_bones; ++b) {
      // A few names repeat, so later parts share bones; some are the steered bones.
      static const char* const kNames[] = {"tag_origin", "pelvis", "back_low", "neck", "head", "tag_aim", "tag_flash"};
      part.bone_names.push_back(b < 7 ? kNames[b] : "j_" + std::to_string(b + 32 * p));
    }
    if (p % 2 == 0 && p > 0) part.attach_tag = "head";
    parts.push_back(std::move(part));
  }
  const auto rig = skel::rig::build(parts);
  if (!rig) return 0;

  std::vector<skel::AnimLayer> layers;
  for (std::size_t a = 0; a < animations.size() && a < 4; ++a) {
    skel::AnimLayer layer{animations[a], {}, time, a == 0 ? 1.0f : 0.7f};
    for (std::size_t p = 0; p < animations[a]->names.size(); ++p) {
      layer.bone_map.push_back(static_cast<std::uint8_t>((p + a) % 256));
    }
    layers.push_back(std::move(layer));
  }
  skel::PoseInput input;
  input.flags = flags & 1;
  input.aim = {time * 10, time * 30};
  input.steering[4] = {time, -time, 0};
  input.root_angles = {0, time * 45, 0};
  skel::Pose pose;
  const std::span<const skel::AnimLayer> all(layers);
  skel::rig::compute_pose(*rig, all.first(layers.empty() ? 0 : 1), all.subspan(layers.empty() ? 0 : 1), input, pose);

  const skel::HitPriorities priorities = {0, 2, 3, 1, 2, 1, 4, 2};
  (void)skel::skel_trace::trace_bones(*rig, pose, {-100, time, 40}, {100, -time, 40}, priorities, 1);
  (void)skel::skel_trace::trace_bones(*rig, pose, {0, 0, 0}, {time, 1, 2}, priorities, 1);
  (void)skel::rig::tag_position(*rig, {time, time, time}, "tag_flash", {1, 2, 3}, {0, 90, 0});
  return 0;
}
