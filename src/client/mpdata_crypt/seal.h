// The seal of stock profiles' stats files ("zqm0"): the file is enciphered with XXTEA under a key derived
// from the installed game's key value and a per-file nonce, and carries a seeded MD4 digest of its contents.
// We only open this form, never write it. The key material is the caller's to drop as soon as it is used:
// nothing here logs, keeps or copies it beyond the call.
//
//   auto plain = mpdata_crypt::open_seal(bytes, key_material, constants);  // 8476 bytes, "ice0" layout
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mpdata_crypt {

inline constexpr std::size_t kFileSize = 8476;
inline constexpr std::size_t kWordCount = (kFileSize - 8) / 4;  // 2117 enciphered words from offset 8
inline constexpr std::size_t kKeyMaterialSize = 34;

using Digest = std::array<std::uint8_t, 16>;
using KeyMaterial = std::array<std::uint8_t, kKeyMaterialSize>;

// The two fixed numbers of the format. They are settings with no built-in values: a stock file opens only
// with the numbers the installed game's files were made with.
struct SealConstants {
  std::uint32_t key_hash_seed = 0;
  std::uint32_t digest_seed_addend = 0;
};

// MD4 of any byte string.
Digest md4(std::span<const std::uint8_t> bytes);
// MD4 of the seed's four little-endian bytes followed by the data.
Digest seeded_md4(std::uint32_t seed, std::span<const std::uint8_t> bytes);
// The format's shortened HMAC: the 16-byte key is used as the key block as it stands (not padded to 64).
Digest short_hmac_md4(const Digest& key, std::span<const std::uint8_t> message);

// Key material from a key value's first 16 characters: the characters, a zero, 15 spaces, two zeros.
KeyMaterial key_material(std::span<const char, 16> first_characters);

// The XXTEA cipher key of one file.
std::array<std::uint32_t, 4> cipher_key(const KeyMaterial& material, std::uint32_t nonce, const SealConstants& constants);

// Standard XXTEA (corrected Block TEA) over at least two words, 6 + 52 / n rounds.
void xxtea_decrypt(std::span<std::uint32_t> words, const std::array<std::uint32_t, 4>& key);

// The plain layout ("ice0", nonce, deciphered words) when the file is an 8476-byte "zqm0" file whose digest
// matches; none otherwise.
std::optional<std::vector<std::uint8_t>> open_seal(std::span<const std::uint8_t> file, const KeyMaterial& material,
                                                   const SealConstants& constants);

}  // namespace mpdata_crypt
