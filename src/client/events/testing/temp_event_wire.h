// Temporary events as a client reads them, for tests of what the client makes of them: the server's own
// producers (server/game/tempev) fill a ring, and the newest slot is read back through the client's decoder.
// Header only, for tests; the tests that include it link the server's temp-event module.
//
//   events::testing::TempEventWire wire;
//   server::tempev::bullet_impact(wire.ring, 0, {.point = {1, 2, 3}, .weapon = 4});
//   const events::EntityEvent hit = wire.last();
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>

#include "client/events/events.h"
#include "net/entity_state.h"
#include "server/game/tempev/tempev.h"

namespace events::testing {

struct TempEventWire {
  server::TempEventRing ring;
  EventState decoder;

  // The slot raised last, decoded; `entities` is the rest of its snapshot.
  EntityEvent last(std::span<const net::EntityState> entities = {}) {
    const auto slot = (ring.next + server::kTempEventSlots - 1) % server::kTempEventSlots;
    const std::optional<EntityEvent> got = decode(decoder, ring.slots[slot].state, entities);
    EXPECT_TRUE(got.has_value());
    return got.value_or(EntityEvent{});
  }
};

}  // namespace events::testing
