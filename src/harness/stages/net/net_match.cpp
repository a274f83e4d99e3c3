/*
 * Plays a match on a real server with walking clients and one free spectator, each on its own
 * thread and linked to the server by loopback UDP. The server is stepped on the calling thread
 * until each client thread has counted its end in the shared MatchRun, whose counters also time
 * the earthquake and the switch of g_smoothClients. A client first waits for a body, then a Walker
 * sends commands, predicts, interpolates and counts what it sees. Those counts and the server's
 * own are gathered after the threads are joined, and judge turns them into metrics and a list of
 * problems.
 */
#include "harness/stages/net/net_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "harness/netclient/net_stage_client.h"
#include "harness/perf/perf.h"
#include "harness/stages/checks/net_checks.h"
#include "harness/stages/net/net_play.h"
#include "net/game_state.h"
#include "net/menu_answers.h"
#include "net/session.h"
#include "net/snapshot.h"
#include "net/snapshot_world.h"
#include "net/temp_event.h"
#include "net/view.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "server/game/tempev/tempev.h"
#include "server/net/network.h"
#include "sim/cm/query.h"
#include "sim/pm/shake.h"

namespace harness::net_match {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kName = "net-match";
// Bounds a client's wait for a body, and the spectator's waiting and flying together. The walk is
// bounded by its tick count.
constexpr auto kDeadline = 180s;
constexpr auto kSpawnPump = 10ms;
constexpr auto kTick = 33ms;
constexpr auto kTickSlice = 5ms;
// How long the server runs between two looks at the shared counters.
constexpr auto kServerSlice = 100ms;
// Clients use 5000 plus their index, clear of the spectator's 5900 for any index below 900.
constexpr std::uint16_t kClientQportBase = 5000;
constexpr std::uint16_t kSpectatorQport = 5900;
constexpr std::uint32_t kSpectatorFrames = 90;
constexpr float kCrowdedDistance = 40;
// Half the side of the box tested around a player, so the box is 96 units wide on each axis.
constexpr float kCullingHalf = 48;
constexpr float kMovingSpeed = 1;
constexpr std::int32_t kInterpolationDelayMs = 100;
constexpr float kSnapDistance = 40;
constexpr std::uint8_t kInterpolate = 1;
constexpr std::uint8_t kLinearStop = 3;
constexpr std::uint8_t kSpectatorMove = 4;
// Move types from this value up are not counted as wounded.
constexpr std::uint8_t kDeadMove = 7;
// The scale travels in sixteenths: a wire value of 8 means 0.5.
constexpr float kShakeScaleOfWire = 1.0f / 16.0f;
constexpr std::uint16_t kMaterialNames = 255;
// Turns a tick's network time into a share per client: 8 ms gives 2 ms.
constexpr double kPerClientShare = 0.25;

float horizontal(const float* a, const sim::Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Points into the view's own frame list, so fetch it again after each pump and do not keep it
// across one.
const net::SnapshotFrame* newest_frame(const net::ServerConnection& connection) {
  return connection.view.frames.empty() ? nullptr : &connection.view.frames.back().frame;
}

bool is_connected(const net::ServerConnection& connection) {
  return std::holds_alternative<net::connection::Connected>(connection.state);
}

// Each connection gets a socket of its own on a port the system picks. Nothing is returned when
// the bind fails.
std::optional<net::ServerConnection> open_connection(const net::Address& server, std::uint16_t qport, std::string name) {
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::nullopt;
  return net::client::connect_to(server, std::make_unique<net::UdpTransport>(std::move(*socket)),
                                 platform::system_clock(), qport, std::move(name), "");
}

// The client's own entity decides by its type when the frame holds it. The move type is asked only
// when that entity is absent.
bool has_own_body(const net::SnapshotFrame& frame) {
  const sim::state::PlayerState& ps = frame.player_state;
  const net::EntityState* own = net::snapshot::find_entity(frame, ps.client_num);
  return own ? own->type == stages::kPlayerEntity : ps.move_type == stages::kNormalMove;
}

// Visible from the eye's cluster, or, when the eye lies in none, from the origin's; a map without rows
// sees everything.
bool box_visible(const sim::cm::CollisionWorld& world, const sim::Vec3& eye, const sim::Vec3& origin,
                 const net::EntityState& other) {
  const sim::Vec3 mins{other.origin[0] - kCullingHalf, other.origin[1] - kCullingHalf, other.origin[2] - kCullingHalf};
  const sim::Vec3 maxs{other.origin[0] + kCullingHalf, other.origin[1] + kCullingHalf, other.origin[2] + kCullingHalf};
  const auto clusters = sim::cm::clusters_in_box(world, mins, maxs);
  // Missing data counts as visible here and below, so a player is reported as beyond visibility
  // only when the map can show it.
  if (!clusters || clusters->empty()) return true;
  auto pvs = sim::cm::cluster_pvs_at(world, eye);
  if (!pvs) pvs = sim::cm::cluster_pvs_at(world, origin);
  if (!pvs || !pvs->row) return true;
  const std::span<const std::uint8_t> row = *pvs->row;
  return std::ranges::any_of(*clusters, [&](std::int32_t c) {
    if (c < 0) return false;
    // One bit per cluster, lowest bit first: cluster 19 is bit 3 of byte 2. A cluster past the end
    // of the row is not visible.
    const auto byte = static_cast<std::size_t>(c) / 8;
    return byte < row.size() && (row[byte] & (1u << (c % 8))) != 0;
  });
}

// One client's walk. It borrows the report, the connection and the world from client_run, which
// must outlive it, and tick is called once per step after the connection has been pumped.
struct Walker {
  MatchClientReport& report;
  MatchRun& run;
  net::ServerConnection& connection;
  net::SnapshotWorld& world;
  Prediction prediction = {};
  sim::pm::ShakeState shakes = {};
  sim::Vec3 start = {};
  // Empty until the first frame, so the value a client starts with is not taken for a hit.
  std::optional<std::uint8_t> last_damage_event = {};
  std::optional<std::pair<std::uint16_t, std::uint8_t>> last_earthquake = {};
  // Several ticks can see the same snapshot. This number keeps it from being judged twice.
  std::optional<std::uint32_t> last_frame = {};
  std::set<std::uint16_t> players_seen = {};
  // Once set, a linear-stop player counts as one seen again after the switch and no longer as one
  // from before it.
  bool interpolated_seen = false;
  bool counted_smooth = false;
  // Where each player was drawn on the previous tick, by entity number.
  std::map<std::uint16_t, sim::Vec3> drawn = {};
  std::int32_t command_time = 0;

  // Sends one command, then studies the newest frame. The command goes first so that the
  // prediction below already replays it. Without a known server clock no command is sent, and
  // without a frame nothing is measured.
  void tick(std::uint32_t number) {
    const net::SnapshotFrame* frame = newest_frame(connection);
    const std::uint16_t own = frame ? frame->player_state.client_num : 0;
    if (const auto time = net::view::server_time(connection.view, net::client::now_ms(connection))) {
      sim::state::UserCmd command;
      // Times must keep rising even when the clock estimate stands still or steps back: 5000 twice
      // gives 5000 and then 5001. At the largest integer the time stays put, as adding one would
      // overflow.
      command.time = std::max(*time, command_time == std::numeric_limits<std::int32_t>::max() ? command_time
                                                                                             : command_time + 1);
      command_time = command.time;
      // The division drops the remainder, so the heading turns by 90 degrees every 30 ticks, about
      // a second. The client number adds 13 degrees each: tick 65 of client 2 gives 180 + 26 =
      // 206.
      command.angles[1] = yaw_units(static_cast<float>((number / 30) * 90 + own * 13));
      command.forward_move = 127;
      net::view::push_usercmd(prediction.commands, command);
      stages::send_command_packet(connection, command);
    }
    if (!frame) return;
    const sim::state::PlayerState& ps = frame->player_state;
    const sim::Vec3 origin{ps.origin[0], ps.origin[1], ps.origin[2]};
    // Any change of the value counts as one event, whatever the difference.
    if (last_damage_event && *last_damage_event != ps.damage_event) {
      ++report.damage_events;
      if (ps.move_type < kDeadMove) ++report.wounds;
    }
    last_damage_event = ps.damage_event;

    // The entities are linked before the prediction runs, so the predicted move meets the players
    // of this same frame.
    net::snapshot::link_entities(world, *frame, own);
    // The counter runs over the whole walk, so the difference across the call is what this pass
    // added.
    const std::uint32_t corrections_before = prediction.corrections;
    const Predicted predicted = predict(prediction, *frame, {world.world, run.params, run.weapons.get()});
    const sim::Vec3 at{predicted.state.origin[0], predicted.state.origin[1], predicted.state.origin[2]};
    // Measured from the predicted place and without height. Passes with another player this close
    // are counted apart and their corrections left out, so judge_client weighs clear passes
    // against clear corrections.
    const bool crowded = std::ranges::any_of(frame->entities, [&](const net::EntityState& e) {
      return e.type == stages::kPlayerEntity && e.number != own && horizontal(e.origin, at) <= kCrowdedDistance;
    });
    if (crowded) {
      ++report.crowded_passes;
    } else {
      ++report.clear_passes;
      report.corrections += prediction.corrections - corrections_before;
    }
    report.max_ahead = std::max<std::uint64_t>(report.max_ahead, predicted.replayed);
    // Uses the server's origin and not the predicted one, so it shows that the server itself moved
    // the client. It is the farthest distance from the start, so walking back does not lower it.
    report.moved = std::max(report.moved, horizontal(ps.origin, start));

    const sim::Vec3 eye{origin[0], origin[1], origin[2] + ps.view_height};
    for (const net::EntityState& e : frame->entities) {
      if (e.type != net::entity_type::kTempEvent || e.event != static_cast<std::uint8_t>(net::tempev::kEarthquake)) continue;
      const std::pair<std::uint16_t, std::uint8_t> key{e.number, e.event_sequence};
      // An event can stay in several snapshots. The entity number with its sequence tells a repeat
      // from a new one.
      if (last_earthquake == key) continue;
      last_earthquake = key;
      ++report.earthquakes;
      // The event carries the shake's numbers in its velocity field, with the scale first.
      sim::pm::start_shake(shakes, frame->server_time, eye, e.velocity[0] * kShakeScaleOfWire,
                           static_cast<std::int32_t>(e.velocity[1]), {e.origin[0], e.origin[1], e.origin[2]},
                           e.velocity[2]);
    }
    // Sampled on each tick, since the shake at the eye changes with time and place. The strongest
    // value is kept.
    report.shake_max = std::max(report.shake_max, sim::pm::shake_scale(shakes, frame->server_time, eye));

    if (last_frame != frame->number) {
      last_frame = frame->number;
      // A kill-cam replays the killer's archived view, culled at the server from an eye this client cannot
      // rebuild; only its own views are judged.
      const bool replay = frame->follow && frame->follow->archive_ms > 0;
      if (!replay) watch_players(*frame, own, eye, origin);
    }
    // Drawn 100 ms behind the command time, so that there is usually a snapshot on either side to
    // interpolate between.
    const std::vector<net::EntityState> lerped =
        net::view::entity_at(connection.view, command_time - kInterpolationDelayMs, true, own, false);
    std::map<std::uint16_t, sim::Vec3> now;
    for (const net::EntityState& e : lerped) {
      if (e.type != stages::kPlayerEntity) continue;
      const sim::Vec3 p{e.origin[0], e.origin[1], e.origin[2]};
      // Only a player drawn on the previous tick has a step to measure. One that comes back after
      // an absence starts afresh, so its new place is not taken for a jump.
      if (const auto before = drawn.find(e.number); before != drawn.end()) {
        const float step = sim::length(sim::sub(p, before->second));
        ++report.interp_steps;
        report.max_step = std::max(report.max_step, step);
        // At the speed of 250 set for this match a player covers about 8 units in 33 ms, so a step
        // above 40 is a jump and not running.
        if (step > kSnapDistance) ++report.interp_snaps;
      }
      now.emplace(e.number, p);
    }
    drawn = std::move(now);
  }

  // Judges one snapshot: which players were sent, whether they could be visible, and which
  // interpolation mode the moving ones use. Called once per new frame number, or the counts would
  // depend on the tick rate.
  void watch_players(const net::SnapshotFrame& frame, std::uint16_t own, const sim::Vec3& eye, const sim::Vec3& origin) {
    std::uint64_t players = 0;
    for (const net::EntityState& e : frame.entities) {
      if (e.type != stages::kPlayerEntity) continue;
      ++players;
      // Grows over the whole walk and is compared below with what a single frame holds.
      players_seen.insert(e.number);
      if (e.number == own) continue;
      if (!box_visible(world.world.collision, eye, origin, e)) ++report.beyond_visibility;
      // Slow or standing players are skipped, so the modes are counted for moving ones alone.
      if (std::hypot(e.velocity[0], e.velocity[1]) <= kMovingSpeed) continue;
      if (e.interp_mode == kInterpolate) {
        ++report.interpolate;
        interpolated_seen = true;
      } else if (e.interp_mode == kLinearStop && !interpolated_seen) {
        // Reaching kSmoothSightings tells the stage that this client has seen enough of the first
        // mode. When all clients have, the server loop can switch the setting without waiting for
        // its timer.
        if (++report.linear_stop_first == kSmoothSightings && !counted_smooth) {
          counted_smooth = true;
          ++run.smooth;
        }
      } else if (e.interp_mode == kLinearStop) {
        ++report.linear_stop_again;
      } else {
        ++report.other;
      }
    }
    // Fewer players in this frame than met so far means the server held some back: three met and
    // two present counts as one such snapshot.
    if (players < players_seen.size()) ++report.withheld;
    // An entity belongs either to the visible list or to the compass list, so one found in both is
    // counted.
    for (const net::EntityState& compass : frame.compass_entities) {
      if (net::snapshot::find_entity(frame, compass.number)) ++report.visible_and_compass;
    }
    report.max_players = std::max(report.max_players, players);
  }
};

std::string quoted_list(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back(fmt::format("\"{}\"", name));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// Adds one text per fault. A client that was refused, got no snapshot or got no body gives just
// that one, because its remaining counters would fail too and bury the cause.
void judge_client(std::vector<std::string>& problems, std::size_t i, const MatchClientReport& c) {
  if (c.refused) {
    problems.push_back(fmt::format("client {} refused: {}", i, *c.refused));
    return;
  }
  if (!c.got_snapshot) {
    problems.push_back(fmt::format("client {} never received a snapshot", i));
    return;
  }
  if (!c.got_body) {
    problems.push_back(fmt::format("client {} was never given a body", i));
    return;
  }
  const bool team_menu = std::ranges::find(c.menus, "team_marinesopfor") != c.menus.end();
  const bool class_menu = std::ranges::any_of(c.menus, [](const std::string& m) { return m.starts_with("changeclass"); });
  if (!team_menu || !class_menu) {
    problems.push_back(
        fmt::format("client {}: the scripts opened {} instead of the team and class menus", i, quoted_list(c.menus)));
  }
  if (c.max_materials == 0) problems.push_back(fmt::format("client {} was told no materials", i));
  if (c.moved < 50) {
    problems.push_back(fmt::format("client {}: the server did not move it ({:.0f} units in {} frames)", i, c.moved, kWalkTicks));
  }
  if (c.beyond_visibility > 0) {
    problems.push_back(fmt::format("client {}: {} players were sent from beyond its visibility", i, c.beyond_visibility));
  }
  if (c.visible_and_compass > 0) {
    problems.push_back(
        fmt::format("client {}: {} entities were sent both as visible and as compass actors", i, c.visible_and_compass));
  }
  if (c.max_players < 6) {
    problems.push_back(fmt::format("client {} saw at most {} other players of {} bots", i, c.max_players, kBots));
  }
  // Both modes must have been seen, the second only after the first. A linear stop after the
  // switch or any third mode is a fault.
  if (c.linear_stop_first == 0 || c.interpolate == 0 || c.linear_stop_again + c.other > 0) {
    problems.push_back(fmt::format("client {}: moving players' trajectory types do not follow g_smoothClients 1 then 0: "
                                   "{} TR_LINEAR_STOP, then {} TR_INTERPOLATE, {} TR_LINEAR_STOP again, {} other",
                                   i, c.linear_stop_first, c.interpolate, c.linear_stop_again, c.other));
  }
  if (c.max_ahead == 0) problems.push_back(fmt::format("client {}: prediction never ran ahead of the server", i));
  // At least 100 clear passes are needed before the share of corrections below says much.
  if (c.clear_passes <= 99) {
    problems.push_back(fmt::format("client {}: only {} of {} prediction passes were clear of other players ({} crowded)", i,
                                   c.clear_passes, c.clear_passes + c.crowded_passes, c.crowded_passes));
  }
  // Allows one correction in seven clear passes: 700 passes may have 100, while 101 corrections
  // would need 707.
  if (c.clear_passes < 7 * c.corrections) {
    problems.push_back(fmt::format("client {}: the server corrected {} of {} predictions", i, c.corrections, c.clear_passes));
  }
  if (c.earthquakes == 0) {
    problems.push_back(fmt::format("client {} was never told of the earthquake", i));
  } else if (c.shake_max <= 0) {
    // Asked only of a client that was told of the earthquake, so one cause does not give two
    // texts.
    problems.push_back(fmt::format("client {}'s camera did not shake in the earthquake", i));
  }
  if (c.wounds > 0 && c.damage_events == 0) {
    problems.push_back(fmt::format("client {}: wounded {} times but damage_event never counted up", i, c.wounds));
  }
  // Allows one jump in a hundred steps: 400 steps may hold 4, and a fifth would need 500. No steps
  // at all is a fault as well.
  if (c.interp_steps == 0 || c.interp_steps < 100 * c.interp_snaps) {
    problems.push_back(fmt::format("client {}: {} of {} interpolated steps jumped over {} units (max {:.0f})", i,
                                   c.interp_snaps, c.interp_steps, kSnapDistance, c.max_step));
  }
}

// Folds the clients' counters into one set of metrics. Clients without a body or walking time are
// left out, and with none left no client metrics are written, which also avoids dividing by zero.
void add_aggregates(StageReport& report, const std::vector<MatchClientReport>& clients) {
  std::vector<const MatchClientReport*> valid;
  for (const MatchClientReport& c : clients) {
    if (c.got_body && c.secs > 0) valid.push_back(&c);
  }
  if (valid.empty()) return;
  const auto n = static_cast<double>(valid.size());
  double secs = 0;
  for (const auto* c : valid) secs += c->secs;
  const double m = secs / n;
  // Takes a pointer to a member, so one helper serves counters of different number types.
  const auto sum = [&](auto field) {
    double total = 0;
    for (const auto* c : valid) total += static_cast<double>(c->*field);
    return total;
  };
  const auto most = [&](auto field) {
    double top = 0;
    for (const auto* c : valid) top = std::max(top, static_cast<double>(c->*field));
    return top;
  };
  // Mean count over mean time: 1000 and 3000 bytes in walks of 10 s each give 2000 / 10 = 200
  // bytes per second per client.
  report.metrics["client.down_bytes_per_sec"] = sum(&MatchClientReport::bytes_down) / n / m;
  report.metrics["client.up_bytes_per_sec"] = sum(&MatchClientReport::bytes_up) / n / m;
  report.metrics["client.snapshots_per_sec"] = sum(&MatchClientReport::snapshots) / n / m;
  report.metrics["client.crowded_passes"] = sum(&MatchClientReport::crowded_passes);
  report.metrics["client.wounds"] = sum(&MatchClientReport::wounds);
  report.metrics["client.damage_events"] = sum(&MatchClientReport::damage_events);
  report.metrics["client.max_hud_elems"] = most(&MatchClientReport::max_hud_elems);
  report.metrics["client.camera_shake_max"] = most(&MatchClientReport::shake_max);
  report.metrics["client.max_players_seen"] = most(&MatchClientReport::max_players);
  report.metrics["client.max_interp_step"] = most(&MatchClientReport::max_step);
  report.metrics["client.interp_snaps"] = sum(&MatchClientReport::interp_snaps);
  report.metrics["client.unusable_snapshots"] = sum(&MatchClientReport::unusable_snapshots);
  report.metrics["client.prediction_passes"] = sum(&MatchClientReport::clear_passes);
  report.metrics["client.prediction_corrections"] = sum(&MatchClientReport::corrections);
  report.metrics["client.prediction_max_ahead"] = most(&MatchClientReport::max_ahead);
  if (sum(&MatchClientReport::wounds) == 0) report.notes.emplace_back("damage feedback untested: no bot wounded a client");
}

// Counts a thread body's end however it ends, so that the server loop stops once all have.
struct Ended {
  MatchRun& run;
  ~Ended() { ++run.ended; }
};

}  // namespace

// Takes the waiting menu events, records what they opened and queues the answers. It has to run
// throughout the connection, as a client that leaves its menus unanswered does not get its team
// and class. Without a connected session it does nothing.
void drain_ui(net::ServerConnection& connection, std::uint64_t& class_counter, MatchClientReport& report) {
  auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  if (!connected) return;
  net::ui::GameState& state = connected->session->game_state;
  std::vector<net::ui::UiEvent> events(std::make_move_iterator(state.events.begin()),
                                       std::make_move_iterator(state.events.end()));
  // The events were moved out above. Clearing the list keeps the next call from answering them
  // again.
  state.events.clear();
  for (const net::ui::UiEvent& event : events) {
    // The names are copied here because the events themselves are moved into menu_responses below.
    if (const auto* open = std::get_if<net::ui::event::OpenMenu>(&event)) report.menus.push_back(open->name);
  }
  report.max_hud_elems = std::max<std::uint64_t>(report.max_hud_elems, state.hud_elems.size());
  std::uint64_t materials = 0;
  // Counts the named entries from 1 up. Index 0 is left out.
  for (std::uint32_t n = 1; n <= kMaterialNames; ++n) {
    if (!net::ui::material_name(state, n).empty()) ++materials;
  }
  report.max_materials = std::max(report.max_materials, materials);
  // The counter belongs to the caller and is handed in on each call for the same connection.
  const net::ui::MenuAnswers answers = net::ui::menu_responses(class_counter, std::move(events), true);
  for (const std::string& command : answers.commands) net::client::send_command(connection, command);
}

// Connects, answers menus until the client has a body, then walks for kWalkTicks steps. Each early
// return leaves the report as far as it got, and judge_client reads from its flags how far that
// was.
MatchClientReport client_run(const net::Address& server, std::uint16_t index, MatchRun& run) {
  MatchClientReport report;
  auto opened = open_connection(server, static_cast<std::uint16_t>(kClientQportBase + index), fmt::format("net{}", index));
  if (!opened) return report;
  net::ServerConnection& connection = *opened;
  // A world per client, because each links the entities of its own snapshots into it.
  auto world = net::snapshot::new_entity_world(run.clip_map);
  if (!world) return report;
  std::uint64_t class_counter = 0;

  const auto deadline = Clock::now() + kDeadline;
  for (;;) {
    if (Clock::now() > deadline || run.stop) return report;
    net::client::pump_connection(connection, std::chrono::duration_cast<std::chrono::milliseconds>(kSpawnPump));
    drain_ui(connection, class_counter, report);
    if (const auto* refused = std::get_if<net::connection::Refused>(&connection.state)) {
      report.refused = refused->reason;
      return report;
    }
    const net::SnapshotFrame* frame = newest_frame(connection);
    if (!frame) continue;
    report.got_snapshot = true;
    // No movement commands go out during this phase, so the client's packet is sent by hand here.
    if (auto* connected = std::get_if<net::connection::Connected>(&connection.state); connected && connection.socket) {
      net::session::send_client_packet(*connected->session, *connection.socket);
    }
    // The frame may show another player's state, so the slot must also be one that belongs to the
    // test clients.
    if (has_own_body(*frame) && frame->player_state.client_num >= kFirstClientSlot) break;
  }

  report.got_body = true;
  // The spectator, the earthquake and the timer for the smoothing switch all wait for this count.
  ++run.spawned;
  // Used for the start position alone, before the next pump can change the frame list.
  const net::SnapshotFrame& first = *newest_frame(connection);
  Walker walker{.report = report, .run = run, .connection = connection, .world = *world};
  walker.start = {first.player_state.origin[0], first.player_state.origin[1], first.player_state.origin[2]};
  const auto walk_start = Clock::now();
  auto next = walk_start;
  for (std::uint32_t number = 0; number < kWalkTicks; ++number) {
    // Advanced by a fixed amount from the start and not from the present time, so a slow tick is
    // caught up and the walk does not drift.
    next += kTick;
    while (Clock::now() < next) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
      // The time may run out between the loop's check and this subtraction, so a negative rest
      // becomes 0. The upper bound keeps each pump to 5 ms.
      net::client::pump_connection(connection, std::clamp(left, std::chrono::milliseconds(0),
                                                          std::chrono::duration_cast<std::chrono::milliseconds>(kTickSlice)));
    }
    drain_ui(connection, class_counter, report);
    walker.tick(number);
  }
  report.secs = std::chrono::duration<double>(Clock::now() - walk_start).count();
  // The session's counters are read before the connection is closed.
  if (const auto* connected = std::get_if<net::connection::Connected>(&connection.state)) {
    report.snapshots = connected->session->received_messages;
    report.bytes_down = connected->session->received_bytes;
    report.bytes_up = connected->session->sent_bytes;
    report.unusable_snapshots = connected->session->snapshots_lost;
  }
  net::client::close_connection(connection);
  return report;
}

// Holds the MatchRun by shared pointer for as long as the client runs.
MatchClientReport client_thread(net::Address server, std::uint16_t index, std::shared_ptr<MatchRun> run) {
  return client_run(server, index, *run);
}

// Joins once all clients have spawned and flies forward without picking a team. The report keeps
// the first and last place, from which judge takes the distance flown.
SpectatorReport spectator_run(const net::Address& server, MatchRun& run) {
  SpectatorReport report;
  const auto deadline = Clock::now() + kDeadline;
  while (run.spawned < kClients && !run.stop && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  auto opened = open_connection(server, kSpectatorQport, "netspec");
  if (!opened) return report;
  net::ServerConnection& connection = *opened;
  std::int32_t command_time = 0;
  std::uint32_t frames = 0;
  while (frames < kSpectatorFrames && !run.stop && Clock::now() < deadline) {
    net::client::pump_connection(connection, 33ms);
    if (auto* connected = std::get_if<net::connection::Connected>(&connection.state)) {
      // Menu events are dropped unanswered, which is what leaves this client without a team.
      connected->session->game_state.events.clear();
    }
    connection.received_commands.clear();
    const net::SnapshotFrame* frame = newest_frame(connection);
    if (!frame) continue;
    report.had_frame = true;
    report.is_spectator = frame->player_state.move_type == kSpectatorMove;
    // A frame in another move type does not count towards kSpectatorFrames, so the loop goes on
    // until the deadline if the client never becomes a spectator.
    if (!report.is_spectator) continue;
    const sim::Vec3 origin{frame->player_state.origin[0], frame->player_state.origin[1], frame->player_state.origin[2]};
    // Set with the first counted frame. Later frames move the last origin alone.
    if (frames == 0) report.first_origin = origin;
    report.last_origin = origin;
    if (const auto time = net::view::server_time(connection.view, net::client::now_ms(connection))) {
      sim::state::UserCmd command;
      command.time = std::max(*time, command_time + 1);
      command_time = command.time;
      command.forward_move = 127;
      stages::send_command_packet(connection, command);
    }
    ++frames;
  }
  if (is_connected(connection)) net::client::close_connection(connection);
  return report;
}

// The client count is the one stored after the previous server slice, so it can lag behind the
// tick by up to a slice.
void record_frame(std::vector<FrameSample>& samples, std::size_t connected, const server::FrameTiming& timing) {
  samples.push_back({timing.total_ms, timing.net_ms, connected});
}

// Due as soon as all clients have seen enough of the first mode, or after kSmoothSwitchAfter as a
// fallback. The time is rounded down to whole seconds, so 5.9 s counts as 5. Without a start time
// the fallback does not apply.
bool smooth_switch_due(std::uint32_t smooth, std::optional<std::chrono::nanoseconds> since_four_spawned) {
  if (smooth >= kClients) return true;
  return since_four_spawned && std::chrono::floor<std::chrono::seconds>(*since_four_spawned) >= kSmoothSwitchAfter;
}

// Works on the gathered outcome alone and needs no server. All checks run and their texts are
// joined with "; ", so one failure does not hide another.
StageReport judge(const MatchOutcome& o) {
  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  std::vector<std::string> problems;
  if (o.switch_failure) problems.push_back(*o.switch_failure);
  if (!o.switched) problems.emplace_back("the clients finished before g_smoothClients was turned off");
  if (o.axis_kills + o.allies_kills > 0 && o.axis_score + o.allies_score == 0) {
    problems.emplace_back("kills were made but no team score was set");
  }
  // Both comparisons are strict, so a tie in kills or in scores is no fault. Kills of 3 for axis
  // and 5 for allies with scores of 50 and 30 are one.
  if ((o.allies_kills < o.axis_kills && o.axis_score < o.allies_score) ||
      (o.axis_kills < o.allies_kills && o.allies_score < o.axis_score)) {
    problems.push_back(fmt::format("team scores follow the wrong team: kills axis {} allies {}, scores axis {} allies {}",
                                   o.axis_kills, o.allies_kills, o.axis_score, o.allies_score));
  }
  const sim::Vec3& a = o.spectator.first_origin;
  const sim::Vec3& b = o.spectator.last_origin;
  // The straight line between the first and last place, not the length of the path.
  const double flown = std::sqrt(std::pow(b[0] - a[0], 2) + std::pow(b[1] - a[1], 2) + std::pow(b[2] - a[2], 2));
  if (!o.spectator.had_frame || !o.spectator.is_spectator) {
    problems.emplace_back("the team-less client never became a spectator");
  } else if (flown < 100) {
    problems.push_back(fmt::format("the free spectator flew {:.0f} units in {} frames", flown, kSpectatorFrames));
  }
  report.metrics["spectator.flown_units"] = flown;

  std::uint64_t withheld = 0;
  for (const MatchClientReport& c : o.clients) withheld += c.withheld;
  report.metrics["client.withheld_snapshots"] = static_cast<double>(withheld);
  report.metrics["map.has_visibility"] = o.has_visibility ? 1 : 0;
  if (o.has_visibility) {
    const bool bodied = std::ranges::any_of(o.clients, [](const MatchClientReport& c) { return c.got_body; });
    // Asked only when some client had a body, since otherwise no player could have been held back
    // from one.
    if (bodied && withheld == 0) problems.emplace_back("no client was ever denied a player: the wall-separated ones were still sent");
  } else {
    report.notes.emplace_back("culling untested: the map has no visibility data");
  }
  for (std::size_t i = 0; i < o.clients.size(); ++i) judge_client(problems, i, o.clients[i]);
  add_aggregates(report, o.clients);

  std::vector<double> net_ms;
  std::vector<double> tick_ms;
  for (const FrameSample& s : o.samples) {
    // Ticks with fewer clients connected are cheaper and would pull the percentiles down.
    if (s.connected < kClients) continue;
    net_ms.push_back(s.net_ms);
    tick_ms.push_back(s.tick_ms);
  }
  const auto net_summary = perf::percentiles(net_ms);
  const auto tick_summary = perf::percentiles(tick_ms);
  // Without any full tick there is nothing to summarise, and that is reported as a problem.
  if (net_summary && tick_summary) {
    report.metrics["server.net_ms_p50"] = net_summary->p50;
    report.metrics["server.net_ms_p99"] = net_summary->p99;
    report.metrics["server.net_ms_per_client_p50"] = net_summary->p50 * kPerClientShare;
    report.metrics["server.tick_ms_p50"] = tick_summary->p50;
    report.metrics["server.tick_ms_p99"] = tick_summary->p99;
  } else {
    problems.push_back(fmt::format("no server ticks ran with all {} clients connected", kClients));
  }
  report.metrics["server.snapshots_out"] = static_cast<double>(o.snapshots_out);
  report.metrics["server.bytes_out"] = static_cast<double>(o.bytes_out);
  report.metrics["server.bytes_in"] = static_cast<double>(o.bytes_in);
  if (o.script_errors > 0) problems.push_back(fmt::format("{} script runtime errors", o.script_errors));
  report.notes.push_back(fmt::format("{} clients and {} bots on mp_ruins over loopback UDP", kClients, kBots));
  if (!problems.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(problems, "; "));
  }
  return report;
}

// Sets up the server, starts the threads and steps the server until they have ended. A missing
// install or socket skips the stage, while a server that cannot be set up fails it. The server's
// state is read after the joins, and judge gives the verdict.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return StageReport::failed(std::string(kName), std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "cannot bind a UDP socket";
    return report;
  }
  auto samples = std::make_shared<std::vector<FrameSample>>();
  auto connected = std::make_shared<std::size_t>(0);
  // Called for the server's frames, which run on this thread inside run_for, so the samples need
  // no lock.
  server.frame_observer = [samples, connected](const server::FrameTiming& timing) {
    record_frame(*samples, *connected, timing);
  };
  // The settings come before the map so that the level starts with them, and the bots come after
  // it because they join a running level.
  constexpr std::array<std::string_view, 9> kSetUp = {
      "set g_gametype war", "set scr_war_timelimit 0", "set scr_war_scorelimit 0", "set g_speed 250",
      "set jump_height 45", "set friction 6", "set sv_mapRotation \"gametype war map mp_ruins\"", "map mp_ruins",
      "bots 12"};
  if (auto error = stages::exec_lines(server, kSetUp)) {
    server.frame_observer = nullptr;
    return StageReport::failed(std::string(kName), std::move(*error));
  }
  const sim::world::World* world = stages::level_world(server);
  if (!world || !world->collision.clip_map) {
    server.frame_observer = nullptr;
    return StageReport::failed(std::string(kName), "the map has no collision data");
  }
  // Filled completely before the first thread starts. The map, weapons and movement values come
  // from the loaded level, so the clients predict with the same data as the server.
  auto run = std::make_shared<MatchRun>();
  run->server = *address;
  run->clip_map = world->collision.clip_map;
  run->weapons = stages::prediction_context(server);
  run->params = stages::live_move_params(server);

  std::vector<ClientThread<MatchClientReport>> clients(kClients);
  for (std::uint16_t i = 0; i < kClients; ++i) {
    auto result = clients[i].result;
    clients[i].thread = platform::Thread(fmt::format("net-match-{}", i), [result, run, i](std::stop_token) {
      // Declared before the result is written, so its destructor runs after that: once the count
      // is full, the results are in place.
      const Ended ended{*run};
      *result = client_thread(run->server, i, run);
    });
  }
  std::vector<ClientThread<SpectatorReport>> spectator(1);
  {
    auto result = spectator[0].result;
    spectator[0].thread = platform::Thread("net-match-spectator", [result, run](std::stop_token) {
      const Ended ended{*run};
      *result = spectator_run(run->server, *run);
    });
  }

  MatchOutcome outcome;
  bool shaken = false;
  std::optional<Clock::time_point> four_at;
  std::vector<std::uint64_t> slot_snapshots;
  // One more than the clients, for the spectator. The threads depend on this loop for their
  // snapshots, so it may not stop while any of them still runs.
  while (run->ended < kClients + 1) {
    server::run_for(server, kServerSlice);
    // Taken once, when the last client has spawned. The fallback of smooth_switch_due counts from
    // here.
    if (run->spawned >= kClients && !four_at) four_at = Clock::now();
    if (!shaken && run->spawned >= kClients) {
      // The earthquake starts at the first client found in the game. If there is none yet, the
      // flag stays unset and the next slice tries again.
      for (const server::GameClient& c : server.level.clients) {
        if (c.connection_state != server::GameClient::kInGame) continue;
        server::tempev::earthquake(server.level.temp_events, server.level_time,
                                   {c.ps.origin[0], c.ps.origin[1], c.ps.origin[2]}, {0.6f, 15000, 16000});
        shaken = true;
        break;
      }
    }
    if (!outcome.switched &&
        smooth_switch_due(run->smooth, four_at ? std::optional(Clock::now() - *four_at) : std::nullopt)) {
      if (auto error = server::exec_text(server, "set g_smoothClients 0")) {
        outcome.switch_failure = "set g_smoothClients 0: " + *error;
      }
      // Set even when the command failed, so it is tried once and the failure is kept for judge.
      outcome.switched = true;
    }
    *connected = stages::connected_clients(server);
    // A slot's counters go with its client: the most each slot reached is what it sent.
    if (const auto* state = dynamic_cast<const server::NetState*>(server.network.get()); state && state->net) {
      // Grows with the server's list but does not shrink, so the count of a slot that is gone is
      // kept.
      slot_snapshots.resize(std::max(slot_snapshots.size(), state->net->clients.size()));
      for (std::size_t n = 0; n < state->net->clients.size(); ++n) {
        if (state->net->clients[n]) slot_snapshots[n] = std::max(slot_snapshots[n], state->net->clients[n]->session.snapshots_sent);
      }
    }
  }
  outcome.clients = join_clients(std::move(clients));
  outcome.spectator = join_clients(std::move(spectator)).front();
  run->stop = true;
  server.frame_observer = nullptr;

  // Kills are read from the clients still in the game and added up by team, to be compared with
  // the team scores.
  for (const server::GameClient& c : server.level.clients) {
    if (c.connection_state != server::GameClient::kInGame) continue;
    if (c.team == server::GameClient::kTeamAxis) outcome.axis_kills += c.kills;
    if (c.team == server::GameClient::kTeamAllies) outcome.allies_kills += c.kills;
  }
  outcome.axis_score = server.level.team_scores[server::GameClient::kTeamAxis];
  outcome.allies_score = server.level.team_scores[server::GameClient::kTeamAllies];
  // Visibility needs more than one row as well as data. Otherwise judge notes culling as untested
  // and does not fail the stage for it.
  outcome.has_visibility = run->clip_map->vis_row_count > 1 && run->clip_map->visibility && !run->clip_map->visibility->empty();
  outcome.samples = std::move(*samples);
  if (const auto* state = dynamic_cast<const server::NetState*>(server.network.get()); state && state->net) {
    outcome.bytes_out = state->net->bytes_sent;
    outcome.bytes_in = state->net->bytes_received;
  }
  // Adds up the highest count each slot reached while the loop ran.
  for (const std::uint64_t sent : slot_snapshots) outcome.snapshots_out += sent;
  outcome.script_errors = stages::script_error_count(server);
  return judge(outcome);
}

}  // namespace harness::net_match
