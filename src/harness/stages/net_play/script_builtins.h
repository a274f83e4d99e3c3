// Helpers of the script-builtins stage.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gsc/compile_error.h"
#include "gsc/script_error.h"
#include "gsc/value.h"

#include "harness/stage/stage.h"
#include "logging/capture.h"

namespace gsc {
struct Program;
}
namespace server {
struct Server;
}

namespace harness::script_builtins {

// The script file the stage's check functions live in.
inline constexpr std::string_view kCheckFile = "harness";

// The check script, compiled in developer mode; every line ends with a line feed.
extern const std::string_view kHarnessScript;
// Each a whole file of its own: developer calls whose return value is used outside a developer block.
inline constexpr std::array<std::string_view, 2> kReturnScripts = {"t_ret() { e = getentbynum(1); }",
                                                                   "t_ret() { x = self devaddyaw(1); }"};
inline constexpr std::string_view kReturnValueError =
    "return value of developer command can not be accessed if not in a /# ... #/ comment";
// Nothing when the script, compiled alone, failed with the developer return-value error first; else
// "{script} with developer_script {0 or 1}: want the developer return-value error, got {None or Some(errors)}".
std::optional<std::string> judge_return_value(std::string_view script, bool developer,
                                              const std::expected<gsc::Program, std::vector<gsc::CompileError>>& compiled);
// Both return-value scripts with developer_script 0 and then 1, compiled with the standard builtin names.
std::vector<std::string> return_value_failures();

// Compiled with developer mode off: every developer call in it must vanish.
inline constexpr std::string_view kNoDevScript =
    "t_nodev() { println(\"harness_nodev\"); assertex(0, \"harness_nodev\"); line((0, 0, 0), (0, 0, 64), (1, 0, 0), 1, "
    "0, 30); self devaddyaw(1); return 1; }";

// What a check function's call gave, read out of the machine: undefined, an integer, the leading integers of
// an array, a live game entity's number, or the type name of anything else.
struct CallValue {
  enum class Kind : std::uint8_t { Undefined, Int, Ints, Entity, Other };
  Kind kind = Kind::Undefined;
  std::int32_t number = 0;  // Int, Entity
  std::vector<std::int32_t> ints{};
  std::string type{};  // Other
  bool operator==(const CallValue&) const = default;
};
// The value, or the error text the call ended with ("waited" for a function that waited).
using CallOutcome = std::expected<CallValue, std::string>;

// The value as the check table judges it; an array gives its integers from key 0 on while they are integers.
CallValue call_value(const gsc::Value& value);
// The call's outcome: its value, or the error's message.
CallOutcome call_outcome(const std::expected<gsc::Value, gsc::ScriptError>& result);

// Ok(...) around the value, Err(...) around the quoted error text.
std::string debug_form(const CallOutcome& outcome);

enum class Expect : std::uint8_t { Error, Undefined, Ints, Entity };
struct CheckRow {
  std::string_view function;
  Expect expect;
  std::string_view error{};               // Error: the whole text
  std::span<const std::int32_t> ints{};  // Ints
};
extern const std::array<CheckRow, 15> kCheckTable;

// "error {text}", "undefined", "an entity" or the integers as a bracketed list.
std::string want_text(const CheckRow& row);
// Nothing when the outcome is what the row expects, else "{function}: want {want}, got {outcome}".
std::optional<std::string> judge_row(const CheckRow& row, const CallOutcome& outcome);

// For each function name of the check table, in table order, the id of that function in the file
// "harness" of the program, or nothing when the file has none of that name.
std::vector<std::optional<std::uint32_t>> harness_function_ids(std::span<const std::string_view> functions,
                                                               const gsc::Program& program);

// The listen client's metrics, or the error text of its check.
using ListenResult = std::expected<std::vector<std::pair<std::string, double>>, std::string>;
inline constexpr std::string_view kListenSkipped = "listen_debug_draw_skipped";
// The real client's listen server must draw the line and the 3D text its own scripts ran. Until the client
// can host a listen server under the control channel, every run gives the skip pair (kListenSkipped, 1), as
// a run without an install or a client program does.
ListenResult listen_debug_draw(const StageCtx& ctx);

inline constexpr std::string_view kStageName = "script-builtins";
// The stage's checks: the fixed "checks" metric.
inline constexpr double kCheckCount = 25;

// The bots that can fight, in slot order: in game, on axis or allies, alive (movement type at most Last
// Stand) and holding a weapon.
std::vector<std::uint16_t> live_bots(const server::Server& server);
// Nothing with two live bots or more, else "corpse impact: want two live bots, have {slots}".
std::optional<std::string> corpse_bots_failure(std::span<const std::uint16_t> bots);

// One call of the print check: whether it ended without error, and each line it printed with its line feed.
struct PrintRun {
  bool ok = false;
  std::vector<std::string> lines{};
  bool operator==(const PrintRun&) const = default;
};
// The printed text cut after each line feed; text after the last one is a line too.
std::vector<std::string> printed_lines(std::string_view text);
// Nothing when the spam switch at 1 printed nothing and at 0 printed exactly "harness_spam\n", both calls
// ending without error; else "g_no_script_spam 1 then 0: printed {got}, want {want}".
std::optional<std::string> judge_spam(const std::array<PrintRun, 2>& runs);

// A load error of a check program as "VmError { kind: Script or Fault, message: "…", trace: [...] }".
std::string vm_error_text(const gsc::ScriptError& error);

// The report from the failures of the checks and the listen client's result: its pairs become metrics, an
// error text one more failure ("listen client debug drawing: {error}") and no metric of its own; beside them
// "checks" and "failures". Failed with the failures as notes and joined by "; " as the reason, else Passed.
StageReport finish_report(std::vector<std::string> failures, const ListenResult& listen);

// The stage: a server in this process on mp_ruins with two bots, the check script run in a machine the
// server hosts, the checks after it, then the listen client.
// For each warning among the captured events, in order, its `command` and `args` field texts (each
// nothing when the event lacks it).
using WarnedCommand = std::pair<std::optional<std::string>, std::optional<std::string>>;
std::vector<WarnedCommand> warned_commands(std::span<const logging::CapturedEvent> events);

util::Result<StageReport> run(const StageCtx& ctx);

}  // namespace harness::script_builtins
