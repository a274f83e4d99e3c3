// Water records as zones give them to the water code: the input is an inflated zone body (wrapped here as a
// fastfile with an uncompressed zlib stream), and every water slot of every material read from it is made a
// water state and sampled. A record whose grid is no power of two, too large, or without cells is refused;
// a taken one gives m × n bytes at any time, reads nothing past its arrays (which an address word may share
// with a smaller record), and gives the same bytes again for the same time.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/material.h"
#include "assets/zone/source.h"
#include "render/texture/water.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

class Filter final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

void sample(const std::shared_ptr<const zone::Water>& water) {
  auto state = render::new_water_state(water);
  const bool grid_ok = water->m > 0 && water->n > 0 && (water->m & (water->m - 1)) == 0 && (water->n & (water->n - 1)) == 0 &&
                       water->m <= render::kMaxWaterSide && water->n <= render::kMaxWaterSide;
  if (state.has_value() != (grid_ok && !water->h0->empty())) __builtin_trap();
  if (!state) return;
  const std::size_t cells = static_cast<std::size_t>(water->m) * static_cast<std::size_t>(water->n);
  if (state->height_bytes.size() != cells) __builtin_trap();
  render::sample_water(*state, 1.5f);
  const std::vector<std::uint8_t> first = state->height_bytes;
  render::sample_water(*state, -20.25f);
  render::sample_water(*state, 1.5f);
  if (state->height_bytes != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(fuzz::wrap_body(std::span(data, size))));
  if (!loaded) return 0;
  std::vector<std::shared_ptr<const zone::Material>> materials;
  const auto keep = [&](zone::ZoneAsset asset) {
    if (auto material = asset.get<zone::Material>()) materials.push_back(std::move(material));
  };
  (void)zone::decode_assets(std::move(*loaded), Filter(), keep);
  // What was read before a failure is used as a consumer that stops there would use it.
  for (const auto& material : materials) {
    for (const zone::TextureDef& def : *material->textures) {
      if (const auto water = def.water()) sample(water);
    }
  }
  return 0;
}
