/*
 * Turns the entity states of each snapshot into typed events and keeps the per-entity records that
 * stop a repeated state from raising its event twice. load_game_state fills the effect names and
 * tag entries that decoding looks up, so it has to run before the scans that need them.
 * scan_snapshot picks out what is new, and a table indexed by event code reads the payload;
 * effects on tags in the slots of ordinary entities go straight to their own reader. Payloads that
 * cannot be read yield no event, and the scan goes on.
 */
#include "client/events/events.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/dedup.h"
#include "logging/log.h"
#include "sim/skel/math.h"

namespace events {
namespace {

constexpr std::string_view kTarget = "orvik::events";
// The event slots of an ordinary entity wrap through 0; a step back of more than this is a wrap.
constexpr int kWrapSlack = 64;
// The current event and the three older ones an entity state carries.
constexpr std::size_t kSlotEvents = 4;

sim::skel::Axes axes_of(const net::EntityState& e) { return sim::skel::angle_vectors({e.angles[0], e.angles[1], e.angles[2]}); }

// Takes the entity's current parameter, not one from an older slot, so it suits only the decoding
// of the current event.
Hit hit_of(const net::EntityState& e) {
  return Hit{sim::to_vec3(e.origin), axes_of(e).forward, e.event_parm, e.weapon, e.other_num};
}

// Number and type both have to match; null means the snapshot holds no such entity, and callers
// have a fallback for that.
const net::EntityState* find_typed(std::span<const net::EntityState> entities, std::uint16_t number,
                                   std::uint8_t type) {
  for (const net::EntityState& e : entities) {
    if (e.number == number && e.type == type) return &e;
  }
  return nullptr;
}

// Converting a float outside the range of int32 is undefined behaviour, so NaN becomes 0 and the
// rest is clamped before the cast: 1e10 gives 2147483647. The comparison is made in double because
// float cannot hold that maximum exactly.
std::int32_t rounded_ms(float value) {
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(static_cast<double>(value));
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// The code and parameter stand apart from the entity because a slot event may be an older one than
// the entity's current event. The references and the span are borrowed, so a Decoding must not
// outlive the call it is built for.
struct Decoding {
  const EventState& state;
  const net::EntityState& e;
  std::uint8_t code;
  std::uint8_t parameter;
  std::span<const net::EntityState> entities;
};

// The index counts from 1, so 3 reads effect_names[2]. Index 0 or one past the list still yields
// an event, with an empty effect name, rather than dropping it.
std::optional<EntityEvent> decode_play_fx(const Decoding& d) {
  const sim::skel::Axes axes = axes_of(d.e);
  PlayFx out{sim::to_vec3(d.e.origin), axes.forward, axes.up, {}};
  const std::uint16_t index = d.e.model;
  if (index != 0 && index <= d.state.effect_names.size()) {
    out.effect = d.state.effect_names[index - 1];
  } else {
    static logging::dedup::DedupSite site;
    logging::debug(site, "playfx", kTarget, "effect index has no name in the configstrings",
                   {{"fx_index", static_cast<std::uint64_t>(index)}});
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An entry is two decimal digits, the effect number, followed by the tag name: "07tag_x" is effect
// 7, effect_names[6], on "tag_x". Entries under three characters, which include unset slots, are
// dropped silently; only a longer one without the two digits is logged.
std::optional<EntityEvent> decode_play_fx_on_tag(const Decoding& d) {
  const std::string& entry = d.state.effect_tags.slots[d.parameter];
  if (entry.size() < 3) return std::nullopt;
  if (!is_digit(entry[0]) || !is_digit(entry[1])) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "effect-tag", kTarget, "malformed EFFECT_TAGS entry",
                  {{"slot", static_cast<std::uint64_t>(d.parameter)}, {"entry", std::string_view(entry)}});
    return std::nullopt;
  }
  const std::size_t index = static_cast<std::size_t>((entry[0] - '0') * 10 + (entry[1] - '0'));
  // Number 00, a number past the list and a gap in the names all end without an event. The zero
  // test has to come first, since index - 1 would wrap around.
  if (index == 0 || index > d.state.effect_names.size() || d.state.effect_names[index - 1].empty()) return std::nullopt;
  return PlayFxOnTag{d.e.number, d.state.effect_names[index - 1], entry.substr(2), d.e.model};
}

// The physics codes: the shape and its values travel in the fields the game rules write them into.
std::optional<EntityEvent> decode_physics(const Decoding& d) {
  const std::optional<net::tempev::PhysicsRequest> request = net::tempev::fx_event_request(d.e);
  if (!request) return std::nullopt;
  return Physics{sim::to_vec3(d.e.origin), *request};
}

// The only place the codes are told apart: a code's kind name and how its payload is read.
struct CodeRow {
  std::uint8_t code;
  std::optional<EntityEvent> (*read)(const Decoding&);  // none: no event of that code
};

// Row i describes code 128 + i, and row_of indexes the table directly. A code without an event
// therefore keeps a row with a null reader, as 133 does; leaving it out would shift the later
// codes.
constexpr std::array kCodes = {
    CodeRow{net::tempev::kBulletImpact,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              return BulletImpact{d.e.number, hit_of(d.e), (d.e.flags & 1u) != 0, (d.e.flags & 2u) != 0, kNetworkImpact};
            }},
    CodeRow{net::tempev::kExplosion,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              return Explosion{hit_of(d.e), is_timed(d.e), is_timed(d.e)};
            }},
    CodeRow{net::tempev::kMissileBounce,
            [](const Decoding& d) -> std::optional<EntityEvent> { return MissileBounce{hit_of(d.e)}; }},
    CodeRow{net::tempev::kPlayFx, decode_play_fx},
    CodeRow{net::tempev::kPlayerDeath,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              return PlayerDeath{sim::to_vec3(d.e.origin), sim::to_vec3(d.e.velocity), d.e.other_num};
            }},
    CodeRow{133, nullptr},
    CodeRow{net::tempev::kPhysicsSphere, decode_physics},
    CodeRow{net::tempev::kWeaponFire,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              // The shooter counts as a vehicle only if this snapshot lists a vehicle under its
              // number; otherwise the shot is treated as the shooter's own, source kind 0.
              const bool vehicle = find_typed(d.entities, d.e.other_num, net::entity_type::kVehicle) != nullptr;
              return WeaponFire{.position = sim::to_vec3(d.e.origin),
                                .weapon = d.e.weapon,
                                .vehicle_present = vehicle,
                                .parameter_one = d.parameter == 1,
                                .angles = sim::to_vec3(d.e.angles),
                                .shooter = d.e.other_num,
                                .source_kind = static_cast<std::uint16_t>(vehicle ? 1 : 0),
                                .second = 0,
                                .alternative_eject = d.parameter == 1};
            }},
    CodeRow{net::tempev::kPhysicsCylinder, decode_physics},
    CodeRow{net::tempev::kPhysicsJolt, decode_physics},
    CodeRow{net::tempev::kPhysicsJitter, decode_physics},
    CodeRow{net::tempev::kEarthquake,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              // The velocity field carries the quake's values: the scale in sixteenths (8 gives
              // 0.5), the duration in ms and the radius.
              return Earthquake{sim::to_vec3(d.e.origin), d.e.velocity[0] * 0.0625f, rounded_ms(d.e.velocity[1]),
                                d.e.velocity[2]};
            }},
    CodeRow{net::tempev::kDud,
            [](const Decoding& d) -> std::optional<EntityEvent> { return Dud{hit_of(d.e), false, false}; }},
    CodeRow{net::tempev::kDudAlone,
            [](const Decoding& d) -> std::optional<EntityEvent> { return Dud{hit_of(d.e), true, true}; }},
    CodeRow{net::tempev::kEjectBrass,
            [](const Decoding& d) -> std::optional<EntityEvent> { return EjectBrass{d.e.weapon, d.e.other_num}; }},
    CodeRow{net::tempev::kMeleeHitPlayer,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              return MeleeHit{sim::to_vec3(d.e.origin), d.e.weapon, d.e.other_num, d.e.model, true, d.parameter != 0};
            }},
    CodeRow{net::tempev::kMeleeHitOther,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              return MeleeHit{sim::to_vec3(d.e.origin), d.e.weapon, d.e.other_num, d.e.model, false, d.parameter != 0};
            }},
    CodeRow{net::tempev::kTurretFire,
            [](const Decoding& d) -> std::optional<EntityEvent> {
              // The shooter's position comes from its script model in the same snapshot, and falls
              // back to the event's own origin when that model is not listed.
              const net::EntityState* shooter = find_typed(d.entities, d.e.other_num, net::entity_type::kScriptModel);
              const sim::Vec3 origin = sim::to_vec3(d.e.origin);
              return TurretFire{origin, shooter != nullptr ? sim::to_vec3(shooter->origin) : origin, d.e.model,
                                d.e.weapon, d.e.other_num, sim::to_vec3(d.e.angles)};
            }},
    CodeRow{net::tempev::kPlayFxOnTag, decode_play_fx_on_tag},
};
constexpr std::uint8_t kFirstCode = net::tempev::kBulletImpact;

// Evaluated at compile time: a missing, doubled or swapped row stops the build instead of sending
// a code to the wrong reader.
constexpr bool codes_in_order() {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i].code != kFirstCode + i) return false;
  }
  return kCodes.back().code == net::tempev::kPlayFxOnTag;
}
static_assert(codes_in_order(), "kCodes lists the codes 128 to 146 once, in order");

// Null for codes below the first, past the last row, and for rows without a reader, so a caller
// may call read on any row it gets.
const CodeRow* row_of(std::uint8_t code) {
  if (code < kFirstCode || code - kFirstCode >= static_cast<int>(kCodes.size())) return nullptr;
  const CodeRow& row = kCodes[code - kFirstCode];
  return row.read == nullptr ? nullptr : &row;
}

std::optional<EntityEvent> decode_code(const Decoding& d) {
  const CodeRow* row = row_of(d.code);
  if (row == nullptr) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "event", kTarget, "unknown entity event type dropped",
                  {{"event", static_cast<std::uint64_t>(d.code)}, {"entity", static_cast<std::uint64_t>(d.e.number)}});
    return std::nullopt;
  }
  return row->read(d);
}

void append(std::vector<EntityEvent>& out, std::optional<EntityEvent> event) {
  if (event) out.push_back(std::move(*event));
}

// The entity's four events, oldest first, as (code, parameter).
std::array<std::pair<std::uint8_t, std::uint8_t>, kSlotEvents> slot_events(const net::EntityState& e) {
  return {{{e.older_events[2], e.older_event_parms[2]},
           {e.older_events[1], e.older_event_parms[1]},
           {e.older_events[0], e.older_event_parms[0]},
           {e.event, e.event_parm}}};
}

}  // namespace

bool is_timed(const net::EntityState& e) {
  return e.type == net::entity_type::kGeneral && (e.flags & kTimedEventFlag) != 0;
}

// Kinds may share a name: turret fire is reported as weapon_fire too.
std::string_view kind_name(const EntityEvent& event) {
  return std::visit([]<class T>(const T&) { return T::kKind; }, event);
}

// Clearing first keeps entries of an earlier game state from surviving. An index equal to the base
// is refused, so slot 0 stays empty and parameter 0 never names an effect.
void load_effect_tags(EffectTagTable& table, std::span<const std::pair<std::size_t, std::string_view>> config_strings) {
  for (std::string& slot : table.slots) slot.clear();
  for (const auto& [index, text] : config_strings) {
    if (index <= kEffectTagBase || index > kEffectTagBase + kEffectTagSlots) continue;
    table.slots[index - kEffectTagBase] = text;
  }
}

// Replaces the tag entries and the names but leaves the event records alone. Both loops stop at
// the end of the config strings, which may be shorter than the full range.
void load_game_state(EventState& state, const net::ui::GameState& game_state) {
  std::vector<std::pair<std::size_t, std::string_view>> tags;
  for (std::size_t s = 1; s <= kEffectTagSlots; ++s) {
    const std::size_t index = kEffectTagBase + s;
    if (index < game_state.config_strings.size()) tags.emplace_back(index, game_state.config_strings[index]);
  }
  load_effect_tags(state.effect_tags, tags);
  // The names run to the last one set; the ones between may be empty.
  state.effect_names.clear();
  // Gaps have to stay in the list because effects are looked up by number: with names 1 and 3 set,
  // count is 3 and the second entry is empty, so effect 3 is still found at position 2.
  std::size_t count = 0;
  for (std::size_t n = 1; kEffectNameBase + n < kEffectNameEnd && kEffectNameBase + n < game_state.config_strings.size();
       ++n) {
    if (!game_state.config_strings[kEffectNameBase + n].empty()) count = n;
  }
  for (std::size_t n = 1; n <= count; ++n) state.effect_names.push_back(game_state.config_strings[kEffectNameBase + n]);
}

std::optional<EntityEvent> decode(const EventState& state, const net::EntityState& entity,
                                  std::span<const net::EntityState> entities) {
  return decode_code({state, entity, entity.event, entity.event_parm, entities});
}

// Works in three passes: temp and timed events, then the slots of ordinary entities, then the
// release of records whose entity is gone. Events are appended, so `out` keeps what it already
// held.
void scan_snapshot(EventState& state, const net::SnapshotFrame& snapshot, std::vector<EntityEvent>& out) {
  const std::int64_t now = snapshot.server_time;
  const std::span<const net::EntityState> entities = snapshot.entities;

  // After a kill-cam replay the entities show their live sequences again: what was accepted during the
  // replay says nothing about them.
  const bool kill_cam = snapshot.follow.has_value() && snapshot.follow->archive_ms != 0;
  if (state.kill_cam && !kill_cam) {
    // Temp events keep their records, so one already raised is not raised again. For the others,
    // the passes below treat the entity as newly seen.
    for (const net::EntityState& e : entities) {
      if (e.type != net::entity_type::kTempEvent) state.records[e.number % state.records.size()] = {};
    }
  }
  state.kill_cam = kill_cam;
  state.present.reset();

  for (const net::EntityState& e : entities) {
    const bool temp = e.type == net::entity_type::kTempEvent;
    const bool timed = is_timed(e);
    if (!temp && !timed) continue;
    const std::size_t slot = e.number % state.records.size();
    // Marked before the repeat check, so that an event still being repeated keeps its record
    // through the last pass.
    state.present.set(slot);
    EventRecord& record = state.records[slot];
    const std::int32_t start = timed_start(e);
    // A repeat has the same sequence and the same kind of record. A timed event must also have the
    // same start, since the 8-bit sequence alone can come round again.
    const bool matches = record.held && record.sequence == e.event_sequence &&
                         ((!record.timed && temp) || (record.timed && timed && record.start == start));
    if (matches) continue;
    // Recorded before the time check, so an event refused below is not raised by a later snapshot
    // that repeats it.
    record = EventRecord{true, timed, e.event_sequence, timed ? start : 0};
    if (timed) {
      const std::int64_t end = timed_end(e);
      // With now at 10000, a start from 9800 to 10000 passes, provided the end has not gone by;
      // 9799 is too old and 10001 lies ahead.
      if (start > now || now - start > kTimedEventWindowMs || now > end) continue;
    }
    append(out, decode(state, e, entities));
  }

  for (const net::EntityState& e : entities) {
    if (e.type == net::entity_type::kTempEvent || e.type == net::entity_type::kEffect ||
        e.type == net::entity_type::kLoopedEffect || is_timed(e)) {
      continue;
    }
    const std::size_t slot = e.number % state.records.size();
    state.present.set(slot);
    EventRecord& record = state.records[slot];
    const int current = e.event_sequence;
    int previous = current;
    // Without a held record, a general entity or missile counts from 0, so events it already
    // carries on appearing are raised. Other types start at their current sequence and raise
    // nothing until it moves.
    if (record.held) {
      previous = record.sequence;
    } else if (e.type == net::entity_type::kGeneral || e.type == net::entity_type::kMissile) {
      previous = 0;
    }
    record = EventRecord{true, false, e.event_sequence, 0};
    // The sequence has 8 bits: going from 254 to 1, previous becomes -2 and three events are new.
    // A small step back, say 10 to 8, is no wrap and clamps to none. After a jump of more than
    // four, only the four still in the slots can be read.
    if (previous > current + kWrapSlack) previous -= 256;
    const std::size_t count = static_cast<std::size_t>(std::clamp(current - previous, 0, static_cast<int>(kSlotEvents)));
    if (count == 0) continue;
    const auto slots = slot_events(e);
    for (std::size_t i = kSlotEvents - count; i < kSlotEvents; ++i) {
      // Other codes in the slots are passed over without a warning, since decode_code, which logs
      // unknown ones, is not used here.
      if (slots[i].first != net::tempev::kPlayFxOnTag) continue;
      append(out, decode_play_fx_on_tag({state, e, slots[i].first, slots[i].second, entities}));
    }
  }

  // An entity absent from this snapshot loses its hold, so whatever next appears under its number
  // is judged as new, even with the same sequence.
  for (std::size_t n = 0; n < state.records.size(); ++n) {
    if (!state.present.test(n)) state.records[n].held = false;
  }
}

std::vector<EntityEvent> scan_snapshot(EventState& state, const net::SnapshotFrame& snapshot) {
  std::vector<EntityEvent> out;
  scan_snapshot(state, snapshot, out);
  return out;
}

}  // namespace events
