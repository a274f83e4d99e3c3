// Effect definitions as a zone carries them, spawned and stepped. The first byte picks the mode:
//   bit 0     the rest is a whole file (signature, version, zlib body); else it is the inflated body, wrapped
//   bit 1     the effects start at 100 ms, which a looping emitter's catch-up then has to reach
//   bit 2     the effects loop forever, as placed map effects do, so that late emitters catch up
//   bit 3     a camera with a frustum stands off the effect, so that spawns are culled and trails thinned
//   bits 4-7  the update steps are 2^n x 16 ms apart, so that long catch-ups are reached too
// Every effect of the zone goes into one library and is spawned into one system, as the client's map has
// it, whose limits bound the work whatever the zone holds; then the system is stepped a few times. A damaged
// definition may be refused or make nothing, but the spawns and the steps stay quick: scripts/fuzz gives
// this target a short time-out, so a slow input is found as one.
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

constexpr int kSteps = 4;

struct Effects final : zone::AssetFilter {
  bool wants(zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return true; }
};

// 300 units behind the effect along x, looking along +x with a 90 degree frustum.
fx::FxCamera standing_off() {
  fx::FxCamera camera;
  camera.kind = fx::CameraKind::Frustum;
  camera.position = {-300, 0, 0};
  const float s = 0.70710678f;
  camera.planes = {{{{s, s, 0}, -300 * s}, {{s, -s, 0}, -300 * s}, {{s, 0, s}, -300 * s}, {{s, 0, -s}, -300 * s}}};
  return camera;
}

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
  const std::uint8_t mode = input.mode();
  const std::int32_t start = (mode & 2) != 0 ? 100 : 0;
  const std::int32_t step = std::int32_t{16} << (mode >> 4);
  fx::FxSystem system = fx::new_system(library);
  if ((mode & 8) != 0) system.camera = standing_off();
  system.now_msec = start;
  for (const fx::EffectDefRef& def : defs) {
    if ((mode & 4) != 0) {
      fx::spawn_forever(system, def, {});
    } else {
      fx::spawn(system, def, {}, start);
    }
  }
  fx::testing::FakeWorld world;
  for (int n = 1; n <= kSteps; ++n) fx::update(system, start + n * step, world);
  return 0;
}
