/*
 * Both public hashes run one template and differ only in their round counts. The key seeds four
 * words of state, each whole word of input is absorbed in order, a closing word is absorbed last,
 * and the final rounds mix the state before it is folded into one value. The state is local to a
 * call, so nothing carries over between hashes.
 */
#include "util/siphash.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace util {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

// Needs eight readable bytes at `p`, at any alignment; the swap gives big-endian machines the same
// hash.
std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

template <int CompressionRounds, int FinalRounds>
std::uint64_t siphash(const SipKey& key, std::span<const std::uint8_t> bytes) {
  State s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
          key.k1 ^ 0x7465646279746573ull};
  const auto absorb = [&](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < CompressionRounds; ++i) s.round();
    s.v0 ^= m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) absorb(load_le(bytes.data() + at));
  // The last word carries the leftover bytes and, in its top byte, the length modulo 256.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  // At most seven bytes are left, so they stay below the length: 15 bytes put bytes 8 to 14 at
  // shifts 0 to 48, under 0x0F at bit 56.
  for (std::size_t i = whole; i < bytes.size(); ++i) last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
  absorb(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < FinalRounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash_1_3(const SipKey& key, std::span<const std::uint8_t> bytes) { return siphash<1, 3>(key, bytes); }
std::uint64_t siphash_2_4(const SipKey& key, std::span<const std::uint8_t> bytes) { return siphash<2, 4>(key, bytes); }

}  // namespace util
