/*
 * Turns snapshot frames into bits and back, each one either whole or as the difference from an
 * earlier base frame. Writing and reading go through the sections in one fixed order: player
 * state, inventory, entities, compass entities, HUD elements, objectives, follow record. Nothing
 * in the stream marks where a section starts, so a change of order or width on one side needs the
 * same change on the other. Both client readers share one decoder and differ only in how they find
 * the base. Differences are added to the base's values, so sender and receiver must hold the same
 * base.
 */
#include "net/snapshot.h"

#include <algorithm>

#include "logging/log.h"
#include "net/detail/sorted_list.h"
#include "net/snapshot_hud.h"
#include "util/check.h"

namespace net {
namespace {

constexpr std::string_view kTarget = "net::snapshot";
constexpr int kNumberBits = 32;
// Six bits hold 0 to 63. 0 says there is no base, which leaves 1 to 63 for distances, the range
// write_frame checks.
constexpr int kDeltaBits = 6;
constexpr int kTimeBits = 32;

// Folds the sign into the lowest bit, so that small differences of either sign become small
// varints. For -3, u << 1 is 0xFFFFFFFA, and the xor with the all-ones sign mask gives 5; 3 gives
// 6.
constexpr std::uint32_t zigzag(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return (u << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
// The low bit picks the mask: 5 gives 2 ^ 0xFFFFFFFF, which is -3, and 6 gives 3 ^ 0, which is 3.
constexpr std::int32_t unzigzag(std::uint32_t u) {
  return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
}
static_assert(zigzag(0) == 0 && zigzag(-1) == 1 && zigzag(1) == 2 && unzigzag(zigzag(INT32_MIN)) == INT32_MIN);

// Goes through unsigned because signed overflow is undefined. It undoes wrapping_sub for any pair:
// from INT32_MAX to INT32_MIN the difference wraps to 1, and adding 1 wraps back to INT32_MIN.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Stands in as the base when a frame is written without one. The reader starts such a frame from
// new_frame() too, so both ends count from the same values. Built once, on first use.
const SnapshotFrame& empty_base() {
  static const SnapshotFrame frame = snapshot::new_frame();
  return frame;
}

// Writes a pair for each changed word: the step from the last changed position, counted from 1,
// and the difference. Steps are therefore at least 1, and 0 is free to end the list. Changes in
// words 2 and 5 give the steps 3 and 3, then 0.
void write_inventory(BitWriter& writer, const InventoryWords& base, const InventoryWords& words) {
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < words.size(); ++i) {
    if (words[i] == base[i]) continue;
    bits::write_varint(writer, i + 1 - last);
    bits::write_varint(writer, zigzag(wrapping_sub(words[i], base[i])));
    last = i + 1;
  }
  bits::write_varint(writer, 0);
}

// `words` must hold the base's words on entry, as the differences are added in place. A false
// return can leave some of them changed.
bool read_inventory(BitReader& reader, InventoryWords& words) {
  // 64 bits wide, so that a huge step cannot wrap round to a small index and pass the range check
  // below.
  std::uint64_t index = 0;
  for (;;) {
    const auto step = bits::read_varint(reader);
    if (!step) return false;
    if (*step == 0) return true;
    const auto value = bits::read_varint(reader);
    if (!value) return false;
    index += *step;
    // The step is not 0 here, so index is at least 1 and index - 1 cannot go below the first word.
    if (index > words.size()) return false;
    auto& word = words[static_cast<std::size_t>(index - 1)];
    word = wrapping_add(word, unzigzag(*value));
  }
}

// The record is written in full after a presence bit, never against the base. The kill-cam entity
// is shifted by one so that 0 can mean none: entity 0 goes out as 1.
void write_follow(BitWriter& writer, const std::optional<FollowView>& follow) {
  bits::write_bit(writer, follow.has_value());
  if (!follow) return;
  bits::write_varint(writer, follow->client_num);
  bits::write_varint(writer, follow->spectatorclient);
  bits::write_varint(writer, follow->archive_ms);
  bits::write_varint(writer, zigzag(follow->psoffsettime));
  bits::write_varint(writer, follow->killcamentity ? std::uint32_t{*follow->killcamentity} + 1 : 0);
}

bool read_follow(BitReader& reader, std::optional<FollowView>& follow) {
  const auto present = bits::read_bit(reader);
  if (!present) return false;
  // The frame may carry the base's record; without this, a cleared presence bit would leave that
  // old view in place.
  follow.reset();
  if (!*present) return true;
  // Each read runs only if the one before it succeeded, so an early failure carries through to
  // `killcam` and one test covers all five.
  const auto client = bits::read_varint(reader);
  const auto spectator = client ? bits::read_varint(reader) : std::nullopt;
  const auto archive = spectator ? bits::read_varint(reader) : std::nullopt;
  const auto offset = archive ? bits::read_varint(reader) : std::nullopt;
  const auto killcam = offset ? bits::read_varint(reader) : std::nullopt;
  // The ranges are tested before the casts to 16 bits, where 65537 would silently become 1.
  if (!killcam || *client > 0xFFFF || *spectator > 0xFFFF || (*killcam != 0 && *killcam - 1 > 0xFFFF)) return false;
  FollowView view;
  view.client_num = static_cast<std::uint16_t>(*client);
  view.spectatorclient = static_cast<std::uint16_t>(*spectator);
  view.archive_ms = *archive;
  view.psoffsettime = unzigzag(*offset);
  if (*killcam != 0) view.killcamentity = static_cast<std::uint16_t>(*killcam - 1);
  follow = view;
  return true;
}

void warn_missing_base(std::uint32_t number, std::uint32_t want) {
  // Static, so that repeated misses share one deduplication state.
  static logging::dedup::DedupSite site;
  logging::warn(site, "missing-base", kTarget, "snapshot delta from a base that is not available",
                {{"num", number}, {"want", want}});
}

// Reads everything after the number and the delta bits onto `frame`, which starts as the base's copy or a
// new frame.
bool read_body(BitReader& reader, SnapshotFrame& frame, const SnapshotFrame* base) {
  // Player state and inventory are patched in place, so the frame must already hold the base's
  // values, or a new frame's when there is no base.
  if (!field::read_delta(reader, field::player_state_fields(), frame.player_state)) return false;
  if (!read_inventory(reader, frame.inventory)) return false;
  // The base's lists are the reader's bases; a copy of the base holds them in the frame already.
  auto entities = snapshot::read_entities(reader, base ? std::span(base->entities) : std::span<const EntityState>());
  if (!entities) return false;
  auto compass =
      snapshot::read_entities(reader, base ? std::span(base->compass_entities) : std::span<const EntityState>());
  if (!compass) return false;
  auto hud = snapshot::read_hud_elems(reader, base ? std::span(base->hud_elems) : std::span<const HudElemState>());
  if (!hud) return false;
  if (!snapshot::read_objectives(reader, frame.objectives)) return false;
  if (!read_follow(reader, frame.follow)) return false;
  // The lists go in only after every section has been read. The other parts have been changed by
  // then, so after a false return the frame must be dropped.
  frame.entities = std::move(*entities);
  frame.compass_entities = std::move(*compass);
  frame.hud_elems = std::move(*hud);
  return true;
}

// The base is looked up by `find`, which gives the frame that should hold `want` or none.
template <class Find>
std::expected<SnapshotFrame, SnapshotFailure> read_frame(BitReader& reader, Find&& find) {
  logging::Span span("read_snapshot");
  const auto number = bits::read_bits(reader, kNumberBits);
  if (!number) return std::unexpected(SnapshotFailure::Malformed);
  const auto delta = bits::read_bits(reader, kDeltaBits);
  if (!delta) return std::unexpected(SnapshotFailure::Malformed);
  const auto num = static_cast<std::uint32_t>(*number);
  const auto d = static_cast<std::uint32_t>(*delta);

  SnapshotFrame frame;
  const SnapshotFrame* base = nullptr;
  if (d != 0) {
    // Wraps like the writer's subtraction: number 2 with distance 5 asks for 0xFFFFFFFD.
    const std::uint32_t want = num - d;
    base = find(want);
    // The lookup may give a frame with another number: in the ring, frames 5 and 37 share a slot.
    // Decoding against the wrong one would yield plausible but false values. The rest of the frame
    // stays unread.
    if (base == nullptr || base->number != want) {
      warn_missing_base(num, want);
      return std::unexpected(SnapshotFailure::MissingBase);
    }
    const auto time_delta = bits::read_varint(reader);
    if (!time_delta) return std::unexpected(SnapshotFailure::Malformed);
    // The lists are read against the base and replaced whole, so only the fixed parts are copied here.
    frame.follow = base->follow;
    // entity_keys is left out: keys are the sender's own, and a received frame has none.
    frame.inventory = base->inventory;
    frame.objectives = base->objectives;
    frame.player_state = base->player_state;
    frame.server_time = wrapping_add(base->server_time, unzigzag(*time_delta));
  } else {
    const auto time = bits::read_bits(reader, kTimeBits);
    if (!time) return std::unexpected(SnapshotFailure::Malformed);
    frame = snapshot::new_frame();
    frame.server_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(*time));
  }
  // Set after both branches, since assigning the new frame above would have reset it.
  frame.number = num;
  if (!read_body(reader, frame, base)) return std::unexpected(SnapshotFailure::Malformed);
  return frame;
}

}  // namespace

namespace snapshot {

SnapshotFrame new_frame() { return SnapshotFrame{}; }

SnapshotFrame copy_frame(const SnapshotFrame& frame) { return frame; }

// Works on its own copy; a caller that no longer needs the frame can move it in and spare the copy
// of the lists.
SnapshotFrame quantize_frame(SnapshotFrame frame) {
  field::quantize(field::player_state_fields(), frame.player_state);
  for (EntityState& state : frame.entities) state = field::quantize_entity_state(state);
  for (EntityState& state : frame.compass_entities) state = field::quantize_entity_state(state);
  frame.objectives = field::quantize_objectives(frame.objectives);
  return frame;
}

void write_frame(BitWriter& writer, const SnapshotFrame* base, const SnapshotFrame& frame) {
  bits::write_bits(writer, frame.number, kNumberBits);
  if (base != nullptr) {
    // Unsigned, so it holds across the wrap of the number: frame 2 on base 0xFFFFFFFF is 3 back. A
    // base newer than the frame gives a huge distance and fails the check.
    const std::uint32_t distance = frame.number - base->number;
    ORVIK_CHECK(distance >= 1 && distance <= kMaxBaseDistance, "a snapshot base lies 1 to 63 snapshots back");
    bits::write_bits(writer, distance, kDeltaBits);
    bits::write_varint(writer, zigzag(wrapping_sub(frame.server_time, base->server_time)));
  } else {
    bits::write_bits(writer, 0, kDeltaBits);
    bits::write_bits(writer, static_cast<std::uint32_t>(frame.server_time), kTimeBits);
  }
  // Binds to one of two existing frames, without a copy.
  const SnapshotFrame& from = base != nullptr ? *base : empty_base();
  field::write_player_state_delta(writer, from.player_state, frame.player_state);
  write_inventory(writer, from.inventory, frame.inventory);
  // Keys help only if both sides have them. A base with entities but no keys falls back to
  // comparing fields; a base with no entities passes as 0 == 0, so a frame without a base can use
  // keys too.
  const bool keyed = !frame.entity_keys.empty() && from.entity_keys.size() == from.entities.size();
  if (keyed) {
    const detail::ListKeys keys{from.entity_keys, frame.entity_keys};
    detail::write_sorted_list(writer, field::entity_state_fields(), EntityState{}, kEntityLimit,
                              std::span<const EntityState>(from.entities), std::span<const EntityState>(frame.entities),
                              &keys);
  } else {
    write_entity_list(writer, from.entities, frame.entities);
  }
  write_entity_list(writer, from.compass_entities, frame.compass_entities);
  write_hud_elems(writer, from.hud_elems, frame.hud_elems);
  write_objectives(writer, from.objectives, frame.objectives);
  write_follow(writer, frame.follow);
}

void write_entity_list(BitWriter& writer, std::span<const EntityState> base, std::span<const EntityState> list) {
  detail::write_sorted_list(writer, field::entity_state_fields(), EntityState{}, kEntityLimit, base, list);
}

// Table, default element and limit must match those of write_entity_list, or the same bits decode
// to something else.
std::optional<std::vector<EntityState>> read_entities(BitReader& reader, std::span<const EntityState> base) {
  return detail::read_sorted_list(reader, field::entity_state_fields(), EntityState{}, kEntityLimit, base, 8);
}

// Binary search, so the list must be ascending by number. lower_bound stops at the first number
// not below the one sought, hence the second comparison. The pointer lasts only as long as the
// frame's list is unchanged.
const EntityState* find_entity(const SnapshotFrame& frame, std::uint16_t number) {
  const auto at = std::ranges::lower_bound(frame.entities, number, {}, &EntityState::number);
  return at != frame.entities.end() && at->number == number ? &*at : nullptr;
}

std::uint16_t client_num(const SnapshotFrame& frame) {
  return frame.follow ? frame.follow->client_num : frame.player_state.client_num;
}

}  // namespace snapshot

namespace client {

// The ring is only read here; the caller must store the new frame in its slot before later frames
// can use it as a base.
std::expected<SnapshotFrame, SnapshotFailure> read_snapshot(BitReader& reader, const SnapshotRing& ring) {
  return read_frame(reader, [&](std::uint32_t want) -> const SnapshotFrame* {
    const auto& slot = ring[want % kSnapshotRingSize];
    return slot ? &*slot : nullptr;
  });
}

// The lookup ignores the number asked for; read_frame compares it with the previous frame's. With
// a null `previous`, only a frame written without a base can be read.
std::expected<SnapshotFrame, SnapshotFailure> read_demo_snapshot(BitReader& reader, const SnapshotFrame* previous) {
  return read_frame(reader, [&](std::uint32_t) { return previous; });
}

}  // namespace client
}  // namespace net
