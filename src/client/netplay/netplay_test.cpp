/*
 * Tests drive new_netplay and reload_map against fake services and a hand-set clock, then check
 * the resulting Netplay record together with the ordered call log the fakes write. Most tests
 * start from make(), which creates a record on the stairs map; reload tests clear the log first,
 * so that only the calls of the reload are compared. Refused creations and reloads are checked for
 * what they leave behind as well as for their error. The connect test uses real loopback sockets,
 * and the last tests cover the game state's readiness and the night vision flag.
 */
#include "client/netplay/netplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "client/netplay/command.h"
#include "client/netplay/testing/fakes.h"
#include "net/testing/transport.h"
#include "platform/clock.h"

namespace netplay {
namespace {

using testing::Services;

const net::Address kServer = net::Address::v4({127, 0, 0, 1}, 28960);

Options autoplay_on() {
  Options o;
  o.autoplay = true;
  return o;
}

// Members are destroyed in reverse order, so netplay goes before the clock and services it was
// created with. Keep netplay last.
struct Made {
  Services services;
  platform::ManualClock clock;
  std::unique_ptr<Netplay> netplay;
};

// The bundle lives on the heap, so the services and clock keep their addresses when it is
// returned. A failed creation is recorded as a test failure but does not stop the test: the bundle
// comes back with netplay null.
std::unique_ptr<Made> make(Options options = {}) {
  auto made = std::make_unique<Made>();
  auto result = new_netplay(testing::weapons_registry(), testing::stairs_map(), kServer, made->clock, options,
                            made->services, made->services.sound());
  if (!result) ADD_FAILURE() << result.error();
  else made->netplay = std::move(*result);
  return made;
}

// Each case spoils one input of an otherwise valid creation: the first removes the collision, the
// second adds 300 weapons to the standard set. Both must return an error instead of a record.
TEST(NetplayCreate, RefusesWhatTheMapOrContentLacksAndKeepsNothing) {
  struct Case {
    const char* what;
    bool collision;
    std::size_t extra_weapons;
    std::string error;
  };
  const Case cases[] = {
      {"no collision", false, 0, "the map has no collision data"},
      {"too many weapons", true, 300, "weapon table: TooManyWeapons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Services services;
    platform::ManualClock clock;
    LoadedMap map = testing::stairs_map();
    if (!c.collision) map.collision.reset();
    // Taken before the map is moved away. A weak pointer does not keep the collision alive, so it
    // expires only if the failed call left no owner behind. In the "no collision" case it is empty
    // from the start and counts as expired.
    const std::weak_ptr<const assets::zone::Clipmap> collision = map.collision;
    auto result = new_netplay(testing::weapons_registry(c.extra_weapons), std::move(map), kServer, clock,
                              autoplay_on(), services, services.sound());
    ASSERT_FALSE(result);
    // Only the start is compared, so an error may carry further detail after the prefix.
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    EXPECT_TRUE(collision.expired()) << "the shared collision map is released";
    // The sound state moved in is dropped, and nothing of the map's presentation was made.
    EXPECT_NE(std::find(services.calls.begin(), services.calls.end(), "drop sound 1"), services.calls.end());
    // Counts every log entry for props or for making effects; zero means the refusal came before
    // any of these were requested.
    EXPECT_EQ(std::count_if(services.calls.begin(), services.calls.end(),
                            [](const std::string& s) { return s.starts_with("effects") || s == "props"; }),
              0);
  }
}

// Pins the values a fresh record starts with, so a changed default shows up here. The pitch limits
// differ from each other in size, which would expose a swapped or mirrored pair.
TEST(NetplayCreate, StartValues) {
  auto made = make({.name = "player", .password = "", .pitch_min = -70, .pitch_max = 75, .autoplay = false});
  ASSERT_TRUE(made->netplay);
  const Netplay& n = *made->netplay;
  EXPECT_FALSE(n.autoplay);
  EXPECT_FALSE(n.autoplay_enabled);
  EXPECT_TRUE(std::holds_alternative<net::connection::Connecting>(n.connection.state));
  ASSERT_TRUE(n.connection.socket);
  EXPECT_EQ(n.connection.socket->local_addr().family, net::Address::Family::V4);
  EXPECT_EQ(n.level, 0u);
  EXPECT_EQ(n.connection_buffer, std::vector<std::uint8_t>(2048));
  // The two generators start from different fixed states, so they do not draw the same sequence as
  // each other.
  EXPECT_EQ(n.randoms[0].state, 19228u);
  EXPECT_EQ(n.randoms[1].state, 55866u);
  // Compared with the test kit's own list, so that adding a standard weapon does not break this
  // line.
  EXPECT_EQ(n.weapons.count(), testkit::standard_weapons().size());
  EXPECT_EQ(n.server_text, "127.0.0.1:28960");
  EXPECT_FALSE(n.view);
  EXPECT_EQ(n.ragdoll_simulating_limit, 16u);
  EXPECT_EQ(n.pitch_limits, (std::array<float, 2>{-70, 75}));
  EXPECT_EQ(n.pair_a, (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(n.projection_scales, (std::array<float, 2>{0.84f, 0.63f}));
  EXPECT_EQ(n.pair_c, (std::array<float, 2>{120.0f, 0.0f}));
  EXPECT_EQ(n.dof, (DepthOfField{0, 0, 0, 0, 5000, 5000, 6.0f, 0}));
  EXPECT_EQ(n.effect_tuning, (std::array<float, 4>{0.2f, 0.5f, 1.0f, 5000.0f}));
  EXPECT_EQ(n.effect_range, 25000.0f);
  EXPECT_EQ(n.level_fade_time, 250);
  EXPECT_EQ(n.mode, 2);
  EXPECT_TRUE(n.map_effects_enabled && n.vehicles_drawn_enabled);
  EXPECT_EQ(n.further_flags, (std::array<bool, 3>{true, true, true}));
  EXPECT_FALSE(n.scores_requested || n.server_scores_requested);
  EXPECT_EQ(n.tuning.numbers, (std::array<float, 28>{4.5f, 3.0f, 18000, 0.8f, 1.2f, 1.0f, 0, 100, 100, 300, 4, 2, 0, 100,
                                                     100, 300, 4, 2, 1000, 15, 50, 200, 80, 24, 0.5f, 3, 1, 0.5f}));
  EXPECT_TRUE(std::ranges::all_of(n.tuning.flags, [](bool f) { return f; }));
  EXPECT_EQ(n.dynamic_props.size(), 1u);
  EXPECT_TRUE(n.brush_model_has_surfaces.empty()) << "the stairs' render world has no brush models";
  ASSERT_TRUE(n.move_params);
  // The whole log is compared, so an extra, missing or reordered call fails. The number after
  // "effects" tells the sets apart: the reload tests see set 2 made and set 1 dropped.
  EXPECT_EQ(made->services.calls, (std::vector<std::string>{"props", "effects 1", "load map effects 1", "look 1 1"}));
}

// Covers three outcomes: a graph when autoplay is on, autoplay without a graph when the services
// offer none, and neither when autoplay is off.
TEST(NetplayCreate, AutoplayBuildsItsGraphOnlyWhenAsked) {
  auto with = make(autoplay_on());
  ASSERT_TRUE(with->netplay && with->netplay->autoplay);
  EXPECT_TRUE(with->netplay->autoplay->graph);

  Services no_graph;
  // A missing graph is not an error: creation must still succeed and keep the autoplay part, with
  // its graph empty.
  no_graph.nav_graph = false;
  platform::ManualClock clock;
  auto without_graph = new_netplay(testing::weapons_registry(), testing::stairs_map(), kServer, clock,
                                   autoplay_on(), no_graph, no_graph.sound());
  ASSERT_TRUE(without_graph);
  ASSERT_TRUE((*without_graph)->autoplay);
  EXPECT_FALSE((*without_graph)->autoplay->graph);

  auto plain = make();
  // The log is not cleared after make(), so the count of "nav" below covers both the creation and
  // the reload.
  ASSERT_TRUE(reload_map(*plain->netplay, plain->services,
                         NewMap{testing::weapons_registry(), testing::stairs_map(), plain->services.sound()}));
  EXPECT_FALSE(plain->netplay->autoplay);
  EXPECT_EQ(std::count(plain->services.calls.begin(), plain->services.calls.end(), "nav"), 0);
}

// Two records created alike must stay in step for 64 draws from both generators, which rules out
// seeding from the time or another changing source.
TEST(NetplayCreate, TwoRecordsDrawTheSameSequences) {
  auto a = make();
  auto b = make();
  for (int i = 0; i < 64; ++i) {
    for (std::size_t g = 0; g < 2; ++g) ASSERT_EQ(a->netplay->randoms[g].next(), b->netplay->randoms[g].next());
  }
  EXPECT_NE(Random::seeded(0).next(), 0u) << "a zero seed would stay zero";
  // A zero seed is replaced by state 1.
  EXPECT_EQ(Random::seeded(0).state, 1u);
}

// The server side of the connect: a bound loopback socket of the family that reads what arrives.
void expect_connect_datagram(const net::Address& loopback) {
  // Without a loopback of this family the test is marked skipped. The skip and the fatal
  // assertions return only from this helper, so the caller carries on with its next block.
  auto bound = net::transport::bind_socket(loopback);
  if (!bound) GTEST_SKIP() << "no loopback of this family: " << bound.error().message();
  net::UdpTransport server = std::move(*bound);
  Services services;
  platform::ManualClock clock;
  // The client is pointed at the address the socket reports after binding, so it sends to the port
  // really in use.
  auto made = new_netplay(testing::weapons_registry(), testing::stairs_map(), server.local_addr(), clock, {},
                          services, services.sound());
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)->connection.socket->local_addr().family, loopback.family);
  // One pump with zero milliseconds must already send the first datagram; nothing else here drives
  // the connection.
  net::client::pump_connection((*made)->connection, std::chrono::milliseconds(0));
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  // Waits up to 500 ms for the datagram. The result has two levels: the outer one fails on a
  // socket error, the inner one is empty when nothing arrived in time.
  auto got = server.recv(buffer, net::RecvTimeout{std::chrono::milliseconds(500)});
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got) << "no connect datagram arrived";
  EXPECT_GE((*got)->size, 4u);
}

TEST(NetplayCreate, SocketFamilyFollowsTheServer) {
  {
    SCOPED_TRACE("IPv4");
    expect_connect_datagram(net::testing::loopback_v4());
  }
  {
    SCOPED_TRACE("IPv6");
    expect_connect_datagram(net::testing::loopback_v6());
  }
  // The local address copies the server's family but not its port: a server on port 5 gives port
  // 0, which lets the system choose a free one.
  EXPECT_EQ(local_bind_address(net::testing::loopback_v6(5)).family, net::Address::Family::V6);
  EXPECT_EQ(local_bind_address(net::testing::loopback_v6(5)).port, 0);
}

// With no argument the socket is IPv4 and has a real port after binding. A refused bind must
// return an error text instead of a socket.
TEST(NetplayCreate, ClientSocketBindsAnyAddressOrSaysWhyNot) {
  auto socket = open_client_socket();
  ASSERT_TRUE(socket.has_value()) << socket.error();
  EXPECT_EQ(socket->local_addr().family, net::Address::Family::V4);
  EXPECT_NE(socket->local_addr().port, 0);

  // An address of no interface of this machine (TEST-NET-1) cannot be bound.
  auto refused = open_client_socket(net::Address::v4({192, 0, 2, 1}, 0));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("cannot open a UDP socket: ")) << refused.error();
  // Something must follow the prefix, so that the message carries a reason.
  EXPECT_GT(refused.error().size(), std::string_view("cannot open a UDP socket: ").size());
}

// Passing std::nullopt restarts the level on the same map. The test first plants values that
// differ from a fresh level's, then checks which are reset and which survive.
TEST(NetplayReload, RestartKeepsTheMapAndResetsTheLevel) {
  auto made = make();
  Netplay& n = *made->netplay;
  const auto weapons = n.weapons.count();
  const auto* collision = n.collision.get();
  n.prediction.commands.resize(3);
  n.prediction.corrections = 2;
  n.prediction.error = {1, 2, 3};
  n.view = View{};
  n.dof.near_end = 40;
  n.shakes.slots[0].scale = 1;
  // Vehicle models belong to what a restart keeps, so this entry must still be there afterwards.
  n.vehicle_models.emplace("heli", VehicleInstance{});
  n.events.records[40] = {.held = true, .timed = false, .sequence = 3, .start = 0};
  n.events.kill_cam = true;
  // Two handles, which the log later shows as "stop 2 handles".
  n.sound_handles = {4, 5};
  n.connection_buffer[3] = 9;
  n.play.menu_class_counter = 2;
  // A stamp far ahead of the new level's clock; left in place, it would show in the command built
  // after the restart.
  n.play.last_command_time = 69'579;
  made->services.calls.clear();

  ASSERT_TRUE(reload_map(n, made->services, std::nullopt));
  EXPECT_EQ(n.play.menu_class_counter, 0u) << "the restarted level's team and class menus are answered again";
  // The first command of the new level follows its clock, not the old level's last stamp.
  const auto command = due_user_command(n, {}, net::SnapshotFrame{}, 1'200, std::chrono::hours(1));
  ASSERT_TRUE(command);
  // The clock passed in is 1,200 and the stamp is 100 behind it, with no trace of the old 69,579.
  EXPECT_EQ(command->time, 1'100);
  EXPECT_EQ(n.weapons.count(), weapons);
  EXPECT_EQ(n.collision.get(), collision);
  EXPECT_EQ(n.dynamic_props.size(), 1u);
  EXPECT_EQ(n.vehicle_models.size(), 1u);
  EXPECT_TRUE(n.vehicle_models.contains("heli"));
  EXPECT_FALSE(n.events.records[40].held);
  EXPECT_FALSE(n.events.kill_cam);
  // Still empty although due_user_command has just returned a command: building one does not put
  // it in the ring.
  EXPECT_TRUE(n.prediction.commands.empty());
  EXPECT_EQ(n.prediction.corrections, 0u);
  EXPECT_EQ(n.prediction.error[0], 0);
  EXPECT_FALSE(n.view);
  EXPECT_EQ(n.dof, DepthOfField{});
  EXPECT_EQ(n.shakes.slots[0].scale, 0);
  EXPECT_EQ(n.connection_buffer, std::vector<std::uint8_t>(2048));
  // The level number counts successful reloads, restarts included: 0 after creation, 1 here.
  EXPECT_EQ(n.level, 1u);
  EXPECT_EQ(n.sound_state->level_fade_time, 250);
  EXPECT_EQ(n.sound_state->mode, 2);
  EXPECT_TRUE(n.sound_state->level_started);
  // The new effects are made before the old set is dropped. No "props" and no "drop sound" appear,
  // because a restart keeps both, and the look is reset rather than made again.
  EXPECT_EQ(made->services.calls,
            (std::vector<std::string>{"effects 2", "drop effects 1", "load map effects 2", "material 2 absent",
                                      "stop 2 handles", "ready engine 1", "reset look"}));
}

// A reload with a NewMap replaces weapons, world, collision, look and sound state.
TEST(NetplayReload, NewMapReplacesTheMapMembers) {
  auto made = make();
  Netplay& n = *made->netplay;
  made->services.calls.clear();
  LoadedMap next = testing::stairs_map();
  // The raw pointer is taken now because next is moved from below; afterwards it serves only for
  // comparing identity.
  const auto* next_collision = next.collision.get();
  const LookState* old_look = n.look_state.get();
  auto world = std::make_shared<assets::zone::GfxWorld>();
  // The second model has a first surface but a count of 0, so the flags must follow the count.
  world->brush_models = {{.first_surface = 0, .surface_count = 2}, {.first_surface = 2, .surface_count = 0}};
  next.gfx_world = world;
  // Two extra weapons make the new table's size differ from the old one, so a table left in place
  // would be noticed.
  ASSERT_TRUE(reload_map(n, made->services, NewMap{testing::weapons_registry(2), std::move(next), made->services.sound()}));
  EXPECT_NE(n.look_state.get(), old_look);
  EXPECT_EQ(n.weapons.count(), testkit::standard_weapons().size() + 2);
  EXPECT_EQ(n.gfx_world, world);
  // Only a brush model with surfaces is drawn.
  EXPECT_EQ(n.brush_model_has_surfaces, (std::vector<bool>{true, false}));
  EXPECT_EQ(n.collision.get(), next_collision);
  EXPECT_EQ(n.level, 1u);
  // Sound state 1 came from make() and is dropped only after the new map's parts are made; state 2
  // is the one made ready. No handles were planted, hence "stop 0 handles".
  EXPECT_EQ(made->services.calls,
            (std::vector<std::string>{"props", "drop effects 1", "effects 2", "load map effects 2", "look 1 1", "drop sound 1",
                                      "material 2 absent", "stop 0 handles", "ready engine 2", "reset look"}));
}

// A map may bring an entity world prepared ahead. It is adopted only if it was built on that map's
// own collision; otherwise a fresh one takes its place. Creation and reload must decide alike, so
// both run both cases.
TEST(NetplayCreate, PredictsInTheWorldMadeAheadOnlyForItsOwnCollision) {
  struct Case {
    const char* what;
    bool same_collision;
    bool reload;
  };
  const Case cases[] = {
      {"new game, made from its collision", true, false},
      {"new game, made from other collision", false, false},
      {"new map, made from its collision", true, true},
      {"new map, made from other collision", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedMap map = testing::stairs_map();
    // The same stairs made a second time: equal geometry but another collision object, so identity
    // decides and not content.
    const LoadedMap other = testing::stairs_map();
    auto ahead = net::snapshot::new_entity_world(c.same_collision ? map.collision : other.collision);
    ASSERT_TRUE(ahead);
    // A mark no fresh world has: the entities linked before.
    ahead->linked = {7};
    map.entity_world = std::move(*ahead);
    const auto* collision = map.collision.get();
    std::unique_ptr<Made> made;
    if (c.reload) {
      made = make();
      ASSERT_TRUE(made->netplay);
      ASSERT_TRUE(reload_map(*made->netplay, made->services,
                             NewMap{testing::weapons_registry(), std::move(map), made->services.sound()}));
    } else {
      made = std::make_unique<Made>();
      auto result = new_netplay(testing::weapons_registry(), std::move(map), kServer, made->clock, {}, made->services,
                                made->services.sound());
      ASSERT_TRUE(result) << result.error();
      made->netplay = std::move(*result);
    }
    const net::SnapshotWorld& world = made->netplay->entity_world;
    EXPECT_EQ(world.world.collision.clip_map.get(), collision);
    // The mark 7 survives only in an adopted world; an empty list shows that a fresh one was made.
    EXPECT_EQ(world.linked, c.same_collision ? std::vector<std::uint16_t>{7} : std::vector<std::uint16_t>{});
  }
}

// A refused reload must leave the running game as it was. The only call allowed is the drop of
// sound state 2, the one handed in; the game's own state 1 stays.
TEST(NetplayReload, ErrorsStopBeforeTheOldMapGoes) {
  {
    SCOPED_TRACE("weapon table");
    auto made = make();
    made->services.calls.clear();
    auto r = reload_map(*made->netplay, made->services,
                        NewMap{testing::weapons_registry(300), testing::stairs_map(), made->services.sound()});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("weapon table: ")) << r.error();
    EXPECT_EQ(made->netplay->weapons.count(), testkit::standard_weapons().size());
    EXPECT_EQ(made->netplay->level, 0u);
    EXPECT_EQ(made->services.calls, std::vector<std::string>{"drop sound 2"});
  }
  {
    SCOPED_TRACE("collision");
    auto made = make();
    const auto* collision = made->netplay->collision.get();
    made->services.calls.clear();
    LoadedMap next = testing::stairs_map();
    next.collision.reset();
    // The table offered here is valid and one weapon larger, so the unchanged count below shows
    // that weapons are not swapped in before the collision is checked.
    auto r = reload_map(*made->netplay, made->services,
                        NewMap{testing::weapons_registry(1), std::move(next), made->services.sound()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the map has no collision data");
    // Nothing changes: the weapons, the map, its effects and the sound state stay.
    EXPECT_EQ(made->netplay->weapons.count(), testkit::standard_weapons().size());
    EXPECT_EQ(made->netplay->collision.get(), collision);
    EXPECT_EQ(made->netplay->level, 0u);
    EXPECT_EQ(made->services.calls, std::vector<std::string>{"drop sound 2"});
  }
}

// A session holds its game state from the start: the state is complete only once the server's message
// ended, which is what a load waits for before it prepares the precache list.
TEST(NetplayGameState, CompleteOnlyOnceTheMessageEnded) {
  net::ServerConnection connection;
  EXPECT_EQ(complete_game_state(connection), nullptr);
  auto session = std::make_unique<net::ClientSession>(
      net::session::new_client_session(net::Address::v4({127, 0, 0, 1}, 28960), 1));
  // The reference stays good after the move below, since moving a unique_ptr hands over ownership
  // without moving the session.
  net::ClientSession& held = *session;
  connection.state = net::connection::Connected{std::move(session)};
  ASSERT_NE(game_state_of(connection), nullptr);
  // Here the session already exposes its game state, but ready is still unset, so
  // complete_game_state returns null.
  EXPECT_EQ(complete_game_state(connection), nullptr);
  held.game_state.ready = true;
  EXPECT_EQ(complete_game_state(connection), &held.game_state);
}


// The goggles are on when the weapon step's bit is set; the movement flags' bit of the same value is the
// firing flag, which never switches the picture.
TEST(NightVisionFlag, TheWeaponFlagsSayTheGogglesAreOn) {
  // A null player state counts as goggles off, as does a fresh one.
  sim::state::PlayerState ps;
  EXPECT_FALSE(night_vision_on(nullptr));
  EXPECT_FALSE(night_vision_on(&ps));
  ps.player_flags = 0x40;
  EXPECT_FALSE(night_vision_on(&ps)) << "firing";
  ps.weapon_flags = 0x40;
  EXPECT_TRUE(night_vision_on(&ps));
  ps.player_flags = 0;
  // A second bit is set as well, so the check must mask 0x40 and not compare the whole value.
  ps.weapon_flags = 0x40 | 0x2;
  EXPECT_TRUE(night_vision_on(&ps));
  // With the effects disallowed the goggles are worn but change nothing on screen.
  EXPECT_TRUE(night_vision_shown(&ps, true));
  EXPECT_FALSE(night_vision_shown(&ps, false));
  ps.weapon_flags = 0;
  EXPECT_FALSE(night_vision_shown(&ps, true));
  EXPECT_FALSE(night_vision_shown(nullptr, true));
}

}  // namespace
}  // namespace netplay
