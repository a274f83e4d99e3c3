/*
 * Compiles small check scripts, calls their functions on a script machine tied to a live
 * in-process server with bots, and compares values, errors, prints, warnings and server state with
 * what is wanted. `run` sets up the match, walks the check table and then makes the checks that
 * need more than a return value. Mismatches are collected as text in one shared list and the
 * checks go on, while a fault in the set-up ends the run at once. Order matters, because several
 * checks read what an earlier call or frame left in the server. At the end `finish_report` turns
 * the list into the report.
 */
#include "harness/stages/net_play/script_builtins.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "gsc/vm.h"
#include "harness/stages/common/net_server.h"
#include "harness/stages/net/net_play.h"
#include "logging/capture.h"
#include "net/server_command.h"
#include "server/core/client.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "server/core/ui.h"
#include "server/game/entity.h"
#include "server/game/fire/fire.h"
#include "server/game/link/corpse.h"
#include "server/game/play/play.h"
#include "server/game/tempev/tempev.h"
#include "server/script/host.h"
#include "server/script/registry.h"
#include "sim/weapon/events.h"

namespace harness::script_builtins {
namespace {

// The two numbers t_channels must return, in the order of its two `setprintchannel` calls.
constexpr std::array<std::int32_t, 2> kChannels = {24, 25};
// One zero for each `isdefined` in t_files, so each file call there is expected to return
// undefined.
constexpr std::array<std::int32_t, 6> kNoFiles = {0, 0, 0, 0, 0, 0};

// Integer lists print as "[24, 25]", the same form `want_text` uses, so both sides of a failure
// can be compared by eye.
std::string value_text(const CallValue& value) {
  switch (value.kind) {
    case CallValue::Kind::Undefined:
      return "undefined";
    case CallValue::Kind::Int:
      return fmt::format("{}", value.number);
    case CallValue::Kind::Ints:
      return fmt::format("[{}]", fmt::join(value.ints, ", "));
    case CallValue::Kind::Entity:
      return fmt::format("entity {}", value.number);
    case CallValue::Kind::Other:
      return value.type;
  }
  return value.type;
}

std::string quoted_list(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted;
  for (const std::string& text : texts) quoted.push_back(stages::quoted(text));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

std::string print_runs_text(const std::array<PrintRun, 2>& runs) {
  return fmt::format("[({}, {}), ({}, {})]", runs[0].ok, quoted_list(runs[0].lines), runs[1].ok,
                     quoted_list(runs[1].lines));
}

std::string index_pairs_text(const std::vector<std::pair<std::uint16_t, std::string>>& pairs) {
  std::vector<std::string> texts;
  for (const auto& [index, text] : pairs) texts.push_back(fmt::format("({}, {})", index, stages::quoted(text)));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

}  // namespace

// Functions are found by name, so renaming one means changing its table row or its lookup in
// `run`. Text between /# and #/ is kept only in developer mode, which is why `run` compiles this
// script with the developer flag on. t_print and t_precache_absent have no row in the table; `run`
// calls them by themselves, with state prepared for each.
const std::string_view kHarnessScript =
    "\n"
    "t_channels()\n"
    "{\n"
    "\t/#\n"
    "\tcreateprintchannel(\"harness\");\n"
    "\tr = [];\n"
    "\tr[0] = setprintchannel(\"harness\");\n"
    "\tr[1] = setprintchannel(\"script\");\n"
    "\treturn r;\n"
    "\t#/\n"
    "}\n"
    "t_channel_permission() { /# x = setprintchannel(\"error\"); #/ }\n"
    "t_assert() { assertex(0, \"harness\"); }\n"
    "t_draw()\n"
    "{\n"
    "\tline((0, 0, 0), (0, 0, 64), (1, 0, 0), 1, 0, 3);\n"
    "\tprint3d((0, 0, 72), \"harness\", (1, 1, 1), 1, 1, 3);\n"
    "}\n"
    "t_loadfx_late() { return loadfx(\"harness/none\"); }\n"
    "t_precacheshader_late() { precacheshader(\"white\"); }\n"
    "t_name_mode_bad() { setclientnamemode(\"sideways\"); }\n"
    "t_update_names_auto() { updateclientnames(); }\n"
    "t_scores() { self updatescores(); }\n"
    "t_vibrate_short() { e = spawn(\"script_model\", (0, 0, 0)); e vibrate((0, 1, 0), 1, 1); }\n"
    "t_aim_assist_model() { e = spawn(\"script_model\", (0, 0, 0)); e enableaimassist(); }\n"
    "t_arc_not_turret() { e = spawn(\"script_model\", (0, 0, 0)); e setleftarc(10); }\n"
    "t_laser() { e = spawn(\"script_model\", (0, 0, 0)); e laseron(); return e; }\n"
    "t_grenade_effect() { grenadeexplosioneffect((0, 0, 0)); }\n"
    "t_files()\n"
    "{\n"
    "\t/#\n"
    "\tr = [];\n"
    "\tr[0] = isdefined(openfile(\"harness.txt\", \"read\"));\n"
    "\tr[1] = isdefined(closefile(0));\n"
    "\tr[2] = isdefined(fprintln(0, \"harness\"));\n"
    "\tr[3] = isdefined(fprintfields(0, \"harness\"));\n"
    "\tr[4] = isdefined(freadln(0));\n"
    "\tr[5] = isdefined(fgetarg(0, 0));\n"
    "\treturn r;\n"
    "\t#/\n"
    "}\n"
    "t_print() { println(\"harness_spam\"); }\n"
    "t_precache_absent()\n"
    "{\n"
    "\tprecacheshader(\"harness_absent_shader\");\n"
    "\tprecachemenu(\"harness_absent_menu\");\n"
    "\tprecachestatusicon(\"harness_absent_icon\");\n"
    "\tloadfx(\"harness/absent_fx\");\n"
    "}\n";

// Rows run from top to bottom on one machine. Error texts must match to the last character, and
// some end in a line break. A row for t_draw, t_scores, t_laser or t_grenade_effect covers only
// the return value; what the call did to the server is checked in `run` after the loop.
const std::array<CheckRow, 15> kCheckTable = {{
    {.function = "t_channels", .expect = Expect::Ints, .ints = kChannels},
    {.function = "t_channel_permission",
     .expect = Expect::Error,
     .error = "Script does not have permission to print to this channel"},
    {.function = "t_assert", .expect = Expect::Error, .error = "assert fail: harness"},
    {.function = "t_draw", .expect = Expect::Undefined},
    {.function = "t_files", .expect = Expect::Ints, .ints = kNoFiles},
    {.function = "t_loadfx_late", .expect = Expect::Error, .error = "effect \"harness/none\" not precached"},
    {.function = "t_precacheshader_late",
     .expect = Expect::Error,
     .error = "precacheShader must be called before any wait statements in the gametype or level script\n"},
    {.function = "t_name_mode_bad", .expect = Expect::Error, .error = "Unknown mode"},
    {.function = "t_update_names_auto", .expect = Expect::Error, .error = "Only works in [manual_change] mode"},
    {.function = "t_scores", .expect = Expect::Undefined},
    {.function = "t_vibrate_short", .expect = Expect::Error, .error = "illegal call to vibrate()\n"},
    {.function = "t_aim_assist_model",
     .expect = Expect::Error,
     .error = "Currently only supported on entities with brush models"},
    {.function = "t_arc_not_turret", .expect = Expect::Error, .error = "entity is not a turret"},
    {.function = "t_laser", .expect = Expect::Entity},
    {.function = "t_grenade_effect", .expect = Expect::Undefined},
}};

// Reduces a script value to what the checks compare. An object counts as an entity only while it
// is live; any other object, like any kind not handled here, keeps just its type name.
CallValue call_value(const gsc::Value& value) {
  switch (value.kind()) {
    case gsc::ValueKind::Undefined:
      return {};
    case gsc::ValueKind::Int:
      return {.kind = CallValue::Kind::Int, .number = value.as_int()};
    case gsc::ValueKind::Array: {
      CallValue read{.kind = CallValue::Kind::Ints};
      const gsc::ScriptArray& array = value.array();
      // Reads keys 0, 1, 2 and so on until one is missing or not an integer. An array holding 24,
      // 25 and then a string gives {24, 25}, and an empty array gives an empty list.
      for (std::int32_t key = 0;; ++key) {
        const gsc::Value* element = gsc::value::array_get(array, gsc::ArrayKey::from_int(key));
        if (!element || element->kind() != gsc::ValueKind::Int) break;
        read.ints.push_back(element->as_int());
      }
      return read;
    }
    case gsc::ValueKind::Object:
      if (gsc::is_live_entity(value.object())) return {.kind = CallValue::Kind::Entity, .number = value.object().number};
      break;
    default:
      break;
  }
  return {.kind = CallValue::Kind::Other, .type = std::string(gsc::value::type_name(value))};
}

// Keeps the message of a script error and drops the rest, since the table compares messages only.
CallOutcome call_outcome(const std::expected<gsc::Value, gsc::ScriptError>& result) {
  if (!result) return std::unexpected(result.error().message);
  return call_value(*result);
}

std::optional<std::string> judge_return_value(std::string_view script, bool developer,
                                              const std::expected<gsc::Program, std::vector<gsc::CompileError>>& compiled) {
  // Only the first compile error has to be the wanted one; others may follow it. `!compiled` must
  // be tested first, because `error()` may not be read on a successful result.
  if (!compiled && !compiled.error().empty() && compiled.error().front().message == kReturnValueError) return std::nullopt;
  // Stays "None" when the script compiled, which is a failure here as well.
  std::string got = "None";
  if (!compiled) {
    std::vector<std::string> errors;
    for (const gsc::CompileError& error : compiled.error()) errors.push_back(error.debug_text());
    got = fmt::format("Some([{}])", fmt::join(errors, ", "));
  }
  return fmt::format("{} with developer_script {}: want the developer return-value error, got {}", script,
                     developer ? 1 : 0, got);
}

// Compiles every script with the developer flag off and on. The same error is wanted both times,
// so n scripts can give up to 2n failures.
std::vector<std::string> return_value_failures() {
  const gsc::BuiltinNames names = gsc::builtins::standard_names();
  std::vector<std::string> failures;
  for (const bool developer : {false, true}) {
    for (const std::string_view script : kReturnScripts) {
      const gsc::ScriptSource source{.path = "harness_ret.gsc", .text = script};
      const auto compiled = gsc::compiler::compile(std::span(&source, 1), names, developer);
      if (auto failure = judge_return_value(script, developer, compiled)) failures.push_back(std::move(*failure));
    }
  }
  return failures;
}

std::string debug_form(const CallOutcome& outcome) {
  if (!outcome) return "Err(" + stages::quoted(outcome.error()) + ")";
  return "Ok(" + value_text(*outcome) + ")";
}

std::string want_text(const CheckRow& row) {
  switch (row.expect) {
    case Expect::Error:
      return "error " + std::string(row.error);
    case Expect::Undefined:
      return "undefined";
    case Expect::Entity:
      return "an entity";
    case Expect::Ints:
      return fmt::format("[{}]", fmt::join(row.ints, ", "));
  }
  return {};
}

// Checks the kind of outcome before its content, so a script error never passes for a value or the
// other way round. Integer lists must agree in length and order: [24] does not satisfy a row that
// wants [24, 25].
std::optional<std::string> judge_row(const CheckRow& row, const CallOutcome& outcome) {
  bool good = false;
  switch (row.expect) {
    case Expect::Error:
      good = !outcome && outcome.error() == row.error;
      break;
    case Expect::Undefined:
      good = outcome && outcome->kind == CallValue::Kind::Undefined;
      break;
    case Expect::Entity:
      good = outcome && outcome->kind == CallValue::Kind::Entity;
      break;
    case Expect::Ints:
      good = outcome && outcome->kind == CallValue::Kind::Ints && std::ranges::equal(outcome->ints, row.ints);
      break;
  }
  if (good) return std::nullopt;
  return fmt::format("{}: want {}, got {}", row.function, want_text(row), debug_form(outcome));
}

// Puts an empty entry where a function is missing and does not leave it out, because `run` pairs
// entry i with row i of the table.
std::vector<std::optional<std::uint32_t>> harness_function_ids(std::span<const std::string_view> functions,
                                                               const gsc::Program& program) {
  std::vector<std::optional<std::uint32_t>> ids;
  ids.reserve(functions.size());
  for (const std::string_view name : functions) ids.push_back(gsc::bytecode::find_function(program, kCheckFile, name));
  return ids;
}

// Starts no client. It succeeds with a single metric of 1.0 under the name `kListenSkipped`, which
// `finish_report` copies into the report.
ListenResult listen_debug_draw(const StageCtx&) {
  return std::vector<std::pair<std::string, double>>{{std::string(kListenSkipped), 1.0}};
}


// Being connected is not enough: the bot must also be on Axis or Allies, have a movement type no
// higher than `LastStand` and hold a weapon. A bot that has joined but not yet received a weapon
// is left out. Slots come back in ascending order.
std::vector<std::uint16_t> live_bots(const server::Server& server) {
  std::vector<std::uint16_t> bots;
  const auto& clients = server.level.clients;
  for (std::size_t slot = 0; slot < clients.size(); ++slot) {
    const server::GameClient& c = clients[slot];
    const bool on_team = c.team == server::GameClient::kTeamAxis || c.team == server::GameClient::kTeamAllies;
    if (c.connection_state == server::GameClient::kInGame && c.bot && on_team &&
        c.ps.move_type <= static_cast<std::uint8_t>(server::PlayerType::LastStand) && c.ps.weapon != 0) {
      bots.push_back(static_cast<std::uint16_t>(slot));
    }
  }
  return bots;
}

std::optional<std::string> corpse_bots_failure(std::span<const std::uint16_t> bots) {
  // The corpse check needs two different bots, one to shoot and one to copy the corpse from.
  if (bots.size() >= 2) return std::nullopt;
  return fmt::format("corpse impact: want two live bots, have [{}]", fmt::join(bots, ", "));
}

std::vector<std::string> printed_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // The line break stays with its line, so "a\nb" gives "a\n" and "b", and empty text gives no
    // lines. At least one character is taken each round, which guarantees that the loop ends.
    const std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, take));
    text.remove_prefix(take);
  }
  return lines;
}

std::optional<std::string> judge_spam(const std::array<PrintRun, 2>& runs) {
  // Run 0 has the spam cvar at 1 and must succeed without output; run 1 has it at 0 and must print
  // exactly one line, including its line break.
  const std::array<PrintRun, 2> want = {PrintRun{.ok = true}, PrintRun{.ok = true, .lines = {"harness_spam\n"}}};
  if (runs == want) return std::nullopt;
  return fmt::format("g_no_script_spam 1 then 0: printed {}, want {}", print_runs_text(runs), print_runs_text(want));
}

// Includes the call stack, which `call_outcome` leaves out, because a failure to load has no table
// row to show where it came from.
std::string vm_error_text(const gsc::ScriptError& error) {
  std::vector<std::string> trace;
  for (const std::string& frame : error.call_stack) trace.push_back(stages::quoted(frame));
  return fmt::format("VmError {{ kind: {}, message: {}, trace: [{}] }}", error.vm_fault ? "Fault" : "Script",
                     stages::quoted(error.message), fmt::join(trace, ", "));
}

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kExplosionEvent = 129;
constexpr std::int32_t kBulletImpactEvent = 128;
// The value an impact's `event_parm` must have for `corpse_check` to count it as a hit on flesh.
constexpr std::uint8_t kFleshSurface = 7;

// The stage's in-process server with the machine of its check script.
struct Checks {
  // Both references point into the server owned by `run`, so this struct must not outlive the
  // block that holds the server.
  server::Server& server;
  server::script::ScriptState& state;
  // Moved in from the list in `run` and moved back at the end, so failures noted before this
  // struct existed stay in front.
  std::vector<std::string> failures{};
};

std::string error_text(const std::optional<std::string>& error) {
  return error ? "Err(" + stages::quoted(*error) + ")" : std::string("Ok(())");
}

// One check function's call on the stage's machine; a call that waited ends with "waited".
CallOutcome call(server::script::ScriptHostContext& host, gsc::Vm& vm, std::uint32_t function,
                 std::optional<gsc::ObjectHandle> self = std::nullopt) {
  // The result has two layers: the outer one fails on a script error, and the inner one is empty
  // when the function did not finish within the call. Only a finished call has a value to read.
  auto result = gsc::vm::call_function(vm, host, function, std::move(self), {});
  if (!result) return std::unexpected(result.error().message);
  if (!*result) return std::unexpected(std::string("waited"));
  return call_value(**result);
}

// The pairs of the two named fields of the captured warnings that carry both.
std::vector<std::pair<std::string, std::string>> warning_pairs(const std::vector<logging::CapturedEvent>& events,
                                                               std::string_view first, std::string_view second) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const logging::CapturedEvent& event : events) {
    if (event.level != logging::Level::Warn) continue;
    const auto a = event.field(first);
    const auto b = event.field(second);
    // A warning that lacks either field is passed over, so unrelated warnings do not disturb the
    // comparison. The order is kept, and callers compare the whole sequence.
    if (a && b) pairs.emplace_back(*a, *b);
  }
  return pairs;
}

}  // namespace

// Unlike `warning_pairs`, this keeps every warning and leaves a missing field empty, so a warning
// without a command still shows up in the result.
std::vector<WarnedCommand> warned_commands(std::span<const logging::CapturedEvent> events) {
  std::vector<WarnedCommand> commands;
  for (const logging::CapturedEvent& event : events) {
    if (event.level != logging::Level::Warn) continue;
    const auto text = [&](std::string_view name) -> std::optional<std::string> {
      if (const auto value = event.field(name)) return std::string(*value);
      return std::nullopt;
    };
    commands.emplace_back(text("command"), text("args"));
  }
  return commands;
}

namespace {

std::string pairs_text(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> texts;
  for (const auto& [a, b] : pairs) texts.push_back(fmt::format("({}, {})", stages::quoted(a), stages::quoted(b)));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// Counts published lines only. The checks run a frame between a drawing call and the next reading,
// so that new lines can get here.
std::size_t debug_lines(const server::script::ScriptState& state) { return state.debug_draw.published_lines.size(); }

// The callers treat index 0 as a weapon that was not found.
std::uint16_t weapon_index(const server::Server& server, std::string_view name) {
  return sim::weapon::weapon_table::weapon_index(server.weapons, name);
}

// Step 8's developer return values, then the developer-off script (step 9).
void developer_checks(Checks& c, const gsc::BuiltinNames& names) {
  for (std::string& failure : return_value_failures()) c.failures.push_back(std::move(failure));
  const gsc::ScriptSource source{.path = "harness_nodev.gsc", .text = kNoDevScript};
  // The last argument turns developer mode off, the opposite of the main check script. The
  // following checks look for developer calls that still took effect.
  auto program = gsc::compiler::compile(std::span(&source, 1), names, false);
  if (!program) {
    std::vector<std::string> errors;
    for (const gsc::CompileError& error : program.error()) errors.push_back(error.debug_text());
    c.failures.push_back(fmt::format("developer_script 0 check script: [{}]", fmt::join(errors, ", ")));
    return;
  }
  const auto function = gsc::bytecode::find_function(*program, "harness_nodev", "t_nodev");
  if (!function) {
    c.failures.emplace_back("t_nodev: not in its script");
    return;
  }
  // Resolved while the program is still here; the next statement moves it into the machine.
  const server::script::BuiltinBindings bindings = server::script::resolve_builtins(*program);
  auto vm = gsc::vm::load_program(std::move(*program), *c.server.clock);
  if (!vm) {
    c.failures.push_back("developer_script 0 vm: " + vm_error_text(vm.error()));
    return;
  }
  server::script::ScriptHostContext host(c.server, c.state, bindings);
  // An empty string switches the capture on, where no value means off. It has to be set before the
  // call and read before the reset below.
  c.server.print_capture = std::string();
  const std::size_t before = debug_lines(c.state);
  const CallOutcome outcome = call(host, *vm, *function);
  const std::vector<std::string> lines = printed_lines(*c.server.print_capture);
  c.server.print_capture.reset();
  // One frame gives any line the script drew the chance to be published before the second count.
  server::run_frames(c.server, 1);
  const std::size_t after = debug_lines(c.state);
  const bool one = outcome && outcome->kind == CallValue::Kind::Int && outcome->number == 1;
  // Three signs are checked: the function must return the integer 1, nothing may be printed and
  // the number of lines may not grow. A smaller count is accepted, so lines from before may
  // disappear in that frame.
  if (!one || !lines.empty() || after > before) {
    c.failures.push_back(fmt::format("developer_script 0 kept developer calls: got {}, printed {}, lines {} -> {}",
                                     debug_form(outcome), quoted_list(lines), before, after));
  }
}

// Step 21: a bullet fired straight down into a corpse of the second live bot must strike flesh.
void corpse_check(Checks& c, server::game::GameContext& ctx) {
  server::Server& server = c.server;
  const std::vector<std::uint16_t> bots = live_bots(server);
  if (auto failure = corpse_bots_failure(bots)) {
    c.failures.push_back(std::move(*failure));
    return;
  }
  const std::uint16_t a = bots[0];
  const std::uint16_t b = bots[1];
  const server::game::GameHooks* hooks = c.state.game.hooks;
  // Without hooks no clone is tried, and the result is empty just as when cloning fails, so both
  // cases end in the same message.
  const auto corpse = hooks ? server::link::clone_player(server, *hooks, b, 5000, "pb_death_run_onfront") : std::nullopt;
  if (!corpse) {
    c.failures.emplace_back("corpse impact: clone_player made no corpse");
    return;
  }
  const sim::Vec3 origin = server.level.entities[*corpse].origin;
  // The corpse is made from a bot that still stands there. Clearing its contents and linking it
  // again takes the living body out of the bullet's path, so a hit on flesh comes from the corpse.
  server.level.entities[b].contents = 0;
  server::game::link_entity(server.level, *server.game, b);

  server::GameClient& shooter = server.level.clients[a];
  // A copy of the whole player state, because position, view and weapon are all overwritten for
  // the shot.
  const sim::state::PlayerState saved = shooter.ps;
  const std::uint16_t mp5 = weapon_index(server, "mp5_mp");
  shooter.ps.origin[0] = origin[0];
  shooter.ps.origin[1] = origin[1];
  // Places the shooter over the corpse, looking almost straight down. At 89 degrees a drop of 30
  // units drifts sideways by only about half a unit, well inside the 24 units allowed below.
  shooter.ps.origin[2] = origin[2] + 30.0f;
  shooter.ps.view_angles[0] = 89.0f;
  shooter.ps.view_angles[1] = 0.0f;
  shooter.ps.view_angles[2] = 0.0f;
  shooter.ps.weapon = mp5;
  const std::int32_t shot_time = server.level_time;
  // Without movement parameters or a known weapon no shot is fired; the impact list then stays
  // empty and the check fails below.
  if (server.level.move_params && mp5 != 0) {
    server::fire::FireContext fire{ctx, server.weapons, *server.level.move_params};
    sim::weapon::WeaponEventList events;
    // The shot is handed over as a ready-made weapon event, so the bot does not have to press its
    // attack button.
    events.add(sim::weapon::record::Fire{.shot_count = 1, .first = true, .weapon = mp5});
    server::fire::fire_weapon(fire, a, events);
  }
  std::vector<std::string> impacts;
  bool flesh = false;
  for (const server::TempEvent& slot : server.level.temp_events.slots) {
    const net::EntityState& s = slot.state;
    // Keeps only bullet impacts in slots that are in use and expire after the time of the shot.
    if (slot.in_use != 1 || slot.expires_at <= shot_time || s.event != kBulletImpactEvent) continue;
    // Compares x and y only, as the shot is vertical. An impact 25 units to the side is dropped,
    // while one at another height still counts.
    if (std::abs(s.origin[0] - origin[0]) > 24.0f || std::abs(s.origin[1] - origin[1]) > 24.0f) continue;
    impacts.push_back(fmt::format("surface {}", s.event_parm));
    // One hit on flesh is enough; the other surfaces are kept just for the failure text.
    flesh = flesh || s.event_parm == kFleshSurface;
  }
  // Restored before the result is judged, so the bot is back in its own state whether or not the
  // check passes.
  shooter.ps = saved;
  // Undoes the cleared contents from above. The link after it is needed again for the world to see
  // the body as solid.
  server::game::update_player_contents(server, b);
  server::game::link_entity(server.level, *server.game, b);
  if (mp5 == 0 || !flesh) {
    c.failures.push_back(fmt::format("a bullet into the corpse at {} struck [{}], want flesh (surface 7; mp5_mp index {})",
                                     stages::position_text(origin), fmt::join(impacts, ", "), mp5));
  }
}

// Step 22: a bot told to fire presses its attack button only while sv_botsPressAttackBtn is on.
void bot_fire_check(Checks& c) {
  server::Server& server = c.server;
  const std::vector<std::uint16_t> bots = live_bots(server);
  if (bots.empty()) {
    c.failures.emplace_back("sv_botsPressAttackBtn: no live bot");
    return;
  }
  const std::uint16_t bot = bots.front();
  const auto& at = server.level.clients[bot].ps.origin;
  // Records an error with the line that caused it and returns true on success. Callers leave the
  // check on false, since shots counted after a failed command would mean nothing.
  const auto run_line = [&](const std::string& line) {
    auto error = server::exec_text(server, line);
    if (error) c.failures.push_back(fmt::format("sv_botsPressAttackBtn: {}: {}", line, *error));
    return !error;
  };
  // All four strings are built before the first one runs, so the target comes from the position
  // before the teleport: a bot at x = 100 is sent to 196.
  for (const std::string& line :
       {std::string("set developer 1"), std::string("set bot_idle 1"),
        fmt::format("devtele {} {} {} {}", bot, stages::float_text(at[0] + 96.0f), stages::float_text(at[1]),
                    stages::float_text(at[2])),
        fmt::format("devbotfire {} mp5_mp 0", bot)}) {
    if (!run_line(line)) return;
  }
  // Shots fired while the set-up settles fall before the first count and are not charged to either
  // round.
  server::run_frames(server, 210);
  std::array<std::int32_t, 2> shots{};
  // The index is also the cvar's value: round 0 runs with the button switched off and round 1 with
  // it on.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::int32_t before = server.level.clients[bot].shots_fired;
    if (!run_line(fmt::format("set sv_botsPressAttackBtn {}", i))) return;
    if (!run_line(fmt::format("devbotfire {} mp5_mp 500", bot))) return;
    server::run_frames(server, 90);
    // The counter may go down between the two readings, for instance from 12 to 0. That counts as
    // no shots, not as minus twelve.
    shots[i] = std::max(0, server.level.clients[bot].shots_fired - before);
  }
  // Both halves are needed: no shots in round 0 show that the cvar holds the button back, and
  // shots in round 1 show that the bot could fire at all.
  if (shots[0] != 0 || shots[1] <= 0) {
    const server::GameClient& record = server.level.clients[bot];
    c.failures.push_back(fmt::format(
        "shots with sv_botsPressAttackBtn 0 then 1: [{}], want none then some (bot {}: weapon, pm_type, team {}; mp5_mp "
        "is {})",
        fmt::join(shots, ", "), bot,
        fmt::format("({}, {}, {})", record.ps.weapon, record.ps.move_type, record.team), weapon_index(server, "mp5_mp")));
  }
}

}  // namespace

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make(std::string(kStageName), Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  const auto failed = [](std::string reason) { return StageReport::failed(std::string(kStageName), std::move(reason)); };
  std::vector<std::string> failures;
  {
    // Owns the server and lives only inside this block, so the server is gone before the report is
    // put together.
    auto made = stages::make_game_server(*ctx.install, ctx.stage_dir);
    if (!made) return failed(std::move(made.error()));
    server::Server& server = **made;
    constexpr std::array<std::string_view, 5> kSetUp = {"set g_gametype war", "set scr_war_timelimit 0",
                                                        "set scr_war_scorelimit 0", "map mp_ruins", "bots 2"};
    if (auto error = stages::exec_lines(server, kSetUp)) return failed(std::move(*error));
    server::run_for(server, 2s);
    // Allows up to 60 rounds of 30 frames, 1800 in all, and stops as soon as two bots are live.
    // Running out is not an error here; the checks that need the bots report it themselves.
    for (int i = 0; i < 60 && live_bots(server).size() <= 1; ++i) server::run_frames(server, 30);
    // Errors from the stock scripts are noted, but the remaining checks still run.
    if (!server.script_error_texts.empty()) {
      failures.push_back(fmt::format("the stock scripts failed: {}", quoted_list(server.script_error_texts)));
    }
    // The script state used by all the checks belongs to this type of game rules, so with any
    // other type the stage cannot go on.
    auto* play = dynamic_cast<server::play::PlayRules*>(server.game.get());
    if (play == nullptr) return failed("the server runs no game rules");
    Checks c{.server = server, .state = play->state(), .failures = std::move(failures)};

    const gsc::BuiltinNames names = gsc::builtins::standard_names();
    const gsc::ScriptSource source{.path = "harness.gsc", .text = kHarnessScript};
    auto program = gsc::compiler::compile(std::span(&source, 1), names, true);
    if (!program) {
      std::vector<std::string> errors;
      for (const gsc::CompileError& error : program.error()) errors.push_back(error.debug_text());
      return failed(fmt::format("check script: [{}]", fmt::join(errors, ", ")));
    }
    std::vector<std::string_view> functions;
    for (const CheckRow& row : kCheckTable) functions.push_back(row.function);
    // This and the other lookups need the program, so they come before it is moved into the
    // machine below.
    const auto ids = harness_function_ids(functions, *program);
    const auto print_id = gsc::bytecode::find_function(*program, kCheckFile, "t_print");
    const auto absent_id = gsc::bytecode::find_function(*program, kCheckFile, "t_precache_absent");
    const server::script::BuiltinBindings bindings = server::script::resolve_builtins(*program);
    auto loaded = gsc::vm::load_program(std::move(*program), *server.clock);
    if (!loaded) return failed(vm_error_text(loaded.error()));
    gsc::Vm& vm = *loaded;
    server::script::ScriptHostContext host(server, c.state, bindings);

    // Runs before the line count further down is taken, so its extra frame cannot distort the
    // check on t_draw.
    developer_checks(c, names);

    // Takes the first bot in game, whether or not it is on a team or armed: it only serves as
    // `self` for t_scores and as the receiver of the commands it sends.
    std::optional<std::uint16_t> bot;
    for (std::size_t slot = 0; slot < server.level.clients.size() && !bot; ++slot) {
      const server::GameClient& client = server.level.clients[slot];
      if (client.connection_state == server::GameClient::kInGame && client.bot) bot = static_cast<std::uint16_t>(slot);
    }
    if (!bot) return failed("bots 2 connected no bot");
    // Scores and config strings get the same values, so nothing is out of date when t_scores runs.
    // `updatescores` is expected to send both strings all the same.
    server.level.team_scores[server::GameClient::kTeamAllies] = 17;
    server.level.team_scores[server::GameClient::kTeamAxis] = 23;
    server::netsv::set_config_string(server, server::cs::kAlliesScore, "17");
    server::netsv::set_config_string(server, server::cs::kAxisScore, "23");
    // Drops whatever setting the config strings may have queued, which could otherwise be taken
    // for the output of t_scores.
    server.ui.command_queue.clear();
    const std::size_t lines_before = debug_lines(c.state);

    std::optional<std::uint16_t> laser;
    for (std::size_t i = 0; i < kCheckTable.size(); ++i) {
      const CheckRow& row = kCheckTable[i];
      if (!ids[i]) {
        c.failures.push_back(fmt::format("{}: not in the check script", row.function));
        continue;
      }
      std::optional<gsc::ObjectHandle> self;
      // Only `updatescores` is called on a player; the other rows run without a `self`.
      if (row.function == "t_scores") self = gsc::vm::entity_object(vm, *bot, 0);
      const CallOutcome outcome = call(host, vm, *ids[i], self);
      if (row.expect == Expect::Entity && outcome && outcome->kind == CallValue::Kind::Entity) {
        // Kept for the laser check after the loop, which looks at the entity itself and not just
        // at the returned kind.
        laser = static_cast<std::uint16_t>(outcome->number);
      }
      if (auto failure = judge_row(row, outcome)) c.failures.push_back(std::move(*failure));
    }

    std::vector<std::pair<std::uint16_t, std::string>> sent;
    for (const server::QueuedCommand& queued : server.ui.command_queue) {
      if (queued.audience != server::kToClient || queued.client != *bot) continue;
      if (const auto* strings = std::get_if<net::ui::command::ConfigStrings>(&queued.command)) {
        // One command may carry several strings. They are joined into one list, so sending them
        // together or apart makes no difference, but Allies must come before Axis.
        for (const auto& pair : strings->strings) sent.push_back(pair);
      }
    }
    const std::vector<std::pair<std::uint16_t, std::string>> want_sent = {{server::cs::kAlliesScore, "17"},
                                                                          {server::cs::kAxisScore, "23"}};
    if (sent != want_sent) {
      c.failures.push_back(fmt::format("updatescores with already-current values sent {}, want {}", index_pairs_text(sent),
                                       index_pairs_text(want_sent)));
    }

    // The lines and texts from t_draw are looked for only after a frame has published them.
    server::run_frames(server, 1);
    const std::size_t lines_after = debug_lines(c.state);
    const auto& texts = c.state.debug_draw.published_texts;
    const bool named = std::ranges::any_of(texts, [](const auto& text) { return text.text == "harness"; });
    if (lines_after <= lines_before || !named) {
      std::vector<std::string> strings;
      for (const auto& text : texts) strings.push_back(text.text);
      c.failures.push_back(fmt::format("line()/print3d() never reached the debug drawing: {} lines, strings {}",
                                       lines_after, quoted_list(strings)));
    }

    // The tests run from left to right: an entity must have been returned, its number must lie
    // inside the table and its slot must be in use before the laser flag is read.
    const bool flagged = laser && *laser < server.level.entities.size() && server.level.entities[*laser].in_use() &&
                         server.level.entities[*laser].laser != 0;
    if (!flagged) {
      c.failures.push_back(fmt::format("laseron did not flag entity {}",
                                       laser ? fmt::format("Some({})", *laser) : std::string("None")));
    }

    const std::uint16_t grenade = weapon_index(server, "defaultweapon_mp");
    // The script passes the origin (0, 0, 0) and the event is expected at height 1. An unknown
    // weapon fails straight away, as index 0 could match events that carry no weapon.
    const bool exploded = grenade != 0 && std::ranges::any_of(server.level.temp_events.slots, [&](const server::TempEvent& e) {
      return server::tempev::is_sent(e, server.level_time) && e.state.event == kExplosionEvent &&
             e.state.weapon == grenade && e.state.origin[2] == 1.0f;
    });
    if (!exploded) {
      c.failures.push_back(
          fmt::format("grenadeexplosioneffect raised no defaultweapon_mp explosion (weapon index {})", grenade));
    }

    if (!print_id) {
      c.failures.emplace_back("t_print: not in the check script");
    } else {
      std::array<PrintRun, 2> runs{};
      for (std::size_t i = 0; i < 2; ++i) {
        // The order has to match `judge_spam`: 1 first, then 0. The cvar stays at 0 afterwards.
        server::cvar::try_set(server.cvars, "g_no_script_spam", i == 0 ? "1" : "0");
        // Each run gets a capture of its own, so lines from one cannot appear in the other.
        server.print_capture = std::string();
        runs[i].ok = call(host, vm, *print_id).has_value();
        runs[i].lines = printed_lines(*server.print_capture);
        server.print_capture.reset();
      }
      if (auto failure = judge_spam(runs)) c.failures.push_back(std::move(*failure));
    }

    if (!absent_id) {
      c.failures.emplace_back("t_precache_absent: not in the check script");
    } else {
      // Opened for this one call. While it is 0 precaching is refused, which is what the row for
      // t_precacheshader_late relies on, so it is closed again right after.
      server.level.precache_open = 1;
      auto [outcome, events] = logging::capture_events([&] { return call(host, vm, *absent_id); });
      server.level.precache_open = 0;
      const auto pairs = warning_pairs(events, "builtin", "name");
      const std::vector<std::pair<std::string, std::string>> want = {{"precacheshader", "harness_absent_shader"},
                                                                     {"precachemenu", "harness_absent_menu"},
                                                                     {"precachestatusicon", "harness_absent_icon"},
                                                                     {"loadfx", "harness/absent_fx"}};
      // The call itself must succeed: a name that is not known may only warn, with one warning per
      // builtin in the order of the script.
      if (!outcome || pairs != want) {
        c.failures.push_back(fmt::format("unknown precaches: got {} and warnings {}, want {}", debug_form(outcome),
                                         pairs_text(pairs), pairs_text(want)));
      }
    }

    // Needs no script, only the parser. Both texts must be rejected, but only the first should
    // warn with a command and its count: "stat harness_index 3" has two words after the verb,
    // hence the pair "stat" and "2".
    auto [parsed, events] = logging::capture_events([] {
      std::vector<std::string> results;
      for (const std::string_view text : {"stat harness_index 3", "harness_not_ui 1 2"}) {
        results.emplace_back(net::ui::parse_server_command(text) ? "Some(..)" : "None");
      }
      return results;
    });
    const auto command_pairs = warning_pairs(events, "command", "args");
    const std::vector<std::pair<std::string, std::string>> one_stat = {{"stat", "2"}};
    if (std::ranges::count(parsed, std::string("None")) != 2 || command_pairs != one_stat) {
      c.failures.push_back(fmt::format("malformed server commands: parsed [{}], warnings {}, want one for stat with 2 args",
                                       fmt::join(parsed, ", "), pairs_text(command_pairs)));
    }

    for (const auto& [line, expected] : {std::pair<std::string_view, std::string_view>{"bots harness", "is not a number"},
                                         {"bots 99", "is out of range"}}) {
      const auto error = server::exec_text(server, line);
      // Success counts as a failure here. The wanted words may stand anywhere in the error text.
      if (!error || error->find(expected) == std::string::npos) {
        c.failures.push_back(fmt::format("{}: want an error saying {}, got {}", line, expected, error_text(error)));
      }
    }

    if (auto game = play->context(server)) {
      corpse_check(c, *game);
    } else {
      c.failures.emplace_back("corpse impact: the level has no game context");
    }
    // Runs last because it moves a bot and changes `developer`, `bot_idle` and
    // `sv_botsPressAttackBtn` without putting them back.
    bot_fire_check(c);
    failures = std::move(c.failures);
  }

  return finish_report(std::move(failures), listen_debug_draw(ctx));
}

StageReport finish_report(std::vector<std::string> failures, const ListenResult& listen) {
  StageReport report = StageReport::make(std::string(kStageName), Status::Passed);
  if (!listen) {
    // A failed listen step joins the other failures, and so fails the stage even when every check
    // passed.
    failures.push_back("listen client debug drawing: " + listen.error());
  } else {
    for (const auto& [name, value] : *listen) report.metrics[name] = value;
  }
  report.metrics["checks"] = kCheckCount;
  // Taken here, like the joined reason below, because the list is moved into the notes afterwards
  // and may not be read after that.
  report.metrics["failures"] = static_cast<double>(failures.size());
  if (!failures.empty()) {
    report.status = Status::Failed;
    report.reason = fmt::format("{}", fmt::join(failures, "; "));
    report.notes = std::move(failures);
  }
  return report;
}

}  // namespace harness::script_builtins
