// A connected game as the HUD state's refresh sees it, built in code: the standard weapons with their HUD
// looks, a game state with client infos, the newest snapshot with player and vehicle entities, and the
// predicted local player (client 0) holding the rifle with a full clip. Tests change what they need and
// call `input()` for the views the refresh reads.
//
//   hudstate::testing::RefreshScene scene;
//   scene.add_player(3, {100, 0}, 2);
//   hudstate::refresh(hud, 1000, scene.input());
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/hudstate/refresh.h"
#include "net/game_state.h"
#include "net/ui_text.h"
#include "sim/weapon/inventory.h"
#include "testkit/weapon/weapon_records.h"

namespace hudstate::testing {

// The members are the storage behind what input() hands out, which includes pointers to them, so a
// RefreshInput is good only while its scene is alive and has not moved. Members are initialised in
// the order declared, and weapons must stay ahead of looks, whose size is taken from it.
struct RefreshScene {
  sim::weapon::WeaponTable weapons = *sim::weapon::weapon_table::build_from_list(testkit::standard_weapons());
  // Weapon numbers start at 1, so one extra slot is needed; slot 0 keeps its default look.
  std::vector<WeaponLook> looks = std::vector<WeaponLook>(weapons.count() + 1);
  net::ui::GameState game_state = net::ui::new_game_state();
  net::SnapshotFrame snapshot;
  sim::state::PlayerState player;
  sim::state::Inventory inventory;
  sim::pm::MoveParams move;
  std::vector<VoiceArrival> voice;
  std::vector<std::optional<FireSound>> fire_sounds = std::vector<std::optional<FireSound>>(64);
  std::array<bool, net::ui::kClientLimit> fire_shown{};
  MuteSet muted;
  std::int32_t health = 100;
  std::int32_t spawn_count = 1;
  bool connected = true;
  bool voice_sending = false;

  RefreshScene() {
    for (std::uint16_t n = 1; n <= weapons.count(); ++n) {
      WeaponLook& look = looks[n];
      look.present = true;
      look.display_name = "WEAPON_" + std::string(sim::weapon::weapon_table::weapon_name(weapons, n));
      look.counter_style = 1;
      look.low_ammo_fraction = 0.1f;
      look.hud_icon = "hud_" + std::string(sim::weapon::weapon_table::weapon_name(weapons, n));
    }
    server_info("\\g_gametype\\war\\sv_voice\\1");
    client_info(0, "Me", 1);
    hold("rifle_mp", 30, 90);
  }

  std::uint16_t weapon(std::string_view name) const {
    return sim::weapon::weapon_table::weapon_index(weapons, name);
  }
  // Gives the weapon with its clip and stock, and puts it in hand.
  void hold(std::string_view name, std::int32_t clip, std::int32_t stock) {
    // Weapons given earlier stay held; only the one in hand changes.
    give(name, clip, stock);
    player.weapon = weapon(name);
  }
  // Clip and stock are stored under the definition's clip_index and ammo_index, not the weapon
  // number, so weapons that share an index share the count and the last call wins. The snapshot
  // sees it only after input() packs the inventory.
  void give(std::string_view name, std::int32_t clip, std::int32_t stock) {
    const std::uint16_t n = weapon(name);
    const sim::weapon::WeaponDef& def = weapons.def(n);
    inventory.held.set(n);
    inventory.clip[def.clip_index] = clip;
    inventory.stock[def.ammo_index] = stock;
  }
  // Replaces the whole string: passing only a game type also drops the sv_voice setting made by
  // the constructor.
  void server_info(std::string_view text) { config(net::ui::kServerInfo, text); }
  void config(std::size_t index, std::string_view text) { game_state.config_strings[index] = std::string(text); }
  void client_info(std::uint16_t client, std::string_view name, std::uint8_t team) {
    config(net::ui::kClientInfoBase + client, net::ui::write_client_info({.name = std::string(name), .team = team}));
  }
  // Adds only the entity; a name and team text need a client_info() call as well. Finish with the
  // returned reference before adding another entity, as growing the list may move its elements.
  net::EntityState& add_player(std::uint16_t client, Vec2 at, std::uint32_t team_bits, std::uint32_t flags = 0) {
    net::EntityState& e = snapshot.entities.emplace_back();
    e.number = client;
    e.type = 1;
    e.origin[0] = at.x;
    e.origin[1] = at.y;
    e.flags = team_bits | flags;
    return e;
  }
  void add_vehicle(bool plane, Vec2 at, std::uint32_t team_bits, std::uint16_t owner) {
    net::EntityState& e = snapshot.entities.emplace_back();
    // The size already counts the new entity and any players, so after two players the first
    // vehicle is 103.
    e.number = static_cast<std::uint16_t>(100 + snapshot.entities.size());
    e.type = plane ? 10 : 7;
    e.origin[0] = at.x;
    e.origin[1] = at.y;
    e.flags = team_bits;
    e.other_num = owner;
  }

  // Call it again after changing the scene. The order matters: health goes into the player before
  // the player is copied into the snapshot, so both agree. A value written directly to
  // player.health or player.max_health is overwritten here, so set the scene's health instead. The
  // server time is read from the snapshot.
  RefreshInput input() {
    snapshot.inventory = sim::weapon::inventory::pack(inventory);
    player.health = health;
    player.max_health = 100;
    snapshot.player_state = player;
    return RefreshInput{.connected = connected,
                        .game_state = &game_state,
                        .snapshot = &snapshot,
                        .player = &player,
                        .server_time = snapshot.server_time,
                        .spawn_count = spawn_count,
                        .weapons = &weapons,
                        .looks = looks,
                        .move = &move,
                        .voice = voice,
                        .muted = &muted,
                        .voice_sending = voice_sending,
                        .fire_sounds = fire_sounds,
                        .fire_shown = fire_shown};
  }
};

}  // namespace hudstate::testing
