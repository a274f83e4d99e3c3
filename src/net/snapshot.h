// Snapshot frames: everything one client is told about one server frame. The server quantises each frame
// it builds (quantize_frame), so that what it keeps as a future base is exactly what the client decodes,
// and writes it against a frame the client has acknowledged; the client reads it against its ring of
// received frames, or a demo against the frame before it.
//
// Both entity lists are strictly ascending by entity number, 0 to 1023: the writer checks it, the reader
// produces it. A frame owns its lists and inventory, so copying a frame copies everything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "net/bits.h"
#include "net/entity_state.h"
#include "net/field_tables.h"
#include "net/hud_elem.h"
#include "sim/state/inventory_words.h"

namespace net {

using sim::state::InventoryWords;

// Present when the frame shows another client's view: spectating, or a kill-cam replay.
struct FollowView {
  std::uint16_t client_num = 0;       // the receiving client's own number
  std::uint16_t spectatorclient = 0;  // the client whose view is shown
  std::uint32_t archive_ms = 0;       // 0 live; at least 1 for a state replayed from history
  std::int32_t psoffsettime = 0;
  std::optional<std::uint16_t> killcamentity;
  bool operator==(const FollowView&) const = default;
};

struct SnapshotFrame {
  std::vector<EntityState> entities;
  // The sender's own: empty, or one key per entity (`snapshot::entity_key`), in step with `entities`, all
  // of them quantised. A key names one state of one entity number, so a writer skips entities whose key its
  // base shares.
  std::vector<std::uint64_t> entity_keys;
  std::vector<EntityState> compass_entities;  // players only the compass shows, not in `entities`
  std::vector<HudElemState> hud_elems;
  std::optional<FollowView> follow;
  InventoryWords inventory{};
  Objectives objectives{};
  PlayerState player_state;
  std::uint32_t number = 0;
  std::int32_t server_time = 0;
};

// Slot n mod 32 holds frame n.
inline constexpr std::size_t kSnapshotRingSize = 32;
using SnapshotRing = std::array<std::optional<SnapshotFrame>, kSnapshotRingSize>;

// Why no frame came out of a snapshot. A missing base is not damage: the sender merely chose a base this
// receiver no longer holds.
enum class SnapshotFailure : std::uint8_t { MissingBase, Malformed };

namespace snapshot {

inline constexpr std::uint32_t kEntityLimit = 1024;
// The base of a written frame lies 1 to this many snapshots back.
inline constexpr std::uint32_t kMaxBaseDistance = 63;

// `version` 0 is none; a version names one state of the entity.
constexpr std::uint64_t entity_key(std::uint16_t number, std::uint64_t version) {
  return field::record_key(number, version);
}

SnapshotFrame new_frame();
SnapshotFrame copy_frame(const SnapshotFrame& frame);
// The frame as the wire delivers it: player state, both entity lists and the objectives through their
// tables. HUD elements, inventory, follow record, number and time are carried exactly anyway.
SnapshotFrame quantize_frame(SnapshotFrame frame);

// `base`, when given, must be 1 to 63 snapshots older than the frame.
void write_frame(BitWriter& writer, const SnapshotFrame* base, const SnapshotFrame& frame);
void write_entity_list(BitWriter& writer, std::span<const EntityState> base, std::span<const EntityState> list);
std::optional<std::vector<EntityState>> read_entities(BitReader& reader, std::span<const EntityState> base);

const EntityState* find_entity(const SnapshotFrame& frame, std::uint16_t number);
// Whose client number the frame is for: the follow record's when there is one, else the player state's.
std::uint16_t client_num(const SnapshotFrame& frame);

}  // namespace snapshot

namespace client {

// Both read any bytes at all; a missing base logs one deduplicated warning ("missing-base").
std::expected<SnapshotFrame, SnapshotFailure> read_snapshot(BitReader& reader, const SnapshotRing& ring);
std::expected<SnapshotFrame, SnapshotFailure> read_demo_snapshot(BitReader& reader, const SnapshotFrame* previous);

}  // namespace client
}  // namespace net
