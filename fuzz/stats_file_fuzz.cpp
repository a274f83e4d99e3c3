// A profile's stats file, plain or sealed, and the registry texts the game's key value is read from: the
// seal is opened under a fixed synthetic key, the plain layout decoded, and the same bytes read as the
// registry tool's output and as a Wine registry text.
#include <cstdint>
#include <span>
#include <string_view>

#include "client/configure/game_key.h"
#include "client/mpdata_crypt/seal.h"
#include "client/profile/mpdata.h"
#include "input.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const char key[16] = {'F', 'u', 'z', 'z', 'K', 'e', 'y', '0', '1', '2', '3', '4', '5', '6', '7', '8'};
  const auto material = mpdata_crypt::key_material(key);
  if (const auto plain = mpdata_crypt::open_seal(bytes, material, {1, 2})) (void)profile::decode_mpdata(*plain);
  if (size == mpdata_crypt::kFileSize) (void)profile::decode_mpdata(bytes);

  const std::string_view text = fuzz::as_text(bytes);
  (void)configure::key_from_tool_output(text);
  const platform::TextRegistry registry(text);
  (void)configure::query_game_key(registry, {{"Software\\Vendor\\Game", "Software\\Other"}, std::nullopt});
  return 0;
}
