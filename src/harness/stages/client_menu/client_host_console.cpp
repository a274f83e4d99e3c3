/*
 * Starts a client that hosts its own listen server and proves that commands typed on the host's
 * console act on that server. A command is sent as a request, and its effect is then polled from
 * the server's state, the client's state or the console lines until it shows or a limit passes.
 * The order of the steps matters: the message of the day is set before the map restart, and the
 * cheat refusals are counted before devmap turns sv_cheats on. The first error ends the walk and
 * travels up as a util::Result, which the stage turns into the report's reason after the client
 * has been closed.
 */
#include "harness/stages/client_menu/client_host_console.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "devctrl/protocol.h"
#include "harness/control/console.h"
#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "harness/stages/common/client_run.h"
#include "harness/stages/common/json_lists.h"
#include "harness/stages/common/programs.h"
#include "harness/stages/common/support.h"
#include "util/text_form.h"

namespace harness::client_host_console {
namespace {

using namespace std::chrono_literals;
using control::ControlSession;
using control::Json;

constexpr std::chrono::milliseconds kPoll{200};
constexpr std::chrono::milliseconds kMapPoll{250};
// The limit for client fields, the kick and console lines; the map restart sets its own 60 s.
constexpr std::chrono::seconds kPollLimit{15};
constexpr std::string_view kRefusal = "Cheats are not enabled";
constexpr std::string_view kMotd = "harness motd 523";
// Must equal the number of lines cheats_refused types, as one refusal is awaited for each.
constexpr std::size_t kCheatVerbs = 6;
// A lower bound, so a longer weapon list passes too.
constexpr std::size_t kGiveAllAtLeast = 11;

std::string json_text(const Json& value) { return devctrl::protocol::to_text(value); }

// Drops the reply's body, for steps that need only know whether the request succeeded.
util::Result<void> sent(util::Result<Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Overwrites any "cmd" in the fields; callers name the operation in "op".
util::Result<Json> server_request(ControlSession& session, Json fields) {
  fields["cmd"] = "server";
  return control::request(session, std::move(fields));
}

bool flag_is(const Json& client, std::string_view name, bool wanted) {
  return wanted ? stages::is_true(client, name) : stages::is_false(client, name);
}

// Gives nullopt for a missing or fractional health. Compared with a number that is simply unequal,
// so a check on it keeps polling and does not stop with an error.
std::optional<std::int64_t> health_of(const Json& client) {
  const Json* health = stages::member(client, "health");
  if (health == nullptr || !health->is_number_integer()) return std::nullopt;
  return health->get<std::int64_t>();
}

// The pointer leads into `client` and is good only as long as that record lives. Null means no
// list, which the checks keep apart from an empty one.
const Json* weapons_of(const Json& client) {
  const Json* weapons = stages::member(client, "weapons");
  return weapons != nullptr && weapons->is_array() ? weapons : nullptr;
}

// Looks for the result of "setviewpos 100 200 300 90" in a player who starts to fall at once: x
// and y must be within 1 of the target, but z may be anything above 200 and below 301. A z of 250
// passes, 200 does not.
bool at_viewpos(const Json& client) {
  const Json* origin = stages::member(client, "origin");
  if (origin == nullptr || !origin->is_array() || origin->size() < 3) return false;
  // Reading a double from a JSON value that is no number throws, so the three are tested first;
  // the size test above keeps begin() + 3 inside the array.
  if (!std::all_of(origin->begin(), origin->begin() + 3, [](const Json& v) { return v.is_number(); })) return false;
  const double x = (*origin)[0].get<double>();
  const double y = (*origin)[1].get<double>();
  const double z = (*origin)[2].get<double>();
  return std::abs(x - 100) < 1 && std::abs(y - 200) < 1 && z > 200 && z < 301;
}

// Run from top to bottom, and each entry builds on the ones before. noclip and ufo are toggles, so
// the same line typed again turns them off. The weapons are taken before rpg_mp is given, so that
// finding it proves the give. For health, a base of 100 must drop to 40, while a base of 50 must
// stop at 1, and "give health" must bring the base back.
constexpr std::array kCheatChecks = {
    CheatCheck{"noclip", "noclip", [](const Json& c, std::int64_t) { return flag_is(c, "noclip", true); }},
    CheatCheck{"noclip off", "noclip", [](const Json& c, std::int64_t) { return flag_is(c, "noclip", false); }},
    CheatCheck{"ufo", "ufo", [](const Json& c, std::int64_t) { return flag_is(c, "ufo", true); }},
    CheatCheck{"ufo off", "ufo", [](const Json& c, std::int64_t) { return flag_is(c, "ufo", false); }},
    CheatCheck{"god", "god", [](const Json& c, std::int64_t) { return flag_is(c, "godmode", true); }},
    CheatCheck{"take health 60", "take health 60",
               [](const Json& c, std::int64_t base) { return health_of(c) == std::max<std::int64_t>(base - 60, 1); }},
    CheatCheck{"give health", "give health", [](const Json& c, std::int64_t base) { return health_of(c) == base; }},
    CheatCheck{"take weapons", "take weapons",
               [](const Json& c, std::int64_t) {
                 const Json* weapons = weapons_of(c);
                 // A record without a weapon list does not pass as one with no weapons.
                 return weapons != nullptr && weapons->empty();
               }},
    CheatCheck{"give rpg_mp", "give rpg_mp",
               [](const Json& c, std::int64_t) {
                 const Json* weapons = weapons_of(c);
                 return weapons != nullptr && std::ranges::find(*weapons, Json("rpg_mp")) != weapons->end();
               }},
    CheatCheck{"give all", "give all",
               [](const Json& c, std::int64_t) {
                 const Json* weapons = weapons_of(c);
                 return weapons != nullptr && weapons->size() >= kGiveAllAtLeast;
               }},
    CheatCheck{"setviewpos 100 200 300 90", "setviewpos 100 200 300 90",
               [](const Json& c, std::int64_t) { return at_viewpos(c); }},
};

// Sleeps out what is left of one poll period begun at `began`. A read that is a frame-long round trip on a
// loaded client would otherwise push every read a whole period behind the last one, and a falling player
// after setviewpos is within the check's heights for only about a third of a second.
void sleep_rest_of(const platform::Clock& clock, std::chrono::nanoseconds began, std::chrono::nanoseconds period,
                   Sleep sleep) {
  // With a period of 200 ms, a read that took 150 ms is followed by a sleep of 50 ms, and one that
  // took 250 ms by none, so the next read starts at once.
  const auto left = began + period - clock.now();
  if (left > std::chrono::nanoseconds::zero()) sleep(left);
}

// Reads the human client at once and then every 0.2 s until the check holds, for at most 15 s: the record
// that passed.
util::Result<Json> expect_client_field(ControlSession& session, const CheatCheck& check, std::int64_t base_health,
                                       Sleep sleep) {
  // Time is read from the session's clock while the waiting is done by `sleep`. A caller that
  // replaces one must make the two advance together, or the deadline is never reached.
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kPollLimit;
  for (;;) {
    const auto began = clock.now();
    auto client = human_client(session);
    // A failed read ends the wait at once; only a check that does not hold yet is tried again.
    if (!client) return client;
    // Tested before the deadline, so a record that arrives late but passes still counts.
    if (check.holds(*client, base_health)) return client;
    if (clock.now() >= deadline) return util::fail(fmt::format("{}: the server's client is {}", check.label, json_text(*client)));
    sleep_rest_of(clock, began, kPoll, sleep);
  }
}

util::Result<void> expect(ControlSession& session, Json expectation, std::chrono::seconds limit, std::string_view what) {
  return sent(control::expect_within(session, std::move(expectation), limit, what));
}

// The last component of a path as the client wrote it, either separator.
std::string last_component(std::string_view path) {
  // A path with neither separator comes back whole; one that ends in a separator gives an empty
  // string.
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Kicks the first bot in the server's list by name and waits for the list to get shorter than it
// was.
util::Result<void> kick_a_bot(ControlSession& session, StageReport& report, Sleep sleep) {
  auto clients = server_clients(session);
  if (!clients) return std::unexpected(std::move(clients.error()));
  const std::size_t start = clients->size();
  const auto bot = std::ranges::find_if(*clients, [](const Json& c) { return stages::is_true(c, "bot"); });
  // No bot at all and a bot without a text name both end in the same error below.
  const Json* name = bot == clients->end() ? nullptr : stages::member(*bot, "name");
  if (name == nullptr || !name->is_string()) return util::fail("no bot to kick");
  // Copied because `name` points into `clients`, which the loop below assigns anew.
  const std::string bot_name = name->get<std::string>();
  if (auto kicked = console_exec(session, fmt::format("kick \"{}\"", bot_name)); !kicked) return kicked;

  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kPollLimit;
  for (;;) {
    const auto began = clock.now();
    clients = server_clients(session);
    if (!clients) return std::unexpected(std::move(clients.error()));
    if (clients->size() < start) break;
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("kick \"{}\": the server still has {} clients", bot_name, clients->size()));
    }
    sleep_rest_of(clock, began, kPoll, sleep);
  }
  // The loop is left only when the list is shorter than at the start, so this difference of
  // unsigned sizes cannot wrap: 3 clients down to 2 gives 1.
  report.metrics["kicked"] = static_cast<double>(start - clients->size());
  return {};
}

util::Result<void> restart_the_map(ControlSession& session, Sleep sleep) {
  // Read before the command is sent; read afterwards, it could already include the restart, and
  // the loop would wait for another that never comes.
  auto start = level_loads(session);
  if (!start) return std::unexpected(std::move(start.error()));
  if (auto restarted = console_exec(session, "map_restart"); !restarted) return restarted;
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + 60s;
  for (;;) {
    const auto began = clock.now();
    auto loads = level_loads(session);
    if (!loads) return std::unexpected(std::move(loads.error()));
    // Any rise counts, so a second load between two polls does no harm.
    if (*loads > *start) return {};
    if (clock.now() >= deadline) return util::fail(fmt::format("map_restart: level_loads stayed {}", *loads));
    sleep_rest_of(clock, began, kMapPoll, sleep);
  }
}

util::Result<void> motd_reaches_the_client(ControlSession& session) {
  auto arrived = control::expect_within(session, Json{{"net.motd", kMotd}}, 10s, "the message of the day did not reach the client");
  if (arrived) return {};
  const std::string miss = arrived.error().message;
  // Asked only after a miss, so the message tells a value the server never took from one that did
  // not get to the client. Should this request fail too, its error replaces the miss.
  auto cvar = server_request(session, Json{{"op", "cvar"}, {"name", "g_motd"}});
  if (!cvar) return std::unexpected(std::move(cvar.error()));
  return util::fail(fmt::format("{}; the server's g_motd: {}", miss, json_text(*cvar)));
}

util::Result<void> cheats_refused(ControlSession& session, Sleep sleep) {
  // Refusals already in the console are counted first and added to the wanted total: with 2 there
  // before, the wait is for 8.
  auto baseline = count_console_lines(session, kRefusal);
  if (!baseline) return std::unexpected(std::move(baseline.error()));
  for (const std::string_view line : {"noclip", "ufo", "god", "give all", "take all", "setviewpos 1 2 3"}) {
    if (auto typed = console_exec(session, line); !typed) return typed;
  }
  if (auto refused = wait_console_lines(session, kRefusal, *baseline + kCheatVerbs, "refusals", sleep); !refused) {
    return refused;
  }
  auto raw = count_console_lines(session, "GAME_CHEATSNOTENABLED");
  // The untranslated key is looked for in all the lines the console reports, with no baseline: a
  // single one fails the step.
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (*raw > 0) return util::fail("the refusal reached the console as the raw key GAME_CHEATSNOTENABLED");
  // Read after the refusals have appeared, when the typed verbs have been answered, so a flag set
  // here is one that a verb switched on.
  auto human = human_client(session);
  if (!human) return std::unexpected(std::move(human.error()));
  if (stages::is_true(*human, "noclip") || stages::is_true(*human, "godmode")) {
    return util::fail(fmt::format("a cheat acted without sv_cheats: {}", json_text(*human)));
  }
  return {};
}

// devmap starts a new server, so the player has to choose a team and a class and spawn again
// before any cheat can be tried on him.
util::Result<void> join_the_devmap_server(ControlSession& session, Sleep sleep) {
  if (auto typed = console_exec(session, "devmap mp_ruins"); !typed) return typed;
  if (auto team = expect(session, Json{{"menu.open.0", "team_marinesopfor"}}, 180s,
                         "the team menu of the devmap server did not open");
      !team) {
    return team;
  }
  if (auto clicked = control::click_menu_item(session, "auto_assign"); !clicked) {
    return std::unexpected(std::move(clicked.error()));
  }
  if (auto menu = expect(session, Json{{"menu.open.0", "changeclass"}}, 30s, "the class menu did not open"); !menu) {
    return menu;
  }
  sleep(500ms);
  if (auto clicked = control::click_menu_item(session, "Assault"); !clicked) {
    return std::unexpected(std::move(clicked.error()));
  }
  if (auto spawned = expect(session, Json{{"player.alive", true}}, 120s, "the player did not spawn on the devmap server");
      !spawned) {
    return spawned;
  }
  auto cheats = server_request(session, Json{{"op", "cvar"}, {"name", "sv_cheats"}});
  if (!cheats) return std::unexpected(std::move(cheats.error()));
  const Json* value = stages::member(*cheats, "value");
  // The value must be the text "1"; a JSON number 1 is refused. The type is tested first because
  // get_ref throws on a value of another type.
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>() != "1") {
    return util::fail(fmt::format("devmap left sv_cheats at {}", value == nullptr ? "null" : json_text(*value)));
  }
  return {};
}

util::Result<void> cheats_act(ControlSession& session, StageReport& report, Sleep sleep) {
  // Stays 0 until "take health 60" comes up; the checks before that ignore it.
  std::int64_t base_health = 0;
  for (const CheatCheck& check : kCheatChecks) {
    // The health is read right before it is reduced, and "give health" is later held against the
    // same number. Moving this read to the top would compare with a health that may have changed
    // since.
    if (check.label == "take health 60") {
      auto human = human_client(session);
      if (!human) return std::unexpected(std::move(human.error()));
      base_health = health_of(*human).value_or(0);
    }
    if (auto typed = console_exec(session, check.line); !typed) return typed;
    auto passed = expect_client_field(session, check, base_health, sleep);
    if (!passed) return std::unexpected(std::move(passed.error()));
    // Counts the weapons in the very record that passed the check, without another read.
    if (check.label == "give all") {
      const Json* weapons = weapons_of(*passed);
      report.metrics["weapons_after_give_all"] = weapons == nullptr ? 0.0 : static_cast<double>(weapons->size());
    }
  }
  return {};
}

}  // namespace

void sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

std::span<const CheatCheck> cheat_checks() { return kCheatChecks; }

// Types the line on the client's console, which is the path under test. The "exec" operation of
// server_request goes to the server by a request instead.
util::Result<void> console_exec(ControlSession& session, std::string_view line) {
  return sent(control::request(session, Json{{"cmd", "exec"}, {"line", line}}));
}

// Counts lines and not occurrences: a line that holds the text twice adds one. The text may stand
// anywhere in the line, and case matters.
util::Result<std::size_t> count_console_lines(ControlSession& session, std::string_view text) {
  auto console = control::state(session, "console");
  if (!console) return std::unexpected(std::move(console.error()));
  const Json* lines = stages::member(*console, "lines");
  const std::vector<std::string> shown = client_commands::console_lines(lines == nullptr ? Json() : *lines);
  return static_cast<std::size_t>(
      std::ranges::count_if(shown, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// `minimum` is a total over all lines the console shows; a caller that wants only new ones adds a
// count taken earlier, as cheats_refused does.
util::Result<void> wait_console_lines(ControlSession& session, std::string_view text, std::size_t minimum,
                                      std::string_view label, Sleep sleep) {
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kPollLimit;
  for (;;) {
    auto count = count_console_lines(session, text);
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count >= minimum) return {};
    if (clock.now() >= deadline) {
      return util::fail(fmt::format("{}: {} console lines with {}, want {}", label, *count, util::quoted_form(text), minimum));
    }
    // Sleeps a full period after each read, so the reads lie further apart than 0.2 s by the time
    // each one takes.
    sleep(kPoll);
  }
}

util::Result<Json> server_clients(ControlSession& session) {
  auto reply = server_request(session, Json{{"op", "state"}, {"what", "clients"}});
  if (!reply) return reply;
  const Json* clients = stages::member(*reply, "clients");
  // A reply without a list becomes an empty array and not an error. The list is copied out, since
  // `clients` points into the reply, which ends with this call.
  return clients != nullptr && clients->is_array() ? *clients : Json::array();
}

util::Result<Json> human_client(ControlSession& session) {
  auto clients = server_clients(session);
  if (!clients) return clients;
  for (const Json& client : *clients) {
    // The first client marked as no bot wins. If there is none, the error below also ends any poll
    // that uses this function.
    if (stages::is_false(client, "bot")) return client;
  }
  return util::fail("the server has no human client");
}

util::Result<std::uint64_t> level_loads(ControlSession& session) {
  auto reply = server_request(session, Json{{"op", "state"}, {"what", "map"}});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const Json* loads = stages::member(*reply, "level_loads");
  // A missing or fractional count reads as 0, so in restart_the_map any positive count then passes
  // as a rise.
  if (loads == nullptr || !loads->is_number_integer()) return 0;
  // Unsigned values are taken as they are, since one above the signed range would come out wrong
  // by way of int64. What is left is signed, and a negative such as -1 becomes 0.
  if (loads->is_number_unsigned()) return loads->get<std::uint64_t>();
  const std::int64_t signed_loads = loads->get<std::int64_t>();
  return signed_loads < 0 ? 0 : static_cast<std::uint64_t>(signed_loads);
}

util::Result<void> check_host_console(ControlSession& session, StageReport& report, Sleep sleep) {
  if (auto spawned = expect(session, Json{{"player.alive", true}}, 150s, "the player did not spawn"); !spawned) return spawned;
  if (auto status = console_exec(session, "status"); !status) return status;
  if (auto shown = wait_console_lines(session, "hostname:", 1, "status", sleep); !shown) return shown;
  if (auto shown = wait_console_lines(session, "map: mp_ruins", 1, "status", sleep); !shown) return shown;
  if (auto kicked = kick_a_bot(session, report, sleep); !kicked) return kicked;
  // Sent straight to the server and not typed on the console, and done ahead of the restart; the
  // client's copy is looked at once the player is alive again.
  if (auto set = sent(server_request(session, Json{{"op", "exec"}, {"line", fmt::format("set g_motd \"{}\"", kMotd)}}));
      !set) {
    return set;
  }
  if (auto restarted = restart_the_map(session, sleep); !restarted) return restarted;
  if (auto spawned = expect(session, Json{{"player.alive", true}}, 120s, "the player did not spawn after map_restart");
      !spawned) {
    return spawned;
  }
  if (auto motd = motd_reaches_the_client(session); !motd) return motd;
  if (auto refused = cheats_refused(session, sleep); !refused) return refused;
  if (auto joined = join_the_devmap_server(session, sleep); !joined) return joined;
  if (auto acted = cheats_act(session, report, sleep); !acted) return acted;

  auto captured = control::request(session, Json{{"cmd", "capture"}});
  if (!captured) return std::unexpected(std::move(captured.error()));
  // A capture reply without a path does not fail the stage; the report then lists no file.
  if (const Json* path = stages::member(*captured, "path"); path != nullptr && path->is_string()) {
    // The client's own directory part is dropped and replaced by the folder name under which run()
    // launches it.
    report.files.push_back("host-console/" + last_component(path->get_ref<const std::string&>()));
  }
  report.notes.emplace_back(
      "status, kick and map_restart reached the listen server from the host's console; the cheat verbs were refused in "
      "the player's language without sv_cheats and acted under devmap");
  // Reached only when every check has passed; after an earlier failure run() still ends the client
  // with control::quit.
  return sent(control::request(session, Json{{"cmd", "quit"}}));
}

// A failed check outranks the exit: if both went wrong, the reason is the check's. With the checks
// passed, an exit code of 3 or a client that did not exit still fails the report. Otherwise the
// report is left as run() made it, Passed.
void settle(StageReport& report, const util::Result<void>& checks, const control::ExitOutcome& exit) {
  if (!checks) {
    report.status = Status::Failed;
    report.reason = checks.error().message;
  } else if (!exit.exited || exit.code != 0) {
    report.status = Status::Failed;
    report.reason = fmt::format("the client did not exit successfully: {}",
                                stages::exit_debug_text(exit));
  }
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) return stages::skipped(kStageName, "no install");
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined counts as not
  // found and skips the stage.
  if (!std::filesystem::exists(*ctx.install, error)) return stages::skipped(kStageName, "install not found");
  const auto client = stages::client_binary();
  if (!client) return stages::skipped(kStageName, "no client binary");
  auto display = stages::list_display_modes(*client, kStageName);
  if (!display) return std::unexpected(std::move(display.error()));
  // Two layers: the outer result is an error in the listing itself, the inner optional a finished
  // report that ends the stage here.
  if (*display) return std::move(**display);

  // The bots are there for kick_a_bot, which fails when it finds none.
  auto session = control::launch_client(*client, *ctx.install, ctx.stage_dir / "host-console",
                                        {"--listen", "--bots", "2", "--duration", "600"});
  if (!session) return std::unexpected(std::move(session.error()));
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  // Noted before the session is moved into control::quit below; it must not be used after that.
  report.notes.push_back(fmt::format("channel {}", session->address()));
  const util::Result<void> checks = check_host_console(*session, report);
  // The quit runs whether or not the checks passed, so a failed walk does not leave the client
  // running unasked.
  settle(report, checks, control::quit(std::move(*session), 30s));
  return report;
}

}  // namespace harness::client_host_console
