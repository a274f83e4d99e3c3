/*
 * Plays two scripted scenes against a simulated player and turns the view-model slots they showed
 * into a list of problem sentences. check_animations hands the library to animation_problems,
 * which builds a weapon table, looks up the two weapons and loads their view models before running
 * the throw and then the reload. Each scene starts from its own new_sim_player. Within a scene,
 * step moves the simulation by one command, and advance then feeds the resulting player state to a
 * view, so a slot is read after both. A set-up failure travels as the error of std::expected,
 * while a wrong animation is an entry in the list.
 */
#include "client/vmtour/animations.h"

#include <utility>

#include <fmt/format.h>

#include "client/world_query/world_query.h"
#include "content/registry.h"
#include "sim/pm/run_move.h"
#include "sim/weapon/inventory.h"

namespace vmtour {
namespace {

namespace weapon_table = sim::weapon::weapon_table;

constexpr std::int32_t kStartTime = 10'000;
// 700 steps of 10 ms make 7 s: 1.2 s with the button down, then 5.8 s for the throw to end and the
// rifle to come back.
constexpr int kThrowSteps = 700;
constexpr int kFragHeldSteps = 120;
// An upper bound of 15 s; the loop leaves as soon as it has seen the reload.
constexpr int kReloadSteps = 1500;
constexpr float kStepSeconds = static_cast<float>(kStepMs) / 1000.0f;

// What one step of the throw had on show: the table index of the weapon and the slot its view
// stood in after that step's update.
struct Shown {
  std::uint16_t weapon = 0;
  std::uint8_t slot = 0;
};

// Names whose definition is not found are skipped, so a missing weapon surfaces later, when its
// index is looked up. Only a failure to build the table is an error here.
std::expected<sim::weapon::WeaponTable, std::string> weapon_table_of(const content::ContentRegistry& content) {
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> defs;
  for (const std::string& name : content::iter_weapon_names(content)) {
    if (auto def = content::find_weapon(content, name)) defs.push_back(std::move(def));
  }
  auto table = weapon_table::build_from_list(defs);
  if (!table) return std::unexpected("weapon table: " + table.error().text());
  return std::move(*table);
}

// Moves the view by the same 10 ms as one step, so it has to be called once per step to keep
// animation time level with player time.
void advance(viewmodel::ViewModel& view, const sim::state::PlayerState& ps) {
  const viewmodel::ViewInput input{.ps = ps,
                                   .origin = {ps.origin[0], ps.origin[1], ps.origin[2]},
                                   .angles = {ps.view_angles[0], ps.view_angles[1], ps.view_angles[2]}};
  viewmodel::update(view, input, kStepSeconds);
}

bool throw_running(const sim::state::PlayerState& ps) { return (ps.weapon_flags & kOffhandInHand) != 0; }

// The throw: the frag button held for its first 1.2 s, then nothing, while the rifle stays the weapon in hand.
std::expected<std::vector<std::string>, std::string> throw_problems(const sim::weapon::WeaponTable& table,
                                                                   std::uint16_t rifle, std::uint16_t grenade,
                                                                   viewmodel::ViewModel& rifle_view,
                                                                   viewmodel::ViewModel& grenade_view) {
  auto player = new_sim_player(table, rifle, grenade);
  if (!player) return std::unexpected(player.error());
  std::vector<std::string> problems;
  std::vector<Shown> shown;
  for (int i = 0; i < kThrowSteps; ++i) {
    step(*player, i < kFragHeldSteps ? kFragButton : 0);
    const sim::state::PlayerState& ps = player->ps;
    // The off-hand throw must leave ps.weapon alone. After the break, the checks below still run
    // on the steps gathered so far, so this problem can be followed by others.
    if (ps.weapon != rifle) {
      problems.emplace_back("the weapon in hand changed during the throw");
      break;
    }
    // While the off-hand flag is set the player shows the off-hand weapon, although ps.weapon
    // still names the rifle. The view of the weapon that is not on show gets no update and stays
    // where it was.
    const auto on_show = static_cast<std::uint16_t>(throw_running(ps) ? ps.offhand_weapon : ps.weapon);
    viewmodel::ViewModel* view = on_show == grenade ? &grenade_view : on_show == rifle ? &rifle_view : nullptr;
    // Neither weapon out (an off-hand weapon the tour does not know): nothing of ours plays.
    if (view != nullptr) advance(*view, ps);
    // Recorded after advance, so the slot is the one this step led to; a weapon without a view
    // here is stored with slot 0.
    shown.push_back({on_show, view != nullptr ? view->slot : std::uint8_t{0}});
  }

  // Both fields must match in the same step, since a slot number alone does not tell which
  // weapon's view was in it.
  const auto played = [&](std::uint16_t weapon, std::uint8_t slot) {
    for (const Shown& s : shown) {
      if (s.weapon == weapon && s.slot == slot) return true;
    }
    return false;
  };
  // Looks at the end state only: the flag must be down and the last recorded weapon must be the
  // rifle. The empty test comes before back(), because the list is empty if the weapon changed on
  // the first step.
  if (throw_running(player->ps) || shown.empty() || shown.back().weapon != rifle) {
    problems.emplace_back("the rifle is not back on show after the throw");
  }
  for (const auto& [name, slot] : {std::pair{"pin pull", kPinPullSlot}, std::pair{"throw", kThrowSlot}}) {
    if (!played(grenade, slot)) problems.push_back(fmt::format("the grenade's {} animation never played", name));
  }
  if (played(rifle, kPinPullSlot)) problems.emplace_back("the rifle played a grenade animation");
  if (!played(rifle, kQuickRaiseSlot)) problems.emplace_back("the rifle was not raised again after the throw");
  bool grenade_shown = false;
  for (const Shown& s : shown) grenade_shown = grenade_shown || s.weapon == grenade;
  if (!grenade_shown) problems.emplace_back("the grenade was never on show");
  return problems;
}

// The rifle emptied with attack held: the slot of the last round and that of the reload which follows.
std::expected<std::vector<std::string>, std::string> reload_problems(const sim::weapon::WeaponTable& table,
                                                                    std::uint16_t rifle, std::uint16_t grenade,
                                                                    viewmodel::ViewModel& rifle_view) {
  auto player = new_sim_player(table, rifle, grenade);
  if (!player) return std::unexpected(player.error());
  // Ammunition in the clip is counted per clip index, not per weapon index, so the rifle's own
  // index cannot be used on inventory.clip.
  const std::uint16_t clip_index = table.def(rifle).clip_index;
  std::optional<std::uint8_t> last_round;
  std::optional<std::uint8_t> reload;
  for (int i = 0; i < kReloadSteps; ++i) {
    step(*player, kAttackButton);
    advance(rifle_view, player->ps);
    // Two phases. The first step that leaves the clip at 0 fixes last_round, and only later steps
    // are searched for the reload state. Attack stays held throughout, and advance runs first so
    // that the slot read belongs to the step being tested.
    if (!last_round) {
      if (player->inventory.clip[clip_index] == 0) last_round = rifle_view.slot;
    } else if (player->ps.weapon_state == kReloadingState) {
      reload = rifle_view.slot;
      break;
    }
  }
  std::vector<std::string> problems;
  // An empty optional compares unequal to any slot, so a clip that never ran out, or a reload that
  // never began, is reported here as "None".
  if (last_round != kLastShotSlot) {
    problems.push_back(fmt::format("the last round played slot {}, not the last-shot animation", slot_form(last_round)));
  }
  if (reload != kEmptyReloadSlot) {
    problems.push_back(fmt::format("the reload from empty played slot {}, not the empty-reload animation", slot_form(reload)));
  }
  return problems;
}

std::expected<std::vector<std::string>, std::string> animation_problems(const models::ModelLibrary& library) {
  auto table = weapon_table_of(library.registry);
  if (!table) return std::unexpected(table.error());
  const std::uint16_t rifle = weapon_table::weapon_index(*table, kRifle);
  const std::uint16_t grenade = weapon_table::weapon_index(*table, kGrenade);
  // Index 0 stands for "not in the table", so one test covers either weapon and the message names
  // both.
  if (rifle == 0 || grenade == 0) return std::unexpected(fmt::format("{} or {} missing from the table", kRifle, kGrenade));
  auto rifle_view = load_by_name(library, kRifle);
  if (!rifle_view) return std::unexpected(rifle_view.error());
  auto grenade_view = load_by_name(library, kGrenade);
  if (!grenade_view) return std::unexpected(grenade_view.error());

  // Both scenes use the same rifle view, so the reload scene begins with it as the throw left it,
  // though its player is new.
  auto problems = throw_problems(*table, rifle, grenade, *rifle_view, *grenade_view);
  if (!problems) return problems;
  auto reload = reload_problems(*table, rifle, grenade, *rifle_view);
  // A failed set-up replaces the problems already found by the throw; the caller then sees just
  // the error.
  if (!reload) return reload;
  problems->insert(problems->end(), reload->begin(), reload->end());
  return problems;
}

}  // namespace

// The player keeps a pointer to the table, not a copy, so the table must outlive it.
std::expected<SimPlayer, std::string> new_sim_player(const sim::weapon::WeaponTable& table, std::uint16_t rifle,
                                                     std::uint16_t grenade) {
  SimPlayer player{.table = &table, .params = std::make_shared<const sim::pm::MoveParams>()};
  player.ps.command_time = kStartTime;
  for (const std::uint16_t weapon : {rifle, grenade}) {
    if (!sim::weapon::inventory::give_weapon(table, player.inventory, player.ps, weapon, 0)) {
      return std::unexpected(fmt::format("{} cannot be given", weapon_table::weapon_name(table, weapon)));
    }
  }
  // Set after both weapons are given, so the rifle is in hand whatever giving them did to this
  // field.
  player.ps.weapon = rifle;
  // The division drops up to 9 ms and the 5 extra steps more than make up for it: a raise of 1005
  // ms gives 100 + 5 = 105 steps, or 1050 ms. The steps press no button, so the clip stays full.
  const std::int64_t idle_steps = std::int64_t{table.def(rifle).first_raise_time} / kStepMs + 5;
  for (std::int64_t i = 0; i < idle_steps; ++i) step(player, 0);
  return player;
}

// The command is stamped one step past the player's own clock, which run_move brings forward. The
// command is kept as previous only after the move, because run_move needs the earlier one beside
// it.
void step(SimPlayer& player, std::uint32_t buttons) {
  static const world_query::EmptyWorld kNothing;
  sim::state::UserCmd command{};
  command.time = player.ps.command_time + kStepMs;
  command.buttons = buttons;
  sim::pm::run_move(player.ps, player.inventory, command, player.previous, player.ps.speed, player.table,
                    player.params, kNothing);
  player.previous = command;
}

std::expected<viewmodel::ViewModel, std::string> load_by_name(const models::ModelLibrary& library,
                                                             std::string_view name) {
  auto weapon = content::find_weapon(library.registry, name);
  if (!weapon) return std::unexpected(fmt::format("{} not loaded", name));
  return viewmodel::load_weapon(library, weapon, std::nullopt);
}

std::vector<std::string> check_animations(const models::ModelLibrary& library) {
  auto problems = animation_problems(library);
  // Folds the error into the list, so callers have one thing to test: an empty list means success.
  if (!problems) return {"animation check: " + problems.error()};
  return std::move(*problems);
}

std::string slot_form(std::optional<std::uint8_t> slot) {
  return slot ? fmt::format("Some({})", *slot) : std::string("None");
}

}  // namespace vmtour
