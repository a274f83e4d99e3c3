// Challenges: a 32-bit number a server hands to a peer and expects back, proving that the peer receives
// datagrams at the address it claims. Nothing is stored per peer: the challenge is a keyed hash of the
// address and a ten-second bucket, recomputed on arrival, and stays good to the end of the following
// bucket (10 to 20 seconds). The key is process randomness that never leaves the process, so challenges
// of two servers never agree.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "net/address.h"
#include "util/siphash.h"

namespace net::oob {

using ChallengeKey = util::SipKey;

// 128 bits from the operating system's random source; fails only when that source does.
std::expected<ChallengeKey, std::string> new_challenge_key();

// `seconds`: whole seconds since the server's network state started.
std::uint32_t make_challenge(const ChallengeKey& key, const Address& peer, std::uint64_t seconds);
bool check_challenge(const ChallengeKey& key, const Address& peer, std::uint32_t challenge, std::uint64_t seconds);

}  // namespace net::oob
