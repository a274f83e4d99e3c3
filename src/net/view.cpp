/*
 * Buffers decoded snapshots in server-time order and rebuilds the entities for a chosen moment. A
 * received frame first passes the order check, which also notes teleports and feeds the watch; a
 * kept frame then corrects the clock offset that turns local time into server time. Entity queries
 * take such a time and blend the two frames around it. The remaining helpers serve prediction of
 * the own player. All state lives in structs the caller passes in, and nothing here locks, so
 * threads must not share one while it is being changed.
 */
#include "net/view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace net {
namespace {

// This bit and the next are compared between two states: a change in either direction is the
// signal, not the value itself.
constexpr std::uint32_t kTeleportBit = 1u << 1;
constexpr std::uint32_t kJumpBit = 1u << 8;
constexpr std::uint64_t kClockWindowMs = 500;
// The limits differ by direction: the clock jumps once the estimate is 100 ms too low, but is
// eased down until it is 1000 ms too high.
constexpr double kClockForwardLimitMs = 100;
constexpr double kClockBackLimitMs = 1'000;
constexpr double kClockGain = 0.05;

// Binary search, so the list must ascend by number. The pointer refers into the list and is valid
// only as long as the list is unchanged; null means the number is absent.
const EntityState* find_in(const std::vector<EntityState>& list, std::uint16_t number) {
  const auto it = std::lower_bound(list.begin(), list.end(), number,
                                   [](const EntityState& s, std::uint16_t n) { return s.number < n; });
  return it != list.end() && it->number == number ? &*it : nullptr;
}

bool is_own_player(const EntityState& state, bool skip_own, std::uint16_t own_client) {
  return skip_own && state.type == entity_type::kPlayer && state.other_num == own_client;
}

void append_unchanged(std::vector<EntityState>& out, const std::vector<EntityState>& list, bool skip_own,
                      std::uint16_t own_client) {
  for (const EntityState& state : list) {
    if (!is_own_player(state, skip_own, own_client)) out.push_back(state);
  }
}

float lerp_angle(float a, float b, float f) {
  float d = std::fmod(b - a + 180.0f, 360.0f);
  if (d < 0) d += 360.0f;
  return a + (d - 180.0f) * f;
}

template <class T>
void push_limited(std::vector<T>& list, T item) {
  if (list.size() < kWatchListLimit) list.push_back(std::move(item));
}

// The codes and parameters of the newest `count` events of a player state, oldest first, without empty ones.
util::FixedVector<view::PlayerEvent, 4> newest_events(const PlayerState& state, std::uint8_t count) {
  util::FixedVector<view::PlayerEvent, 4> events;
  const unsigned n = std::min<unsigned>(count, 4);
  for (unsigned i = n; i > 0; --i) {
    // The sequence counts modulo 256, a multiple of 4, so slots stay continuous across the wrap:
    // with sequence 1 and i = 2, 255 gives slot 3, and i = 1 gives slot 0.
    const unsigned slot = static_cast<std::uint8_t>(state.event_sequence - i) % 4;
    if (state.events[slot] != 0) events.push_back({state.events[slot], state.event_parms[slot]});
  }
  return events;
}

}  // namespace

namespace {

// Keeps the frame unless it is not after the newest one; says whether it was kept.
bool keep_frame(ViewFrames& view, std::uint64_t now_ms, SnapshotFrame& frame) {
  // The frame is moved from only when it is kept. A frame with the same server time as the newest
  // is refused too, which keeps the times strictly ascending for the search and the division in
  // entity_at.
  const std::int32_t t = frame.server_time;
  if (!view.frames.empty()) {
    const SnapshotFrame& newest = view.frames.back().frame;
    if (newest.server_time >= t) return false;
    if (((newest.player_state.player_flags ^ frame.player_state.player_flags) & kTeleportBit) != 0) {
      view.teleported = 1;
      view.teleport_from = newest.number;
      view.teleport_to = frame.number;
    }
  }
  if (view.frames.size() >= kViewFrames) view.frames.pop_front();
  // The watch must see the frame before the next line moves its contents away.
  if (view.watch) view::track_frame(*view.watch, frame);
  view.frames.push_back({now_ms, std::move(frame)});
  return true;
}

// Delay in delivery can only lower a sample, so the largest one in the window is taken as the best
// estimate.
void feed_clock(ViewFrames& view, std::uint64_t now_ms, std::int32_t t) {
  const double sample = static_cast<double>(t) - static_cast<double>(now_ms);
  // The sample just added is never older than the window, so the loop below always stops before
  // the deque is empty.
  view.samples.push_back({now_ms, sample});
  while (view.samples.front().local_ms + kClockWindowMs < now_ms) view.samples.pop_front();
  double g = sample;
  for (const ClockSample& s : view.samples) g = std::max(g, s.offset);

  const bool ahead = g >= view.offset;
  const double gap = std::abs(g - view.offset);
  if (view.synced && gap < (ahead ? kClockForwardLimitMs : kClockBackLimitMs)) {
    // Small differences are eased in: with an offset of 1000 and an estimate of 1040, the offset
    // becomes 1002.
    view.offset += (g - view.offset) * kClockGain;
  } else {
    if (!view.synced || ahead) {
      view.jumps_forward += 1;
    } else {
      view.jumps_back += 1;
    }
    // Lifts the floor that server_time keeps, since otherwise time would stand still after a jump
    // back until the new clock caught up.
    view.last_server_time = std::numeric_limits<std::int32_t>::min();
    // Samples from before the jump would pull the maximum back towards the old clock, so the
    // window restarts with the current one.
    view.samples.clear();
    view.samples.push_back({now_ms, sample});
    view.offset = sample;
  }
  view.synced = true;
}

}  // namespace

void view::push_frame(ViewFrames& view, std::uint64_t now_ms, SnapshotFrame frame) {
  // Read before keep_frame, which may move the frame away.
  const std::int32_t t = frame.server_time;
  if (keep_frame(view, now_ms, frame)) feed_clock(view, now_ms, t);
}

void view::push_frames(ViewFrames& view, std::uint64_t now_ms, std::span<SnapshotFrame> frames) {
  std::optional<std::int32_t> newest;
  for (SnapshotFrame& frame : frames) {
    const std::int32_t t = frame.server_time;
    if (keep_frame(view, now_ms, frame)) newest = t;
  }
  // Kept frames ascend, so the newest has the largest offset of the burst: the one the window would keep.
  if (newest) feed_clock(view, now_ms, *newest);
}

std::optional<std::int32_t> view::server_time(ViewFrames& view, std::uint64_t now_ms) {
  if (!view.synced) return std::nullopt;
  const double exact = std::round(static_cast<double>(now_ms) + view.offset);
  std::int32_t s = 0;
  // Converting a double outside the range of the integer type is undefined, so the value is
  // clamped first; clamping does not help with NaN, which leaves 0.
  if (!std::isnan(exact)) {
    s = static_cast<std::int32_t>(std::clamp(exact, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                             static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  }
  // Returned times never run backwards between clock jumps, even while the offset is being eased
  // down.
  s = std::max(s, view.last_server_time);
  view.last_server_time = s;
  return s;
}

std::vector<EntityState> view::entity_at(const ViewFrames& view, std::int32_t t, bool skip_own,
                                         std::uint16_t own_client, bool second_list) {
  std::vector<EntityState> out;
  if (view.frames.empty()) return out;
  // Finds the first frame strictly later than t, so a t equal to a frame's time makes that frame
  // the earlier of the pair.
  const auto later = std::upper_bound(view.frames.begin(), view.frames.end(), t,
                                      [](std::int32_t time, const ViewEntry& e) { return time < e.frame.server_time; });
  if (later == view.frames.end() || later == view.frames.begin()) {
    // At or after the newest frame, or before the oldest: that frame as it is.
    const SnapshotFrame& only = later == view.frames.end() ? view.frames.back().frame : later->frame;
    append_unchanged(out, only.entities, skip_own, own_client);
    if (second_list) append_unchanged(out, only.compass_entities, skip_own, own_client);
    return out;
  }
  const SnapshotFrame& next = later->frame;
  const SnapshotFrame& prev = std::prev(later)->frame;
  // Server times strictly ascend, so the span is at least 1. Frames at 1000 and 1050 with t = 1020
  // give f = 0.4.
  double span = static_cast<double>(next.server_time) - prev.server_time;
  if (span < 2) span = 1;
  const auto f = static_cast<float>(std::clamp((static_cast<double>(t) - prev.server_time) / span, 0.0, 1.0));

  auto add = [&](const std::vector<EntityState>& list) {
    // The later frame decides which entities exist: one found only in the earlier frame is left
    // out, and one found only in the later frame appears as it is.
    for (const EntityState& state : list) {
      if (is_own_player(state, skip_own, own_client)) continue;
      const EntityState* before = find_in(prev.entities, state.number);
      // An entity that moved from one list to the other between the frames is still interpolated.
      if (!before && second_list) before = find_in(prev.compass_entities, state.number);
      // A number may be reused for something else, so type and other_num must match as well; a
      // changed jump bit also prevents blending.
      const bool same = before && before->type == state.type && before->other_num == state.other_num &&
                        ((before->flags ^ state.flags) & kJumpBit) == 0;
      out.push_back(same ? lerp_entity(*before, state, f) : state);
    }
  };
  out.reserve(next.entities.size() + (second_list ? next.compass_entities.size() : 0));
  add(next.entities);
  if (second_list) add(next.compass_entities);
  return out;
}

std::vector<EntityState> view::entity_lerped(const ViewFrames& view, std::int32_t t, bool skip_own,
                                             std::uint16_t own_client) {
  return entity_at(view, t, skip_own, own_client, false);
}

std::vector<EntityState> view::entity_lerped_ext(const ViewFrames& view, std::int32_t t, bool skip_own,
                                                 std::uint16_t own_client) {
  return entity_at(view, t, skip_own, own_client, true);
}

EntityState view::lerp_entity(const EntityState& a, const EntityState& b, float f) {
  // Fields that are not blended below come from the later state, whatever f is.
  EntityState out = b;
  float distance = 0;
  for (int i = 0; i < 3; ++i) distance += (b.origin[i] - a.origin[i]) * (b.origin[i] - a.origin[i]);
  // The limit equals 256 units squared; beyond it the later state is returned whole, so origin and
  // angles never mix old and new placement.
  if (distance > kLerpMaxDistanceSquared) return out;
  for (int i = 0; i < 3; ++i) {
    out.origin[i] = a.origin[i] + (b.origin[i] - a.origin[i]) * f;
    out.velocity[i] = a.velocity[i] + (b.velocity[i] - a.velocity[i]) * f;
    out.angles[i] = lerp_angle(a.angles[i], b.angles[i], f);
    out.angles2[i] = lerp_angle(a.angles2[i], b.angles2[i], f);
  }
  return out;
}

// The clock offset, its synced mark and the watch stay, so server_time keeps answering after the
// frames are gone.
void view::clear_frames(ViewFrames& view) {
  view.frames.clear();
  view.samples.clear();
  view.teleported = 0;
  view.teleport_from = 0;
}

// Runs the buffered frames from the given number on through the new watch before installing it.
// Without a number, the watch starts with the next kept frame.
void view::replay_frames_since(ViewFrames& view, SnapshotWatch watch, std::optional<std::uint32_t> from) {
  if (from) {
    for (const ViewEntry& entry : view.frames) {
      if (entry.frame.number >= *from) track_frame(watch, entry.frame);
    }
  }
  view.watch = std::move(watch);
}

void view::track_frame(SnapshotWatch& watch, const SnapshotFrame& frame) {
  const std::uint32_t n = frame.number;
  // The addition wraps, so going from the largest number to 0 is no gap.
  if (watch.has_last && n != watch.last + 1) {
    watch.gap_count += 1;
    if (n > watch.last) {
      // From 10 to 14, three frames are lost. A number that goes back counts as a gap but adds no
      // loss.
      const std::uint64_t lost = std::uint64_t{watch.lost} + (n - watch.last - 1);
      watch.lost = static_cast<std::uint32_t>(std::min<std::uint64_t>(lost, UINT32_MAX));
    }
    // The lists stop growing at their limit while the counters go on, so a list may hold fewer
    // entries than its counter says.
    push_limited(watch.gaps, std::pair{watch.last, n});
  }
  if (!watch.has_first) {
    watch.first = n;
    watch.has_first = true;
  }
  watch.last = n;
  watch.has_last = true;
  watch.frames += 1;
  if (const EntityState* state = find_in(frame.entities, watch.entity)) {
    watch.present += 1;
    if (watch.check_model && state->model != watch.expected_model) {
      push_limited(watch.model_changes, std::pair{n, state->model});
    } else {
      // Also counts each present frame when no model check was asked for.
      watch.model_ok += 1;
    }
  } else {
    push_limited(watch.absent, n);
  }
}

void view::push_usercmd(UsercmdHistory& history, const UserCmd& command) {
  // Commands stay strictly ascending by time; a repeated or older one is dropped.
  if (!history.empty() && history.back().time >= command.time) return;
  if (history.size() >= kUsercmdHistory) history.pop_front();
  history.push_back(command);
}

std::int32_t view::smooth_step(StepSmoothing& state, std::int32_t now, float step, std::int32_t t, bool apply) {
  const std::int32_t previous = state.step_time;
  const std::int64_t since = std::int64_t{now} - state.step_time;
  if ((std::isnan(step) || std::abs(step) >= 1) && t != state.step_time && apply) {
    // Unsigned subtraction turns a t before the stored step time into a large gap, so no remainder
    // is carried over.
    const std::uint32_t gap = static_cast<std::uint32_t>(t) - static_cast<std::uint32_t>(state.step_time);
    // What is left of the previous step is added to the new one: an offset of 10 after 50 ms
    // leaves 5, so a step of 8 becomes 13.
    if (since <= 99 && gap < 100) step += (1.0f - static_cast<float>(gap) / 100.0f) * state.step_offset;
    // A step that is not a number moves the view nowhere.
    state.step_offset = std::isnan(step) ? 0.0f : std::clamp(step, -16.0f, 16.0f);
    state.step_time = t;
  } else if (since > 100) {
    state.step_offset = 0;
  }
  return previous;
}

Vec3 view::decay_prediction_error(const Vec3& error, std::int32_t error_time, std::int32_t now) {
  const float f = 1.0f - static_cast<float>(std::int64_t{now} - error_time) / 100.0f;
  // Written as a negated comparison, so a NaN factor would also give a zero vector.
  if (!(f > 0)) return {};
  return {error[0] * f, error[1] * f, error[2] * f};
}

Vec3 view::mover_offset(const EntityState& mover, std::int32_t elapsed_ms) {
  std::int64_t e = std::max<std::int64_t>(elapsed_ms, 0);
  // The time is capped by move_word and by 250 ms: velocity 100 with 400 ms elapsed and a
  // move_word of 300 gives 25 units.
  e = std::min<std::int64_t>({e, std::int64_t{mover.move_word}, 250});
  const float scale = static_cast<float>(e) / 1000.0f;
  return {mover.velocity[0] * scale, mover.velocity[1] * scale, mover.velocity[2] * scale};
}

Vec3 view::ground_mover_offset(const SnapshotFrame& frame, const PlayerState& player, std::int32_t now) {
  const EntityState* ground = find_in(frame.entities, player.ground_entity);
  if (!ground || ground->type != entity_type::kBrushMover) return {};
  // The difference of two 32-bit times may not fit 32 bits, so it is formed in 64 and clamped
  // before the call.
  const std::int64_t elapsed = std::int64_t{now} - frame.server_time;
  return mover_offset(*ground, static_cast<std::int32_t>(std::clamp<std::int64_t>(elapsed, INT32_MIN, INT32_MAX)));
}

// Each call compares against what the previous one stored in merge, so calls must follow the order
// of the states. The first call plays nothing and only records where things stand.
view::PlayerEvents view::playerstate_events(EventMerge& merge, const PlayerState& confirmed,
                                            const PlayerState& predicted) {
  const auto ahead = newest_events(predicted, static_cast<std::uint8_t>(predicted.event_sequence - confirmed.event_sequence));
  PlayerEvents play;
  if (merge.valid) {
    std::uint8_t last_sequence = merge.last_sequence;
    // A changed reset id voids earlier predictions and counts confirmed events from sequence 0.
    if (confirmed.misc_word_2 != merge.last_reset_id) {
      merge.predicted.clear();
      last_sequence = 0;
    }
    const auto d = static_cast<std::uint8_t>(confirmed.event_sequence - last_sequence);
    // The difference wraps at 256, so 129 or more is read as a sequence that went back, and no
    // confirmed events play.
    if (d < 129) {
      for (const PlayerEvent& event : newest_events(confirmed, d)) {
        const auto it = std::find(merge.predicted.begin(), merge.predicted.end(), event.code);
        if (it != merge.predicted.end()) {
          // Removes one entry per confirmed event, so two equal codes need two predictions to stay
          // silent.
          merge.predicted.erase(it);
        } else {
          play.push_back(event);
        }
      }
    }
    // The earliest tail of what was predicted that the new prediction still shows, in order, was played.
    std::array<bool, 4> played{};
    // With 5 and 7 still predicted and 7 and 9 ahead, the tail from 5 fails, the tail from 7
    // matches, and only 9 plays. The empty tail at the end always matches, leaving everything
    // ahead to play.
    for (std::size_t from = 0; from <= merge.predicted.size(); ++from) {
      std::array<bool, 4> matched{};
      std::size_t at = 0;
      std::size_t want = from;
      for (; at < ahead.size() && want < merge.predicted.size(); ++at) {
        if (ahead[at].code == merge.predicted[want]) {
          matched[at] = true;
          ++want;
        }
      }
      if (want == merge.predicted.size()) {
        played = matched;
        break;
      }
    }
    for (std::size_t i = 0; i < ahead.size(); ++i) {
      if (!played[i]) play.push_back(ahead[i]);
    }
  }
  // The new prediction replaces the old list entirely, including codes that were never confirmed.
  merge.predicted.clear();
  for (const PlayerEvent& event : ahead) merge.predicted.push_back(event.code);
  merge.valid = true;
  merge.last_sequence = confirmed.event_sequence;
  merge.last_reset_id = confirmed.misc_word_2;
  return play;
}

}  // namespace net
