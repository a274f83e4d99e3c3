// Effect definitions as a zone carries them, spawned and run. The first byte picks the mode:
//   bit 0     the rest is a whole file (signature, version, zlib body); else it is the inflated body, wrapped
//   bit 1     the effects start at 100 ms, which a looping emitter's catch-up then has to reach
//   bits 4-7  the one update runs 2^n x 16 ms after the start, so that long catch-ups are reached too
// Every effect of the zone goes into one library; each is spawned into a fresh system and updated once. A
// damaged definition may be refused or make nothing, but spawning and the update stay quick (the fuzzer's
// time-out catches one that is not).
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/zone/effect.h"
#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "fx/system.h"
#include "fx/testing/world.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

struct Effects final : zone::AssetFilter {
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::FastfileInput input(data, size, 1);
  auto loaded = zone::load_fastfile(std::make_unique<zone::MemorySource>(
      std::vector<std::uint8_t>(input.file().begin(), input.file().end())));
  if (!loaded) return 0;
  auto library = std::make_shared<fx::FxLibrary>();
  std::vector<fx::EffectDefRef> defs;
  (void)zone::decode_assets(std::move(*loaded), Effects(), [&](zone::ZoneAsset asset) {
    if (auto effect = asset.get<fx::FxEffectDef>()) {
      fx::library_insert(*library, effect);
      defs.push_back(std::move(effect));
    }
  });
  const std::int32_t start = (input.mode() & 2) != 0 ? 100 : 0;
  const std::int32_t later = start + (std::int32_t{16} << (input.mode() >> 4));
  for (const fx::EffectDefRef& def : defs) {
    fx::FxSystem system = fx::new_system(library);
    fx::testing::FakeWorld world;
    fx::spawn(system, def, {}, start);
    fx::update(system, later, world);
  }
  return 0;
}
