// The net-ui stage: one real UDP client answers the menus the game's scripts open, plays Domination on
// mp_ruins against six bots, and checks the UI vocabulary it was sent: HUD elements and objectives named
// through config strings, client dvars, print lines, obituaries, the scoreboard and the client-info
// strings.
//
//   auto report = harness::net_ui::run(ctx);
//
// The client thread shares nothing with the stage thread but its observations, handed over at the join.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness/report/stage_report.h"
#include "harness/stage/stage.h"
#include "net/address.h"
#include "net/game_state.h"

namespace harness::net_ui {

inline constexpr std::uint16_t kQport = 5100;
inline constexpr int kBots = 6;
inline constexpr std::uint64_t kPlayers = 7;  // the client and six bots
inline constexpr std::uint64_t kMinPlayersNamed = 6;
inline constexpr std::uint64_t kMinFrames = 400;
inline constexpr std::uint64_t kScoreEvery = 30;
inline constexpr std::int32_t kStandInStat = 205;

struct UiObservations {
  std::vector<net::ui::UiEvent> events;
  std::set<std::uint8_t> hud_kinds;
  std::uint64_t max_hud_elems = 0;
  std::uint64_t texts_resolved = 0;
  std::set<std::string> texts;
  std::uint64_t texts_unresolved = 0;
  std::uint64_t materials_resolved = 0;
  std::uint64_t materials_unresolved = 0;
  std::set<std::string> objective_icons;
  std::uint64_t icons_unnamed = 0;
  std::uint64_t players_named = 0;
  std::uint64_t obituaries = 0;
  std::uint64_t obituaries_bad = 0;
  std::uint64_t max_rows = 0;
  std::uint64_t named_rows = 0;
  std::uint64_t bytes_since_body = 0;
  double seconds_since_body = 0;
  std::uint32_t stat_205 = 0;
  std::int32_t max_score = 0;
  bool got_snapshot = false;
  bool got_body = false;
  bool rows_sorted = false;
};

// What one pass reads of the game state: HUD elements, objectives, client-info strings, scoreboard, stat.
void record_state(UiObservations& seen, const net::ui::GameState& state);
// The pass's taken events: obituaries judged against the game state, then appended in arrival order.
void record_events(UiObservations& seen, const net::ui::GameState& state, const std::vector<net::ui::UiEvent>& events);
// Victim known by its client-info string, a weapon name, and a means of death "MOD_" and more.
bool good_obituary(const net::ui::GameState& state, const net::ui::event::Obituary& obituary);

// The names of the opened menus, in arrival order.
std::vector<std::string> opened_menus(const std::vector<net::ui::UiEvent>& events);
// Every failure text, in check order.
std::vector<std::string> failures(const UiObservations& seen);
StageReport report_for(const UiObservations& seen);

// The client thread's body: "uiclient" against the server until 400 frames with a body and an obituary
// were seen, the connection ended or 180 s passed.
UiObservations run_client(const net::Address& server);
// The thread entry: the client's observations into `result` (empty when the body failed), then `finished`.
struct UiShared {
  std::atomic<bool> finished{false};
  UiObservations result{};
};
void worker_thread(net::Address server, std::shared_ptr<UiShared> shared);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::net_ui
