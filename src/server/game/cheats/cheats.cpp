/*
 * Carries out the cheat commands for the client that sent them. toggle_noclip, give, take and kill
 * first pass may_change_player, which asks for sv_cheats and a living player and sends the refusal
 * itself; the position and entity commands check sv_cheats alone, and vision checks nothing. give
 * and take join their words into a Request, classify it and act on two places: health is in the
 * entity, weapons and ammunition in the client record. Notices go to the client, reports to the
 * level's queued prints.
 */
#include "server/game/cheats/cheats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "server/core/cvar.h"
#include "server/game/ammo.h"
#include "server/game/client_print.h"
#include "server/game/combat.h"
#include "server/game/entity.h"
#include "sim/weapon/inventory.h"
#include "util/ascii.h"

namespace server::cheats {
namespace {

namespace inventory = sim::weapon::inventory;
namespace roles = assets::zone::weapon_roles;

bool cheats_on(const Server& server) { return cvar::get_int(server.cvars, "sv_cheats") != 0; }

// The number must fit both the client records and the entities, because the commands index both
// with it and make no further check.
bool is_live_player(const Server& server, std::uint16_t client) {
  const auto& entities = server.level.entities;
  return client < server.level.clients.size() && client < entities.size() && entities[client].in_use() &&
         entities[client].health > 0;
}

// Both checks of the commands that change a player; false after the refusal was sent.
bool may_change_player(Server& server, std::uint16_t client) {
  // Tested first, so with cheats off a dead player is told about the cheats and not about being
  // dead.
  if (!cheats_on(server)) {
    game::client_print(server, client, kCheatsNotEnabled);
    return false;
  }
  if (!is_live_player(server, client)) {
    game::client_print(server, client, kMustBeAlive);
    return false;
  }
  return true;
}

// The callers add in 64 bits and come back through here: health 100 plus 2147483647 stays at
// 2147483647 and does not wrap.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// What the words of give or take ask for. Weapon is also the answer when nothing else matches, so
// it means a name still to be looked up.
enum class What : std::uint8_t { All, Health, Weapons, Ammo, AllAmmo, Weapon };

// The words' meaning, checked by length and prefix as the command always has: an amount after "all" or
// "weapons" makes the whole a weapon name.
What classify(std::string_view w) {
  // The text is the whole request, amount included. "ammo 50" has 7 characters and the right
  // prefix, so it is Ammo; "all 50" has 6 and no known prefix, so it is Weapon.
  const std::size_t length = w.size();
  if (length == 3) return w == "all" ? What::All : What::Weapon;
  if (length > 5 && w.starts_with("health")) return What::Health;
  if (length == 7) {
    if (w == "weapons") return What::Weapons;
    if (w.starts_with("ammo")) return What::Ammo;
    if (w.starts_with("allammo")) return What::AllAmmo;
    return What::Weapon;
  }
  if (length >= 4 && length <= 6) return w.starts_with("ammo") ? What::Ammo : What::Weapon;
  if (length > 7) {
    // Only the prefix counts, so a longer name that begins with "ammo" is taken as ammunition and
    // never reaches the weapon lookup.
    if (w.starts_with("ammo")) return What::Ammo;
    if (w.starts_with("allammo")) return What::AllAmmo;
  }
  return What::Weapon;
}

struct Request {
  std::string words;  // joined with single blanks, lowered
  std::int32_t amount = 0;
};

Request request_of(std::span<const std::string> words) {
  Request r;
  for (const std::string& word : words) {
    if (!r.words.empty()) r.words += ' ';
    r.words += word;
  }
  r.words = util::to_lower(r.words);
  // The amount comes from the second word alone. It stays 0 when there is none, and the commands
  // read 0 as no amount given, so a typed "0" means the same.
  if (words.size() >= 2) r.amount = cvar::parse_int(words[1]);
  return r;
}

// Weapon numbers run from 1 to count() inclusive; 0 stands for no weapon.
void for_each_weapon(const Server& server, auto&& action) {
  for (std::uint32_t w = 1; w <= server.weapons.count(); ++w) action(w);
}

void give_ammo(Server& server, GameClient& record, std::uint32_t weapon, std::int32_t amount) {
  // The model option is looked up by the low 8 bits of the weapon number, which keeps the index
  // below 256.
  inventory::add_ammo(server.weapons, record.inventory, record.ps, weapon, record.inventory.model_options[weapon & 0xFF],
                      amount, true);
}

// Goes through the whole weapon table, not only the held weapons, and clears both the stock and
// the clip.
void empty_every_weapon(Server& server, GameClient& record) {
  for_each_weapon(server, [&](std::uint32_t w) {
    inventory::set_stock_ammo(server.weapons, record.inventory, w, 0);
    inventory::set_clip_ammo(server.weapons, record.inventory, w, 0);
  });
}

}  // namespace

void toggle_noclip(Server& server, std::uint16_t client, bool ufo) {
  if (!may_change_player(server, client)) return;
  GameClient& record = server.level.clients[client];
  // A reference, so that the flip below changes the client record itself.
  bool& flag = ufo ? record.ufo : record.noclip;
  flag = !flag;
  // Has to follow the flip, so that the contents are updated with the new flag in place.
  game::update_player_contents(server, client);
  if (ufo) {
    game::client_print(server, client, flag ? "GAME_UFOON" : "GAME_UFOOFF");
  } else {
    game::client_print(server, client, flag ? "GAME_NOCLIPON" : "GAME_NOCLIPOFF");
  }
}

void give(Server& server, std::uint16_t client, std::span<const std::string> words) {
  if (!may_change_player(server, client)) return;
  const Request r = request_of(words);
  GameClient& record = server.level.clients[client];
  GameEntity& entity = server.level.entities[client];
  const What what = classify(r.words);
  if (what == What::All || what == What::Health) {
    // An amount is added without a cap at max_health: 100 and "health 50" give 150. Without one,
    // health returns to the maximum. "all" takes this second way, since classify accepts it only
    // as a bare word.
    entity.health = r.amount != 0 ? saturate(std::int64_t{entity.health} + r.amount) : record.max_health;
  }
  if (what == What::All || what == What::Weapons) {
    for_each_weapon(server, [&](std::uint32_t w) {
      if (roles::give_all(server.weapons.def(w).params) == 0) return;
      // Taken away before it is added, so a weapon the player already holds is given anew.
      inventory::take_weapon(server.weapons, record.inventory, record.ps, w, true);
      inventory::add_weapon(server.weapons, record.inventory, record.ps, w, 0);
    });
  }
  if (what == What::All || what == What::Ammo) {
    // An amount goes to the weapon in hand only; without one, every weapon in the table gets
    // kGiveAllAmmo.
    if (r.amount != 0) {
      give_ammo(server, record, record.ps.weapon, r.amount);
    } else {
      for_each_weapon(server, [&](std::uint32_t w) { give_ammo(server, record, w, kGiveAllAmmo); });
    }
  }
  // Unlike "ammo", "allammo" without an amount gives nothing.
  if (what == What::AllAmmo && r.amount != 0) {
    for_each_weapon(server, [&](std::uint32_t w) { give_ammo(server, record, w, r.amount); });
  }
  if (what == What::Weapon) {
    // The whole joined text is the name, so a name that is not found gives 0 and the command ends
    // without a notice.
    const std::uint16_t w = sim::weapon::weapon_table::weapon_index(server.weapons, r.words);
    if (w == 0) return;
    inventory::give_weapon(server.weapons, record.inventory, record.ps, w, 0);
    // Only a player with empty hands is switched to the new weapon, and only if it really ended up
    // in the inventory.
    if (record.ps.weapon == 0 && record.inventory.held.has(w)) record.inventory.pending_weapon = w;
  }
}

void take(Server& server, std::uint16_t client, std::span<const std::string> words) {
  if (!may_change_player(server, client)) return;
  const Request r = request_of(words);
  GameClient& record = server.level.clients[client];
  GameEntity& entity = server.level.entities[client];
  switch (classify(r.words)) {
    case What::All:
      // Health goes down to 1 and not 0, so that taking everything leaves the player alive.
      entity.health = 1;
      inventory::take_all_weapons(server.weapons, record.inventory, record.ps);
      empty_every_weapon(server, record);
      break;
    case What::Health:
      // The floor of 1 holds here too: 100 less 150 gives 1. The subtraction is done in 64 bits
      // and clamped before the floor is applied.
      entity.health = r.amount != 0 ? std::max(saturate(std::int64_t{entity.health} - r.amount), 1) : 1;
      break;
    case What::Weapons:
      inventory::take_all_weapons(server.weapons, record.inventory, record.ps);
      break;
    case What::Ammo:
      if (r.amount != 0) {
        game::take_ammo(record.inventory, server.weapons, record.ps.weapon, r.amount);
      } else {
        // Without an amount every weapon is emptied, while with one only the weapon in hand loses
        // ammunition.
        empty_every_weapon(server, record);
      }
      break;
    case What::AllAmmo:
      if (r.amount == 0) break;
      for_each_weapon(server, [&](std::uint32_t w) { game::take_ammo(record.inventory, server.weapons, w, r.amount); });
      break;
    case What::Weapon:
      break;
  }
}

void kill(game::GameContext& ctx, std::uint16_t client) {
  Server& server = ctx.server;
  // Comes before may_change_player, so a client that is not playing gets no notice at all. It also
  // makes sure the record exists before its move type is read.
  if (client >= server.level.clients.size() || server.level.clients[client].session_state != GameClient::kPlaying) return;
  if (!may_change_player(server, client)) return;
  const std::uint8_t move_type = server.level.clients[client].ps.move_type;
  if (move_type != 0 && move_type != 1 && move_type != 6) return;
  GameEntity& entity = server.level.entities[client];
  entity.flags &= ~0x3u;
  // Health is 0 before player_die runs, so the death is handled for a player who already counts as
  // dead. The client is named as both inflictor and attacker, which makes it a suicide.
  entity.health = 0;
  combat::player_die(ctx, client,
                     {.inflictor = client, .attacker = client, .weapon = 0, .means_of_death = combat::kModSuicide},
                     100000);
}

void set_viewpos(Server& server, std::uint16_t client, std::span<const std::string> words) {
  if (!cheats_on(server)) return game::client_print(server, client, kCheatsNotEnabled);
  if (client >= server.level.clients.size()) return;
  // Filled with zeros, so a yaw or pitch that was left out is 0. The order is x, y, z, yaw, pitch.
  std::array<float, 5> values{};
  bool usable = words.size() >= 3 && words.size() <= 5;
  for (std::size_t i = 0; usable && i < words.size(); ++i) {
    values[i] = cvar::parse_float(words[i]);
    // The first infinite or NaN value ends the loop and leads to the usage text, so no such number
    // reaches the teleport.
    usable = std::isfinite(values[i]);
  }
  if (!usable) return game::client_print(server, client, kViewposUsage);
  const auto [x, y, z, yaw, pitch] = values;
  // The z given is the height of the eye, so the view height is taken off to get the player's
  // origin. With z 100 and a view height of 60 the origin is at 41.
  const Vec3 origin = {x, y, z - static_cast<float>(server.level.clients[client].ps.view_height_target) + 1.0f};
  game::teleport(server, client, origin);
  // Pitch comes first here, though the command's words give yaw first.
  client::set_view_angles(server, client, {pitch, yaw, 0.0f});
  server.level.queued_prints.push_back(fmt::format("cheats::set_viewpos: origin=({} {} {}) angles=(pitch={} yaw={} roll=0)\n",
                                                   origin[0], origin[1], origin[2], pitch, yaw));
}

void entity_count(Server& server, std::uint16_t /*client*/) {
  if (!cheats_on(server)) return;
  // This is the level's high-water number as it stands; the slots in use are not counted here.
  server.level.queued_prints.push_back(fmt::format("entity count = {}\n", server.level.entity_high_water));
}

void list_entities(Server& server, std::uint16_t client) {
  // About a thousand lines a call: a cheat, so that any client cannot flood the console with it.
  if (!cheats_on(server)) return game::client_print(server, client, kCheatsNotEnabled);
  const auto& entities = server.level.entities;
  for (std::size_t n = 0; n < entities.size(); ++n) {
    const GameEntity& e = entities[n];
    // Free slots are skipped but n still counts them, so the printed numbers are the real entity
    // numbers and may have gaps.
    if (!e.in_use()) continue;
    server.level.queued_prints.push_back(
        fmt::format("{:4}: '{}', origin: {} {} {}\n", n, e.classname, e.origin[0], e.origin[1], e.origin[2]));
  }
}

// The vision words change only what the players see, so they need no cheats.
void vision(Server& server, std::uint16_t /*client*/, std::span<const std::string> words, bool night) {
  game::vision_command(server, words, night);
}

}  // namespace server::cheats
