// Effects bolted to an entity's tag (a muzzle flash at "tag_flash", brass at "tag_brass", a knife hit): each
// update moves every bolted effect to where its tag now is, from the tag records the snapshots refresh, and
// forgets the effects that have ended. An entity whose tag record is missing leaves its effects where they
// are. Only the client uses it.
#pragma once

#include <vector>

#include "client/effects/state.h"

namespace effects {

// Drops the entries whose effect the pool no longer holds and moves the others to their tags; the kept
// entries keep their order. The update runs it on the list it takes out of `effects`.
void follow_bolted(std::vector<BoltedEffect>& bolted, ClientEffects& effects);

}  // namespace effects
