// The sound bank's readers of outside data. The first byte picks the mode:
//   bit 0  the rest is the text of soundaliases/channels.def
//   else   the rest is an inflated zone body, wrapped here as a file: its alias lists are converted as the
//          bank's load converts them, and a variant of each is picked
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/source.h"
#include "audio/bank/bank.h"
#include "audio/bank/channels.h"
#include "zone_body.h"

namespace {

namespace zone = assets::zone;

class BankFilter final : public zone::AssetFilter {
 public:
  bool wants(zone::AssetType type) const override { return audio::bank::wants_asset(type); }
  bool keep_data() const override { return true; }
  bool wants_nested(zone::AssetType) const override { return false; }
};

void channels(std::string_view text) {
  const auto defs = audio::bank::parse_channels(text);
  if (defs.size() > audio::kMaxChannels) __builtin_trap();
  for (const audio::ChannelDef& def : defs) {
    if (def.name.empty() || def.name.size() > audio::kMaxChannelNameBytes) __builtin_trap();
    if (def.max_voices < 1 || def.max_voices > 64) __builtin_trap();
  }
}

void aliases(std::span<const std::uint8_t> body) {
  const std::vector<std::uint8_t> file = fuzz::wrap_body(body);
  auto loaded = zone::load_fastfile(zone::MemorySource::borrow(file));
  if (!loaded) return;
  audio::SoundBank bank;
  audio::SoundCache cache;
  (void)zone::decode_assets(std::move(*loaded), BankFilter(), [&](zone::ZoneAsset asset) {
    if (const auto sound = asset.get<zone::Sound>()) audio::bank::add_sound(bank, *sound, cache);
  });
  for (const auto& [name, list] : audio::bank::aliases(bank)) {
    if (list.variants.size() != list.play_counts.size()) __builtin_trap();
    for (int i = 0; i < 4; ++i) (void)audio::bank::pick_variant(bank, name);
    for (const auto& variant : list.variants) {
      if (variant->channel > 63 || variant->curve.knot_count < 2 || variant->curve.knot_count > 8) __builtin_trap();
      if (const auto* memory = std::get_if<audio::MemorySource>(&variant->source)) (void)memory->sound->length_ms();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    channels(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  } else {
    aliases(rest);
  }
  return 0;
}
