/*
 * Rebuilds the HUD's state once per call from the newest snapshot, the player state, the config
 * strings and the weapon tables. refresh() is the entry: it settles the team and the shown weapon
 * first, lets the helpers above it fill their own blocks of HudState, and ends with the other
 * players and vehicles. What must be compared between frames is kept in hud.memory, which the time
 * stamps, the spawn record and the compass map read before they overwrite it. So the steps of
 * refresh() have an order: change_times() and sprint_spawn() come after the values they compare or
 * store, and was_live is set only after its readers.
 */
#include "client/hudstate/refresh.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "assets/zone/weapon_def.h"
#include "client/compass/compass.h"
#include "devctrl/protocol.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "net/info.h"
#include "sim/pm/sprint.h"
#include "sim/weapon/inventory.h"
#include "util/decimal.h"

namespace hudstate {
namespace {

using sim::weapon::Inventory;
using sim::weapon::WeaponDef;
using sim::weapon::WeaponTable;

constexpr std::string_view kTarget = "orvik::hudstate";
constexpr std::uint8_t kPlayerType = 1;
constexpr std::uint8_t kHelicopterType = 7;
constexpr std::uint8_t kPlaneType = 10;
constexpr std::uint32_t kGoneFlag = 0x4;
constexpr std::uint16_t kGameTypeConfig = 18;
constexpr std::uint16_t kGameEndConfig = 11;
// The player state's hint index counts from here: index 0 reads config string 277, index 3 reads
// 280.
constexpr std::uint16_t kHintStringBase = 277;
constexpr std::uint16_t kNorthYawConfig = 822;
constexpr std::uint16_t kMinimapConfig = 823;
// Both sides of the low-ammo comparisons are cut to this value. A maximum of 2000 counts as 999,
// so stock is low from 199 down, not from 400.
constexpr std::int32_t kReadCap = 999;

// Null for weapon 0, a number beyond the table or an entry not present; every caller has to handle
// that. The pointer leads into input.looks and lives no longer than that.
const WeaponLook* look_of(const RefreshInput& input, std::uint32_t weapon) {
  if (weapon == 0 || weapon >= input.looks.size() || !input.looks[weapon].present) return nullptr;
  return &input.looks[weapon];
}

// The limit itself counts as low: with a fraction of 0.25 and a clip size of 40, 10 rounds are low
// and 11 are not. A clip of -1, which clip_of() gives for clip-only weapons, is never low, nor is
// any clip of a weapon with size 0.
bool is_low_clip(std::int32_t clip, std::int32_t clip_size, float fraction) {
  return clip >= 0 && clip_size > 0 &&
         static_cast<float>(std::min(clip, kReadCap)) <= fraction * static_cast<float>(std::min(clip_size, kReadCap));
}

// Low means at most a fifth of what the player can carry: of 100 rounds, 20 are low and 21 are
// not. A negative maximum turns the warning off.
bool is_low_stock(const WeaponTable& table, const Inventory& inv, std::uint32_t weapon, std::int32_t stock) {
  const std::int32_t most = sim::weapon::inventory::max_ammo(table, inv, weapon, 0);
  return most >= 0 && 0.2f * static_cast<float>(std::min(most, kReadCap)) >= static_cast<float>(std::min(stock, kReadCap));
}

// A clip-only weapon has no separate clip to show: its clip reads -1 and stock_of() reports the
// clip's rounds as the stock instead.
std::int32_t clip_of(const WeaponDef& def, const Inventory& inv) { return def.clip_only ? -1 : inv.clip[def.clip_index]; }
std::int32_t stock_of(const WeaponDef& def, const Inventory& inv) {
  return def.clip_only ? inv.clip[def.clip_index] : inv.stock[def.ammo_index];
}

// Styles 0 to 5 are the enumerator values themselves, so the enum must keep its numbering. Style 6
// does not arrive here, because weapon_block() replaces it by the alternate weapon's style first.
AmmoCounterKind counter_kind(std::uint32_t style) {
  if (style > 5) {
    // Read every frame the weapon is held: the fixed key keeps one bad record from flooding the log.
    static logging::dedup::DedupSite site;
    logging::warn(site, "ammo-counter", kTarget, "weapon has an unknown ammo counter style, drawing none",
                  {{"value", static_cast<std::uint64_t>(style)}});
    return AmmoCounterKind::None;
  }
  return static_cast<AmmoCounterKind>(style);
}

// The weapon block; `shown` is not 0.
WeaponHud weapon_block(const RefreshInput& input, const Inventory& inv, std::uint16_t shown) {
  const WeaponTable& table = *input.weapons;
  const sim::state::PlayerState& ps = *input.player;
  const WeaponDef& def = table.def(shown);
  const WeaponLook* look = look_of(input, shown);
  WeaponHud w;
  w.index = shown;
  // The leading "&" is the form the fixed hint keys in use_hint() have too. An empty name stays
  // empty here rather than becoming a bare "&".
  if (look) {
    w.name = look->display_name.empty() ? std::string{} : "&" + look->display_name;
    w.second_name = look->second_name;
    w.icon = look->counter_icon;
  }
  w.clip = clip_of(def, inv);
  w.stock = stock_of(def, inv);
  w.clip_size = def.clip_size;
  // Without a look the fraction is 0, so only an empty clip counts as low.
  w.low_clip = is_low_clip(w.clip, def.clip_size, look ? look->low_ammo_fraction : 0) ? 1 : 0;
  w.low_stock = is_low_stock(table, inv, shown, w.stock) ? 1 : 0;
  // Reads the stock directly and not w.stock, which holds the clip for clip-only weapons. Such a
  // weapon with 3 in the clip and nothing in stock has w.stock 3 but no reserve.
  w.has_reserve = inv.stock[def.ammo_index] > 0 ? 1 : 0;
  w.clip_empty = !def.clip_only && inv.clip[def.clip_index] == 0 ? 1 : 0;
  // Busy in weapon states 7 to 11, both included, or while either of the flag bits 0x100 and 0x200
  // is set.
  w.busy = (ps.weapon_state >= 7 && ps.weapon_state <= 11) || (ps.weapon_flags & 0x300) != 0 ? 1 : 0;

  // Style 6 borrows the alternate weapon's counter, unless that one borrows too.
  std::uint16_t counter = 0;
  if (look && look->counter_style == 6) {
    const WeaponLook* alt = look_of(input, def.alt_weapon);
    // With no alternate weapon, or one that borrows as well, counter stays 0 and all counter
    // fields keep their defaults. An alternate without a look is still taken; its style then reads
    // as 0.
    if (def.alt_weapon != 0 && !(alt && alt->counter_style == 6)) counter = def.alt_weapon;
  } else if (look && look->counter_style != 0) {
    counter = shown;
  }
  if (counter != 0) {
    // From here on the values belong to the counter's weapon, which under style 6 is not the
    // weapon shown.
    const WeaponDef& cdef = table.def(counter);
    const WeaponLook* clook = look_of(input, counter);
    w.counter = counter_kind(clook ? clook->counter_style : 0);
    w.counter_fill = clip_of(cdef, inv);
    w.counter_size = cdef.clip_size;
    w.counter_low = is_low_clip(w.counter_fill, cdef.clip_size, clook ? clook->low_ammo_fraction : 0) ? 1 : 0;
    // The separate number appears only for a weapon whose look has shared_stock 0; otherwise
    // number_shown keeps its default.
    if (clook && clook->shared_stock == 0) {
      w.number_shown = 1;
      w.number = stock_of(cdef, inv);
      w.number_low = is_low_stock(table, inv, counter, w.number) ? 1 : 0;
    }
  }
  return w;
}

// The held weapons of one offhand class in table order: the icon of the first with a loaded clip (else the
// first) and the clips summed.
std::optional<OffhandSlot> offhand_slot(const RefreshInput& input, const Inventory& inv,
                                        sim::weapon::OffhandClass wanted) {
  const WeaponTable& table = *input.weapons;
  std::optional<OffhandSlot> slot;
  std::uint32_t icon_from = 0;
  bool loaded = false;
  // Weapon numbers start at 1 because 0 means no weapon, so count() itself is still a valid
  // number.
  for (std::uint32_t n = 1; n <= table.count(); ++n) {
    const WeaponDef& def = table.def(n);
    if (def.offhand_class != wanted || !inv.held.has(n)) continue;
    // The slot exists as soon as one weapon of the class is held, even with nothing loaded. A
    // count of 0 therefore differs from no slot, and change_times() relies on that.
    if (!slot) slot.emplace();
    const std::int32_t clip = inv.clip[def.clip_index];
    // The first held weapon gives the icon, and the first loaded one may replace it once. With
    // clips of 0, 2 and 3 the icon is the second weapon's and the count is 5.
    if (icon_from == 0 || (!loaded && clip > 0)) {
      icon_from = n;
      loaded = clip > 0;
    }
    slot->count += clip;
  }
  if (slot) {
    const WeaponLook* look = look_of(input, icon_from);
    if (look) slot->icon = look->hud_icon;
  }
  return slot;
}

void action_slots(HudState& hud, const RefreshInput& input, const Inventory& inv, std::uint16_t shown) {
  const WeaponTable& table = *input.weapons;
  const sim::state::PlayerState& ps = *input.player;
  for (std::size_t k = 0; k < hud.action_slots.size(); ++k) {
    ActionSlotHud& slot = hud.action_slots[k];
    // Each slot starts from its defaults, so a slot left early by one of the continues below shows
    // nothing of the last frame.
    slot = ActionSlotHud{};
    slot.kind = ps.action_slot_kinds[k];
    std::uint32_t weapon = 0;
    if (slot.kind == 1) {
      weapon = ps.action_slot_weapons[k];
    } else if (slot.kind == 2) {
      // The alternate belongs to the weapon in the player state, so a pending switch does not
      // change this slot until the player state has the new weapon.
      weapon = table.def(ps.weapon).alt_weapon;
    } else if (slot.kind == 3) {
      // Kind 3 stands for no weapon: it is shown without an inventory check, and a view flag
      // decides whether it is active.
      slot.shown = true;
      slot.active = (input.view_flags & 0x40) != 0;
      continue;
    } else {
      continue;
    }
    slot.active = slot.kind == 1 && weapon == shown;
    // The range is tested before the inventory is asked. A weapon that is not held leaves the slot
    // hidden, though its kind stays set.
    if (weapon < 1 || weapon > 255 || !inv.held.has(weapon)) continue;
    const WeaponDef& def = table.def(weapon);
    if (const WeaponLook* look = look_of(input, weapon)) {
      slot.icon = look->slot_icon;
      slot.layout = look->slot_value;
    }
    slot.count = inv.stock[def.ammo_index] + inv.clip[def.clip_index];
    slot.shown = true;
  }
}

void use_hint(HudState& hud, const RefreshInput& input, const Inventory& inv, std::int32_t now_ms) {
  const sim::state::PlayerState& ps = *input.player;
  const std::uint8_t kind = ps.cursor_hint_kind;
  // Without a hint the last text and its time stay as they are; hint_ms then tells when a hint was
  // last present.
  if (kind == 0) return;
  hud.hint_kind = kind;
  hud.hint_ms = now_ms;
  // Cleared for every new hint, because the config string and swap texts set no weapon name and
  // would otherwise keep an earlier one.
  hud.hint_extra.clear();
  if (kind <= 4) {
    hud.hint_text.clear();
    // A negative index means the hint has no text of its own; the text was cleared above and stays
    // empty.
    if (ps.cursor_hint_string >= 0) {
      hud.hint_text = net::ui::config_string(*input.game_state,
                                             static_cast<std::uint16_t>(kHintStringBase + ps.cursor_hint_string));
    }
    return;
  }
  // Kinds from 5 up carry a weapon number: kind 5 is weapon 1, kind 12 is weapon 8.
  const std::uint32_t weapon = kind - 4u;
  const WeaponDef& def = input.weapons->def(weapon);
  const WeaponLook* look = look_of(input, weapon);
  const std::string named = look && !look->display_name.empty() ? "&" + look->display_name : std::string("&");
  // Weapons outside the primary inventory are never swapped: those of the primary offhand class
  // offer a throw back, the others a pickup. A primary weapon is offered as a pickup while fewer
  // than two are held, and as a swap after that.
  if (def.inventory_type != sim::weapon::InventoryType::Primary) {
    if (def.offhand_class == sim::weapon::OffhandClass::Primary) {
      hud.hint_text = "&PLATFORM_THROWBACKGRENADE";
    } else {
      hud.hint_extra = named;
      hud.hint_text = "&PLATFORM_PICKUPNEWWEAPON";
    }
  } else if (sim::weapon::inventory::primary_count(*input.weapons, inv) < 2) {
    hud.hint_extra = named;
    hud.hint_text = "&PLATFORM_PICKUPNEWWEAPON";
  } else {
    hud.hint_text = "&PLATFORM_SWAPWEAPONS";
  }
}

// The prone bit is tested first and wins when both bits are set.
Stance stance_of(std::uint32_t move_flags) {
  if ((move_flags & 1) != 0) return Stance::Prone;
  if ((move_flags & 2) != 0) return Stance::Crouch;
  return Stance::Stand;
}

void sprint(HudState& hud, const RefreshInput& input, std::uint16_t shown) {
  const sim::state::PlayerState& ps = *input.player;
  const std::string_view name = shown == 0 ? std::string_view("none")
                                           : sim::weapon::weapon_table::weapon_name(*input.weapons, shown);
  // The string is assigned only when the name differs, so a held weapon costs no copy per frame.
  if (hud.sprint_facts.weapon != name) hud.sprint_facts.weapon = name;
  SprintFacts& facts = hud.sprint_facts;
  facts.scale = input.weapons->def(ps.weapon).sprint_duration_scale;
  facts.player_sprint_time = input.move->player_sprintTime;
  facts.perk_sprint_multiplier = input.move->perk_sprintMultiplier;
  facts.perks = ps.perks;
  // The maximum comes first because time_left() takes it as an argument.
  hud.sprint_max = sim::pm::sprint::max_time(*input.move, facts.scale, ps.perks);
  hud.sprint = sim::pm::sprint::time_left(ps, *input.move, input.server_time - 100, hud.sprint_max);
}

using devctrl::finite_or_null;

void sprint_spawn(HudState& hud, std::int32_t spawn_count, std::uint16_t client) {
  RefreshMemory& m = hud.memory;
  // One record per life: the same client with the same spawn count returns here. refresh() clears
  // spawn_marked whenever it has nothing to show, so the first good frame after a gap records
  // again.
  if (m.spawn_marked && m.spawn_client == client && m.spawn_count == spawn_count) return;
  hud.low_health_pulse = LowHealthPulse{};
  m.spawn_marked = true;
  m.spawn_client = client;
  m.spawn_count = spawn_count;
  const SprintFacts& f = hud.sprint_facts;
  // Must run after sprint(), whose results it stores. The JSON library reads a list of pairs that
  // begin with strings as an object, while {hud.sprint, hud.sprint_max} begins with a number and
  // becomes an array. The floats go through finite_or_null because JSON has no infinity or NaN.
  hud.sprint_spawn = nlohmann::json{{"sprint", {hud.sprint, hud.sprint_max}},
                                    {"sprint_facts",
                                     {{"weapon", f.weapon},
                                      {"scale", finite_or_null(f.scale)},
                                      {"player_sprint_time", finite_or_null(f.player_sprint_time)},
                                      {"perk_sprint_multiplier", finite_or_null(f.perk_sprint_multiplier)},
                                      {"perks", f.perks}}},
                                    {"client", client},
                                    {"spawn_count", spawn_count}};
}

void change_times(HudState& hud, std::int32_t now_ms, bool sprinting) {
  RefreshMemory& m = hud.memory;
  const std::uint16_t weapon = hud.weapon ? hud.weapon->index : 0;
  const std::int32_t clip = hud.weapon ? hud.weapon->clip : 0;
  const std::int32_t stock = hud.weapon ? hud.weapon->stock : 0;
  // A missing slot counts as -1, so losing an empty offhand weapon, from 0 to -1, is a change as
  // well.
  const std::int32_t frag = hud.frag ? hud.frag->count : -1;
  const std::int32_t second = hud.second ? hud.second->count : -1;
  // The height is taken from the memory itself, so it always compares equal: climbing straight up
  // does not touch compass_changed_ms, a step sideways does.
  const std::array<float, 3> origin{hud.view_origin.x, hud.view_origin.y, m.origin[2]};
  // On the first live frame the memory is unset or from before a gap, so every time starts at now
  // instead of being compared.
  if (!m.was_live) {
    hud.health_changed_ms = hud.stance_changed_ms = hud.sprint_changed_ms = hud.ammo_changed_ms =
        hud.offhand_changed_ms = hud.compass_changed_ms = hud.weapon_changed_ms = now_ms;
  } else {
    if (hud.health != m.health) hud.health_changed_ms = now_ms;
    if (!m.stance || *m.stance != hud.stance) hud.stance_changed_ms = now_ms;
    // The last step of a refill does not count: with a maximum of 4000, going from 3800 to 3900
    // sets the time, from 3900 to 4000 does not. While the player sprints it is set every frame.
    if ((hud.sprint != m.sprint && hud.sprint < hud.sprint_max) || sprinting) hud.sprint_changed_ms = now_ms;
    if (weapon != m.weapon || clip != m.clip || stock != m.stock) hud.ammo_changed_ms = now_ms;
    if (frag != m.frag || second != m.second) hud.offhand_changed_ms = now_ms;
    if (origin != m.origin) hud.compass_changed_ms = now_ms;
    if (weapon != m.weapon) hud.weapon_changed_ms = now_ms;
  }
  // Stands outside the branch above, so a stance that changed across a gap is still noted; the gap
  // clears was_live but not the remembered stance.
  if (m.stance && *m.stance != hud.stance) hud.previous_stance = *m.stance;
  m.health = hud.health;
  m.stance = hud.stance;
  m.sprint = hud.sprint;
  m.weapon = weapon;
  m.clip = clip;
  m.stock = stock;
  m.frag = frag;
  m.second = second;
  m.origin = origin;
}

// An empty result means the event has no such message; refresh() tests for that.
std::string_view no_ammo_key(std::uint8_t event) {
  switch (event) {
    case 11: return "WEAPON_NO_AMMO";
    case 67: return "WEAPON_NO_FRAG_GRENADE";
    case 68: return "WEAPON_NO_SPECIAL_GRENADE";
    default: return {};
  }
}

std::uint8_t team_bits_of(std::uint32_t flags) { return static_cast<std::uint8_t>(flags & 3); }

// The compass map from the minimap description and the north yaw, read again only when either text changes:
// the same texts always give the same map, and a bad one warns once rather than every frame.
void compass_map(HudState& hud, const net::ui::GameState& gs) {
  const std::string_view description = net::ui::config_string(gs, kMinimapConfig);
  const std::string_view north_yaw = net::ui::config_string(gs, kNorthYawConfig);
  RefreshMemory& m = hud.memory;
  // The flag is needed besides the texts: two empty config strings equal the fresh memory and
  // would otherwise never be parsed.
  if (m.minimap_read && m.minimap == description && m.north_yaw == north_yaw) return;
  m.minimap_read = true;
  // Remembered before parsing, so texts that fail are not tried again until one of them changes.
  m.minimap = description;
  m.north_yaw = north_yaw;
  const std::optional<compass::CompassMap> map = compass::parse_minimap(description, north_yaw);
  if (!map) {
    // All map fields are reset together, so no corner or angle of an earlier map remains without
    // its material.
    hud.map.reset();
    hud.map_origin = {};
    hud.map_extent = {};
    hud.map_angle = 0;
    return;
  }
  hud.map = map->material;
  hud.map_origin = {map->corner_x, map->corner_y};
  hud.map_extent = {map->extent_a, map->extent_b};
  hud.map_angle = map->north_yaw;
}

void others(HudState& hud, const RefreshInput& input, std::int32_t now_ms, std::uint8_t team, std::uint16_t client) {
  compass_map(hud, *input.game_state);
  // Vehicles are rebuilt from each snapshot, while hud.players carries over between frames and is
  // updated entry by entry.
  hud.vehicles.clear();
  for (const net::EntityState& e : input.snapshot->entities) {
    if (e.type == kHelicopterType || e.type == kPlaneType) {
      add_vehicle(hud, team, client,
                  {e.origin[0], e.origin[1], e.angles[1], e.type == kPlaneType, team_bits_of(e.flags), e.other_num});
      continue;
    }
    if (e.type != kPlayerType || e.number == client) continue;
    // Players with this flag, and spectators below, are erased at once rather than left for
    // forget_players() to handle.
    if ((e.flags & kGoneFlag) != 0) {
      hud.players.erase(e.number);
      continue;
    }
    if (const auto info = net::ui::client_info(*input.game_state, e.number);
        info && info->team == net::ui::kSpectatorTeam) {
      hud.players.erase(e.number);
      continue;
    }
    SeenPlayer seen;
    seen.client = e.number;
    seen.position = {e.origin[0], e.origin[1]};
    seen.yaw = e.angles[1];
    seen.team_bits = team_bits_of(e.flags);
    seen.flags = e.flags;
    seen.event_sequence = e.event_sequence;
    // The events form a ring of four, placed by sequence number. With sequence 6 the newest goes
    // to slot 2 and the three older ones to slots 1, 0 and 3. Adding 3 steps back one slot modulo
    // 4 without going below zero at sequence 0.
    seen.events[e.event_sequence % 4] = e.event;
    for (std::uint32_t k = 0; k < 3; ++k) seen.events[(e.event_sequence + 3 - k) % 4] = e.older_events[k];
    // The per-client inputs may be shorter than the entity numbers reach; a player beyond their
    // end keeps the defaults of SeenPlayer.
    seen.fire_shown = e.number < input.fire_shown.size() && input.fire_shown[e.number];
    if (e.number < input.fire_sounds.size()) seen.sound = input.fire_sounds[e.number];
    track_player(hud, now_ms, team, seen);
  }
  // Runs after the loop, when every player of this snapshot has been passed to track_player().
  forget_players(hud, now_ms);
  note_vehicle_maxima(hud);
}

void talkers(HudState& hud, const RefreshInput& input, std::int32_t now_ms, std::uint8_t team, std::uint16_t client) {
  // A fixed array on the stack, so no list is allocated per frame; arrivals beyond its size are
  // dropped.
  std::array<VoiceActivity, net::ui::kClientLimit> fresh;
  std::size_t count = 0;
  for (const VoiceArrival& arrival : input.voice) {
    if (count == fresh.size()) break;
    // The subtraction is done in 64 bits so that distant times cannot overflow. A packet exactly
    // kTalkerFreshMs old is already too old. The own client is left out here; refresh() sets
    // local_talking for it.
    if (std::int64_t{now_ms} - arrival.last_packet_ms >= kTalkerFreshMs || arrival.client == client) continue;
    VoiceActivity& entry = fresh[count++];
    entry.client = arrival.client;
    entry.last_packet_ms = arrival.last_packet_ms;
    // A client without info is still listed, with the default name and team of VoiceActivity.
    if (auto info = net::ui::client_info(*input.game_state, arrival.client)) {
      entry.name = std::move(info->name);
      entry.team = static_cast<std::uint8_t>(info->team);
    }
  }
  // The span views the local array, so it is valid only during this call.
  rebuild_talkers(hud, now_ms,
                  {.activity = std::span(fresh.data(), count),
                   .muted = input.muted,
                   .receive = input.voice_receive,
                   .own_client = client},
                  team);
}

// The map pick's marker while the player chooses a spot: the selector material the server precached
// (its index in the player state), sized by the radius code, where the cursor is.
void pick_marker(HudState& hud, const net::ui::GameState& gs, const sim::state::PlayerState& ps,
                 std::array<float, 2> cursor) {
  // Index 0 means no pick is running. It gives an empty name, which removes the marker, as does an
  // index whose material name is empty.
  const std::string_view material =
      ps.location_selection == 0 ? std::string_view() : net::ui::material_name(gs, ps.location_selection);
  if (material.empty()) {
    hud.pick_material.reset();
    return;
  }
  if (hud.pick_material != material) hud.pick_material = std::string(material);
  // Code 63 gives a size of 1, code 21 a third of that.
  hud.pick_size = static_cast<float>(ps.location_selection_aux) / 63.0f;
  hud.pick_position = {cursor[0], cursor[1]};
}

}  // namespace

// Expected once per frame with the same HudState, since the change times and the spawn record
// depend on what the previous call left in hud.memory.
void refresh(HudState& hud, std::int32_t now_ms, const RefreshInput& input) {
  // Without all of its sources the HUD is only marked as not live; the other values stay as last
  // filled. Clearing was_live makes the next good frame restart every change time and ignore its
  // events.
  if (!input.connected || input.snapshot == nullptr || input.radar_lost || input.player == nullptr ||
      input.game_state == nullptr || input.weapons == nullptr || input.move == nullptr) {
    hud.live = false;
    hud.memory.was_live = false;
    hud.memory.spawn_marked = false;
    return;
  }
  const net::SnapshotFrame& snapshot = *input.snapshot;
  const net::ui::GameState& gs = *input.game_state;
  const sim::state::PlayerState& ps = *input.player;
  const std::uint16_t client = net::snapshot::client_num(snapshot);

  // Team: the own entity's bits, else the client info.
  std::uint8_t team = 0;
  const auto info = net::ui::client_info(gs, client);
  const net::EntityState* own = net::snapshot::find_entity(snapshot, client);
  // Bit 1 wins over bit 2. The client info counts only when the own entity is not in the snapshot
  // or has neither bit set.
  if (own && (own->flags & 1) != 0) {
    team = 1;
  } else if (own && (own->flags & 2) != 0) {
    team = 2;
  } else if (info) {
    team = static_cast<std::uint8_t>(info->team);
  }
  static constexpr std::array<std::string_view, 4> kTeamNames{"free", "axis", "allies", "spectator"};
  const std::string_view team_name = team < kTeamNames.size() ? kTeamNames[team] : kTeamNames[0];
  // Follows the choice of the name, which already fell back to "free" for such numbers; now the
  // number agrees with it.
  if (team > 3) team = 0;
  if (hud.team != team_name) hud.team = team_name;
  hud.dead = ps.move_type >= 7;
  hud.spectator_movement = ps.move_type == 4;
  hud.on_team = team == 1 || team == 2;
  hud.spectator_team = team == 3;

  // Read in place: the server info is parsed every frame and a copy of its pairs would allocate each time.
  const std::string_view serverinfo = net::ui::config_string(gs, net::ui::kServerInfo);
  const std::optional<std::string_view> game_type = net::oob::info_value(serverinfo, "g_gametype");
  // Config string 18 is used only when the server info lacks the key; a key with an empty value is
  // taken as it is.
  const std::string_view shown_type = game_type ? *game_type : net::ui::config_string(gs, kGameTypeConfig);
  if (hud.game_type != shown_type) hud.game_type = shown_type;
  hud.game_end_seconds = game_end_seconds(net::ui::config_string(gs, kGameEndConfig), input.server_time);

  // Weapon block and offhands.
  const Inventory inv = sim::weapon::inventory::unpack(snapshot.inventory);
  std::uint16_t shown = static_cast<std::uint16_t>(ps.weapon);
  // A switch the player has asked for is shown at once, but only to a weapon in the inventory;
  // otherwise the player state's weapon stays.
  if (input.pending_weapon && *input.pending_weapon >= 1 && *input.pending_weapon <= 255 &&
      inv.held.has(*input.pending_weapon)) {
    shown = *input.pending_weapon;
  }
  if (shown == 0) {
    hud.weapon.reset();
  } else {
    hud.weapon = weapon_block(input, inv, shown);
  }
  hud.live = true;
  hud.now_ms = now_ms;
  hud.own_client = client;
  hud.own_client_known = true;

  const std::optional<std::string_view> voice = net::oob::info_value(serverinfo, "sv_voice");
  // A server info without sv_voice counts as voice switched off, the same as "0".
  hud.local_talking = input.voice_sending && voice && *voice != "0";
  talkers(hud, input, now_ms, team, client);

  hud.health = ps.health;
  hud.max_health = ps.max_health;
  hud.view_origin = {ps.origin[0], ps.origin[1]};
  hud.view_yaw = ps.view_angles[1];
  hud.radar_active = ps.radar;
  pick_marker(hud, gs, ps, input.pick_cursor);

  hud.frag = offhand_slot(input, inv, sim::weapon::OffhandClass::Primary);
  // The selector picks which special grenades the second slot lists; its name follows the listed class.
  const auto special = ps.offhand_secondary == 0 ? sim::weapon::OffhandClass::Flash : sim::weapon::OffhandClass::Smoke;
  hud.second = offhand_slot(input, inv, special);
  hud.secondary_is_flash = special == sim::weapon::OffhandClass::Flash;

  hud.stance = stance_of(ps.move_flags);
  const bool sprinting = (ps.move_flags & 0x8000) != 0;
  sprint(hud, input, shown);
  use_hint(hud, input, inv, now_ms);
  action_slots(hud, input, inv, shown);

  // Needs this frame's health, weapon, offhands, stance and sprint in hud, and last frame's in the
  // memory, which it then overwrites.
  change_times(hud, now_ms, sprinting);
  hud.memory.origin[2] = ps.origin[2];
  sprint_spawn(hud, input.spawn_count, client);

  // Still the previous frame's value, so events that come with the first live frame raise no
  // message. Of several matching events in one frame the last one stays.
  if (hud.memory.was_live) {
    for (const net::view::PlayerEvent& event : input.events) {
      if (const std::string_view key = no_ammo_key(event.code); !key.empty()) {
        hud.no_ammo_message = NoAmmoMessage{std::string(key), now_ms};
      }
    }
  }
  hud.memory.was_live = true;

  others(hud, input, now_ms, team, client);
}

bool weapon_shows_fire(const sim::weapon::WeaponTable& weapons, std::uint16_t weapon) {
  // Tested before def() is called, so a number the table lacks simply shows no fire.
  if (!weapons.contains(weapon)) return false;
  const sim::weapon::WeaponDef& def = weapons.def(weapon);
  return def.weapon_type != sim::weapon::WeaponType::Grenade &&
         assets::zone::weapon_roles::no_fire_mark(def.params) == 0;
}

// Indexed by entity number, the way others() reads input.fire_shown. Numbers without a player
// entity stay false, and numbers beyond the array are skipped.
std::array<bool, net::ui::kClientLimit> fire_shown_clients(std::span<const net::EntityState> entities,
                                                           const sim::weapon::WeaponTable& weapons) {
  std::array<bool, net::ui::kClientLimit> shown{};
  for (const net::EntityState& e : entities) {
    if (e.type == kPlayerType && e.number < shown.size()) shown[e.number] = weapon_shows_fire(weapons, e.weapon);
  }
  return shown;
}

std::int32_t game_end_seconds(std::string_view end_time, std::int32_t server_time) {
  // Text that is no number reads as 0, which like a negative time means that no end is set.
  const std::int64_t end = util::parse_decimal<std::int32_t>(end_time).value_or(0);
  if (end <= 0) return 0;
  // Rounds up, so the count reaches 0 only at the end itself: 1500 ms left give 2 seconds, 1 ms
  // gives 1. The 64-bit end time keeps the difference from overflowing, and a time already past
  // gives 0.
  const std::int64_t left = (end - server_time + 999) / 1000;
  return left < 1 ? 0 : static_cast<std::int32_t>(left);
}

}  // namespace hudstate
