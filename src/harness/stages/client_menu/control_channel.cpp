/*
 * Plays a short session against a listening client over the control channel and judges what the
 * client reports back. run checks that the stage can run at all, launches the client, passes the
 * session to run_steps, quits the client and lets settle decide the outcome. run_steps adds bots
 * through the console, counts the players, captures a frame, tries the menu with the pointer and
 * reads the scoreboard. The steps share one client, so each relies on the state the one before it
 * left, such as the console closed or no menu open. The first error ends them, and the metrics
 * written so far stay in the report.
 */
#include "harness/stages/client_menu/control_channel.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "devctrl/expectation.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"

namespace harness::control_channel {
namespace {

using namespace std::chrono_literals;
using control::Action;
using control::Json;

// The client's own player and the three bots that run_steps asks for. The wait for entities and
// the failure texts spell out the 4 themselves, so they have to change along with this.
constexpr std::size_t kPlayers = 4;

const Json* at(const Json& root, std::string_view path) { return devctrl::protocol::lookup_path(root, path); }

// Takes null so that the result of a lookup can be passed in directly; a missing list counts as an
// empty one.
std::size_t array_size(const Json* value) { return value != nullptr && value->is_array() ? value->size() : 0; }

double number_or_zero(const Json* value) { return value != nullptr && value->is_number() ? value->get<double>() : 0.0; }

std::string text_or_empty(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A pointer coordinate as the notes print it: the nearest whole number, ties to even.
long long whole(double coordinate) { return std::llrint(coordinate); }

// Drops the reply's value and keeps only its error, for steps that need no more than success.
util::Result<void> done(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Tries one key name, then the other. Only a time-out leads to the second tap: run_steps closes
// the console with the same key, so a tap sent to an open console would shut it again.
util::Result<void> open_console(control::ControlSession& session) {
  if (auto tapped = control::key(session, "backquote", Action::Tap); !tapped) return tapped;
  const control::WaitOutcome opened = control::wait(session, Json{{"console.open", true}}, 3s);
  if (const auto* error = std::get_if<util::Error>(&opened)) return std::unexpected(*error);
  // Some keyboards' tables name the key by its other name.
  if (std::holds_alternative<control::TimedOut>(opened)) {
    if (auto tapped = control::key(session, "grave", Action::Tap); !tapped) return tapped;
  }
  // Covers both paths: after the first key it confirms what the wait saw, after the second it is
  // the wait that decides.
  return done(control::expect_within(session, Json{{"console.open", true}}, 10s, "the console did not open"));
}

// Each count goes into the metrics before it is checked, so a failed report still shows it. The
// number of player entities is only recorded; the checks are on all entities and on the server's
// clients.
util::Result<void> count_entities(control::ControlSession& session, StageReport& report) {
  auto entities = control::state(session, "entities");
  if (!entities) return std::unexpected(std::move(entities.error()));
  const Json* list = at(*entities, "list");
  const std::size_t count = array_size(list);
  report.metrics["entities"] = static_cast<double>(count);
  // Also guards the next line: a missing or non-array list counts as 0 and returns here, so list
  // can be dereferenced below.
  if (count < kPlayers) return util::fail(fmt::format("{} entities, want 4", count));
  const std::vector<Json> entries(list->begin(), list->end());
  report.metrics["player_entities"] = static_cast<double>(count_players(entries));

  auto server = control::state(session, "server");
  if (!server) return std::unexpected(std::move(server.error()));
  const std::size_t clients = array_size(at(*server, "clients.clients"));
  report.metrics["server_clients"] = static_cast<double>(clients);
  if (clients < kPlayers) {
    return util::fail(fmt::format("{} clients in state.server, want 4: {}", clients, devctrl::protocol::to_text(*server)));
  }
  return {};
}

util::Result<void> capture_frame(control::ControlSession& session, StageReport& report) {
  auto copy = control::capture(session, "control");
  if (!copy) return std::unexpected(std::move(copy.error()));
  std::error_code error;
  // Asking for the size also proves that the capture exists on disk, since a missing file sets the
  // error.
  const std::uintmax_t bytes = std::filesystem::file_size(*copy, error);
  if (error) return util::fail(error.message());
  report.files.emplace_back("control/control.png");
  report.metrics["capture_bytes"] = static_cast<double>(bytes);
  return {};
}

// The focused item's rectangle in the pointer's units. The client gives the focus's own rectangle in its
// menus' virtual screen units and its item list in window pixels, the units the pointer moves in: the
// focused item's entry in that list places the pointer when the list holds it.
const Json* pointer_rect(const Json& menu) {
  // An item is matched by its name and its menu together, because a name alone need not be unique
  // across menus. With nothing focused the name is empty, which the caller rejects.
  const std::string name = text_or_empty(at(menu, "focused.item"));
  const std::string owner = text_or_empty(at(menu, "focused.menu"));
  if (const Json* items = at(menu, "items"); items != nullptr && items->is_array()) {
    for (const Json& item : *items) {
      if (!item.is_object() || text_or_empty(at(item, "menu")) != owner || text_or_empty(at(item, "name")) != name) continue;
      // A matching entry without a rectangle does not end the search.
      if (const Json* rect = at(item, "rect"); rect != nullptr) return rect;
    }
  }
  return at(menu, "focused.rect");
}

// Opens the menu, moves the pointer to the centre of the focused item and checks that the focus is
// still on that item. This shows that the rectangles the client reports and the pointer agree on
// their units. No menu may be open on entry, as the key that opens it also closes it.
util::Result<void> click_focused_item(control::ControlSession& session, StageReport& report) {
  if (auto tapped = control::key_bind(session, "togglemenu", Action::Tap); !tapped) return tapped;
  if (auto opened = control::expect_within(session, Json{{"menu.open.0", Json{{"exists", true}}}}, 10s,
                                           "the menu did not open");
      !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  auto menu = control::state(session, "menu");
  if (!menu) return std::unexpected(std::move(menu.error()));
  const std::string item = text_or_empty(at(*menu, "focused.item"));
  // rect points into the menu reply, so that reply has to stay alive and unchanged until the
  // centre is worked out.
  const Json* rect = pointer_rect(*menu);
  if (item.empty() || rect == nullptr || !rect->is_array() || rect->size() != 4) {
    return util::fail(fmt::format("no focused menu item to click: {}", devctrl::protocol::to_text(*menu)));
  }
  // The rectangle is x, y, width, height: 100, 40, 60, 20 gives the centre 130, 50.
  const double x = number_or_zero(&(*rect)[0]) + number_or_zero(&(*rect)[2]) * 0.5;
  const double y = number_or_zero(&(*rect)[1]) + number_or_zero(&(*rect)[3]) * 0.5;
  if (auto moved = control::mouse_to(session, x, y); !moved) return moved;
  // A fresh read, because the focus in the first reply dates from before the pointer moved.
  auto after = control::state(session, "menu");
  if (!after) return std::unexpected(std::move(after.error()));
  const std::string under = text_or_empty(at(*after, "focused.item"));
  if (under != item) {
    return util::fail(fmt::format("moved to the centre of {} at {},{} and {} was under the pointer: {}", item, whole(x),
                                  whole(y), under, devctrl::protocol::to_text(*after)));
  }
  report.notes.push_back(fmt::format("clicked {} at {},{}", item, whole(x), whole(y)));
  return {};
}

// Holds the scores key down while it waits for the first row and reads the board, then lets it go.
util::Result<void> read_scoreboard(control::ControlSession& session, StageReport& report) {
  if (auto pressed = control::key_bind(session, "+scores", Action::Down); !pressed) return pressed;
  // The key goes up again whatever the wait and the read found.
  auto arrived = control::expect_within(session, Json{{"scoreboard.rows.0", Json{{"exists", true}}}}, 20s,
                                        "the scoreboard did not arrive");
  // Read while the key is still held, and even if the wait failed; the errors are looked at only
  // after the release.
  auto scoreboard = control::state(session, "scoreboard");
  auto released = control::key_bind(session, "+scores", Action::Up);
  // A failed release is reported first, then a board that did not arrive, then a failed read.
  if (!released) return released;
  if (!arrived) return std::unexpected(std::move(arrived.error()));
  if (!scoreboard) return std::unexpected(std::move(scoreboard.error()));
  const std::size_t rows = array_size(at(*scoreboard, "rows"));
  report.metrics["scoreboard_rows"] = static_cast<double>(rows);
  if (rows < kPlayers) {
    return util::fail(fmt::format("{} scoreboard rows, want 4: {}", rows, devctrl::protocol::to_text(*scoreboard)));
  }
  return {};
}

}  // namespace

StageReport skipped(std::string reason) { return stages::skipped(kStageName, reason); }

// Counts the objects whose "kind" is exactly the text "player". Entries of another shape are
// passed over rather than treated as an error.
std::size_t count_players(std::span<const Json> entities) {
  std::size_t players = 0;
  for (const Json& entity : entities) {
    if (!entity.is_object()) continue;
    const auto kind = entity.find("kind");
    if (kind != entity.end() && kind->is_string() && kind->get<std::string>() == "player") ++players;
  }
  return players;
}

util::Result<void> run_steps(control::ControlSession& session, StageReport& report) {
  auto ping = control::request(session, Json{{"cmd", "ping"}});
  if (!ping) return std::unexpected(std::move(ping.error()));
  report.metrics["frames_at_ping"] = static_cast<double>(stages::ping_frame_count(*ping));

  // The bots are asked for by typing, not by an exec request, so this stretch also tests the
  // keyboard path: open the console, type, enter, close.
  if (auto opened = open_console(session); !opened) return opened;
  if (auto typed = control::type_text(session, "bots 3"); !typed) return typed;
  if (auto entered = control::key(session, "enter", Action::Tap); !entered) return entered;
  if (auto closed = control::key(session, "backquote", Action::Tap); !closed) return closed;
  // At least four rather than exactly four, as other entities may be in the list too. The wait
  // comes before count_entities, which reads the state once and does not wait.
  if (auto arrived = control::expect_within(session, Json{{"entities.count", Json{{"ge", 4}}}}, 120s,
                                            "four players did not arrive");
      !arrived) {
    return std::unexpected(std::move(arrived.error()));
  }
  if (auto counted = count_entities(session, report); !counted) return counted;
  if (auto captured = capture_frame(session, report); !captured) return captured;

  // Sent over the channel, so it works with the console closed.
  if (auto set = done(control::request(session, Json{{"cmd", "exec"}, {"line", "set g_scriptMainMenu class"}})); !set) {
    return set;
  }
  auto menu = control::state(session, "menu");
  if (!menu) return std::unexpected(std::move(menu.error()));
  // The key is a toggle: tapped with no menu open, it would open one instead of clearing the
  // screen.
  if (array_size(at(*menu, "open")) > 0) {
    if (auto tapped = control::key_bind(session, "togglemenu", Action::Tap); !tapped) return tapped;
  }
  // Waits until the list is empty, so that the next tap in click_focused_item opens a menu and
  // does not close one.
  if (auto closed = control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 5s, "the open menu did not close");
      !closed) {
    return std::unexpected(std::move(closed.error()));
  }
  if (auto clicked = click_focused_item(session, report); !clicked) return clicked;
  // Closes the menu that click_focused_item left open, before the scoreboard is asked for.
  if (auto tapped = control::key_bind(session, "togglemenu", Action::Tap); !tapped) return tapped;
  if (auto closed = control::expect_within(session, Json{{"menu.open", Json{{"len", 0}}}}, 5s,
                                           "the menu did not close again");
      !closed) {
    return std::unexpected(std::move(closed.error()));
  }
  return read_scoreboard(session, report);
}

// The checks run from cheap to costly, and the display probe needs the client found before it.
// What the machine lacks gives a skipped report, while a client that fails to launch gives a
// failed one.
util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return skipped("no install");
  std::error_code error;
  if (!std::filesystem::is_directory(*ctx.install, error)) return skipped("install not found");
  const auto client = stages::client_binary();
  if (!client) return skipped("no client binary");
  auto display = stages::list_display_modes(*client, kStageName);
  if (!display) return std::unexpected(std::move(display.error()));
  // A report from the probe means the stage ends here; an empty answer means it can go on.
  if (*display) return std::move(**display);

  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  // Starts with no bots, so that the ones counted later come from the console command.
  auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / "control",
                                        {"--listen", "--bots", "0", "--duration", "300"});
  if (!session) {
    report.status = Status::Failed;
    report.reason = std::move(session.error().message);
    return report;
  }
  report.notes.push_back(fmt::format("channel {}", session->address()));
  // The result is kept and not returned at once, so the client is made to quit after a failed step
  // too.
  const util::Result<void> steps = run_steps(*session, report);
  // quit takes the session over, so nothing may use it after this line. It gives the client 30
  // seconds.
  settle(report, steps, control::quit(std::move(*session), 30s));
  return report;
}

// The first cause wins: a failed step hides whatever the exit was, so a step error followed by
// exit code 3 reports only the step. A client that did not exit is checked before its code, which
// would mean nothing then. With no fault the report keeps the status it came with.
void settle(StageReport& report, const util::Result<void>& steps, const control::ExitOutcome& exit) {
  if (!steps) {
    report.status = Status::Failed;
    report.reason = steps.error().message;
  } else if (!exit.exited) {
    report.status = Status::Failed;
    report.reason = "the client did not quit and was killed";
  } else if (exit.code != 0) {
    report.status = Status::Failed;
    report.reason = fmt::format("the client exited {}", exit.code);
  }
}

}  // namespace harness::control_channel
