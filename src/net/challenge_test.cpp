/*
 * Checks challenges with a fixed key and seconds given as plain numbers, so expiry is tested
 * without waiting; the last test alone draws random keys.
 */
#include "net/challenge.h"

#include <gtest/gtest.h>

namespace net::oob {
namespace {

constexpr ChallengeKey kKey{0x0123456789abcdefull, 0xfedcba9876543210ull};
const Address kPeer = Address::v4({192, 0, 2, 7}, 28960);

TEST(Challenge, StaysGoodToTheEndOfTheNextBucket) {
  struct Case {
    std::uint64_t made;
    std::uint64_t checked;
    bool accepted;
  };
  // Second 19 lies in bucket 1, so its challenge passes up to 29 in bucket 2 and fails at 30 in
  // bucket 3. An earlier second passes only within the same bucket, as with 9 and 0.
  const Case cases[] = {
      {19, 19, true}, {19, 20, true}, {19, 29, true}, {19, 30, false},
      {20, 20, true}, {20, 39, true}, {20, 40, false}, {20, 19, false},  // and never before it was made
      {0, 0, true},   {0, 9, true},   {0, 19, true},  {0, 20, false},
      {9, 0, true},  // the same bucket
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.made << " -> " << c.checked);
    EXPECT_EQ(check_challenge(kKey, kPeer, make_challenge(kKey, kPeer, c.made), c.checked), c.accepted);
  }
}

TEST(Challenge, BoundToAddressAndKey) {
  const std::uint32_t challenge = make_challenge(kKey, kPeer, 100);
  Address other_port = kPeer;
  other_port.port = 28961;
  // The IPv4 address in its IPv6-mapped form counts as another peer, even with the same port.
  const Address mapped = Address::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 7}, 28960);
  EXPECT_NE(make_challenge(kKey, other_port, 100), challenge);
  EXPECT_FALSE(check_challenge(kKey, other_port, challenge, 100));
  EXPECT_FALSE(check_challenge(kKey, mapped, challenge, 100));
  EXPECT_FALSE(check_challenge({kKey.k0, kKey.k1 + 1}, kPeer, challenge, 100));
}

TEST(Challenge, KeysComeFromTheSystem) {
  const auto first = new_challenge_key();
  const auto second = new_challenge_key();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Two 128-bit draws match by chance once in 2^128.
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace net::oob
