/*
 * Turns an owner-draw id into a call of the routine that draws it. A sorted constant table gives
 * each id an item kind and a small argument; draw() finds the entry, decides whether the HUD may
 * show now, counts the draw and passes the entry to run(), which switches on the kind. Key names
 * for the hints are looked up just before the call and lent to the routine through the context.
 * The text helpers at the end turn localization keys into words, falling back to the key itself.
 */
#include "client/ownerdraw/dispatch.h"

#include <algorithm>
#include <span>

#include "client/ownerdraw/body_items.h"
#include "client/ownerdraw/compass_items.h"
#include "client/ownerdraw/hint_items.h"
#include "client/ownerdraw/voice_items.h"
#include "client/ownerdraw/weapon_items.h"
#include "client/ui/lookups.h"
#include "util/check.h"

namespace ownerdraw {
namespace {

// The item routines, one per kind of HUD item.
enum class Item : std::uint8_t {
  Nothing,  // handled and counted, nothing drawn
  AmmoText, AmmoWarningBackground, Stance, BreathHint, CursorHint, HealthBar, MantleHint, WeaponName,
  WeaponNameBackground, HealthBackground, Offhand, LowHealthOverlay, NoAmmoMessage, SprintMeter,
  SprintBackground, AmmoBackground, AmmoCounter, WeaponIcon, AmmoNumber, ReloadHint, HeadingTape, PlayerArrow,
  CompassBackground, Objectives, Vehicles, TeamMates, CompassMap, ActionSlotsBackground, ActionSlot, Enemies,
  FullMap, LocationMarker, MapFrame, Talker, RecordMeter, LocalVoiceIcon,
};

// The argument an item routine takes besides the context: the id itself, a slot or talker index, the
// compass (0) or full-map (1) choice, helicopters (0) or planes (1), a talker list filtered (1) or not (0).
struct Entry {
  // The search key, so the table has to stay in this order.
  std::uint32_t id;
  Item item;
  // Eight bits signed, so values end at 127. The largest in the table is 108, and a constant that
  // did not fit would fail to compile inside the braces.
  std::int8_t arg = 0;
  // Separates the two talker groups: ids 193 to 196 and 267 to 270 use the same indexes 0 to 3 and
  // differ just in this flag.
  std::int8_t filtered = 0;
};

constexpr std::int8_t kCompass = 0;
constexpr std::int8_t kFullMap = 1;

// Ascending by id.
constexpr Entry kTable[] = {
    {5, Item::AmmoText},
    {6, Item::AmmoWarningBackground},
    {20, Item::Stance},
    {71, Item::BreathHint},
    {72, Item::CursorHint},
    {79, Item::HealthBar},
    {80, Item::MantleHint},
    {81, Item::WeaponName},
    {82, Item::WeaponNameBackground},
    {98, Item::HealthBackground},
    {103, Item::Offhand, 103},
    {104, Item::Offhand, 104},
    {105, Item::Offhand, 105},
    {106, Item::Offhand, 106},
    {107, Item::Offhand, 107},
    {108, Item::Offhand, 108},
    {109, Item::Nothing},
    {110, Item::Nothing},
    {112, Item::LowHealthOverlay},
    {113, Item::NoAmmoMessage},
    {114, Item::SprintMeter},
    {115, Item::SprintBackground},
    {116, Item::AmmoBackground},
    {117, Item::AmmoCounter},
    {118, Item::WeaponIcon},
    {119, Item::AmmoNumber},
    {120, Item::ReloadHint},
    {145, Item::HeadingTape},
    {146, Item::HeadingTape},
    {150, Item::PlayerArrow, kCompass},
    {151, Item::CompassBackground},
    {152, Item::Objectives, kCompass},
    {155, Item::Vehicles, 0},
    {156, Item::Vehicles, 1},
    {158, Item::TeamMates, kCompass},
    {159, Item::CompassMap},
    {165, Item::ActionSlotsBackground},
    {166, Item::ActionSlot, 0},
    {167, Item::ActionSlot, 1},
    {168, Item::ActionSlot, 2},
    {169, Item::ActionSlot, 3},
    {170, Item::Enemies, kCompass},
    {181, Item::FullMap},
    {182, Item::Objectives, kFullMap},
    {183, Item::PlayerArrow, kFullMap},
    {185, Item::TeamMates, kFullMap},
    {186, Item::LocationMarker},
    {187, Item::MapFrame},
    {188, Item::Enemies, kFullMap},
    {193, Item::Talker, 0, 1},
    {194, Item::Talker, 1, 1},
    {195, Item::Talker, 2, 1},
    {196, Item::Talker, 3, 1},
    {265, Item::RecordMeter},
    {266, Item::LocalVoiceIcon},
    {267, Item::Talker, 0, 0},
    {268, Item::Talker, 1, 0},
    {269, Item::Talker, 2, 0},
    {270, Item::Talker, 3, 0},
};
// Adding or removing an id means changing this count, and the 59 expected in the dispatch test
// with it.
static_assert(std::size(kTable) == 59);
// find() is a binary search and would miss entries in an unsorted table. Equal neighbours still
// count as sorted, so a repeated id compiles, and the search returns the first of the two.
static_assert(std::ranges::is_sorted(kTable, {}, &Entry::id));

constexpr std::uint32_t kRecordMeter = 265;

const Entry* find(std::uint32_t id) {
  // Gives the first entry whose id is not below the one asked for, which need not be equal: 111
  // lands on the entry for 112 and is rejected by the comparison. An id above 270 gives the end,
  // so that is tested before the entry is read.
  const auto it = std::ranges::lower_bound(kTable, id, {}, &Entry::id);
  return it != std::end(kTable) && it->id == id ? &*it : nullptr;
}

// The order of the commands is their precedence: the first one with a key wins, whatever the later
// ones are bound to. When none has a key the result is the same "KEY_UNBOUND" marker the
// environment gives, so callers need no separate case.
std::string first_bound(const ui::UiEnv& keys, std::span<const std::string_view> commands) {
  for (const std::string_view command : commands) {
    std::string key = keys.key_for_command(command);
    if (key != "KEY_UNBOUND") return key;
  }
  return "KEY_UNBOUND";
}

// Calls the item's routine.
void run(const Entry& entry, OwnerDrawContext& ctx, hudstate::HudState& hud,
         std::span<const ::hud::ObjectiveView> objectives) {
  // Unsigned for the routines that take a slot or talker index; the table holds no negative
  // argument.
  const auto arg = static_cast<std::uint32_t>(entry.arg);
  // Has meaning just for the items drawn on either surface. For others the same 1 is a slot, a
  // talker or the planes, and their cases do not read this flag.
  const bool on_full_map = entry.arg == kFullMap;
  // There is no default label, so a compiler with switch warnings on can name an item kind that
  // was added without a case.
  switch (entry.item) {
    case Item::Nothing: return;
    case Item::AmmoText: ammo_text(ctx, hud); return;
    case Item::AmmoWarningBackground: ammo_warning_background(ctx, hud); return;
    case Item::HealthBar: health_bar(ctx, hud); return;
    case Item::WeaponName: weapon_name(ctx, hud); return;
    case Item::WeaponNameBackground: weapon_name_background(ctx, hud); return;
    case Item::Offhand: offhand(ctx, hud, ctx.id); return;
    case Item::AmmoBackground: ammo_background(ctx, hud); return;
    case Item::AmmoCounter: ammo_counter(ctx, hud); return;
    case Item::WeaponIcon: weapon_icon(ctx, hud); return;
    case Item::AmmoNumber: ammo_number(ctx, hud); return;
    case Item::ReloadHint: reload_hint(ctx, hud); return;
    case Item::ActionSlotsBackground: action_slots_background(ctx, hud); return;
    case Item::ActionSlot: action_slot(ctx, hud, arg); return;
    case Item::HealthBackground: health_background(ctx, hud); return;
    case Item::LowHealthOverlay: low_health_overlay(ctx, hud); return;
    case Item::NoAmmoMessage: no_ammo_message(ctx, hud); return;
    case Item::SprintMeter: sprint_meter(ctx, hud); return;
    case Item::SprintBackground: sprint_background(ctx, hud); return;
    case Item::Stance: stance(ctx, hud); return;
    // The breath, mantle and cursor hints read through ctx.keys, which is null unless draw() has
    // filled it. Another item that needs key names must also be added to the condition there.
    case Item::BreathHint: hold_breath_hint(ctx, hud.hold_breath, ctx.keys->breath); return;
    case Item::MantleHint: mantle_hint(ctx, hud.can_mantle, ctx.keys->stand); return;
    case Item::CursorHint: cursor_hint(ctx, hud, *ctx.keys); return;
    case Item::RecordMeter: record_meter(ctx, hud); return;
    case Item::Talker: talker(ctx, hud, arg, entry.filtered != 0); return;
    case Item::MapFrame: map_frame(ctx, hud.map.has_value(), hud.map_extent); return;
    case Item::HeadingTape: compass_heading_tape(ctx, hud); return;
    case Item::PlayerArrow: player_arrow(ctx, hud, on_full_map); return;
    case Item::CompassBackground: compass_background(ctx, hud); return;
    case Item::Objectives: objective_marks(ctx, hud, on_full_map, objectives); return;
    case Item::Vehicles: vehicle_marks(ctx, hud, entry.arg == 1); return;
    case Item::TeamMates: friendly_pings(ctx, hud, on_full_map); return;
    case Item::CompassMap: compass_map(ctx, hud); return;
    case Item::Enemies: enemy_pings(ctx, hud, on_full_map); return;
    case Item::FullMap: full_map(ctx, hud); return;
    case Item::LocationMarker: map_pick(ctx, hud); return;
    case Item::LocalVoiceIcon:
      // The id has already been counted as drawn by this point, so `drawn` rises in silence too,
      // while local_talker_marks follows the icon itself.
      if (!hud.local_talking) return;
      voice_icon(ctx.paint, ctx.ui2d, ctx.rect, ctx.colour);
      ++hud.local_talker_marks;
      return;
  }
}

}  // namespace

HintKeys hint_keys(const ui::UiEnv& keys, const ui::UiAssets& store) {
  // Listed by precedence for first_bound(): with both "+holdbreath" and "+melee_breath" bound, the
  // hint names the key of the first.
  constexpr std::string_view kBreath[] = {"+holdbreath", "+melee_breath", "+breath_sprint"};
  constexpr std::string_view kStand[] = {"+gostand", "+moveup"};
  constexpr std::string_view kUse[] = {"+activate"};
  constexpr std::string_view kGrenade[] = {"+frag"};
  // Filled by position, so the order must match the fields of HintKeys: breath, stand, use,
  // grenade. All four are strings, and a swap would compile and show the wrong key.
  return {ui::key_display_name(store, first_bound(keys, kBreath)), ui::key_display_name(store, first_bound(keys, kStand)),
          ui::key_display_name(store, first_bound(keys, kUse)), ui::key_display_name(store, first_bound(keys, kGrenade))};
}

bool handles(std::uint32_t id) { return find(id) != nullptr; }

bool draw(const DrawEnv& env, const ui::UiState& paint, ui::DrawContext& ui2d, const ::assets::zone::MenuItem& item,
          std::uint32_t id, const ui::PixelRect& rect, const ui::Rgba& colour) {
  const Entry* entry = find(id);
  if (!entry) return false;
  // Holds references to the caller's arguments and is good for this call alone. The settings are
  // taken from the dvars on each draw, so a changed dvar shows on the next one. The key pointer
  // stays null here.
  OwnerDrawContext ctx{paint, ui2d, item, id, hud_settings(env.dvars), rect, colour};
  // Comes before the live and hud_enable test and returns before the count, so the meter never
  // adds an entry to `drawn`.
  if (id == kRecordMeter) {
    run(*entry, ctx, env.hud, env.objectives);  // the voice settings menu shows the meter outside a game too
    return true;
  }
  // Still true: the id belongs to the HUD even while hidden, and false would hand the item on to
  // the shell's own owner-draws.
  if (!env.hud.live || !ctx.settings.hud_enable) return true;
  // Declared outside the condition because ctx.keys points at it; inside the block it would be
  // destroyed before run() reads it.
  HintKeys keys;
  // Filling the keys can take seven bind lookups and four name lookups, which the other items
  // skip.
  if (entry->item == Item::BreathHint || entry->item == Item::MantleHint || entry->item == Item::CursorHint) {
    keys = hint_keys(env.keys, paint.assets);
    ctx.keys = &keys;
  }
  // Counted before the routine runs, so an item that finds nothing to draw still counts. The first
  // draw of an id creates its entry at zero.
  ++env.hud.drawn[id];
  run(*entry, ctx, env.hud, env.objectives);
  return true;
}

std::string localize_or_key(const ui::UiState& paint, std::string_view key) {
  // The text is copied into the result, which therefore depends neither on the store nor on the
  // caller's key afterwards.
  if (const auto text = ui::find_localized(paint.assets, key)) return std::string(*text);
  return std::string(key);
}

std::string weapon_text(const ui::UiState& paint, const hudstate::WeaponHud& weapon) {
  std::string text = localize_or_key(paint, weapon.name);
  // Each half falls back on its own, so a weapon with one missing translation reads like "MP5 /
  // WEAPON_GL".
  if (!weapon.second_name.empty()) text += " / " + localize_or_key(paint, weapon.second_name);
  return text;
}

}  // namespace ownerdraw
