/*
 * Runs a server on the stage thread and a client on a second one, and turns what the client saw
 * into a report. On each pass the client pumps its connection, answers menus and hands its newest
 * frame to the observer, which adds to one watch. The client's slot and ready flag go to the stage
 * thread, which then orders a single kill. The finished watch comes back after the join, and the
 * verdict reads it together with the killer's number.
 */
#include "harness/stages/net_play/net_killcam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "harness/stages/common/support.h"
#include "harness/stages/net/net_play.h"
#include "net/connection.h"
#include "net/menu_answers.h"
#include "net/session.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/server.h"

namespace harness::net_killcam {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// This is the one time limit of the stage: the server loop has none and runs until the client
// thread reports that it finished.
constexpr auto kClientDeadline = 240s;
constexpr auto kPumpWait = 33ms;
constexpr auto kServerSlice = 100ms;
constexpr std::uint8_t kNormalMove = 0;
// A frame counts as a respawn only with a move type below this value.
constexpr std::uint8_t kDeadMove = 7;
// The key is searched for anywhere in the localized name, so KILLCAM_PRESS_TO_SKIP matches as
// well.
constexpr std::string_view kSkipPromptKey = "PRESS_TO";

std::string optional_number(std::optional<std::uint16_t> n) { return n ? fmt::format("Some({})", *n) : "None"; }

// A corpse names its former player in other_num. Its own entity number says nothing about whose
// body it is.
bool has_corpse_of(const net::SnapshotFrame& frame, std::uint16_t client) {
  return std::ranges::any_of(frame.entities,
                             [client](const net::EntityState& e) { return e.type == kCorpseType && e.other_num == client; });
}

// The server leaves the viewer's own entity out of its snapshots; then the player state stands in for it:
// a player walking the map is a player entity, anything else is no entity at all.
std::optional<std::uint8_t> own_entity_type(const net::SnapshotFrame& frame, std::uint16_t number) {
  if (const net::EntityState* own = net::snapshot::find_entity(frame, number)) return own->type;
  if (frame.player_state.move_type == kNormalMove) return kPlayerType;
  return std::nullopt;
}

bool skip_prompt_shown(const net::ui::GameState& state) {
  // An element counts with type 1 and a nonzero text index. The index is resolved through the game
  // state's localized strings, so the frame alone is not enough to find the prompt.
  return std::ranges::any_of(state.hud_elems, [&](const net::HudElemState& elem) {
    return elem.type == 1 && elem.text != 0 &&
           net::ui::localized_name(state, elem.text).find(kSkipPromptKey) != std::string_view::npos;
  });
}

}  // namespace

// The check for dead players comes first because it applies to every frame. The rest splits by
// phase: no follow view before any kill-cam means waiting for a body, a follow view with a
// look-back is the replay, and no follow view after that is the end.
void observe(KillcamObserver& observer, const net::SnapshotFrame& frame, const net::ui::GameState& state) {
  KillcamWatch& watch = observer.watch;
  for (const net::EntityState& entity : frame.entities) {
    if (entity.type != kPlayerType) continue;
    if ((entity.flags & kDeadBit) == 0) {
      // Being seen alive clears the entry, so the next death gets a full grace period of its own.
      observer.dead_since.erase(entity.number);
      continue;
    }
    // try_emplace keeps the first time and ignores later ones. A player first seen dead at 2000 is
    // within the grace period at 3500 and past it at 3501.
    const std::int32_t since = observer.dead_since.try_emplace(entity.number, frame.server_time).first->second;
    // This counts each player on each pass, so one body that stays missing raises the number again
    // and again.
    if (!has_corpse_of(frame, entity.number) && frame.server_time - since > kCorpseGraceMs) ++watch.dead_without_corpse;
  }
  const bool own_corpse = has_corpse_of(frame, watch.own_number);
  const sim::state::PlayerState& ps = frame.player_state;
  // While the client follows someone, the player state belongs to the followed player, so the
  // client's own number has to come from the follow view.
  const std::uint16_t own_number = frame.follow ? frame.follow->client_num : ps.client_num;
  const std::optional<std::uint8_t> own_type = own_entity_type(frame, own_number);

  if (!frame.follow) {
    if (watch.killcam_snapshots > 0) {
      watch.killcam_ended = true;
      // With no own type the earlier answers stand. Otherwise respawned is judged anew on each
      // frame, and the corpse is looked up only in a frame that shows the new body.
      if (own_type) {
        watch.respawned = *own_type == kPlayerType && ps.move_type < kDeadMove;
        if (watch.respawned) watch.body_persisted = own_corpse;
      }
    } else if (own_type == kPlayerType) {
      // The slot is fixed at the first pass with a body. Later passes compare corpses and viewers
      // with this number, so it must not move.
      if (!observer.slot_published) {
        watch.own_number = ps.client_num;
        observer.slot_published = true;
      }
      watch.given_body = true;
      // The test for equality fires once, at pass 90, and ready is not cleared afterwards. Passes
      // without a body do not reset the count.
      if (++observer.bodied_passes == kReadyPasses) observer.ready = true;
    }
    return;
  }
  const net::FollowView& follow = *frame.follow;
  // A follow view with no look-back shows a player live, so it is no replay and leaves the
  // kill-cam fields untouched.
  if (follow.archive_ms == 0) return;
  ++watch.killcam_snapshots;
  watch.max_look_back_ms = std::max(watch.max_look_back_ms, follow.archive_ms);
  // The age is the frame time less the replayed state's command time: 5000 - 3000 gives 2000 ms.
  // The smallest age is kept, so a single fresh state is enough to fail the verdict.
  watch.min_archive_age_ms = std::min(watch.min_archive_age_ms, frame.server_time - ps.command_time);
  watch.followed = follow.spectatorclient;
  // In a right frame the player state is that of the followed player, the viewer is this client,
  // and the two differ. Breaking several of these in one frame still counts once.
  if (follow.spectatorclient != ps.client_num || follow.client_num != watch.own_number ||
      follow.spectatorclient == follow.client_num) {
    ++watch.mixups;
  }
  if (own_corpse) watch.corpse_while_dead = true;
  if (skip_prompt_shown(state)) watch.skip_prompt_seen = true;
}

std::vector<std::string> verdict(const KillcamWatch& watch, std::optional<std::uint16_t> killer) {
  std::vector<std::string> failures;
  // The lambda lets a missing precondition end the list early, so one cause does not drag its
  // consequences along as further failures. The corpse count below stands outside it and is
  // reported in either case.
  [&] {
    if (!watch.given_body) return failures.push_back("the client was never given a body");
    if (!killer) return failures.push_back("no bot was playing to kill the client");
    if (watch.killcam_snapshots == 0) {
      return failures.push_back("the client was killed but never received a killcam snapshot");
    }
    // The killer is known to be set here, so an empty followed value compares unequal and is
    // printed as None.
    if (watch.followed != killer) {
      failures.push_back(fmt::format("the killcam followed {}, the killer was {}", optional_number(watch.followed),
                                     optional_number(killer)));
    }
    if (watch.mixups != 0) failures.push_back(fmt::format("{} killcam snapshots mixed up who the client is", watch.mixups));
    if (watch.max_look_back_ms < kMinLookBackMs) {
      failures.push_back(fmt::format("the killcam looked back only {} ms; the stock one starts at least 2.5 s back",
                                     watch.max_look_back_ms));
    }
    if (watch.min_archive_age_ms < kMinArchiveAgeMs) {
      failures.push_back(fmt::format("the killer's archived player state was only {} ms old: not a replay",
                                     watch.min_archive_age_ms));
    }
    if (!watch.skip_prompt_seen) failures.push_back("the killcam's own hud text (skip prompt) never arrived");
    // The checks below describe the time after the kill-cam and mean nothing unless it ended.
    if (!watch.killcam_ended) return failures.push_back("the killcam never ended");
    if (!watch.respawned) return failures.push_back("the client did not respawn after the killcam");
    if (!watch.corpse_while_dead) failures.push_back("no corpse entity of the client's body while it was dead");
    if (!watch.body_persisted) {
      failures.push_back("the client's body did not persist in the snapshot after it respawned");
    }
  }();
  if (watch.dead_without_corpse != 0) {
    failures.push_back(fmt::format("{} snapshots showed a dead player with no corpse after 1500 ms",
                                   watch.dead_without_corpse));
  }
  return failures;
}

StageReport report_for(const KillcamWatch& watch, std::optional<std::uint16_t> killer) {
  const std::vector<std::string> failures = verdict(watch, killer);
  StageReport report = failures.empty() ? StageReport::make("net-killcam", Status::Passed)
                                        : StageReport::failed("net-killcam", fmt::format("{}", fmt::join(failures, "; ")));
  // The metrics are set for failed reports too, where they help to tell a missing kill-cam from a
  // short one.
  report.metrics["killcam.snapshots"] = static_cast<double>(watch.killcam_snapshots);
  report.metrics["killcam.max_archive_ms"] = static_cast<double>(watch.max_look_back_ms);
  return report;
}

KillcamWatch run_client(std::uint16_t port, std::atomic<std::int32_t>& client_slot, std::atomic<bool>& ready) {
  KillcamObserver observer;
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  // Without a socket the untouched watch goes back, and the verdict reads it as a client that
  // never had a body.
  if (!socket) return observer.watch;
  net::ServerConnection connection =
      net::client::connect_to(net::Address::v4({127, 0, 0, 1}, port),
                              std::make_unique<net::UdpTransport>(std::move(*socket)), platform::system_clock(),
                              kQport, "kcclient", "");
  const auto deadline = Clock::now() + kClientDeadline;
  std::uint64_t class_counter = 0;
  // Both flags are needed: the kill-cam can be over while the client still waits for its new body.
  while (Clock::now() < deadline && !(observer.watch.killcam_ended && observer.watch.respawned)) {
    net::client::pump_connection(connection, kPumpWait);
    if (std::holds_alternative<net::connection::Refused>(connection.state) ||
        std::holds_alternative<net::connection::Disconnected>(connection.state)) {
      observer.watch.respawned = false;
      break;
    }
    connection.received_commands.clear();
    auto* connected = std::get_if<net::connection::Connected>(&connection.state);
    if (connected) {
      // Packets go out only once a snapshot has arrived.
      if (!connection.view.frames.empty()) net::session::send_client_packet(*connected->session, *connection.socket);
      net::ui::GameState& state = connected->session->game_state;
      // The events are moved out and the queue cleared, so each is answered once. class_counter
      // lives outside the loop and carries over from one pass to the next.
      std::vector<net::ui::UiEvent> events(std::make_move_iterator(state.events.begin()),
                                           std::make_move_iterator(state.events.end()));
      state.events.clear();
      const net::ui::MenuAnswers answers = net::ui::menu_responses(class_counter, std::move(events), true);
      for (const std::string& command : answers.commands) net::client::send_command(connection, command);
    }
    if (connection.view.frames.empty() || !connected) continue;
    observe(observer, connection.view.frames.back().frame, connected->session->game_state);
    // The slot is stored before the ready flag, so a stage thread that sees ready can find a slot
    // already there.
    if (observer.slot_published) client_slot.store(observer.watch.own_number);
    if (observer.ready) ready.store(true);
  }
  net::client::close_connection(connection);
  return observer.watch;
}

void worker_thread(std::uint16_t port, std::shared_ptr<KillcamShared> shared) {
  KillcamWatch watch{};
  // An abnormal end is the all-zero watch: the verdict then says the client never had a body.
  try {
    watch = run_client(port, shared->client_slot, shared->ready);
  } catch (...) {
    watch = KillcamWatch{};
    // The default of this field is the largest integer, which would pass as a very old state, so
    // it is zeroed by hand.
    watch.min_archive_age_ms = 0;
  }
  shared->watch = std::move(watch);
  shared->finished.store(true);
}

// A missing install or an unusable socket skips the stage, since neither says anything about the
// kill-cam. A server that cannot be made or set up fails it.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped("net-killcam", "install not found");
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return StageReport::failed("net-killcam", std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) return stages::skipped("net-killcam", "cannot bind a UDP socket");
  // The map command comes last so that the settings are in place when the level starts. The bots
  // follow in a command of their own.
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                      "set scr_war_scorelimit 0",
                                                      "set sv_mapRotation \"gametype war map mp_ruins\"",
                                                      "map mp_ruins"};
  if (auto error = stages::exec_lines(server, kSetUp)) return StageReport::failed("net-killcam", std::move(*error));
  if (auto error = server::exec_text(server, fmt::format("bots {}", kBots))) {
    return StageReport::failed("net-killcam", std::move(*error));
  }

  auto shared = std::make_shared<KillcamShared>();
  platform::Thread client("net-killcam-client",
                          [port = address->port, shared](std::stop_token) { worker_thread(port, shared); });
  std::optional<std::uint16_t> killer;
  while (!shared->finished.load()) {
    server::run_for(server, kServerSlice);
    const std::int32_t slot = shared->client_slot.load();
    // The slot was read before the flag, so it can still be -1 although ready is now true. The
    // test for a negative slot covers that, and the next slice tries again.
    if (killer || !shared->ready.load() || slot < 0) continue;
    const auto& clients = server.level.clients;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!clients[i].bot || clients[i].session_state != server::GameClient::kPlaying) continue;
      // Its result is not looked at: the kill-cam the client receives is what counts.
      (void)server::exec_text(server, fmt::format("devkill {} {}", slot, i));
      // Setting the killer stops further orders. If no bot is playing it stays empty, and the
      // search is repeated after the next slice.
      killer = static_cast<std::uint16_t>(i);
      break;
    }
  }
  const bool ended_well = client.join().has_value();
  // The watch is a plain field, so it is read only after the join, when the client thread can no
  // longer write it.
  KillcamWatch watch = shared->watch;
  if (!ended_well) {
    watch = KillcamWatch{};
    watch.min_archive_age_ms = 0;
  }
  return report_for(watch, killer);
}

}  // namespace harness::net_killcam
