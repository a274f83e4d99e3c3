/*
 * Keeps running effects attached to moving tags, in two separate ways. follow_bolted moves a list
 * of effects from stored tag records. The script requests in bolt_requests go through a frame
 * cycle instead: clear_bolt_marks wipes the last frame's marks, update_bolted notes the tag
 * placement of each drawn entity, and flush_pending then lets service_bolt start, move or end each
 * request. That order matters, because the service reads the marks the other two leave. The
 * outcomes and measured distances gather in bolt_stats.
 */
#include "client/effects/bolted.h"

#include <cmath>
#include <utility>

#include "fx/place.h"
#include "logging/dedup.h"
#include "logging/log.h"

namespace effects {
namespace {

using fx::operator+;
using fx::operator-;
using fx::operator*;
using fx::operator+=;

// The local client's number never falls back to the map: while local_tags is absent the result is
// null, even if the map has an entry for it. The pointer leads into `effects` and must not outlive
// a change to those records.
const TagRecord* tag_record(const ClientEffects& effects, std::uint16_t entity) {
  // Compared as numbers: the local client number -1 (none yet) matches no entity.
  if (static_cast<int>(entity) == static_cast<int>(effects.local_client)) {
    return effects.local_tags ? &*effects.local_tags : nullptr;
  }
  const auto it = effects.tags.find(entity);
  return it == effects.tags.end() ? nullptr : &it->second;
}

const net::EntityState* entity_of(std::span<const net::EntityState> entities, std::uint16_t number) {
  for (const net::EntityState& entity : entities) {
    if (entity.number == number) return &entity;
  }
  return nullptr;
}

// A NaN distance is no measurement: it leaves the largest seen as it was.
void raise(float& largest, float distance) {
  if (distance > largest) largest = distance;
}

// The point's offset from one frame's origin, expressed along that frame's axes, carried into another frame.
fx::Vec3 carry(const fx::Vec3& point, const fx::FxPlacement& from, const fx::FxPlacement& to) {
  const fx::Vec3 offset = point - from.origin;
  fx::Vec3 carried = to.origin;
  // The dot products give coordinates only if the axes are orthonormal. With `from` at (10,0,0) on
  // the world axes, the point (12,0,0) has offset 2 along the first axis; a `to` at (20,0,0) whose
  // first axis is (0,1,0) puts it at (20,2,0).
  for (std::size_t k = 0; k < 3; ++k) carried += to.axes[k] * fx::dot(offset, from.axes[k]);
  return carried;
}

// Returns false so that service_bolt can pass it on as "ended". A request that never started an
// effect is counted as stopped as well.
bool stop_request(ClientEffects& state, const BoltRequest& request) {
  if (request.handle) fx::stop(state.system, *request.handle);
  ++state.bolt_stats.stopped;
  return false;
}

// Needs a set handle and must run after the effect was moved or spawned, but before last_pose is
// overwritten.
void measure(ClientEffects& state, BoltRequest& request, const fx::FxPlacement& pose,
             const std::optional<fx::RelativeElem>& before, std::int32_t now) {
  const std::optional<fx::RelativeElem> after = fx::first_relative_elem(state.system, *request.handle);
  if (!after) return;
  BoltStats& stats = state.bolt_stats;
  // Predicts where the element should be by carrying its old position from the last pose to the
  // new one; the gap to its real position is the error. The serials must agree, or two different
  // elements would be compared.
  if (before && request.has_last_pose && before->serial == after->serial) {
    raise(stats.follow_error, fx::length(carry(before->origin, request.last_pose, pose) - after->origin));
  }
  BoltRequest::FirstRecord& first = request.first;
  if (!first.present) {
    first = {.present = true, .pose = pose, .serial = after->serial, .time = now, .position = after->origin};
  } else if (after->serial == first.serial && now - first.time >= kBoltDriftAfterMs) {
    // With a start at 100 and a tag moving (3,4,0) every 100 ms, the service at 500 has seen only
    // 400 ms and records nothing; the one at 600 records 25.
    raise(stats.tag_displacement, fx::length(pose.origin - first.pose.origin));
    raise(stats.element_displacement, fx::length(after->origin - first.position));
  }
}

}  // namespace

void follow_bolted(std::vector<BoltedEffect>& bolted, ClientEffects& effects) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < bolted.size(); ++i) {
    const BoltedEffect entry = bolted[i];
    if (!fx::find_slot(effects.system, entry.effect)) continue;
    const TagRecord* record = tag_record(effects, entry.entity);
    // The slot number is checked before it indexes the array. An entry with no record, no such
    // slot or an absent tag is still kept, and its effect stays where it is.
    if (record != nullptr && entry.tag_slot < kTagSlots) {
      const TagPlacement& tag = record->slots[entry.tag_slot];
      // The effect's own elements (a flash's flame) go with the tag at once, not a frame behind it.
      if (tag.present != 0) fx::move_with_elements(effects.system, entry.effect, tag.placement);
    }
    bolted[kept++] = entry;
  }
  bolted.resize(kept);
}

void clear_bolt_marks(ClientEffects& state) {
  for (BoltRequest& request : state.bolt_requests) {
    // model_matched may stay stale, since service_bolt reads it only when `drawn` is set, and
    // update_bolted sets both together.
    request.drawn = false;
    request.pose.reset();
  }
}

void update_bolted(ClientEffects& state, std::uint16_t entity, std::uint16_t model_index, const TagLookup& tags) {
  for (BoltRequest& request : state.bolt_requests) {
    if (request.entity != entity) continue;
    request.model_matched = request.model_index == model_index;
    // A running effect keeps following its tag on a swapped model; a waiting one waits for its own model.
    if (!request.model_matched && !request.handle) continue;
    request.drawn = true;
    // An empty answer is stored too: drawn without a pose is how service_bolt learns that the
    // model lacks the tag.
    request.pose = tags(request.tag);
  }
}

void flush_pending(ClientEffects& state, std::span<const net::EntityState> entities, std::int32_t now) {
  std::vector<BoltRequest>& requests = state.bolt_requests;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!service_bolt(state, entities, now, requests[i])) continue;
    // Closes the gaps in place and keeps the order; the test avoids moving a request onto itself.
    if (kept != i) requests[kept] = std::move(requests[i]);
    ++kept;
  }
  requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(kept), requests.end());
}

bool service_bolt(ClientEffects& state, std::span<const net::EntityState> entities, std::int32_t now,
                  BoltRequest& request) {
  BoltStats& stats = state.bolt_stats;
  const net::EntityState* entity = entity_of(entities, request.entity);
  if (entity == nullptr) return stop_request(state, request);

  const std::uint32_t restart_bit = entity->flags & kRestartFlag;
  // The first service only records the bit. Later a flip in either direction ends the request,
  // while changes to other flags don't matter.
  if (request.flags_baseline && *request.flags_baseline != restart_bit) return stop_request(state, request);
  request.flags_baseline = restart_bit;

  // Must precede the uses of the handle below, so that `live` means an effect the pool still
  // holds.
  if (request.handle && !fx::find_slot(state.system, *request.handle)) {
    ++stats.expired;
    return false;
  }
  const bool live = request.handle.has_value();

  if (request.drawn && !request.pose) {
    if (live) {
      fx::stop(state.system, *request.handle);
      ++stats.stopped;
      // A swapped model that lacks the tag is the entity's change, not a missing tag of the asked model.
      if (request.model_matched) ++stats.missing_tags;
      return false;
    }
    // A waiting request gets here only if its own model was drawn, because update_bolted skips it
    // for other models. Waiting longer wouldn't produce the tag, so it ends at once.
    ++stats.missing_tags;
    static logging::dedup::DedupSite site;
    logging::warn(site, "bolt-tag", kTarget, kTagNotFound, {{"tag", request.tag}, {"entity", request.entity}});
    return false;
  }

  if (request.pose || live) {
    // Returns before the wait clock, so the time limit applies only to requests that haven't
    // started an effect.
    if (!request.pose) return true;  // not drawn this time: the effect stays where it is
    const fx::FxPlacement pose = *request.pose;
    ++stats.resolved_frames;
    std::optional<fx::RelativeElem> before;
    if (live) {
      // Must be read before the move; afterwards the position would already include the motion
      // that measure adds.
      before = fx::first_relative_elem(state.system, *request.handle);
      fx::move_with_elements(state.system, *request.handle, pose);
    } else {
      // The name is looked up only once a pose exists, so an unknown effect goes unreported while
      // its entity is undrawn.
      const fx::EffectDefRef def = fx::find_def(*state.system.library, request.effect);
      if (!def) {
        add_missing(state, request.effect);
        static logging::dedup::DedupSite site;
        logging::warn(site, "bolt-effect", kTarget, "effect not in the library", {{"name", request.effect}});
        return false;
      }
      const logging::Span span("fx_spawn", {{"kind", "play_fx_on_tag"}, {"effect", request.effect}});
      // Kept even when the pool refused it (handle 0): the next service counts it as ended.
      request.handle = fx::spawn(state.system, resolve_def(def), pose, now);
      count_spawn(state, "play_fx_on_tag");
    }
    measure(state, request, pose, before, now);
    request.last_pose = pose;
    request.has_last_pose = true;
    return true;
  }

  // The clock starts at the first service that finds no pose, not when the request was made.
  // Starting at 100, it still waits at 1100 (1000 ms) and gives up at 1101.
  if (!request.wait_start) request.wait_start = now;
  if (now - *request.wait_start < kBoltWaitMs) return true;
  ++stats.missing_tags;
  static logging::dedup::DedupSite site;
  logging::warn(site, "bolt-unposed", kTarget, kNeverDrawn,
                {{"tag", request.tag}, {"entity", request.entity}, {"type", entity->type}});
  return false;
}

bool bolt_entity_never_drawn(const logging::CapturedEvent& event) {
  // Searches within the message, so text added around the warning doesn't prevent a match.
  return event.message.find(kNeverDrawn) != std::string::npos;
}

}  // namespace effects
