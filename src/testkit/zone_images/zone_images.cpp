/*
 * Writes images into an in-memory fastfile and reads them back through the real loader, so tests
 * get records as the zone reader builds them. Failures in loading or decoding are thrown as
 * runtime errors.
 */
#include "testkit/zone_images/zone_images.h"

#include <stdexcept>

#include "assets/zone/load.h"

namespace testkit {
namespace {

// Accepts all top-level assets and keeps their data, but declines nested ones.
class Everything final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return false; }
};

}  // namespace

std::vector<std::shared_ptr<const assets::zone::GfxImage>> read_images(const std::vector<ZoneWriter::Image>& images) {
  ZoneWriter zw;
  zw.begin({}, std::vector<std::uint32_t>(images.size(), ZoneWriter::kImage));
  for (const auto& image : images) zw.image(image);
  auto zone = assets::zone::load_fastfile(std::make_unique<assets::zone::MemorySource>(make_fastfile(zw.body())));
  if (!zone) throw std::runtime_error(zone.error().text());
  std::vector<std::shared_ptr<const assets::zone::GfxImage>> read;
  const auto summary = assets::zone::decode_assets(std::move(*zone), Everything(), [&](assets::zone::ZoneAsset asset) {
    // get() yields null for an asset of another type, which is passed over.
    if (auto image = asset.get<assets::zone::GfxImage>()) read.push_back(std::move(image));
  });
  if (!summary) throw std::runtime_error(summary.error().text());
  // A missing image would shift the results against the caller's list.
  if (read.size() != images.size()) throw std::runtime_error("the zone gave fewer images than were written");
  return read;
}

}  // namespace testkit
