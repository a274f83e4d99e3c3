// The production frame services against the dedicated server's own rules over a loopback socket, on the
// synthetic install's mp_tiny with bots: the client joins with autoplay, answers the game's menus, gets a
// body and walks; the bots' bodies come back as posed parts from the model library; an effect the server
// plays reaches the effect layer; the HUD state follows the frame.
#include "client/netplay/live/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/effects/bolted.h"
#include "client/effects/state.h"
#include "client/look/beam_light.h"
#include "client/netplay/live/effects_report.h"
#include "client/netplay/live/map_look.h"
#include "client/netplay/testing/fakes.h"
#include "client/netplay/testing/frame_fakes.h"
#include "client/sound/footsteps.h"
#include "client/sound/testing/sound_rig.h"
#include "content/game_files.h"
#include "content/zones.h"
#include "platform/clock.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/game/tempev/tempev.h"
#include "server/main/program_seams.h"
#include "server/net/network.h"
#include "testkit/content/player_models.h"
#include "testkit/content/registry_filler.h"
#include "testkit/install/main_job.h"
#include "testkit/counted_new.h"
#include "testkit/temp_dir.h"
#include "testkit/weapon/weapon_records.h"

namespace netplay::live {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBurst = "test/burst";
constexpr std::uint32_t kBreathHeld = 0x4;  // of the player state's weapon flags
constexpr std::uint8_t kFlesh = 7;          // the surface type of a body

// What the HUD's feeds would get, as one line each, in the order handed over.
class RecordingMessages final : public HudMessages {
 public:
  std::vector<std::string> lines;
  void print(const net::ui::command::Print& print) override { lines.push_back("print " + print.text); }
  void chat(const net::ui::command::Chat& chat) override {
    lines.push_back("chat " + std::to_string(chat.client) + " " + chat.text);
  }
  void obituaries(std::span<const net::ui::command::Obituary> obituaries) override {
    for (const auto& o : obituaries) {
      lines.push_back("obituary " + std::to_string(o.killer) + " " + std::to_string(o.victim) + " " + o.weapon);
    }
  }
};

struct Game {
  testkit::TempDir dir;
  std::unique_ptr<server::Server> server;
  platform::ManualClock clock;
  netplay::testing::Services map_services;
  std::unique_ptr<Netplay> netplay;
  std::optional<models::ModelLibrary> library;
  std::optional<effects::ClientEffects> effects;
  hudstate::HudState hud;
  RecordingMessages messages;
  std::unique_ptr<LiveFrame> services;
  NetplayView view;

  void start(int bots) {
    testkit::synthetic_install(dir / "install");
    const std::vector<std::string> words = {"+set", "bot_count", std::to_string(bots), "+set", "net_port", "0",
                                            "+map", std::string(testkit::kTinyMap)};
    server::ServerConfig config = server::main::server_config(dir / "install", words, false);
    config.udp_host = {127, 0, 0, 1};
    config.data_folder = dir.path();
    auto made = server::construct(std::move(config));
    ASSERT_TRUE(made.has_value()) << made.error();
    server = std::move(*made);
    server::run_command_buffer(*server);
    ASSERT_TRUE(server->vm.has_value()) << "the map did not start";
    auto* state = dynamic_cast<server::NetState*>(server->network.get());
    ASSERT_NE(state, nullptr) << "the server bound no socket";
    const net::Address address = net::Address::v4({127, 0, 0, 1}, state->net->transport->local_addr().port);

    // The client's own copy of the map's content, as its map load reads it.
    auto files = content::open_game_files_default(dir / "install");
    ASSERT_TRUE(files.has_value());
    content::ContentRegistry registry = content::new_registry();
    ASSERT_TRUE(content::load_base_zones(registry, *files).has_value());
    ASSERT_TRUE(content::load_map_zone(registry, *files, testkit::kTinyMap).has_value());
    // An effect the server announces by name below; the install itself ships none.
    testkit::RegistryFiller(registry, content::zone_tag::kMap).effect(kBurst);
    LoadedMap map{.gfx_world = std::make_shared<const assets::zone::GfxWorld>(),
                  .collision = content::find_clip_map(registry),
                  .look = {}};
    auto game = new_netplay(std::move(registry), std::move(map), address, clock,
                            {.name = "live", .password = "", .pitch_min = -85, .pitch_max = 85, .autoplay = true}, map_services,
                            map_services.sound());
    ASSERT_TRUE(game.has_value()) << game.error();
    netplay = std::move(*game);

    auto loaded = models::library_load(dir / "install", "", testkit::kTinyMap);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    library.emplace(std::move(*loaded));
    effects.emplace(effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>()));
    services = std::make_unique<LiveFrame>(*netplay, GameParts{.library = &*library, .effects = &*effects, .hud = &hud, .messages = &messages});
  }

  // Client frames and server frames in turn, the client's clock moving with the server's.
  void play(int frames, const std::function<bool()>& done = [] { return false; }) {
    for (int n = 0; n < frames && !done(); ++n) {
      const float dt = static_cast<float>(server->frame_length) / 1000.0f;
      run_frame(view, *netplay, dt, {}, *services);
      server->network->handle_packet(*server, 0ns);
      server->level_time += server->frame_length;
      server::server_frame(*server);
      clock.advance(std::chrono::milliseconds(server->frame_length));
    }
  }

  std::set<std::string> drawn_bodies() const {
    std::set<std::string> names;
    for (const PartInstance& part : view.draws) {
      if (!part.posed) continue;
      const models::ModelPart& model = model_part(part);
      if (model.model && model.model->name) names.insert(*model.model->name);
    }
    return names;
  }
};

TEST(LiveFrame, PlaysMpTinyWithBots) {
  Game g;
  ASSERT_NO_FATAL_FAILURE(g.start(2));

  g.play(600, [&] { return g.netplay->play.spawn_count > 0 && g.netplay->play.path_length > 100; });
  ASSERT_NE(g.view.state, NetplayView::kNothing) << "no snapshot reached the frame";
  EXPECT_GT(g.netplay->play.spawn_count, 0u) << "the autoplay answered no menu that spawned the player";
  EXPECT_GT(g.netplay->play.path_length, 100.0) << "the autoplay did not move the player";

  // The bots' bodies: posed parts of the body their team's script sets, from the model library.
  const auto bot_drawn = [&] {
    const std::set<std::string> names = g.drawn_bodies();
    return names.contains(std::string(testkit::kAlliedBody)) || names.contains(std::string(testkit::kAxisBody));
  };
  g.play(100, bot_drawn);
  EXPECT_TRUE(bot_drawn()) << g.view.draws.size() << " draws, "
                           << g.netplay->bodies.stats.player_faults.size() << " body faults";

  // The HUD state follows the frame: the local player is alive on the HUD, at the connection's time.
  run_frame(g.view, *g.netplay, 0.05f, {}, *g.services);
  EXPECT_TRUE(g.hud.live);
  EXPECT_EQ(g.hud.now_ms, static_cast<std::int32_t>(net::client::now_ms(g.netplay->connection)));

  // An effect the server plays by name spawns once in the client's effect layer.
  const auto id = server::netsv::precache(*g.server, server::PrecacheKind::Effects, kBurst);
  ASSERT_TRUE(id.has_value()) << id.error();
  server::tempev::play_fx(g.server->level.temp_events, g.server->level_time, {0, 0, 64}, {0, 0, 0}, *id);
  g.play(40, [&] { return effects::spawn_count(*g.effects, "play_fx") > 0; });
  EXPECT_EQ(effects::spawn_count(*g.effects, "play_fx"), 1u);

  // The server's printed texts, chat and obituaries reach the HUD's feeds in the order sent, and leave the
  // frame's waiting events to the rest.
  namespace command = net::ui::command;
  g.server->ui.command_queue.push_back({.command = command::Print{net::ui::PrintKind::Normal, "round begins"}});
  g.server->ui.command_queue.push_back(
      {.command = command::Obituary{.killer = 1, .victim = 2, .weapon = "rifle_mp", .mean = "MOD_RIFLE_BULLET"}});
  g.server->ui.command_queue.push_back({.command = command::Chat{.team = false, .client = 1, .tag = 0, .text = "gg"}});
  const std::vector<std::string> sent{"print round begins", "obituary 1 2 rifle_mp", "chat 1 gg"};
  g.messages.lines.clear();
  g.play(40, [&] { return std::ranges::find(g.messages.lines, sent.back()) != g.messages.lines.end(); });
  // The game's own messages may come in between.
  std::vector<std::string> ours;
  for (const std::string& line : g.messages.lines) {
    if (std::ranges::find(sent, line) != sent.end()) ours.push_back(line);
  }
  EXPECT_EQ(ours, sent);
  for (const net::ui::UiEvent& waiting : g.netplay->play.menu_pending) {
    EXPECT_FALSE(std::holds_alternative<net::ui::event::Print>(waiting) ||
                 std::holds_alternative<net::ui::event::Chat>(waiting) ||
                 std::holds_alternative<net::ui::event::Obituary>(waiting));
  }
}

// The look of a real game: a shell shock the server sends reaches the map's look, which blurs the screen,
// asks for a capture and limits the turn; the autoplay never aims, so the depth of field rests.
TEST(LiveFrame, TheServersShellShockReachesTheLook) {
  Game g;
  ASSERT_NO_FATAL_FAILURE(g.start(0));
  testkit::RegistryFiller(g.netplay->content_registry, content::zone_tag::kMap)
      .raw_file("shock/default.shock",
                "bg_shock_screentype blurred\nbg_shock_lookcontrol 1\nbg_shock_lookcontrol_maxyawspeed 30\n");
  g.netplay->look_state = new_map_look(art::ArtSettings{});
  g.services = std::make_unique<LiveFrame>(
      *g.netplay, GameParts{.library = &*g.library, .effects = &*g.effects, .hud = &g.hud,
                            .look = look_of(*g.netplay), .messages = &g.messages});
  g.play(600, [&] { return g.netplay->play.spawn_count > 0; });
  ASSERT_GT(g.netplay->play.spawn_count, 0u);
  ASSERT_TRUE(g.services->look_frame().has_value());
  EXPECT_FALSE(g.services->look_frame()->screen.present);

  g.server->ui.command_queue.push_back({.command = net::ui::command::ShellShock{.name = "default", .ms = 3000}});
  g.play(60, [&] { return g.services->look_frame() && g.services->look_frame()->screen.present; });
  const auto& frame = g.services->look_frame();
  ASSERT_TRUE(frame && frame->screen.present) << "the shock never showed: " << g.netplay->look_state->report().dump();
  EXPECT_TRUE(frame->capture);
  EXPECT_GT(frame->screen.blur_keep, 0);
  EXPECT_EQ(look_of(*g.netplay)->shocks_applied, 1u);
  EXPECT_EQ(g.netplay->play.turn_limits, (std::array<float, 2>{0, 30}));
  EXPECT_EQ(g.netplay->look_state->report_fx()["shocks"], 1);
  EXPECT_EQ(g.view.dof, DepthOfField{});
}

// A netplay on the stairs room with the standard weapons and a rifle whose bullets make small impacts, and a
// sound state whose engine runs without a device.
class OfflineWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    content::ContentRegistry registry = netplay::testing::weapons_registry();
    testkit::RegistryFiller(registry, content::zone_tag::kCommon)
        .weapon(*testkit::rifle("loud_rifle_mp").impact(1).shared())
        .weapon(*testkit::launcher("singing_launcher_mp")
                     .sound(Sound::Pickup, "launcher_pickup")
                     .sound(Sound::PickupLocal, "launcher_pickup_plr")
                     .sound(Sound::AmmoPickup, "launcher_ammo")
                     .sound(Sound::AmmoPickupLocal, "launcher_ammo_plr")
                     .sound(Sound::Explosion, "launcher_boom")
                     .sound(Sound::Dud, "launcher_dud")
                     .sound(Sound::Projectile, "launcher_whoosh")
                     .bounce_sound(5, "launcher_bounce_concrete")
                     .shared())
        .raw_file("shock/flashbang.shock", "bg_shock_volume_music 0.25\nbg_shock_volume_Weapon 1\n")
        .effect(kBurst);
    auto made = new_netplay(std::move(registry), netplay::testing::stairs_map(),
                            net::Address::v4({127, 0, 0, 1}, 28960), clock, {}, map_services, map_services.sound());
    ASSERT_TRUE(made.has_value()) << made.error();
    netplay = std::move(*made);
    rifle = sim::weapon::weapon_table::weapon_index(netplay->weapons, "loud_rifle_mp");
    ASSERT_NE(rifle, 0);
  }
  using Sound = testkit::WeaponRecord::Sound;

  netplay::testing::Services map_services;
  platform::ManualClock clock;
  std::unique_ptr<Netplay> netplay;
  std::uint16_t rifle = 0;
};

// The impact, explosion and melee sounds of the frame's events play through the sound state with the map's
// weapons as the content gives them; a weapon the table lacks plays nothing and breaks nothing.
TEST_F(OfflineWorld, PlaysTheImpactSoundsOfTheFramesEvents) {
  const std::string impact = "bullet_small_" + sound::surface_alias_names(0).front();
  std::vector<sound::testing::AliasRow> rows{{.name = impact}, {.name = "melee_hit"}, {.name = "whizby"}};
  sound::SoundState state = sound::testing::ready_state(sound::testing::bank_of(rows));
  audio::AudioEngine& engine = std::get<sound::Ready>(state.slot).engine;
  sound::testing::take_posts(engine);
  LiveWorld world(*netplay, GameParts{.sound = &state});

  events::BulletImpact hit;
  hit.hit.weapon = rifle;
  hit.hit.position = {100, 0, 0};
  events::BulletImpact unknown = hit;
  unknown.hit.weapon = 999;
  events::MeleeHit melee;
  melee.weapon = rifle;
  melee.player = true;
  const std::vector<events::EntityEvent> frame{hit, unknown, melee, hit};
  world.impact_sounds(frame);
  EXPECT_EQ(sound::testing::take_play_names(engine), (std::vector<std::string>{impact, "melee_hit", impact}));
}

// The local player's held breath (its weapon flag) sighs in and out; a hold past the longest the movement
// tunables allow, the extra-breath perk's seconds included, ends in a gasp.
TEST_F(OfflineWorld, HeldBreathEndsInABreathOutOrAGasp) {
  struct Case {
    std::string_view name;
    int held_seconds;
    std::uint32_t perks;
    std::string_view release;
  };
  const Case cases[] = {
      {"within the hold", 3, 0, "weap_sniper_breathout"},
      {"past the hold", 5, 0, "weap_sniper_breathgasp"},
      {"within the perk's longer hold", 5, 0x10, "weap_sniper_breathout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sound::SoundState state = sound::testing::ready_state(sound::testing::bank_of(
        {{.name = "weap_sniper_breathin", .frames = 4'800},
         {.name = "weap_sniper_heartbeat", .looping = true},
         {.name = "weap_sniper_breathout"},
         {.name = "weap_sniper_breathgasp"}}));
    audio::AudioEngine& engine = std::get<sound::Ready>(state.slot).engine;
    sound::testing::take_posts(engine);
    LiveFrame frame(*netplay, GameParts{.sound = &state});
    sim::state::PlayerState player;
    player.perks = c.perks;
    player.weapon_flags = kBreathHeld;
    // Each frame's step mixes what the frame before posted: the plays are taken frame by frame.
    std::vector<std::string> holding;
    for (int second = 0; second < c.held_seconds; ++second) {
      frame.hear({.dt = 1.0f, .player = &player});
      for (std::string& name : sound::testing::take_play_names(engine)) holding.push_back(std::move(name));
    }
    ASSERT_FALSE(holding.empty());
    EXPECT_EQ(holding.front(), "weap_sniper_breathin");
    player.weapon_flags = 0;
    frame.hear({.dt = 0.016f, .player = &player});
    EXPECT_EQ(sound::testing::take_play_names(engine), std::vector<std::string>{std::string(c.release)});
  }
}

// The effect layer's statistics: each bullet impact of the frame's events joins the impact log with where it
// came from, the entity that carried it, its shooter and its flags; hits on flesh are counted.
TEST_F(OfflineWorld, TheImpactLogAndFleshHitsReachTheStatistics) {
  effects::ClientEffects state =
      effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>());
  LiveFrame frame(*netplay, GameParts{.effects = &state});
  events::BulletImpact wall;
  wall.entity = 77;
  wall.hit.weapon = rifle;
  wall.hit.position = {1, 2, 3};
  wall.hit.parameter = 1;
  wall.hit.other = 5;
  events::BulletImpact head = wall;
  head.hit.parameter = kFlesh;
  head.flag1 = true;
  events::BulletImpact exit = wall;
  exit.flag0 = true;
  events::BulletImpact own_flesh = head;
  own_flesh.source = events::kFleshHitImpact;
  events::BulletImpact prop = wall;
  prop.source = events::kPropImpact;
  events::BulletImpact self_test = wall;
  self_test.source = events::kSelfTestImpact;
  for (const events::BulletImpact& event : {wall, head, exit, own_flesh, prop, self_test}) frame.effect_event(event);
  const devctrl::Json report = effects_report(state);
  EXPECT_EQ(report["flesh_hits"], 2);
  ASSERT_EQ(report["impacts"].size(), 6u);
  const devctrl::Json& first = report["impacts"][0];
  EXPECT_EQ(first["source"], "network");
  EXPECT_EQ(first["entity"], 77);
  EXPECT_EQ(first["shooter"], 5);
  EXPECT_EQ(first["weapon"], rifle);
  EXPECT_EQ(first["surface"], 1);
  EXPECT_EQ(first["origin"], devctrl::Json::array({1.0, 2.0, 3.0}));
  EXPECT_EQ(first["head"], false);
  EXPECT_EQ(report["impacts"][1]["head"], true);
  EXPECT_EQ(report["impacts"][1]["surface"], kFlesh);
  EXPECT_EQ(report["impacts"][2]["exit"], true);
  // Only a network impact names the entity that carried it.
  for (const auto& [at, source] : {std::pair{3, "hitflesh"}, std::pair{4, "prop"}, std::pair{5, "selftest"}}) {
    EXPECT_EQ(report["impacts"][at]["source"], source) << at;
    EXPECT_TRUE(report["impacts"][at]["entity"].is_null()) << at;
    EXPECT_EQ(report["impacts"][at]["shooter"], 5) << at;
  }
  EXPECT_EQ(report["bolted"]["active"], 0);
  // What the layer played, by kind, and what it could not find: the match's muzzle-flash, impact and blood
  // checks read these.
  ASSERT_TRUE(report["played"].is_object());
  for (const auto& [kind, count] : state.spawn_counts) EXPECT_EQ(report["played"][kind], count) << kind;
  EXPECT_EQ(report["missing"], devctrl::Json::array());
  effects::count_spawn(state, "muzzle_flash", 2);
  effects::count_spawn(state, "blood");
  effects::add_missing(state, "impacts/none_such");
  const devctrl::Json later = effects_report(state);
  EXPECT_EQ(later["played"]["muzzle_flash"], 2);
  EXPECT_EQ(later["played"]["blood"], effects::spawn_count(state, "blood"));
  EXPECT_EQ(later["missing"], devctrl::Json::array({"impacts/none_such"}));
}

// A smoke cloud the layer keeps reaches the statistics with its times and age, and the quads drawn for it;
// without one the list is empty.
TEST_F(OfflineWorld, PersistentSmokeCloudsReachTheStatistics) {
  effects::ClientEffects state =
      effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>());
  const devctrl::Json none = effects_report(state);
  ASSERT_TRUE(none.contains("persistent_smoke") && none.contains("persistent_smoke_quads")) << none.dump();
  EXPECT_EQ(none["persistent_smoke"], devctrl::Json::array());
  EXPECT_EQ(none["persistent_smoke_quads"], 0);
  state.now = 48'650;
  state.persistent_smoke[95] = {.def = {}, .handle = 0, .start = 47'650, .end = 108'650};
  state.persistent_smoke_draws = 36;
  const devctrl::Json report = effects_report(state);
  ASSERT_EQ(report["persistent_smoke"].size(), 1u);
  const devctrl::Json& cloud = report["persistent_smoke"][0];
  EXPECT_EQ(cloud["number"], 95);
  EXPECT_EQ(cloud["start_time"], 47'650);
  EXPECT_EQ(cloud["end_time"], 108'650);
  EXPECT_EQ(cloud["age_ms"], 1'000);
  EXPECT_EQ(cloud["live"], false);
  EXPECT_EQ(report["persistent_smoke_quads"], 36);
}

// The client's marks, blood, brass and blood-limit settings reach the effect layer each frame, a switch the
// frame tuning holds off staying off.
TEST_F(OfflineWorld, TheClientsEffectSettingsReachTheEffectLayerEachFrame) {
  effects::ClientEffects state =
      effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>());
  LiveWorld world(*netplay, GameParts{.effects = &state});
  struct Case {
    const char* name;
    ClientSettings settings;
    bool tuned_blood;
    std::array<bool, 3> want_switches;  // marks, blood, brass
    bool want_limit;
    std::int32_t want_limit_ms;
  };
  const Case cases[] = {
      {"defaults", {}, true, {true, true, true}, true, 330},
      {"cg_blood 0", {.blood = false}, true, {true, false, true}, true, 330},
      {"cg_brass 0 and fx_marks 0", {.marks = false, .brass = false}, true, {false, true, false}, true, 330},
      {"a blood limit of 2000 ms", {.blood_limit = true, .blood_limit_ms = 2000}, true, {true, true, true}, true, 2000},
      {"cg_bloodLimit 0", {.blood_limit = false}, true, {true, true, true}, false, 330},
      {"blood held off by the tuning", {}, false, {true, false, true}, true, 330},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    netplay->play.settings = c.settings;
    netplay->tuning.flags[3] = c.tuned_blood;
    (void)present_world(*netplay, world, 0.016f, 1000, 0, {}, {0, 0, 40}, {0, 0, 0});
    EXPECT_EQ((std::array<bool, 3>{state.marks, state.blood, state.brass}), c.want_switches);
    EXPECT_EQ(state.blood_limit, c.want_limit);
    EXPECT_EQ(state.blood_limit_ms, c.want_limit_ms);
  }
}

// The map's placed ambient effects count as alive while the effect pool still holds them: one that never
// spawned (handle 0) or that the pool let go does not.
TEST_F(OfflineWorld, LiveAmbientEffectsAreThoseThePoolStillHolds) {
  effects::ClientEffects state =
      effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>());
  ASSERT_NE(state.system.library, nullptr);
  const fx::EffectDefRef burst = fx::find_def(*state.system.library, kBurst);
  const fx::Handle first = fx::spawn(state.system, burst, {}, 0);
  const fx::Handle second = fx::spawn(state.system, burst, {}, 0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  const std::vector<ambient::AmbientPlacement> placed{
      {.effect = "a", .handle = first}, {.effect = "b", .handle = 0}, {.effect = "c", .handle = second},
      {.effect = "d", .handle = second + 1000}};
  LiveWorld world(*netplay, GameParts{.effects = &state, .ambient_effects = placed});
  EXPECT_EQ(world.effect_counts().second_alive, 2u);
}

// A dead player's camera is placed by the HUD's rule with what the game knows: the yaw the body fell facing
// (999 is unknown), the netplay's third-person range and angle, and a trace of the collision world. Without
// a rule the dead player looks on from its own eye.
TEST_F(OfflineWorld, ADeadPlayersCameraIsPlacedFromTheFallAndTheThirdPersonSettings) {
  struct Seen {
    Vec3 eye{};
    Vec3 angles{};
    std::optional<float> yaw;
    float range = 0;
    float angle = 0;
    float fraction = -1;
  };
  struct Case {
    const char* name;
    std::int32_t death_yaw;
    std::optional<float> yaw;
  };
  const Case cases[] = {{"the fall's yaw is known", 90, 90.0f}, {"the fall's yaw is unknown", 999, std::nullopt}};
  netplay->pair_c = {150.0f, 10.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    const DeathCamera rule = [&](const Vec3& eye, const Vec3& angles, std::optional<float> yaw, float range, float angle,
                                 const std::function<float(const Vec3&, const Vec3&)>& trace) {
      seen = {eye, angles, yaw, range, angle, trace(eye, {eye[0] + 8, eye[1], eye[2]})};
      return Vec3{eye[0] - range, eye[1], eye[2]};
    };
    LiveFrame frame(*netplay, GameParts{.death_camera = rule});
    sim::state::PlayerState dead;
    dead.death_yaw = c.death_yaw;
    const EyeContext eye{.client = 0, .eye = {10, 20, 60}, .angles = {5, 30, 0}, .player = &dead};
    EXPECT_EQ(frame.death_camera(eye), (Vec3{-140, 20, 60}));
    EXPECT_EQ(seen.eye, eye.eye);
    EXPECT_EQ(seen.angles, eye.angles);
    EXPECT_EQ(seen.yaw, c.yaw);
    EXPECT_EQ(seen.range, 150.0f);
    EXPECT_EQ(seen.angle, 10.0f);
    EXPECT_GE(seen.fraction, 0.0f);
    EXPECT_LE(seen.fraction, 1.0f);
  }
  LiveFrame plain(*netplay, GameParts{});
  EXPECT_EQ(plain.death_camera({.eye = {1, 2, 3}}), (Vec3{1, 2, 3}));
}

// A server's "chanvol" reads the named shock file among the zones' raw files: the channels it names take
// its volumes, the others the default; a shock no zone has falls back to the default file, here absent too.
TEST_F(OfflineWorld, ChannelVolumesComeFromTheZonesShockFiles) {
  netplay::testing::connect(*netplay);
  netplay::testing::add_snapshot(*netplay, {}, 1000);
  LiveFrame frame(*netplay, GameParts{});
  map_services.calls.clear();
  netplay->server_commands = {"chanvol 3 flashbang 500", "chanvol 4 nosuchshock 100"};
  frame.events_and_look({});
  std::vector<std::string> volumes;
  for (const std::string& call : map_services.calls) {
    if (call.starts_with("volumes")) volumes.push_back(call);
  }
  // The fake's channels are music, voice, weapon and ambient, in hundredths.
  EXPECT_EQ(volumes, (std::vector<std::string>{"volumes 3 fade 500: 25 50 100 50"}));
}

// The attachments of entities with more and with fewer models take turns in the caller's one list; once
// every entity has been seen, a frame of them allocates nothing.
TEST_F(OfflineWorld, SteadyAttachmentsAllocateNothing) {
  net::ClientSession& session = netplay::testing::connect(*netplay);
  auto& strings = session.game_state.config_strings;
  strings[net::ui::kModelBase + 1] = "a_script_model_with_a_long_name";
  strings[net::ui::kModelBase + 2] = "an_attached_model_with_a_long_name";
  strings[net::ui::kModelBase + 3] = "another_attached_model_with_a_long_name";
  net::EntityState carrier;
  carrier.model = 1;
  carrier.slots[0] = 2;
  carrier.slots[1] = 3;
  net::EntityState bare;
  bare.model = 1;
  LiveScene scene(*netplay, GameParts{});
  std::vector<ModelAttachment> list;
  const std::vector<ModelAttachment> expected{{"an_attached_model_with_a_long_name", ""},
                                              {"another_attached_model_with_a_long_name", ""}};
  const auto frame = [&] {
    scene.attachments(carrier, list);
    EXPECT_EQ(list, expected);
    scene.attachments(bare, list);
    EXPECT_TRUE(list.empty());
  };
  frame();
  const std::size_t before = testkit::allocation_count();
  frame();
  frame();
  EXPECT_EQ(testkit::allocation_count(), before);
}

// A held weapon is hidden when the wall it pokes into stands between it and the viewer: on the stairs
// room (steps from x = 0 along +x, the lowest 18 high) a weapon 60 long held at x = -50 and 10 high.
TEST_F(OfflineWorld, HeldWeaponsBehindTheirWallAreHidden) {
  LiveScene scene(*netplay, GameParts{});
  assets::zone::XModel weapon;
  weapon.mins = {0, -2, -2};
  weapon.maxs = {60, 2, 2};
  const TagPlacement into_step{.origin = {-50, 0, 10}, .axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
  const TagPlacement away{.origin = {-50, 0, 10}, .axes = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}};
  struct Case {
    const char* what;
    TagPlacement tag;
    std::optional<Vec3> eye;
    bool visible;
  };
  const Case cases[] = {
      {"clear along its length", away, Vec3{300, 0, 10}, true},
      {"into the step, the viewer beyond the stairs", into_step, Vec3{300, 0, 10}, false},
      {"into the step, the viewer on its own side", into_step, Vec3{-200, 0, 10}, true},
      {"no viewer", into_step, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scene.held_weapon_visible(netplay->entity_world.world, weapon, c.tag, c.eye, 7), c.visible);
  }
}

// Laser beams become one quad list seen from the frame's view and one light each, the light starting clear
// of the source along the beam.
TEST_F(OfflineWorld, LaserBeamsBecomeQuadsAndLights) {
  LiveWorld world(*netplay, GameParts{});
  PresentedWorld out;
  world.collect_draws({0, -200, 0}, {0, 90, 0}, out);
  const auto material = std::make_shared<const assets::zone::Material>();
  const std::vector<Beam> beams{{.start = {0, 0, 0}, .end = {300, 0, 0}, .length = 300.5f, .alpha = 128, .marked = true},
                                {.start = {0, 0, 0}, .end = {0, 0, 0}, .length = 0, .alpha = 255, .marked = false}};
  world.laser_beams(beams, material, out);
  world.laser_lights(beams, material, out);
  ASSERT_EQ(out.beam_quads.size(), 1u);
  const auto& mesh = *std::static_pointer_cast<const render::DynamicMesh>(out.beam_quads[0].model);
  EXPECT_FALSE(mesh.vertices.empty());
  ASSERT_EQ(out.beam_lights.size(), 2u);
  const auto& light = *std::static_pointer_cast<const render::SegmentLightDraw>(out.beam_lights[0].model);
  EXPECT_EQ(light.material, material);
  EXPECT_EQ(light.start, (sim::Vec3{13, 0, 0}));
}

// The weapon's sound names come from the record's roles: pickups in world and local variants, the explosion,
// dud and bounce sounds, the projectile's flight sound; a weapon without them has empty names.
TEST_F(OfflineWorld, WeaponSoundsComeFromTheRecordsRoles) {
  const std::uint16_t launcher = sim::weapon::weapon_table::weapon_index(netplay->weapons, "singing_launcher_mp");
  ASSERT_NE(launcher, 0);
  WeaponSoundTable table(*netplay);
  const sound::WeaponSounds* sounds = table.find(launcher);
  ASSERT_NE(sounds, nullptr);
  EXPECT_EQ(sounds->pickup, (std::array<std::string, 2>{"launcher_pickup", "launcher_pickup_plr"}));
  EXPECT_EQ(sounds->ammo_pickup, (std::array<std::string, 2>{"launcher_ammo", "launcher_ammo_plr"}));
  EXPECT_EQ(sounds->explosion, "launcher_boom");
  EXPECT_EQ(sounds->dud, "launcher_dud");
  ASSERT_EQ(sounds->bounce.size(), assets::zone::kWeaponNamedRefList);
  EXPECT_EQ(sounds->bounce[5], "launcher_bounce_concrete");
  EXPECT_EQ(sounds->bounce[4], "");
  LiveWorld world(*netplay, GameParts{});
  EXPECT_EQ(world.projectile_sound(*sounds->definition), "launcher_whoosh");

  const sound::WeaponSounds* plain = table.find(rifle);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pickup, (std::array<std::string, 2>{}));
  EXPECT_TRUE(plain->bounce.empty());
  EXPECT_EQ(world.projectile_sound(*plain->definition), std::nullopt);
}

// After each update the effect pool's sound requests play where they were asked for and its body impacts
// wait as surface sounds, traced against their normal; both queues are left empty. The props' impacts join
// the netplay's own queue with their surface; a surface sound plays the prefix's alias for its surface.
TEST_F(OfflineWorld, ThePoolsSoundsAndImpactsAreTakenAfterEachUpdate) {
  const std::string concrete = "debris_" + sound::surface_alias_names(5).front();
  sound::SoundState sounds =
      sound::testing::ready_state(sound::testing::bank_of({{.name = "fx_crackle"}, {.name = concrete}}));
  audio::AudioEngine& engine = std::get<sound::Ready>(sounds.slot).engine;
  sound::testing::take_posts(engine);
  effects::ClientEffects state =
      effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>());
  props::Props props;
  LiveWorld world(*netplay, GameParts{.effects = &state, .sound = &sounds, .props = &props});

  state.system.pending_sounds.push_back({.alias = std::make_shared<const std::string>("fx_crackle"), .position = {1, 2, 3}});
  state.system.pending_impacts.push_back(
      {.prefix = std::make_shared<const std::string>("debris"), .position = {4, 5, 6}, .normal = {0, 0, 1}, .strength = 1});
  world.update_effects(10, netplay->entity_world.world);
  EXPECT_EQ(sound::testing::take_play_names(engine), std::vector<std::string>{"fx_crackle"});
  EXPECT_TRUE(state.system.pending_sounds.empty());
  EXPECT_TRUE(state.system.pending_impacts.empty());
  const std::vector<SurfaceSound> impacts = world.take_impact_sounds();
  ASSERT_EQ(impacts.size(), 1u);
  EXPECT_EQ(impacts[0].prefix, "debris");
  EXPECT_EQ(impacts[0].position, (Vec3{4, 5, 6}));
  EXPECT_EQ(impacts[0].direction, (Vec3{0, 0, -1}));
  EXPECT_TRUE(world.take_impact_sounds().empty());

  props.impact_sounds.push_back({.prefix = std::make_shared<const std::string>("physics_wood"), .position = {7, 8, 9}, .surface = 21});
  (void)world.advance_props(0.016f);
  EXPECT_TRUE(props.impact_sounds.empty());
  ASSERT_EQ(netplay->surface_sounds.size(), 1u);
  EXPECT_EQ(netplay->surface_sounds[0].prefix, "physics_wood");
  EXPECT_EQ(netplay->surface_sounds[0].surface, 21);

  world.play_surface_sound({.position = {4, 5, 6}, .surface = 5, .prefix = "debris"});
  EXPECT_EQ(sound::testing::take_play_names(engine), std::vector<std::string>{concrete});
}

// A shock counts as running from its first frame while at least 1 ms of it is left.
TEST(MapLookShock, RunsFromItsFirstFrameWhileAMillisecondIsLeft) {
  struct Case {
    std::string_view name;
    bool present;
    bool started;
    std::int32_t now;
    std::optional<std::uint8_t> running;
  };
  const Case cases[] = {
      {"none", false, true, 1200, std::nullopt},
      {"before its first frame", true, false, 1200, std::nullopt},
      {"with 1 ms left", true, true, 1499, 1},
      {"at its end", true, true, 1500, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapLook look(look::VisionValues{});
    if (c.present) {
      look::RunningShock shock;
      shock.start = 1000;
      shock.duration = 500;
      shock.started = c.started;
      shock.params.screen.type = look::ShockScreenType::Flashed;
      look.state.shock = shock;
    }
    EXPECT_EQ(look.running_shock(c.now), c.running);
  }
}

// A frame's reset leaves every bolt request undrawn: one whose entity the frame then does not draw keeps
// waiting for it rather than being given up as drawn without its tag.
TEST_F(OfflineWorld, AnUndrawnFrameKeepsABoltRequestWaiting) {
  effects::ClientEffects state =
      effects::new_effects(netplay->content_registry, std::make_shared<const assets::zone::GfxWorld>());
  state.bolt_requests.push_back(
      {.effect = std::string(kBurst), .tag = "tag_fx", .entity = 5, .model_index = 2, .model_matched = true,
       .drawn = true, .pose = fx::FxPlacement{}});
  LiveScene scene(*netplay, GameParts{.effects = &state});
  EXPECT_TRUE(scene.reset_bolted(5));
  EXPECT_FALSE(scene.reset_bolted(6));
  ASSERT_EQ(state.bolt_requests.size(), 1u);
  EXPECT_FALSE(state.bolt_requests[0].drawn);
  EXPECT_FALSE(state.bolt_requests[0].pose);
  const std::vector<net::EntityState> entities{net::snapshot::new_entity_state(5)};
  effects::flush_pending(state, entities, 100);
  ASSERT_EQ(state.bolt_requests.size(), 1u);
  EXPECT_EQ(state.bolt_stats.missing_tags, 0u);
}

}  // namespace
}  // namespace netplay::live
