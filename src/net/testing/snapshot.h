// Test helpers for snapshot frames: small entity and HUD records, client info in a game state, a frame with
// every part in use, and frame comparison row by row.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "net/entity_state.h"
#include "net/game_state.h"
#include "net/hud_elem.h"
#include "net/snapshot.h"
#include "net/snapshot_hud.h"
#include "net/testing/field.h"

namespace net::testing {

inline EntityState entity(std::uint16_t number, std::uint8_t type = entity_type::kPlayer) {
  EntityState state = snapshot::new_entity_state(number);
  state.type = type;
  return state;
}

inline HudElemState hud(std::uint16_t number) {
  HudElemState element;
  element.number = number;
  element.type = hud_elem_type::kText;
  return element;
}

// A type-13 element that points at `target` (1023: at its own position).
inline HudElemState waypoint(std::uint16_t number, std::uint16_t target) {
  HudElemState element = hud(number);
  element.type = hud_elem_type::kWaypoint;
  element.target_entity = target;
  return element;
}

// `next` written against `base` and read back as a client reads it; the whole message must read.
inline std::vector<HudElemState> through_wire(const std::vector<HudElemState>& base,
                                              const std::vector<HudElemState>& next) {
  BitWriter writer;
  snapshot::write_hud_elems(writer, base, next);
  BitReader reader(writer.data());
  auto out = snapshot::read_hud_elems(reader, base);
  EXPECT_TRUE(out);
  EXPECT_EQ(reader.position(), writer.bit_count());
  return out.value_or(std::vector<HudElemState>{});
}

// The client-info config string of `client`, as the server writes it.
inline void set_client_info(ui::GameState& state, std::uint16_t client, const ui::ClientInfo& info) {
  state.config_strings.at(ui::kClientInfoBase + client) = ui::write_client_info(info);
}

inline ::testing::AssertionResult same_entities(const std::vector<EntityState>& expected, const std::vector<EntityState>& actual) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << "expected " << expected.size() << " entities, got " << actual.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].number != actual[i].number)
      return ::testing::AssertionFailure() << "entity " << i << " numbered " << actual[i].number;
    if (auto same = same_rows(field::entity_state_fields(), expected[i], actual[i]); !same)
      return same << " (entity " << expected[i].number << ")";
  }
  return ::testing::AssertionSuccess();
}

// Bit for bit, row by row: NaN and -0.0 compare as they travel.
inline ::testing::AssertionResult same_frame(const SnapshotFrame& expected, const SnapshotFrame& actual) {
  if (expected.number != actual.number) return ::testing::AssertionFailure() << "number " << actual.number;
  if (expected.server_time != actual.server_time) return ::testing::AssertionFailure() << "time " << actual.server_time;
  if (auto same = same_rows(field::player_state_fields(), expected.player_state, actual.player_state); !same)
    return same << " (player state)";
  if (expected.inventory != actual.inventory) return ::testing::AssertionFailure() << "inventory differs";
  if (auto same = same_entities(expected.entities, actual.entities); !same) return same;
  if (auto same = same_entities(expected.compass_entities, actual.compass_entities); !same) return same << " (compass)";
  if (expected.hud_elems.size() != actual.hud_elems.size()) return ::testing::AssertionFailure() << "HUD list size";
  for (std::size_t i = 0; i < expected.hud_elems.size(); ++i) {
    if (expected.hud_elems[i].number != actual.hud_elems[i].number ||
        !same_rows(field::hud_elem_fields(), expected.hud_elems[i], actual.hud_elems[i]))
      return ::testing::AssertionFailure() << "HUD element " << i;
  }
  for (std::size_t i = 0; i < kObjectiveCount; ++i)
    if (!same_rows(field::objective_fields(), expected.objectives[i], actual.objectives[i]))
      return ::testing::AssertionFailure() << "objective " << i;
  if (expected.follow != actual.follow) return ::testing::AssertionFailure() << "follow record differs";
  return ::testing::AssertionSuccess();
}

// A frame with every part in use: random rows, both lists, HUD elements, objectives, inventory words.
inline SnapshotFrame random_frame(std::mt19937& rng, std::uint32_t number) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.number = number;
  frame.server_time = static_cast<std::int32_t>(rng());
  fill_random(rng, field::player_state_fields(), frame.player_state);
  for (std::uint16_t n : {0, 3, 4, 17, 200, 1023}) {
    EntityState state = entity(n);
    fill_random(rng, field::entity_state_fields(), state, 0.3);
    frame.entities.push_back(state);
  }
  for (std::uint16_t n : {5, 9}) {
    EntityState state = entity(n);
    fill_random(rng, field::entity_state_fields(), state, 0.1);
    frame.compass_entities.push_back(state);
  }
  for (std::uint16_t n : {1, 30}) {
    HudElemState element = hud(n);
    fill_random(rng, field::hud_elem_fields(), element, 0.3);
    // Quantising a frame leaves HUD elements as they are, so a test frame holds them in wire form.
    field::quantize(field::hud_elem_fields(), element);
    frame.hud_elems.push_back(element);
  }
  for (auto& objective : frame.objectives) fill_random(rng, field::objective_fields(), objective, 0.2);
  for (std::size_t i = 0; i < frame.inventory.size(); i += 7) frame.inventory[i] = static_cast<std::int32_t>(rng());
  frame.inventory.back() = -5;
  return frame;
}

}  // namespace net::testing
