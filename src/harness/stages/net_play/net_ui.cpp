/*
 * Plays a match as a UDP client against a server in the same process and judges what the client
 * was told. The stage thread sets the server up and keeps running it in slices, while a second
 * thread pumps the connection, answers menus and folds each pass into a UiObservations record.
 * That record crosses back after the client thread is joined, and is then turned into failure
 * texts, metrics and a note. The judging functions need no network, since they work on the record
 * or a game state alone.
 */
#include "harness/stages/net_play/net_ui.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "harness/stages/common/support.h"
#include "harness/stages/net/net_play.h"
#include "harness/text/text.h"
#include "net/connection.h"
#include "net/menu_answers.h"
#include "net/session.h"
#include "net/snapshot.h"
#include "net/transport.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "server/core/console.h"
#include "server/core/server.h"
#include "util/ascii.h"

namespace harness::net_ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kClientDeadline = 180s;
constexpr auto kPumpWait = 33ms;
// Also the granularity at which the stage thread notices that the client has finished.
constexpr auto kServerSlice = 100ms;
constexpr std::uint8_t kTextElem = 1;
constexpr std::uint8_t kMaterialElem = 6;
// Highest text index that is looked up; 512 and above counts as unresolved without a lookup.
constexpr std::uint32_t kLocalizedLimit = 511;
constexpr std::uint32_t kMaterialLimit = 255;
constexpr std::uint8_t kNormalMove = 0;

// Joins quoted texts between the brackets: two entries give ["a", "b"], none gives []. Works for
// vectors and sets alike, so a set prints in sorted order.
std::string quoted_list(const auto& texts, char open, char close) {
  std::string out(1, open);
  bool first = true;
  for (const std::string& text : texts) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, text);
  }
  return out + close;
}

std::string menus_text(const std::vector<net::ui::UiEvent>& events) { return quoted_list(opened_menus(events), '[', ']'); }

bool visible_objective(const net::Objective& objective) { return objective.state == 1 || objective.state == 3; }

// The viewer's own entity is left out of its snapshots; its player state then tells whether it walks the map.
bool has_own_body(const net::SnapshotFrame& frame) {
  // If the entity is present its type decides alone; the move type is consulted only when it is
  // absent.
  const net::EntityState* own = net::snapshot::find_entity(frame, frame.player_state.client_num);
  return own ? own->type == stages::kPlayerEntity : frame.player_state.move_type == kNormalMove;
}

}  // namespace

// Runs once per pass, and the fields accumulate differently. Resolved and unresolved counters grow
// with each pass, so an element shown for ten passes counts ten times. The max_ fields and
// players_named keep their peak, while rows_sorted, named_rows and stat_205 hold just the latest
// pass.
void record_state(UiObservations& seen, const net::ui::GameState& state) {
  seen.max_hud_elems = std::max<std::uint64_t>(seen.max_hud_elems, state.hud_elems.size());
  for (const net::HudElemState& elem : state.hud_elems) {
    seen.hud_kinds.insert(elem.type);
    // An element with text 0 names nothing and counts as neither resolved nor unresolved; the
    // material branch treats 0 the same way.
    if (elem.type == kTextElem && elem.text != 0) {
      const std::string_view text = elem.text <= kLocalizedLimit ? net::ui::localized_name(state, elem.text) : "";
      if (text.empty()) {
        ++seen.texts_unresolved;
      } else {
        ++seen.texts_resolved;
        seen.texts.emplace(text);
      }
    } else if (elem.type == kMaterialElem && elem.material != 0) {
      // The range test comes first, so an index above the limit is never looked up and lands in
      // the unresolved count.
      const bool named = elem.material <= kMaterialLimit && !net::ui::material_name(state, elem.material).empty();
      ++(named ? seen.materials_resolved : seen.materials_unresolved);
    }
  }
  for (const net::Objective& objective : state.objectives) {
    if (!visible_objective(objective)) continue;
    // A visible objective with icon 0 or an icon above 255 gets an empty name and therefore counts
    // as unnamed, which failures reports.
    const std::string_view icon = objective.icon != 0 && objective.icon <= kMaterialLimit
                                      ? net::ui::material_name(state, objective.icon)
                                      : std::string_view{};
    if (icon.empty()) {
      ++seen.icons_unnamed;
    } else {
      seen.objective_icons.emplace(icon);
    }
  }
  // Counted afresh each pass and merged by maximum, so a player who leaves later does not lower
  // the result. A slot counts as soon as it has client info, even with an empty name.
  std::uint64_t named = 0;
  for (std::uint32_t c = 0; c < net::ui::kClientLimit; ++c) {
    if (const auto info = net::ui::client_info(state, c)) {
      ++named;
      seen.max_score = std::max(seen.max_score, info->score);
    }
  }
  seen.players_named = std::max(seen.players_named, named);
  const std::vector<net::ui::ScoreRow>& rows = state.scores;
  seen.max_rows = std::max<std::uint64_t>(seen.max_rows, rows.size());
  // Overwritten on each pass, unlike max_rows. Equal scores are in order, and an empty scoreboard
  // counts as sorted.
  seen.rows_sorted = std::ranges::is_sorted(rows, std::ranges::greater{}, &net::ui::ScoreRow::score);
  // Stricter than the player count above: a row needs client info and a name that is not empty.
  seen.named_rows = static_cast<std::uint64_t>(std::ranges::count_if(rows, [&](const net::ui::ScoreRow& row) {
    const auto info = net::ui::client_info(state, row.client);
    return info && !info->name.empty();
  }));
  const auto stat = state.stats.find(kStandInStat);
  // A stat that was never sent reads as 0, the value failures accepts.
  seen.stat_205 = stat == state.stats.end() ? 0 : static_cast<std::uint32_t>(stat->second);
}

bool good_obituary(const net::ui::GameState& state, const net::ui::event::Obituary& obituary) {
  // The victim needs client info but not a name. The length test rejects a bare "MOD_", which is
  // exactly four characters, and the prefix is case-sensitive.
  return net::ui::client_info(state, obituary.victim).has_value() && !obituary.weapon.empty() &&
         obituary.mean.size() > 4 && obituary.mean.starts_with("MOD_");
}

void record_events(UiObservations& seen, const net::ui::GameState& state, const std::vector<net::ui::UiEvent>& events) {
  for (const net::ui::UiEvent& event : events) {
    const auto* obituary = std::get_if<net::ui::event::Obituary>(&event);
    if (!obituary) continue;
    ++seen.obituaries;
    if (!good_obituary(state, *obituary)) ++seen.obituaries_bad;
  }
  // Events of all kinds are kept, because failures later searches them for menus, dvars and
  // prints.
  seen.events.insert(seen.events.end(), events.begin(), events.end());
}

std::vector<std::string> opened_menus(const std::vector<net::ui::UiEvent>& events) {
  std::vector<std::string> menus;
  for (const net::ui::UiEvent& event : events) {
    if (const auto* open = std::get_if<net::ui::event::OpenMenu>(&event)) menus.push_back(open->name);
  }
  return menus;
}

// An empty result means the stage passed. Checks up to the print line run for any record; the rest
// need a body.
std::vector<std::string> failures(const UiObservations& seen) {
  std::vector<std::string> out;
  const std::vector<std::string> menus = opened_menus(seen.events);
  if (!seen.got_snapshot) {
    out.emplace_back("the client never received a snapshot");
  } else if (!seen.got_body) {
    out.push_back("the client was never given a body; the scripts opened " + menus_text(seen.events));
  }
  // Both searches take the first match. The team menu must match exactly, while any name starting
  // with "changeclass" serves as the class menu. With the class menu at index 0 and the team menu
  // at 1, klass < team holds and the check fails.
  const auto team = std::ranges::find(menus, "team_marinesopfor");
  const auto klass = std::ranges::find_if(menus, [](const std::string& m) { return m.starts_with("changeclass"); });
  if (team == menus.end() || klass == menus.end() || klass < team) {
    out.push_back("the team menu must open before the class menu, got " + menus_text(seen.events));
  }
  const bool dvar = std::ranges::any_of(seen.events, [](const net::ui::UiEvent& event) {
    const auto* set = std::get_if<net::ui::event::SetDvar>(&event);
    // The dvar name is compared without regard to case, the value exactly: "01" or "1 " does not
    // count.
    return set && util::iequals(set->name, "ui_3dwaypointtext") && set->value == "1";
  });
  if (!dvar) out.emplace_back("setclientdvar ui_3dwaypointtext 1 never arrived");
  // Any kind of print satisfies this check, console prints included, whereas the ui.prints metric
  // leaves those out.
  if (std::ranges::none_of(seen.events, [](const auto& e) { return std::holds_alternative<net::ui::event::Print>(e); })) {
    out.emplace_back("no iprintln line arrived (the stock connect message)");
  }
  // Without a body the match was never played, so the remaining checks would only add texts that
  // follow from the one above.
  if (!seen.got_body) return out;
  if (seen.max_hud_elems == 0) out.emplace_back("the gametype's hud elements never arrived");
  if (seen.texts_resolved + seen.materials_resolved == 0) {
    out.emplace_back("no hud element text or shader name resolved through the configstrings");
  }
  // A single unresolved reference in any pass is enough to fail.
  if (const std::uint64_t n = seen.texts_unresolved + seen.materials_unresolved; n > 0) {
    out.push_back(fmt::format("{} hud elements named a string or material the client has no configstring for", n));
  }
  if (seen.objective_icons.empty()) out.emplace_back("Domination's flag objectives never became visible");
  if (seen.icons_unnamed > 0) out.push_back(fmt::format("{} objective icons had no material name", seen.icons_unnamed));
  if (seen.obituaries == 0 || seen.obituaries_bad > 0) {
    out.push_back(fmt::format("{} obituaries arrived, {} without a known victim, weapon or means of death",
                              seen.obituaries, seen.obituaries_bad));
  }
  // Too few rows hides the naming and sorting text. With enough rows, one may be unnamed: for 7
  // rows, 6 named gives 6 + 1 < 7, which is false and passes, while 5 named gives 6 < 7 and fails.
  if (seen.max_rows < kPlayers) {
    out.push_back(fmt::format("the scoreboard listed {} rows for {} players", seen.max_rows, kPlayers));
  } else if (seen.named_rows + 1 < seen.max_rows || !seen.rows_sorted) {
    out.emplace_back("scoreboard rows unnamed or not sorted best first");
  }
  if (seen.stat_205 != 0) {
    out.push_back(fmt::format("stat 205 is {} on the client: the join announced the server's stand-in", seen.stat_205));
  }
  if (seen.max_score <= 0) out.emplace_back("no kill ever raised a score in the client info configstrings");
  if (seen.players_named < kMinPlayersNamed) {
    out.push_back(fmt::format("the client info configstrings named {} players, expected at least {}",
                              seen.players_named, kMinPlayersNamed));
  }
  return out;
}

// Metrics and the note are attached to failed reports as well, so a failure can be read against
// what the client saw.
StageReport report_for(const UiObservations& seen) {
  const std::vector<std::string> texts = failures(seen);
  StageReport report = texts.empty() ? StageReport::make("net-ui", Status::Passed)
                                     : StageReport::failed("net-ui", fmt::format("{}", fmt::join(texts, "; ")));
  report.metrics["ui.max_hud_elems"] = static_cast<double>(seen.max_hud_elems);
  report.metrics["ui.objectives"] = static_cast<double>(seen.objective_icons.size());
  report.metrics["ui.events"] = static_cast<double>(seen.events.size());
  report.metrics["ui.prints"] = static_cast<double>(std::ranges::count_if(seen.events, [](const auto& e) {
    const auto* print = std::get_if<net::ui::event::Print>(&e);
    return print && print->kind != net::ui::PrintKind::Console;
  }));
  // The time stays 0 when there was no body or the connection ended early. The rate is then left
  // out, which also avoids dividing by zero.
  if (seen.seconds_since_body > 0) {
    report.metrics["client.down_bytes_per_sec"] = static_cast<double>(seen.bytes_since_body) / seen.seconds_since_body;
  }
  report.notes.push_back(fmt::format("hud kinds {{{}}}, texts {}, objective icons {}, menus {}",
                                     fmt::join(seen.hud_kinds, ", "), quoted_list(seen.texts, '{', '}'),
                                     quoted_list(seen.objective_icons, '{', '}'), menus_text(seen.events)));
  return report;
}

// Each way out returns what was observed so far, and no error is reported separately: a socket
// that cannot be bound gives an empty record, which failures turns into texts.
UiObservations run_client(const net::Address& server) {
  UiObservations seen;
  // Port 0 lets the system choose a free port on the loopback interface.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return seen;
  net::ServerConnection connection = net::client::connect_to(
      server, std::make_unique<net::UdpTransport>(std::move(*socket)), platform::system_clock(), kQport, "uiclient", "");
  const auto deadline = Clock::now() + kClientDeadline;
  std::uint64_t class_counter = 0;
  std::uint64_t frames = 0;
  std::optional<Clock::time_point> body_time;
  std::uint64_t bytes_at_body = 0;
  // Both goals must be met to stop early: 400 frames without an obituary keep the client playing
  // until the deadline. `frames` counts loop passes with a body and a ready game state, not
  // snapshots.
  while (Clock::now() < deadline && !(frames >= kMinFrames && seen.obituaries > 0)) {
    net::client::pump_connection(connection, kPumpWait);
    if (std::holds_alternative<net::connection::Refused>(connection.state) ||
        std::holds_alternative<net::connection::Disconnected>(connection.state)) {
      // Leaves seconds_since_body at 0, so a match cut short reports no download rate.
      return seen;
    }
    connection.received_commands.clear();
    // Fetched anew after each pump, since the pointer is valid only while the variant holds the
    // same state.
    auto* connected = std::get_if<net::connection::Connected>(&connection.state);
    if (!connection.view.frames.empty()) {
      seen.got_snapshot = true;
      if (connected) net::session::send_client_packet(*connected->session, *connection.socket);
      if (!seen.got_body && has_own_body(connection.view.frames.back().frame)) {
        seen.got_body = true;
        body_time = Clock::now();
        // Baseline for the rate, so that bytes received before the body, such as the game state,
        // are not counted.
        if (connected) bytes_at_body = connected->session->received_bytes;
      }
    }
    // A game state still arriving names no config strings yet.
    if (!connected || !connected->session->game_state.ready) continue;
    net::ui::GameState& state = connected->session->game_state;
    // Takes the events out and clears the source, so that each one is recorded and answered once.
    std::vector<net::ui::UiEvent> events(std::make_move_iterator(state.events.begin()),
                                         std::make_move_iterator(state.events.end()));
    state.events.clear();
    record_state(seen, state);
    if (seen.got_body) {
      ++frames;
      seen.bytes_since_body = connected->session->received_bytes - bytes_at_body;
    }
    // Must come before menu_responses, which is given the events by move.
    record_events(seen, state, events);
    const net::ui::MenuAnswers answers = net::ui::menu_responses(class_counter, std::move(events), true);
    for (const std::string& command : answers.commands) net::client::send_command(connection, command);
    // `frames` is at least 1 here once there is a body, so the first request goes out on the 30th
    // such frame, then on the 60th, and so on. Reaching 400 frames means 13 requests.
    if (seen.got_body && frames % kScoreEvery == 0) net::client::send_command(connection, "score");
  }
  if (body_time) seen.seconds_since_body = std::chrono::duration<double>(Clock::now() - *body_time).count();
  net::client::close_connection(connection);
  return seen;
}

// The address is a copy and the shared state is jointly owned, so the thread depends on no local
// of run.
void worker_thread(net::Address server, std::shared_ptr<UiShared> shared) {
  UiObservations seen;
  // An abnormal end is the empty record.
  try {
    seen = run_client(server);
  } catch (...) {
    seen = UiObservations{};
  }
  shared->result = std::move(seen);
  // Set last, after the result is in place, and on the exception path too: run keeps pumping the
  // server until it sees this flag.
  shared->finished.store(true);
}

// A missing install or a socket that cannot be bound skips the stage; a server that cannot be made
// or a console line that errors fails it.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped("net-ui", "install not found");
  auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
  if (!made) return StageReport::failed("net-ui", std::move(made.error()));
  server::Server& server = **made;
  const auto address = stages::server_address(server);
  if (!address) return stages::skipped("net-ui", "cannot bind a UDP socket");
  // The map command stands last, after the settings for the match.
  constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype dom", "set scr_dom_timelimit 0",
                                                      "set scr_dom_scorelimit 0",
                                                      "set sv_mapRotation \"gametype dom map mp_ruins\"",
                                                      "map mp_ruins"};
  if (auto error = stages::exec_lines(server, kSetUp)) return StageReport::failed("net-ui", std::move(*error));
  if (auto error = server::exec_text(server, fmt::format("bots {}", kBots))) {
    return StageReport::failed("net-ui", std::move(*error));
  }
  auto shared = std::make_shared<UiShared>();
  // The stop token is ignored, so the client ends by its own goals, a lost connection or its
  // deadline. Meanwhile this thread has to keep running the server, or the client would get no
  // replies.
  platform::Thread client("net-ui-client", [target = *address, shared](std::stop_token) {
    worker_thread(target, shared);
  });
  while (!shared->finished.load()) server::run_for(server, kServerSlice);
  // The result is read only after the join. A thread that ended without a value yields an empty
  // record, which report_for turns into a failed report.
  UiObservations seen = client.join().has_value() ? std::move(shared->result) : UiObservations{};
  return report_for(seen);
}

}  // namespace harness::net_ui
