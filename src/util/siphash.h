// SipHash: a keyed hash of short inputs, safe against an outsider who picks the inputs but does not know
// the key (hash tables fed from the network, stateless challenges). SipHash-1-3 is the fast form that
// hash tables use; SipHash-2-4 is the paper's conservative form. Both read the key as two little-endian
// words, as the reference does, so a key of 16 bytes 00..0f is {0x0706050403020100, 0x0f0e0d0c0b0a0908}.
#pragma once

#include <cstdint>
#include <span>

namespace util {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  bool operator==(const SipKey&) const = default;
};

std::uint64_t siphash_1_3(const SipKey& key, std::span<const std::uint8_t> bytes);
std::uint64_t siphash_2_4(const SipKey& key, std::span<const std::uint8_t> bytes);

}  // namespace util
