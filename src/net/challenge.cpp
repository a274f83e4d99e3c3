/*
 * Derives a challenge by hashing the peer's address and a time bucket under the key. Checking
 * means computing it again for the current bucket and then the one before. Both paths share one
 * helper, so the seconds passed to them must come from the same clock.
 */
#include "net/challenge.h"

#include <algorithm>
#include <array>

#include "platform/random.h"

namespace net::oob {
namespace {

constexpr std::uint64_t kBucketSeconds = 10;

std::uint32_t challenge_for(const ChallengeKey& key, const Address& peer, std::uint64_t bucket) {
  std::array<std::uint8_t, kAddressBytes + 8> bytes{};
  const auto address = address_bytes(peer);
  std::copy(address.begin(), address.end(), bytes.begin());
  // Lowest byte first, so the hash input does not depend on the host's byte order.
  for (int i = 0; i < 8; ++i) bytes[kAddressBytes + i] = static_cast<std::uint8_t>(bucket >> (8 * i));
  return static_cast<std::uint32_t>(util::siphash_1_3(key, bytes) >> 16);
}

}  // namespace

std::expected<ChallengeKey, std::string> new_challenge_key() {
  std::array<std::uint8_t, 16> bytes{};
  // There is no fallback key: the caller gets the error and has to handle it.
  if (!platform::random_bytes(bytes)) return std::unexpected("the system's random source gave no challenge key");
  ChallengeKey key;
  for (int i = 0; i < 8; ++i) {
    key.k0 |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    key.k1 |= static_cast<std::uint64_t>(bytes[8 + i]) << (8 * i);
  }
  return key;
}

std::uint32_t make_challenge(const ChallengeKey& key, const Address& peer, std::uint64_t seconds) {
  return challenge_for(key, peer, seconds / kBucketSeconds);
}

bool check_challenge(const ChallengeKey& key, const Address& peer, std::uint32_t challenge, std::uint64_t seconds) {
  const std::uint64_t bucket = seconds / kBucketSeconds;
  if (challenge == challenge_for(key, peer, bucket)) return true;
  // Bucket 0 has no predecessor; bucket - 1 would wrap to 2^64 - 1.
  if (bucket == 0) return false;
  return challenge == challenge_for(key, peer, bucket - 1);
}

}  // namespace net::oob
