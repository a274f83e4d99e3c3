/*
 * Runs the control operations against a Netplay built from fakes, so no server, renderer or sound
 * engine is needed. Tests feed it snapshots, a connected session or canned reports from the fake
 * services, then read the outcome through the same section query the control channel uses, or
 * straight from the Netplay's fields. Several tests work in stages on one Netplay, so the order of
 * their steps matters: later expectations rest on what earlier steps left behind.
 */
#include "client/netplay/control_ops.h"

#include <gtest/gtest.h>

#include "client/netplay/stats.h"
#include "client/netplay/testing/frame_fakes.h"
#include "content/zones.h"
#include "net/entity_kinds.h"
#include "net/server_command.h"
#include "net/ui_text.h"
#include "sim/weapon/inventory.h"
#include "sim/weapon/table.h"
#include "testkit/content/registry_filler.h"
#include "testkit/weapon/weapon_records.h"

namespace netplay {
namespace {

using devctrl::Json;

// GoogleTest builds a new fixture for each test, so no watch, tally or queue carries over from one
// test to another.
struct GameControl : ::testing::Test {
  GameControl() : made(testing::make_netplay()) {}
  Netplay& netplay() { return *made->netplay; }
  // Both ends are included: 10 to 14 adds five frames. Server times lie 50 apart, so frame 10 is
  // at 500.
  void add_snapshots(std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t n = from; n <= to; ++n) {
      net::SnapshotFrame frame;
      frame.number = n;
      testing::add_snapshot(netplay(), std::move(frame), static_cast<std::int32_t>(n * 50));
    }
  }
  std::unique_ptr<testing::MadeNetplay> made;
};

// Arguments are checked as number, then model, then from, and the first bad one decides the error.
TEST_F(GameControl, WatchArgumentsAreCheckedInOrder) {
  struct Case {
    std::string_view args;
    std::string_view error;
  };
  // Rows with two bad members pin the order: a null number wins over a bad model, and a bad model
  // over a fractional `from`. 65536 and 4294967296 lie one above the largest 16-bit and 32-bit
  // values. A null model counts as absent, so that row gets as far as `from`.
  const Case cases[] = {
      {R"({})", kWatchNeedsNumber},
      {R"({"number": 65536})", kWatchNeedsNumber},
      {R"({"number": -1})", kWatchNeedsNumber},
      {R"({"number": "7"})", kWatchNeedsNumber},
      {R"({"number": null, "model": -1})", kWatchNeedsNumber},
      {R"({"number": 7, "model": -1})", kWatchModel},
      {R"({"number": 7, "model": 65536, "from": 1.5})", kWatchModel},
      {R"({"number": 7, "model": null, "from": 1.5})", kWatchFrom},
      {R"({"number": 7, "from": 4294967296})", kWatchFrom},
  };
  // A valid watch on entity 3 goes in first, so that each failing call has something it could
  // wrongly replace.
  ASSERT_TRUE(watch(netplay(), Json::parse(R"({"number": 3})")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto answer = watch(netplay(), Json::parse(c.args));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    ASSERT_TRUE(netplay().connection.view.watch);  // the old watch stays
    EXPECT_EQ(netplay().connection.view.watch->entity, 3);
  }
}

TEST_F(GameControl, WatchStartsReplaysAndClears) {
  // Clearing succeeds even when there is no watch to remove.
  EXPECT_EQ(*watch(netplay(), Json::parse(R"({"clear": true})")), Json::object({{"cleared", true}}));
  add_snapshots(10, 14);
  // An explicit false does not clear, and a `from` of 0 lies below each held number, so all five
  // frames are replayed.
  const auto every = watch(netplay(), Json::parse(R"({"clear": false, "number": 7, "from": 0})"));
  ASSERT_TRUE(every);
  EXPECT_EQ((*every)["number"], 7);
  EXPECT_EQ((*every)["received"], 5);  // every held frame
  EXPECT_EQ((*every)["first"], 10);
  EXPECT_EQ((*every)["model"], nullptr);
  // This start replaces the watch on entity 7. From 13 on, frames 13 and 14 are held, hence two
  // received.
  const auto later = watch(netplay(), Json::parse(R"({"number": 8, "model": 2, "from": 13})"));
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)["received"], 2);
  EXPECT_EQ((*later)["model"], 2);
  // The answer to a start and the later section read are the same report of the stored watch.
  EXPECT_EQ(query(netplay(), "watch"), *later);
  const auto none = watch(netplay(), Json::parse(R"({"number": 9})"));
  EXPECT_EQ((*none)["received"], 0);  // no replay without "from"
  EXPECT_EQ(*watch(netplay(), Json::parse(R"({"clear": true})")), Json::object({{"cleared", true}}));
  EXPECT_FALSE(netplay().connection.view.watch);
  EXPECT_EQ(query(netplay(), "watch"), nullptr);
}

// Two kinds of loss are kept apart: snapshot numbers that never came, and snapshots that came
// without the entity.
TEST_F(GameControl, WatchCountsSkippedNumbersAsMissedAndAbsentFramesApart) {
  for (const std::uint32_t n : {10u, 11u, 14u}) {
    net::SnapshotFrame frame;
    frame.number = n;
    // Entity 7 is put in frame 14 alone, which leaves 10 and 11 as received frames that lack it.
    if (n == 14) frame.entities.push_back(net::snapshot::new_entity_state(7));
    testing::add_snapshot(netplay(), std::move(frame), static_cast<std::int32_t>(n * 50));
  }
  const auto report = watch(netplay(), Json::parse(R"({"number": 7, "from": 0})"));
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["received"], 3);
  EXPECT_EQ((*report)["present"], 1);
  // From 11 to 14 the count is 14 - 11 - 1 = 2 missed numbers but a single break. The gap pair
  // names the received frames on either side, not the missing ones.
  EXPECT_EQ((*report)["missed"], 2) << "12 and 13 never arrived";
  EXPECT_EQ((*report)["breaks"], 1);
  EXPECT_EQ((*report)["gaps"], Json::parse("[[11, 14]]"));
  EXPECT_EQ((*report)["absent"], Json::parse("[10, 11]"));
}

// Each fake gets values no other source would give, so a section wired to the wrong service shows
// up.
TEST_F(GameControl, SectionsComeFromTheNetplayAndItsStates) {
  // The cast relies on the fixture having installed the fake services; with another implementation
  // behind the pointer it would be undefined behaviour.
  auto& sound = static_cast<testing::Services::Sound&>(*netplay().sound_state);
  sound.stats = Json::object({{"plays", 3}});
  auto& look = static_cast<testing::Services::Look&>(*netplay().look_state);
  look.state = Json::object({{"naked", "mp_tiny"}});
  look.fx = Json::object({{"vision", "mp_tiny"}, {"shocks", 2}});
  static_cast<testing::Services::Effects&>(*netplay().client_effects).fx = Json::object({{"quads_max", 40}});
  netplay().play.view_stats.bob_max = 1.5f;
  netplay().level = 2;

  EXPECT_EQ(query(netplay(), "sound"), sound.stats);
  EXPECT_EQ(query(netplay(), "look"), look.state);
  // The fx section joins two sources: `quads_max` comes from the effects, `vision` and `shocks`
  // from the look.
  const Json fx = query(netplay(), "fx");
  EXPECT_EQ(fx["quads_max"], 40);
  EXPECT_EQ(fx["vision"], "mp_tiny");
  EXPECT_EQ(fx["shocks"], 2);
  const Json report = query(netplay(), "report");
  EXPECT_EQ(report, write_stats(netplay()));
  EXPECT_EQ(report["fx"], fx) << "the fx section is the report's fx member";
  EXPECT_EQ(report["sound"], sound.stats);
  EXPECT_EQ(report["view"]["bob_max"], 1.5);
  const Json net = query(netplay(), "net");
  EXPECT_FALSE(net["connected"].get<bool>());
  EXPECT_EQ(net["levels"], 2);
  EXPECT_EQ(query(netplay(), "player"), nullptr) << "no snapshot yet";
  EXPECT_EQ(query(netplay(), "entities"), Json::parse(R"({"count":0,"list":[]})")) << "no snapshot yet: none";

  // The maximum is read back through a fresh report, which shows that the reset reaches the
  // statistics and not just a copy.
  reset_bob_max(netplay());
  EXPECT_EQ(query(netplay(), "report")["view"]["bob_max"], 0.0);

  // Both states are dropped last, because the `sound` and `look` references above dangle from here
  // on.
  netplay().sound_state.reset();
  netplay().look_state.reset();
  EXPECT_EQ(query(netplay(), "sound"), nullptr);
  EXPECT_EQ(query(netplay(), "look"), nullptr);
  // The sound section becomes null, yet the report still holds an object there, so its readers can
  // index into it.
  EXPECT_TRUE(query(netplay(), "report")["sound"].is_object());
}

// The section is read twice: first with a snapshot but nothing drawn, then with the drawn view's
// state filled in. Members that come from the view change from absent to real values in between.
TEST_F(GameControl, PlayerReadsTheLastSnapshotAndTheView) {
  net::ClientSession& session = testing::connect(netplay());
  // The list is sized first, so that the slot written next exists.
  session.game_state.config_strings.resize(net::ui::kConfigStringCount);
  // Slot base + 2 matches the snapshot's `client_num` of 2, which is how the name and team are
  // found.
  session.game_state.config_strings[net::ui::kClientInfoBase + 2] = net::ui::write_client_info({.name = "me", .team = 2});
  std::vector<std::shared_ptr<const assets::zone::ZoneWeaponDef>> zone{
      testkit::rifle("rifle_mp").ammo("rifle_ammo", 30, 90).shared(),
      testkit::grenade("smoke_grenade_mp").ammo("smoke_ammo", 1, 2).shared()};
  netplay().weapons = *sim::weapon::weapon_table::build_from_list(zone);
  const sim::weapon::WeaponDef& smoke =
      netplay().weapons.def(sim::weapon::weapon_table::weapon_index(netplay().weapons, "smoke_grenade_mp"));
  ASSERT_NE(smoke.ammo_index, 0);
  sim::state::Inventory inventory;
  // The stock goes under the ammo index taken from the weapon table, not a fixed slot; the 2 comes
  // back as `smoke_ammo`.
  inventory.stock[smoke.ammo_index] = 2;

  net::SnapshotFrame frame;
  frame.number = 31;
  frame.inventory = sim::weapon::inventory::pack(inventory);
  frame.player_state.client_num = 2;
  frame.player_state.health = 80;
  frame.player_state.max_health = 100;
  // Weapon 1 is the first in the list above, so the section must name it "rifle_mp".
  frame.player_state.weapon = 1;
  frame.player_state.move_flags = 0x2;
  frame.player_state.origin[0] = 10;
  frame.player_state.view_angles[0] = 355.5f;  // looking 4.5 degrees up
  frame.player_state.view_angles[1] = 270;
  testing::add_snapshot(netplay(), std::move(frame), 5000);
  // This differs from the snapshot's yaw of 270 on purpose: `aim_angles` must show 90 and `angles`
  // 270, which tells the two sources apart.
  netplay().view_yaw = 90;

  // Nothing drawn yet: the view's members read as absent.
  const Json first = query(netplay(), "player");
  EXPECT_EQ(first["client"], 2);
  EXPECT_EQ(first["name"], "me");
  EXPECT_EQ(first["team"], 2) << "the client info's team, the snapshot holding no own entity";
  EXPECT_EQ(first["health"], 80) << "the player state's: the own entity never reaches its own snapshots";
  EXPECT_EQ(first["max_health"], 100);
  EXPECT_EQ(first["aim_angles"], Json::parse("[0.0, 90.0]"));
  EXPECT_EQ(first["weapon"], "rifle_mp");
  EXPECT_EQ(first["smoke_ammo"], 2);
  EXPECT_TRUE(first["alive"].get<bool>());
  EXPECT_TRUE(first["crouched"].get<bool>());
  EXPECT_FALSE(first["prone"].get<bool>());
  EXPECT_EQ(first["snapshot"], 31);
  EXPECT_EQ(first["origin"][0], 10.0);
  // 355.5 - 360 = -4.5 for the pitch, while 270 is not turned into -90.
  EXPECT_EQ(first["angles"], Json::parse("[-4.5, 270.0, 0.0]")) << "the pitch signed, the yaw as the state keeps it";
  EXPECT_EQ(first["crosshair_state_frames"].size(), 32u);
  EXPECT_EQ(first["visual_weapon_state"], nullptr);
  EXPECT_EQ(first["grenade_time_left"], nullptr);
  EXPECT_EQ(first["crosshair_flags"], 0);
  EXPECT_EQ(first["crosshair_alpha"], 0.0);
  EXPECT_EQ(first["crosshair_center"], nullptr);
  EXPECT_EQ(first["spawn_count"], 0);
  EXPECT_EQ(first["teleport"], nullptr);
  EXPECT_EQ(first["killcam"], false);

  sim::state::PlayerState shown;
  shown.weapon_state = 5;
  // 0x9F has bits set outside 0x18 as well; only those two may come through as `crosshair_flags`.
  shown.weapon_flags = 0x9F;
  shown.grenade_time_left = 1500;
  netplay().play.shown_player = shown;
  // The two alphas differ, so the expected 0.75 shows that the first is the one reported.
  netplay().play.crosshair = CrosshairSlot{.weapon = 1, .alphas = {0.75f, 0.5f}};
  netplay().play.spawn_count = 3;
  net::ViewFrames& view = netplay().connection.view;
  view.teleported = 1;
  view.teleport_from = 30;
  view.teleport_to = 31;
  // This refers to the held frame itself, so the edits below change what the next query reads
  // without adding a snapshot.
  net::SnapshotFrame& last = view.frames.back().frame;
  last.follow = net::FollowView{.killcamentity = 4};
  // The entity has the client's own number, 2, and a first-team flag, against the team 2 in the
  // client info.
  net::EntityState own = net::snapshot::new_entity_state(2);
  own.type = net::entity_type::kPlayer;
  own.flags = net::entity_flags::kFirstTeam;
  last.entities = {own};
  last.player_state.view_angles[0] = 30;

  const Json drawn = query(netplay(), "player");
  EXPECT_EQ(drawn["team"], 1) << "the own entity's team flag wins over the client info";
  EXPECT_EQ(drawn["angles"][0], 30.0) << "a pitch looking down reads as it is kept";
  EXPECT_EQ(drawn["visual_weapon_state"], 5);
  EXPECT_EQ(drawn["crosshair_flags"], 0x18);
  EXPECT_EQ(drawn["grenade_time_left"], 1500);
  EXPECT_EQ(drawn["crosshair_alpha"], 0.75);
  EXPECT_EQ(drawn["crosshair_center"], 0.0);
  EXPECT_EQ(drawn["spawn_count"], 3);
  EXPECT_EQ(drawn["teleport"], Json::parse(R"({"before": 30, "after": 31})"));
  EXPECT_EQ(drawn["killcam"], true);
  // The follow view is still present here, so its presence alone must not count as a kill cam.
  last.follow->killcamentity = 0;
  EXPECT_EQ(query(netplay(), "player")["killcam"], false) << "a kill-cam field of 0 is none";
}

// The list is the frame's entities followed by its compass entities, read first without a
// connection and then with one.
TEST_F(GameControl, EntitiesListTheFrameAndTheCompass) {
  net::SnapshotFrame frame;
  frame.number = 31;
  const auto entity = [](std::uint16_t number, std::uint8_t type, std::uint32_t flags) {
    net::EntityState e = net::snapshot::new_entity_state(number);
    e.type = type;
    e.flags = flags;
    return e;
  };
  using namespace net::entity_type;
  namespace flags = net::entity_flags;
  // The crate carries the fields behind the special members: a non-zero `index10` makes `loops`
  // true, `param_a` reads as the explode start time, and `param_b` is read as signed, so
  // 0xFFFFFFFF becomes -1.
  net::EntityState crate = entity(40, kScriptModel, 0);
  crate.model = 4;
  crate.index10 = 7;
  crate.param_a = 1200;
  crate.param_b = 0xFFFFFFFF;
  frame.entities = {entity(3, kPlayer, flags::kFirstTeam | flags::kProne),
                    entity(5, kBody, flags::kSecondTeam | flags::kDead),
                    entity(6, kGeneral, flags::kPersistentSmoke),
                    entity(8, kEffect, flags::kPersistentSmoke),
                    entity(9, kClientModel, 0),
                    crate};
  // Entity 3 is also in the frame and entity 12 is not. The compass entry for 3 gets a row of its
  // own, with its own flags, so its team is null.
  frame.compass_entities = {entity(3, kPlayer, 0), entity(12, kPlayer, flags::kSecondTeam)};
  testing::add_snapshot(netplay(), std::move(frame), 5000);

  struct Row {
    std::string_view kind;
    Json team;
    bool dead;
    std::string_view stance;
    bool smoke;
    bool actor;
  };
  // Rows follow the list's order: six frame entities, then two compass ones. Effects and client
  // models have no kind of their own here and read as "general".
  const Row rows[] = {
      {"player", 1, false, "prone", false, false},     {"corpse", 2, true, "crouch", false, false},
      {"general", nullptr, false, "stand", true, false}, {"general", nullptr, false, "stand", false, false},
      {"general", nullptr, false, "stand", false, false}, {"script_model", nullptr, false, "stand", false, false},
      {"player", nullptr, false, "stand", false, false}, {"player", 2, false, "stand", false, true},
  };
  const Json before = query(netplay(), "entities");
  EXPECT_EQ(before["count"], std::size(rows));
  EXPECT_EQ(before["snapshot"], 31);
  EXPECT_EQ(before["server_time"], 5000);
  ASSERT_EQ(before["list"].size(), std::size(rows));
  for (std::size_t n = 0; n < std::size(rows); ++n) {
    const Json& got = before["list"][n];
    SCOPED_TRACE(got.dump());
    EXPECT_EQ(got["kind"], rows[n].kind);
    EXPECT_EQ(got["team"], rows[n].team);
    EXPECT_EQ(got["dead"], rows[n].dead);
    EXPECT_EQ(got["stance"], rows[n].stance);
    EXPECT_EQ(got["persistent_smoke"], rows[n].smoke);
    EXPECT_EQ(got["actor"], rows[n].actor);
    EXPECT_EQ(got["model_name"], nullptr) << "no connection: no precached names";
  }
  // Index 5 is the crate, the last of the frame's entities and the one with a model number.
  const Json& crate_row = before["list"][5];
  EXPECT_EQ(crate_row["loops"], true);
  EXPECT_EQ(before["list"][0]["loops"], false);
  EXPECT_EQ(crate_row["custom_explode_start_time"], 1200);
  EXPECT_EQ(crate_row["time2"], -1);

  // The snapshot added earlier is still held after connecting, so the same rows are read again,
  // now with model names to look up.
  net::ClientSession& session = testing::connect(netplay());
  session.game_state.config_strings.resize(net::ui::kConfigStringCount);
  session.game_state.config_strings[net::ui::kModelBase + 4] = "crate";
  const Json after = query(netplay(), "entities");
  EXPECT_EQ(after["list"][5]["model_name"], "crate");
  EXPECT_EQ(after["list"][0]["model_name"], "") << "model 0 names nothing";
}

// The probe must answer none for three reasons, a fade that is absent, a flag out of range and a
// missing sound state, and pass a proper record through unchanged.
TEST_F(GameControl, LevelFadeNeedsAnEngineAndARecord) {
  auto& sound = static_cast<testing::Services::Sound&>(*netplay().sound_state);
  EXPECT_FALSE(level_fade_probe(netplay())) << "no engine runs";
  // Only the flag differs in what decides the two fades: 2 is refused, 1 is accepted.
  sound.fade = LevelFade{.fade_ms = 250, .volume_now = 0.2f, .flag = 2};
  EXPECT_FALSE(level_fade_probe(netplay())) << "flag 2: no level fade";
  sound.fade = LevelFade{.fade_ms = 250, .volume_now = 0.2f, .flag = 1, .volume_after_300ms = 1.0f};
  const auto fade = level_fade_probe(netplay());
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->fade_ms, 250);
  EXPECT_EQ(fade->volume_after_300ms, 1.0f);
  netplay().sound_state.reset();
  EXPECT_FALSE(level_fade_probe(netplay()));
}

// The codes are 9 and 10 because they sort one way as numbers and the other way as texts.
TEST_F(GameControl, EventsOrderTheirCodesAsTexts) {
  netplay().play.event_tally[9] = 2;
  netplay().play.event_tally[10] = 1;
  netplay().event_counts["footstep"] = 4;
  const Json events = query(netplay(), "events");
  // The dumped text is compared, since comparing JSON objects would not show the order of their
  // keys. "own" comes before "world" for the same reason "10" comes before "9".
  EXPECT_EQ(events.dump(), R"({"own":{"10":1,"9":2},"world":{"footstep":4}})");
  // Section names are matched with their case, so "FX" is as unknown as "nothing".
  EXPECT_EQ(query(netplay(), "FX"), nullptr);
  EXPECT_EQ(query(netplay(), "Report"), nullptr);
  EXPECT_EQ(query(netplay(), "nothing"), nullptr);
}

// Each call leaves its work in the Netplay, where the test can inspect it without running a frame.
TEST_F(GameControl, ShockDemoAndSubtitlesQueueForTheFrame) {
  shellshock(netplay(), 300);
  ASSERT_EQ(netplay().server_commands.size(), 1u);
  // The queued entry is parsed back as a server command, which shows that it is in the form the
  // server's own commands have.
  const auto parsed = net::ui::parse_server_command(netplay().server_commands[0]);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, net::ui::ServerCommand(net::ui::command::ShellShock{"default", 300}));

  // A played mark is set by hand, so the reset below has something to clear.
  netplay().fx_demo_played = 1500;
  set_fx_demo(netplay(), "fire/a");
  EXPECT_EQ(netplay().fx_demo_name, "fire/a");
  EXPECT_FALSE(netplay().fx_demo_played);  // the same name again plays at once
  set_fx_demo(netplay(), std::nullopt);
  EXPECT_FALSE(netplay().fx_demo_name);

  show_subtitle(netplay(), "hello", 2000);
  ASSERT_EQ(netplay().subtitles.size(), 1u);
  EXPECT_EQ(*netplay().subtitles[0].first, "hello");
  EXPECT_EQ(netplay().subtitles[0].second, 2000);
}

// Hand-outs are tracked by model index across calls, so each step builds on the marks left by the
// one before.
TEST_F(GameControl, NewModelsAreHandedOutOnce) {
  EXPECT_TRUE(take_new_models(netplay()).empty());  // no game state yet
  net::ClientSession& session = testing::connect(netplay());
  // Only "crate" is registered; "not_loaded" gets a config string but no model, which covers the
  // failed lookup.
  testkit::RegistryFiller(netplay().content_registry, content::zone_tag::kCommon).model("crate", {"tag_origin"});
  session.game_state.config_strings.resize(net::ui::kConfigStringCount);
  session.game_state.config_strings[net::ui::kModelBase + 1] = "crate";
  session.game_state.config_strings[net::ui::kModelBase + 2] = "not_loaded";
  EXPECT_EQ(take_new_models(netplay()).size(), 1u);
  EXPECT_TRUE(take_new_models(netplay()).empty());
  EXPECT_TRUE(netplay().handed_out_models.contains(2));  // marked though not found: not looked up again
  // Index 3 repeats the name of index 1 and is still handed out, because the marks are kept per
  // index.
  session.game_state.config_strings[net::ui::kModelBase + 3] = "crate";
  EXPECT_EQ(take_new_models(netplay()).size(), 1u);
}

}  // namespace
}  // namespace netplay
