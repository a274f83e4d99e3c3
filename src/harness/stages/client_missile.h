// The client-missile steps: with the weapons free and a frag grenade carried, the player primes one with
// its bind, lets it go, and the HUD's grenade count drops.
#pragma once

#include <cstdint>

#include "harness/control/session.h"
#include "util/error.h"

namespace harness::client_missile {

// Steps "a frag in hand" and "throw the frag with +frag" (given the HUD's frag count before the throw).
util::Result<void> a_frag_in_hand(control::ControlSession& session);
util::Result<void> throw_the_frag(control::ControlSession& session, std::uint64_t frags_before);

}  // namespace harness::client_missile
