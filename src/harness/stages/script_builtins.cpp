/*
 * Holds the script, the expected results and the judging for a check of script builtins. Each
 * table row names a function of the script text, and harness_function_ids looks such names up in a
 * compiled program. The result of a call goes through call_outcome into a plain CallOutcome, which
 * judge_row compares with its row, giving a failure text or nothing. A second path calls no script
 * function: return_value_failures compiles small sources and wants one particular compile error
 * from each.
 */
#include "harness/stages/script_builtins.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gsc/builtins.h"
#include "gsc/bytecode.h"
#include "gsc/compiler.h"
#include "gsc/vm.h"
#include "harness/stages/net_server.h"

namespace harness::script_builtins {
namespace {

// What t_channels must return: the first number comes from setting the channel it has just
// created, the second from setting "script".
constexpr std::array<std::int32_t, 2> kChannels = {24, 25};
// One entry for each file call in t_files. A 0 is an isdefined that found no value, so all six
// calls must come back undefined.
constexpr std::array<std::int32_t, 6> kNoFiles = {0, 0, 0, 0, 0, 0};

// Int and Entity share the number field, so the kind alone tells 3 from "entity 3". For Other
// there is just the type name to show.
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

}  // namespace

// Code between /# and #/ is developer script, so t_channels, t_channel_permission and t_files do
// their work only when the program is compiled with it on. The function names are the link to the
// table below, so a rename has to be made in both. t_print and t_precache_absent have no row
// there.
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

// Error texts are compared whole, so the quotes and the line feeds at the end of some belong to
// them. The count in the type has to follow the rows: a larger count would still compile and fill
// the end with default rows.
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

// Reduces a value of the script machine to what judge_row compares and value_text prints, so that
// neither has to know the machine's own types.
CallValue call_value(const gsc::Value& value) {
  switch (value.kind()) {
    case gsc::ValueKind::Undefined:
      return {};
    case gsc::ValueKind::Int:
      return {.kind = CallValue::Kind::Int, .number = value.as_int()};
    case gsc::ValueKind::Array: {
      CallValue read{.kind = CallValue::Kind::Ints};
      const gsc::ScriptArray& array = value.array();
      // Reads keys 0, 1, 2 and on, and stops at the first that is absent or not an Int. An array
      // with 24 at key 0, a text at 1 and 25 at 2 thus reads as [24], and one without key 0 as an
      // empty list.
      for (std::int32_t key = 0;; ++key) {
        const gsc::Value* element = gsc::value::array_get(array, gsc::ArrayKey::from_int(key));
        if (!element || element->kind() != gsc::ValueKind::Int) break;
        read.ints.push_back(element->as_int());
      }
      return read;
    }
    case gsc::ValueKind::Object:
      // An object that is not a live entity leaves the switch and becomes Other, so it cannot
      // satisfy a row that wants an entity.
      if (gsc::is_live_entity(value.object())) return {.kind = CallValue::Kind::Entity, .number = value.object().number};
      break;
    default:
      break;
  }
  return {.kind = CallValue::Kind::Other, .type = std::string(gsc::value::type_name(value))};
}

// Keeps just the message of a script error, since that is the part a row is compared with.
CallOutcome call_outcome(const std::expected<gsc::Value, gsc::ScriptError>& result) {
  if (!result) return std::unexpected(result.error().message);
  return call_value(*result);
}

// Gives nothing when the script was refused with the wanted error. Only the first error counts:
// the wanted one in second place is still a failure, and the text then lists them all.
std::optional<std::string> judge_return_value(std::string_view script, bool developer,
                                              const std::expected<gsc::Program, std::vector<gsc::CompileError>>& compiled) {
  // The test for an empty list has to stand before front(), which needs an element.
  if (!compiled && !compiled.error().empty() && compiled.error().front().message == kReturnValueError) return std::nullopt;
  // Stays "None" when the script compiled. A refusal is shown as "Some([...])", so the two ways to
  // miss the wanted error can be told apart.
  std::string got = "None";
  if (!compiled) {
    std::vector<std::string> errors;
    for (const gsc::CompileError& error : compiled.error()) errors.push_back(error.debug_text());
    got = fmt::format("Some([{}])", fmt::join(errors, ", "));
  }
  return fmt::format("{} with developer_script {}: want the developer return-value error, got {}", script,
                     developer ? 1 : 0, got);
}

std::vector<std::string> return_value_failures() {
  const gsc::BuiltinNames names = gsc::builtins::standard_names();
  std::vector<std::string> failures;
  // The error must not depend on the developer setting, so every script is compiled with it off
  // and then again with it on.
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

// Lists take the same form as in value_text, so both halves of a failure line up: want [24, 25],
// got Ok([24]).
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

std::optional<std::string> judge_row(const CheckRow& row, const CallOutcome& outcome) {
  bool good = false;
  switch (row.expect) {
    case Expect::Error:
      // An outcome holds either a value or an error, so each case first asks which side it has
      // before reading from it.
      good = !outcome && outcome.error() == row.error;
      break;
    case Expect::Undefined:
      good = outcome && outcome->kind == CallValue::Kind::Undefined;
      break;
    case Expect::Entity:
      // Whichever entity comes back will do, since its number depends on what has been spawned and
      // is not compared.
      good = outcome && outcome->kind == CallValue::Kind::Entity;
      break;
    case Expect::Ints:
      // Length and order both count: neither [24] nor [25, 24] meets [24, 25].
      good = outcome && outcome->kind == CallValue::Kind::Ints && std::ranges::equal(outcome->ints, row.ints);
      break;
  }
  if (good) return std::nullopt;
  return fmt::format("{}: want {}, got {}", row.function, want_text(row), debug_form(outcome));
}

std::vector<std::optional<std::uint32_t>> harness_function_ids(std::span<const std::string_view> functions,
                                                               const gsc::Program& program) {
  std::vector<std::optional<std::uint32_t>> ids;
  ids.reserve(functions.size());
  // A name that is not found still takes its place in the result, so index i of the ids belongs to
  // index i of the names.
  for (const std::string_view name : functions) ids.push_back(gsc::bytecode::find_function(program, kCheckFile, name));
  return ids;
}

ListenResult listen_debug_draw(const StageCtx&) {
  return std::vector<std::pair<std::string, double>>{{std::string(kListenSkipped), 1.0}};
}

}  // namespace harness::script_builtins
