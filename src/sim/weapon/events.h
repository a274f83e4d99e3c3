// The shared vocabulary of the weapon state machine: the weapon states, the player-state events it raises
// (they reach clients in the player state and drive sounds, HUD messages and view-model animations), the
// view-model animation codes it sets, and the weapon event records it leaves for the server's fire code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>

#include "sim/state/player_state.h"

namespace sim::weapon {

enum class WeaponState : std::uint8_t {
  Ready, Raising, RaisingAlt, Dropping, DroppingQuick, Firing, Rechamber, Reloading, ReloadingInterrupted,
  ReloadStart, ReloadStartInterrupted, ReloadEnd, MeleeInit, MeleeFire, MeleeEnd, OffhandInit, OffhandPrepare,
  OffhandThrow, OffhandHold, OffhandThrown, OffhandEnd, Detonating, SprintRaise, SprintLoop, SprintDrop,
  // Two states nothing here enters; they end when the weapon time runs out.
  Timed25, Timed26,
};
inline constexpr std::size_t kWeaponStateCount = 27;

enum class WeaponEvent : std::uint8_t {
  ReloadInterrupted = 2,
  StanceCrouch = 7,
  NoAmmo = 11,
  OffhandEmpty = 13,
  ActionInterrupt = 14,
  Reload = 15,
  ReloadEmpty = 16,
  ReloadStart = 17,
  ReloadEnd = 18,
  ReloadBegin = 19,
  ReloadAddAmmo = 20,
  Raise = 21,
  FirstRaise = 22,
  Drop = 23,
  DropAlt = 24,
  GrenadePin = 25,
  Fire = 26,
  FireLast = 27,
  Rechamber = 28,
  RechamberDone = 29,
  Melee = 30,
  MeleeHit = 31,
  OffhandPrepare = 32,
  OffhandThrow = 33,
  OffhandSelect = 34,
  GrenadeExplodeInHand = 62,
  Detonate = 63,
  NightVisionOn = 64,
  NightVisionOff = 65,
  NoFragGrenade = 67,
  NoSpecialGrenade = 68,
};

// View-model animation codes: the low 9 bits of `weapon_anim`, indexing the weapon's own animations.
enum class WeaponAnim : std::uint16_t {
  Idle = 0,
  Cancelled = 1,  // a drop called off, or a held grenade let go early
  Fire = 2,
  FireLast = 3,
  Rechamber = 4,
  AdsFire = 5,
  AdsFireLast = 6,
  AdsRechamber = 7,
  Melee = 8,
  MeleeCharge = 9,
  Drop = 10,
  Raise = 11,
  FirstRaise = 12,
  Reload = 13,
  ReloadEmpty = 14,
  ReloadStart = 15,
  ReloadEnd = 16,
  AltDrop = 17,
  AltRaise = 18,
  QuickDrop = 19,
  QuickRaise = 20,
  EmptyDrop = 21,
  EmptyRaise = 22,
  SprintIn = 23,
  SprintLoop = 24,
  SprintOut = 25,
  PullPin = 26,
  Detonate = 27,
};

inline constexpr std::uint16_t kAnimToggle = 0x200;
inline constexpr std::uint16_t kAnimCodeMask = 0x1FF;

// Raises a player-state event into the next of the four slots; the oldest is overwritten.
void raise_event(state::PlayerState& ps, WeaponEvent event, std::uint8_t parm = 0);
// Starts an animation (flipping the toggle bit so a repeat still restarts), only while the player has a
// weapon (`move_type` 6 or below).
void set_anim(state::PlayerState& ps, WeaponAnim anim);
// Sets the code without flipping the toggle, under the same condition.
void set_anim_no_toggle(state::PlayerState& ps, WeaponAnim anim);
// Idle, flipping the toggle, unless idle already plays.
void set_idle(state::PlayerState& ps);

namespace record {
struct Fire {
  std::uint8_t shot_count = 0;
  bool first = false;  // a new trigger pull
  bool aimed = false;
  bool burst = false;
  bool last = false;   // the clip is now empty
  std::uint16_t weapon = 0;
  bool operator==(const Fire&) const = default;
};
struct RechamberDone { std::uint16_t weapon = 0; bool operator==(const RechamberDone&) const = default; };
struct Melee { std::uint16_t weapon = 0; bool operator==(const Melee&) const = default; };
struct OffhandThrow {
  std::uint16_t weapon = 0;
  std::int32_t fuse_left = 0;
  std::int32_t fuse_used = 0;
  bool operator==(const OffhandThrow&) const = default;
};
struct GrenadeExplodeInHand { std::uint16_t weapon = 0; bool operator==(const GrenadeExplodeInHand&) const = default; };
struct Detonate { std::uint16_t weapon = 0; bool operator==(const Detonate&) const = default; };
struct ReloadAddAmmo {
  std::uint16_t weapon = 0;
  std::int32_t rounds = 0;
  bool operator==(const ReloadAddAmmo&) const = default;
};
struct ReloadDone { std::uint16_t weapon = 0; bool operator==(const ReloadDone&) const = default; };
struct ChangeBegin {
  std::uint16_t weapon = 0;     // being put away
  std::uint16_t requested = 0;  // 0: none
  bool operator==(const ChangeBegin&) const = default;
};
struct ChangeDone {
  std::uint16_t weapon = 0;  // put away
  std::uint16_t in_hand = 0;
  bool operator==(const ChangeDone&) const = default;
};
struct NoAmmo { std::uint16_t weapon = 0; bool operator==(const NoAmmo&) const = default; };
struct OffhandEmpty { bool operator==(const OffhandEmpty&) const = default; };
struct NightVision { bool on = false; bool operator==(const NightVision&) const = default; };
struct WeaponUsedUp { std::uint16_t weapon = 0; bool operator==(const WeaponUsedUp&) const = default; };
}  // namespace record

// What one command's weapon step did, for the server's fire code. The alternatives follow the record kinds
// 1 to 14; the empty state (kind 0) is monostate.
using WeaponEventRecord =
    std::variant<std::monostate, record::Fire, record::RechamberDone, record::Melee, record::OffhandThrow,
                 record::GrenadeExplodeInHand, record::Detonate, record::ReloadAddAmmo, record::ReloadDone,
                 record::ChangeBegin, record::ChangeDone, record::NoAmmo, record::OffhandEmpty,
                 record::NightVision, record::WeaponUsedUp>;

// The kind number of a record: 0 for an empty slot.
constexpr std::uint8_t kind_of(const WeaponEventRecord& r) { return static_cast<std::uint8_t>(r.index()); }

// At most 16 records per command; a further record is dropped and marks the list as overflowed.
struct WeaponEventList {
  static constexpr std::size_t kCapacity = 16;
  std::array<WeaponEventRecord, kCapacity> records{};
  std::uint8_t count = 0;
  bool overflow = false;

  void clear() { *this = WeaponEventList{}; }
  void add(const WeaponEventRecord& r) {
    if (count == kCapacity) {
      overflow = true;
      return;
    }
    records[count++] = r;
  }
};

// The records raised, in order.
std::span<const WeaponEventRecord> event_list(const WeaponEventList& events);

}  // namespace sim::weapon
