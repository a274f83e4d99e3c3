// The client's view of the snapshots it has decoded: the newest 32 frames by server time, an estimate of
// the server clock, entity states interpolated between the two frames around a server time, an optional
// watch that gathers statistics on one entity, the history of the player's own usercmds, and the small
// helpers the prediction of the own player uses between snapshots.
//
//   net::view::push_frame(view, now_ms, std::move(frame));
//   if (auto t = net::view::server_time(view, now_ms)) draw(net::view::entity_lerped(view, *t, true, me));
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "net/entity_state.h"
#include "net/field_tables.h"
#include "net/snapshot.h"
#include "sim/cm/vec3.h"
#include "util/fixed_vector.h"

namespace net {

using sim::Vec3;

inline constexpr std::size_t kViewFrames = 32;
inline constexpr std::size_t kUsercmdHistory = 128;
inline constexpr std::size_t kWatchListLimit = 16;
// Interpolation never crosses a move longer than this (squared units): the entity was placed anew.
inline constexpr float kLerpMaxDistanceSquared = 65'536.0f;

struct SnapshotWatch {
  std::uint16_t entity = 0;
  bool check_model = false;
  std::uint16_t expected_model = 0;
  bool has_first = false;
  std::uint32_t first = 0;
  bool has_last = false;
  std::uint32_t last = 0;
  std::uint32_t frames = 0;
  std::uint32_t present = 0;
  std::uint32_t model_ok = 0;
  std::uint32_t gap_count = 0;
  std::uint32_t lost = 0;  // saturating
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps = {};  // previous number, new number
  std::vector<std::uint32_t> absent = {};
  std::vector<std::pair<std::uint32_t, std::uint16_t>> model_changes = {};  // number, model seen
};

struct ViewEntry {
  std::uint64_t received_ms = 0;
  SnapshotFrame frame;
};

struct ClockSample {
  std::uint64_t local_ms = 0;
  double offset = 0;  // frame server time − local time
};

struct ViewFrames {
  bool synced = false;
  double offset = 0;  // server time − local time, ms
  std::deque<ViewEntry> frames;  // oldest first, at most kViewFrames, ascending by server time
  std::deque<ClockSample> samples;
  std::optional<SnapshotWatch> watch;
  std::uint32_t jumps_forward = 0;  // the first synchronisation counts too
  std::uint32_t jumps_back = 0;
  std::uint32_t teleported = 0;
  std::uint32_t teleport_from = 0;  // snapshot numbers around the last teleport
  std::uint32_t teleport_to = 0;
  std::int32_t last_server_time = 0;
};

using UsercmdHistory = std::deque<UserCmd>;  // oldest first, at most kUsercmdHistory

namespace view {

void push_frame(ViewFrames& view, std::uint64_t now_ms, SnapshotFrame frame);
// Frames read together at one local time, oldest first: each is kept as push_frame keeps it, but the clock takes
// only the newest. Read at the same instant, the older ones merely arrived earlier than they were read, and
// feeding them one by one after a long client frame would count a jump every few frames of the backlog.
void push_frames(ViewFrames& view, std::uint64_t now_ms, std::span<SnapshotFrame> frames);  // moved from
std::optional<std::int32_t> server_time(ViewFrames& view, std::uint64_t now_ms);
std::vector<EntityState> entity_at(const ViewFrames& view, std::int32_t server_time, bool skip_own,
                                   std::uint16_t own_client, bool second_list);
std::vector<EntityState> entity_lerped(const ViewFrames& view, std::int32_t server_time, bool skip_own,
                                       std::uint16_t own_client);
std::vector<EntityState> entity_lerped_ext(const ViewFrames& view, std::int32_t server_time, bool skip_own,
                                           std::uint16_t own_client);
EntityState lerp_entity(const EntityState& a, const EntityState& b, float f);
void clear_frames(ViewFrames& view);
void replay_frames_since(ViewFrames& view, SnapshotWatch watch, std::optional<std::uint32_t> from);
void track_frame(SnapshotWatch& watch, const SnapshotFrame& frame);
void push_usercmd(UsercmdHistory& history, const UserCmd& command);

// Prediction helpers.

struct StepSmoothing {
  float step_offset = 0;  // units
  std::int32_t step_time = 0;
};

struct EventMerge {
  bool valid = false;
  std::uint8_t last_sequence = 0;
  std::uint16_t last_reset_id = 0;
  util::FixedVector<std::uint8_t, 4> predicted;  // codes played from prediction, not yet confirmed
};

struct PlayerEvent {
  std::uint8_t code = 0;
  std::uint8_t parm = 0;
  bool operator==(const PlayerEvent&) const = default;
};

// A player state holds four events: at most four newly confirmed ones and four newly predicted ones play.
using PlayerEvents = util::FixedVector<PlayerEvent, 8>;

// Smooths a stair step of the view height over 100 ms; returns the step time before the call.
std::int32_t smooth_step(StepSmoothing& state, std::int32_t now, float step, std::int32_t step_time, bool apply);
// The error fades out linearly over 100 ms.
Vec3 decay_prediction_error(const Vec3& error, std::int32_t error_time, std::int32_t now);
Vec3 mover_offset(const EntityState& mover, std::int32_t elapsed_ms);
Vec3 ground_mover_offset(const SnapshotFrame& frame, const PlayerState& player, std::int32_t now);
// The events to play now, each once whether prediction or a snapshot shows it first.
PlayerEvents playerstate_events(EventMerge& merge, const PlayerState& confirmed, const PlayerState& predicted);

}  // namespace view
}  // namespace net
