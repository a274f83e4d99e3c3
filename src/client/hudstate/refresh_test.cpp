#include "client/hudstate/refresh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assets/zone/weapon_def.h"
#include "client/hudstate/testing/refresh_scene.h"
#include "testkit/golden.h"

namespace hudstate {
namespace {

using testing::RefreshScene;

TEST(HudRefresh, GateAndTheFirstLiveFrameStampsEveryChangeTime) {
  RefreshScene scene;
  HudState hud;
  scene.connected = false;
  refresh(hud, 500, scene.input());
  EXPECT_FALSE(hud.live);
  scene.connected = true;
  refresh(hud, 1000, scene.input());
  ASSERT_TRUE(hud.live);
  for (const std::int32_t at : {hud.health_changed_ms, hud.stance_changed_ms, hud.sprint_changed_ms, hud.ammo_changed_ms,
                                hud.offhand_changed_ms, hud.compass_changed_ms, hud.weapon_changed_ms}) {
    EXPECT_EQ(at, 1000);
  }
  // Nothing changed: the times stay; a hit moves only the health time.
  refresh(hud, 1100, scene.input());
  EXPECT_EQ(hud.health_changed_ms, 1000);
  scene.health = 60;
  scene.player.move_flags = 2;
  refresh(hud, 1200, scene.input());
  EXPECT_EQ(hud.health, 60) << "the player state's health";
  EXPECT_EQ(hud.max_health, 100);
  EXPECT_EQ(hud.health_changed_ms, 1200);
  EXPECT_EQ(hud.stance_changed_ms, 1200);
  EXPECT_EQ(hud.stance, Stance::Crouch);
  EXPECT_EQ(hud.previous_stance, Stance::Stand);
  EXPECT_EQ(hud.ammo_changed_ms, 1000);
  // A frame without a snapshot is not live, and the next live one stamps all of them again.
  RefreshInput lost = scene.input();
  lost.snapshot = nullptr;
  refresh(hud, 1300, lost);
  EXPECT_FALSE(hud.live);
  refresh(hud, 1400, scene.input());
  EXPECT_EQ(hud.ammo_changed_ms, 1400);
}

// The end time is read strictly and rounded up to whole seconds; an end that passed or none shows 0.
TEST(HudRefresh, GameEndSecondsLeft) {
  struct Case {
    std::string_view end;
    std::int32_t server_time;
    std::int32_t seconds;
  };
  const Case cases[] = {
      {"", 5000, 0},       {"0", 5000, 0},         {"4999", 5000, 0},  {"5000", 5000, 0},
      {"5001", 5000, 1},   {"6000", 5000, 1},      {"6001", 5000, 2},  {"+6001", 5000, 2},
      {"-", 5000, 0},      {"+", 5000, 0},         {" 6001", 5000, 0}, {"6001 ", 5000, 0},
      {"60x", 5000, 0},    {"-6001", -9000, 0},    {"2147483647", -2147483647 - 1, 4294968},
      {"2147483648", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    EXPECT_EQ(game_end_seconds(c.end, c.server_time), c.seconds);
  }
  // The refresh reads config string 11 against the server time of the frame.
  RefreshScene scene;
  scene.snapshot.server_time = 5000;
  scene.config(11, "65000");
  HudState hud;
  refresh(hud, 1000, scene.input());
  EXPECT_EQ(hud.game_end_seconds, 60);
  scene.config(11, "");
  refresh(hud, 1050, scene.input());
  EXPECT_EQ(hud.game_end_seconds, 0);
}

TEST(HudRefresh, TeamFromTheOwnEntityElseTheClientInfo) {
  struct Case {
    std::uint32_t entity_bits;  // 4: no own entity
    std::optional<std::uint8_t> info_team;
    std::string_view team;
    bool on_team;
  };
  const Case cases[] = {
      {1, 2, "axis", true}, {2, 1, "allies", true}, {4, 3, "spectator", false},
      {0, 2, "allies", true}, {4, std::nullopt, "free", false}, {4, 0, "free", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.team);
    RefreshScene scene;
    if (c.entity_bits != 4) scene.add_player(0, {}, c.entity_bits);
    if (c.info_team) {
      scene.client_info(0, "Me", *c.info_team);
    } else {
      scene.config(net::ui::kClientInfoBase, "");
    }
    HudState hud;
    refresh(hud, 1000, scene.input());
    EXPECT_EQ(hud.team, c.team);
    EXPECT_EQ(hud.on_team, c.on_team);
    EXPECT_EQ(hud.game_type, "war");
  }
}

TEST(HudRefresh, LowClipAndStockFlags) {
  struct Case {
    std::int32_t clip;
    std::int32_t stock;
    bool low_clip;
    bool low_stock;
  };
  // The rifle: 30 a clip, 180 at most in stock; low clip at 10 % of the clip, low stock at 20 % of the most.
  const Case cases[] = {{3, 90, true, false}, {4, 90, false, false}, {0, 36, true, true}, {30, 37, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    RefreshScene scene;
    scene.hold("rifle_mp", c.clip, c.stock);
    HudState hud;
    refresh(hud, 1000, scene.input());
    ASSERT_TRUE(hud.weapon);
    EXPECT_EQ(hud.weapon->name, "&WEAPON_rifle_mp");
    EXPECT_EQ(hud.weapon->clip, c.clip);
    EXPECT_EQ(hud.weapon->low_clip != 0, c.low_clip);
    EXPECT_EQ(hud.weapon->low_stock != 0, c.low_stock);
    EXPECT_EQ(hud.weapon->counter, AmmoCounterKind::Magazine);
    EXPECT_EQ(hud.weapon->clip_empty != 0, c.clip == 0);
  }
}

TEST(HudRefresh, CounterOfTheAlternateWeapon) {
  RefreshScene scene;
  const std::uint16_t carbine = scene.weapon("carbine_mp");
  const std::uint16_t alt = scene.weapons.def(carbine).alt_weapon;
  ASSERT_NE(alt, 0);
  scene.hold("carbine_mp", 20, 40);
  scene.give(sim::weapon::weapon_table::weapon_name(scene.weapons, alt), 1, 3);
  scene.looks[carbine].counter_style = 6;
  scene.looks[alt].counter_style = 4;
  HudState hud;
  refresh(hud, 1000, scene.input());
  ASSERT_TRUE(hud.weapon);
  EXPECT_EQ(hud.weapon->counter, AmmoCounterKind::Rocket);
  EXPECT_EQ(hud.weapon->counter_fill, 1);
  EXPECT_EQ(hud.weapon->clip, 20);
  // Both borrowing: no counter at all.
  scene.looks[alt].counter_style = 6;
  refresh(hud, 1100, scene.input());
  EXPECT_EQ(hud.weapon->counter, AmmoCounterKind::None);
  EXPECT_EQ(hud.weapon->counter_fill, 0);
  // A style past the table draws none.
  scene.looks[carbine].counter_style = 9;
  refresh(hud, 1200, scene.input());
  EXPECT_EQ(hud.weapon->counter, AmmoCounterKind::None);
}

TEST(HudRefresh, NoWeaponOffhandsAndActionSlots) {
  RefreshScene scene;
  scene.player.weapon = 0;
  scene.give("frag_grenade_mp", 2, 0);
  scene.player.action_slot_kinds[0] = 2;  // the alternate of weapon 0: none
  scene.player.action_slot_kinds[1] = 3;
  scene.player.action_slot_kinds[2] = 1;
  scene.player.action_slot_weapons[2] = scene.weapon("pistol_mp");  // not held
  RefreshInput in = scene.input();
  in.view_flags = 0x40;
  HudState hud;
  refresh(hud, 1000, in);
  EXPECT_FALSE(hud.weapon);
  const nlohmann::json report = report_stats(hud);
  EXPECT_TRUE(report.at("weapon").is_null());
  EXPECT_EQ(report.at("frag"), 2);
  EXPECT_TRUE(report.at("second").is_null());
  EXPECT_EQ(hud.frag->icon, "hud_frag_grenade_mp");
  EXPECT_FALSE(hud.action_slots[0].shown);
  EXPECT_TRUE(hud.action_slots[1].shown);
  EXPECT_TRUE(hud.action_slots[1].active);
  EXPECT_FALSE(hud.action_slots[2].shown);
  EXPECT_FALSE(hud.action_slots[2].active);
}

TEST(HudRefresh, UseHintTexts) {
  struct Case {
    std::uint8_t kind;
    std::int8_t string;
    bool two_primaries;
    std::string_view text;
    std::string_view extra;
  };
  RefreshScene probe;
  const auto pistol = static_cast<std::uint8_t>(probe.weapon("pistol_mp") + 4);
  const auto frag = static_cast<std::uint8_t>(probe.weapon("frag_grenade_mp") + 4);
  const Case cases[] = {
      {2, 5, false, "HINT_OPEN", ""},
      {1, -1, false, "", ""},
      {pistol, -1, false, "&PLATFORM_PICKUPNEWWEAPON", "&WEAPON_pistol_mp"},
      {pistol, -1, true, "&PLATFORM_SWAPWEAPONS", ""},
      {frag, -1, false, "&PLATFORM_THROWBACKGRENADE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RefreshScene scene;
    scene.config(277 + 5, "HINT_OPEN");
    if (c.two_primaries) scene.give("carbine_mp", 2, 2);
    scene.player.cursor_hint_kind = c.kind;
    scene.player.cursor_hint_string = c.string;
    HudState hud;
    hud.hint_text = "stale";
    refresh(hud, 1000, scene.input());
    EXPECT_EQ(hud.hint_kind, c.kind);
    EXPECT_EQ(hud.hint_ms, 1000);
    EXPECT_EQ(hud.hint_text, c.text);
    EXPECT_EQ(hud.hint_extra, c.extra);
    // Kind 0 keeps the last hint.
    scene.player.cursor_hint_kind = 0;
    refresh(hud, 1100, scene.input());
    EXPECT_EQ(hud.hint_ms, 1000);
    EXPECT_EQ(hud.hint_text, c.text);
  }
}

// The map pick's marker exists only while the server has the player choose a spot: the material its
// index names, the radius code over 63, at the cursor.
TEST(HudRefresh, TheMapPickMarkerFollowsTheLocationSelection) {
  RefreshScene scene;
  scene.config(net::ui::kMaterialBase + 7, "map_artillery_selector");
  HudState hud;
  refresh(hud, 1000, scene.input());
  EXPECT_EQ(hud.pick_material, std::nullopt) << "no selection";
  scene.player.location_selection = 7;
  scene.player.location_selection_aux = 21;
  RefreshInput picking = scene.input();
  picking.pick_cursor = {0.25f, 0.75f};
  refresh(hud, 1100, picking);
  EXPECT_EQ(hud.pick_material, "map_artillery_selector");
  EXPECT_FLOAT_EQ(hud.pick_size, 21.0f / 63.0f);
  EXPECT_EQ(hud.pick_position, (Vec2{0.25f, 0.75f}));
  scene.player.location_selection = 9;  // an index with no material
  refresh(hud, 1200, scene.input());
  EXPECT_EQ(hud.pick_material, std::nullopt);
  scene.player.location_selection = 0;
  refresh(hud, 1300, scene.input());
  EXPECT_EQ(hud.pick_material, std::nullopt) << "the selection ended";
}

TEST(HudRefresh, WeaponNoticesTakeTheLastOfALiveFrame) {
  RefreshScene scene;
  HudState hud;
  const net::view::PlayerEvent events[] = {{11, 0}, {67, 0}};
  RefreshInput in = scene.input();
  in.events = events;
  refresh(hud, 1000, in);
  EXPECT_FALSE(hud.no_ammo_message) << "the first live frame's events are not notices";
  refresh(hud, 1100, in);
  ASSERT_TRUE(hud.no_ammo_message);
  EXPECT_EQ(hud.no_ammo_message->key, "WEAPON_NO_FRAG_GRENADE");
  EXPECT_EQ(hud.no_ammo_message->start_ms, 1100);
}

TEST(HudRefresh, TalkersAndLocalTalking) {
  RefreshScene scene;
  for (const std::uint8_t n : {3, 5, 7, 9}) scene.client_info(n, "P" + std::to_string(n), n == 7 ? 2 : 1);
  scene.muted = {9};
  // 7 before 3; 5 arrived 300 ms ago; 0 is the local client; 9 is muted; 11 has no client info.
  scene.voice = {{7, 701}, {3, 999}, {5, 700}, {0, 1000}, {9, 1000}, {11, 1000}};
  scene.voice_sending = true;
  HudState hud;
  refresh(hud, 1000, scene.input());
  ASSERT_EQ(hud.talkers.size(), 2u);
  EXPECT_EQ(hud.talkers[0].client, 3);
  EXPECT_FALSE(hud.talkers[0].other_team);
  EXPECT_EQ(hud.talkers[1].client, 7);
  EXPECT_TRUE(hud.talkers[1].other_team);
  EXPECT_TRUE(hud.local_talking);
  for (const std::string_view info : {"\\g_gametype\\war", "\\sv_voice\\0"}) {
    scene.server_info(info);
    refresh(hud, 1000, scene.input());
    EXPECT_FALSE(hud.local_talking) << info;
  }
  RefreshInput deaf = scene.input();
  deaf.voice_receive = false;
  refresh(hud, 1000, deaf);
  EXPECT_TRUE(hud.talkers.empty());
}

TEST(HudRefresh, PlayerAndVehicleMarks) {
  RefreshScene scene;
  scene.add_player(0, {}, 1);      // ourselves: never a mark
  scene.add_player(2, {5, 5}, 1);  // teammate
  scene.add_player(4, {9, 9}, 2);
  scene.add_player(6, {1, 1}, 2, 0x4);  // gone
  scene.add_player(8, {2, 2}, 0);
  scene.client_info(8, "Spec", 3);
  scene.add_vehicle(false, {1, 2}, 1, 0);
  scene.add_vehicle(true, {3, 4}, 2, 0);
  scene.add_vehicle(true, {3, 4}, 0, 0);
  HudState hud;
  hud.players[6].last_seen_ms = 1000;
  hud.players[8].last_seen_ms = 1000;
  refresh(hud, 1000, scene.input());
  ASSERT_EQ(hud.players.size(), 2u);
  EXPECT_TRUE(hud.players.at(2).friendly);
  EXPECT_FALSE(hud.players.at(4).friendly);
  ASSERT_EQ(hud.vehicles.size(), 3u);
  EXPECT_FALSE(hud.vehicles[0].enemy);
  EXPECT_TRUE(hud.vehicles[1].enemy);
  EXPECT_TRUE(hud.vehicles[1].plane);
  EXPECT_TRUE(hud.vehicles[2].enemy) << "a vehicle naming no team is an enemy";
  EXPECT_EQ(hud.enemy_vehicles_max, 2u);

  // Without teams nobody is friendly and only a vehicle of our own is no enemy.
  RefreshScene free;
  free.client_info(0, "Me", 0);
  free.add_player(2, {5, 5}, 1);
  free.add_vehicle(false, {1, 2}, 1, 0);
  free.add_vehicle(false, {1, 2}, 1, 5);
  refresh(hud, 2000, free.input());
  EXPECT_FALSE(hud.players.at(2).friendly);
  EXPECT_FALSE(hud.vehicles[0].enemy);
  EXPECT_TRUE(hud.vehicles[1].enemy);
  EXPECT_EQ(hud.vehicles_max, 3u) << "the maximum outlives a smaller frame";
}

// The compass shows the shots of a player holding a weapon of the table, unless it is a grenade or its record
// keeps its fire off the compass; only player entities within the client numbers are looked at.
TEST(HudRefresh, FireShownForTheWeaponInHand) {
  std::vector<sim::weapon::WeaponDef> defs(3);
  defs[0].name = "gun";
  defs[1].name = "quiet_gun";
  assets::zone::weapon_roles::no_fire_mark(defs[1].params) = 1;
  defs[2].name = "frag";
  defs[2].weapon_type = sim::weapon::WeaponType::Grenade;
  const sim::weapon::WeaponTable weapons = *sim::weapon::weapon_table::build(std::move(defs));
  const std::uint16_t gun = sim::weapon::weapon_table::weapon_index(weapons, "gun");
  const std::uint16_t quiet = sim::weapon::weapon_table::weapon_index(weapons, "quiet_gun");
  const std::uint16_t frag = sim::weapon::weapon_table::weapon_index(weapons, "frag");
  struct Case {
    const char* what;
    std::uint16_t weapon;
    bool shown;
  };
  for (const Case c : {Case{"a gun", gun, true}, Case{"a silenced gun", quiet, false}, Case{"a grenade", frag, false},
                       Case{"no weapon", 0, false}, Case{"a number past the table", 4, false}}) {
    EXPECT_EQ(weapon_shows_fire(weapons, c.weapon), c.shown) << c.what;
  }

  const auto entity = [](std::uint16_t number, std::uint8_t type, std::uint16_t weapon) {
    net::EntityState e;
    e.number = number;
    e.type = type;
    e.weapon = weapon;
    return e;
  };
  const std::vector<net::EntityState> entities = {entity(3, 1, gun), entity(5, 1, quiet), entity(7, 4, gun),
                                                  entity(63, 1, gun), entity(200, 1, gun)};
  const std::array<bool, net::ui::kClientLimit> shown = fire_shown_clients(entities, weapons);
  std::vector<std::size_t> clients;
  for (std::size_t n = 0; n < shown.size(); ++n) {
    if (shown[n]) clients.push_back(n);
  }
  EXPECT_EQ(clients, (std::vector<std::size_t>{3, 63}));
}

// The compass map follows the server's minimap description (823) and north yaw (822) as they stand, a
// usable one replacing the last and an unusable or blank one leaving none.
TEST(HudRefresh, CompassMapFromTheMinimapConfigStrings) {
  struct Case {
    std::string_view description, north_yaw;
    std::optional<std::string> map;
    Vec2 origin, extent;
    float angle;
  };
  const Case cases[] = {
      {R"("compass_map_mp_tiny" 1024 512 -1024 -512)", "0", "compass_map_mp_tiny", {1024, 512}, {1024, 2048}, 0},
      {R"("compass_map_mp_ruins" 1024 2500 -1024 -512)", "", "compass_map_mp_ruins", {1024, 2500}, {3012, 2048}, 0},
      {R"("north" 0 1000 1000 0)", "90", "north", {0, 1000}, {1000, 1000}, 90},
      {R"("swapped" -1024 -512 1024 512)", "0", std::nullopt, {}, {}, 0},
      {R"(compass_map_mp_tiny 1024 512 -1024 -512)", "0", std::nullopt, {}, {}, 0},
      {"", "0", std::nullopt, {}, {}, 0},
  };
  RefreshScene scene;
  HudState hud;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    scene.config(823, c.description);
    scene.config(822, c.north_yaw);
    refresh(hud, 1000, scene.input());
    EXPECT_EQ(hud.map, c.map);
    EXPECT_NEAR(hud.map_origin.x, c.origin.x, 1e-3);
    EXPECT_NEAR(hud.map_origin.y, c.origin.y, 1e-3);
    EXPECT_NEAR(hud.map_extent.x, c.extent.x, 1e-2);
    EXPECT_NEAR(hud.map_extent.y, c.extent.y, 1e-2);
    EXPECT_EQ(hud.map_angle, c.angle);
    // The next frame, with the same texts, keeps the same map.
    refresh(hud, 1050, scene.input());
    EXPECT_EQ(hud.map, c.map);
  }
  // A change of the north yaw alone reads the description again: the tiny room's corners seen with north
  // turned a quarter give no picture.
  scene.config(823, R"("compass_map_mp_tiny" 1024 512 -1024 -512)");
  scene.config(822, "0");
  refresh(hud, 1100, scene.input());
  ASSERT_TRUE(hud.map);
  scene.config(822, "90");
  refresh(hud, 1150, scene.input());
  EXPECT_FALSE(hud.map);
}

// All the client learns of its radar is the player state's flag: each frame's refresh takes it, and the
// sweep runs over the tracked enemies while it is on and stops, at phase 0, once it goes off.
TEST(HudRefresh, TheRadarIsThePlayerStatesFlag) {
  RefreshScene scene;
  scene.config(823, R"("compass_map_mp_tiny" 1024 512 -1024 -512)");
  scene.config(822, "0");
  scene.add_player(0, {}, 1);
  scene.add_player(4, {0, 0}, 2);  // an enemy in the middle of the map
  HudState hud;
  std::int32_t now = 1000;
  for (const bool radar : {false, true, false}) {
    SCOPED_TRACE(radar ? "radar" : "no radar");
    scene.player.radar = radar;
    const std::uint32_t pings = hud.radar_pings;
    // Two sweep periods of 50 ms frames.
    for (const std::int32_t end = now + 8000; now < end; now += 50) {
      refresh(hud, now, scene.input());
      step_radar_sweep(hud, now, RadarSweepSettings{});
    }
    EXPECT_EQ(hud.radar_active, radar);
    EXPECT_EQ(hud.radar_pings > pings, radar);
    if (!radar) EXPECT_EQ(hud.radar_phase, 0.0f);
  }
}

TEST(HudRefresh, SprintSpawnRecordOncePerSpawn) {
  RefreshScene scene;
  HudState hud;
  hud.low_health_pulse.to = 0.5f;
  refresh(hud, 1000, scene.input());
  ASSERT_TRUE(hud.sprint_spawn);
  EXPECT_EQ(hud.sprint_facts.weapon, "rifle_mp");
  EXPECT_EQ((*hud.sprint_spawn)["spawn_count"], 1);
  EXPECT_EQ((*hud.sprint_spawn)["sprint"][1], hud.sprint_max);
  EXPECT_EQ(hud.low_health_pulse.to, 0.0f) << "a spawn resets the overlay pulse";
  EXPECT_EQ(hud.low_health_pulse.last_fraction, 1.0f);
  hud.low_health_pulse.to = 0.5f;
  scene.move.player_sprintTime = std::numeric_limits<float>::quiet_NaN();
  refresh(hud, 1100, scene.input());
  EXPECT_EQ(hud.low_health_pulse.to, 0.5f) << "the same spawn";
  scene.spawn_count = 2;
  refresh(hud, 1200, scene.input());
  EXPECT_TRUE((*hud.sprint_spawn)["sprint_facts"]["player_sprint_time"].is_null());
  EXPECT_EQ((*hud.sprint_spawn)["spawn_count"], 2);
  EXPECT_NO_THROW((void)hud.sprint_spawn->dump());
}

// The HUD's parameters with a fraction that drops to 0.3: level 1.0 until a fall starts 5,390 ms or more
// after the drop, then 0.8, 0.6 and 0.3 once each, then a fade to 0 over 700 ms.
TEST(LowHealthPulse, LevelsOfOneCycle) {
  LowHealthPulse pulse;
  std::vector<LowHealthPulse> segments;  // the pulse as each segment starts
  for (std::int32_t now = 1000; now <= 12'000; now += 10) {
    const std::int32_t before = pulse.start;
    pulse_overlay(pulse, now, 0.3f);
    if (pulse.start != before || (segments.empty() && pulse.active)) segments.push_back(pulse);
  }
  std::vector<float> falls_at_one;
  std::int32_t last_full_fall = 0;
  std::size_t k = 0;
  for (; k + 2 < segments.size() && segments[k].to == 1.0f; k += 3) {
    EXPECT_FLOAT_EQ(segments[k + 1].to, 0.7f);
    EXPECT_FLOAT_EQ(segments[k + 2].to, 0.6f);
    last_full_fall = segments[k + 2].start;
  }
  EXPECT_EQ(last_full_fall, 6690) << "the first fall at or after 1,000 + 5,390";
  EXPECT_LT(last_full_fall - 870, 6390);
  const float rest[] = {0.8f, 0.56f, 0.48f, 0.6f, 0.42f, 0.36f, 0.3f, 0.21f, 0.18f, 0.0f};
  for (const float to : rest) {
    ASSERT_LT(k, segments.size());
    EXPECT_NEAR(segments[k++].to, to, 1e-6f);
  }
  const LowHealthPulse& fade = segments[k - 1];
  EXPECT_EQ(fade.duration, 700);
  EXPECT_FALSE(fade.active);
  EXPECT_NEAR(pulse_value(fade, fade.start + 350), 0.18f * 0.5f, 1e-6f);

  // Health above the threshold starts nothing.
  LowHealthPulse calm;
  pulse_overlay(calm, 1000, 0.9f);
  EXPECT_FALSE(calm.active);
  EXPECT_EQ(calm.to, 0.0f);
}


// Three frames of a scripted game, written out as the statistics report with the refresh's other fields
// beside it: any change to what the refresh fills shows in the golden's diff.
TEST(HudRefresh, ScriptedGameGolden) {
  RefreshScene scene;
  scene.give("frag_grenade_mp", 2, 0);
  scene.client_info(3, "Ann", 2);
  scene.client_info(4, "Bob", 1);
  scene.add_player(0, {0, 0}, 1);
  const std::size_t ann = scene.snapshot.entities.size();
  scene.add_player(3, {400, -200}, 2, 0x80);
  scene.add_player(4, {50, 60}, 1);
  scene.add_vehicle(false, {1000, 1000}, 2, 3);
  scene.player.cursor_hint_kind = 2;
  scene.player.cursor_hint_string = 0;
  scene.config(277, "HINT_USE");
  scene.player.action_slot_kinds[0] = 3;
  scene.voice = {{3, 950}};
  scene.voice_sending = true;
  HudState hud;
  nlohmann::json frames = nlohmann::json::array();
  const auto note = [&](std::int32_t now, std::span<const net::view::PlayerEvent> events = {}) {
    RefreshInput in = scene.input();
    in.events = events;
    refresh(hud, now, in);
    nlohmann::json frame = report_stats(hud);
    frame["refresh"] = {{"now_ms", hud.now_ms},
                        {"team", hud.team},
                        {"game_type", hud.game_type},
                        {"own_client", hud.own_client},
                        {"hint", nlohmann::json::array({hud.hint_kind, hud.hint_ms, hud.hint_text, hud.hint_extra})},
                        {"changed",
                         nlohmann::json::array({hud.health_changed_ms, hud.stance_changed_ms, hud.sprint_changed_ms, hud.ammo_changed_ms,
                          hud.offhand_changed_ms, hud.compass_changed_ms, hud.weapon_changed_ms})},
                        {"action_slot_0", nlohmann::json::array({hud.action_slots[0].shown, hud.action_slots[0].active})},
                        {"no_ammo", nullptr}};
    if (hud.no_ammo_message) {
      frame["refresh"]["no_ammo"] = nlohmann::json::array({hud.no_ammo_message->key, hud.no_ammo_message->start_ms});
    }
    frames.push_back(std::move(frame));
  };
  note(1000);
  scene.hold("rifle_mp", 29, 90);
  scene.player.origin[0] = 12;
  scene.snapshot.entities[ann].origin[0] = 420;
  note(1050);
  scene.health = 40;
  scene.player.move_flags = 1;
  scene.player.cursor_hint_kind = 0;
  const net::view::PlayerEvent events[] = {{11, 0}};
  note(1100, events);
  EXPECT_TRUE(testkit::matches_golden(ORVIK_TESTDATA("refresh_scripted.json"), frames.dump(2) + "\n"));
}

}  // namespace
}  // namespace hudstate
