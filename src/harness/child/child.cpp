/*
 * Runs the selected stage or script in this process and leaves its report as JSON in the stage
 * folder. The terminate handler and the logging with its trace recorder go in first, then the
 * optional crash handler, so all of them are in place when the stage starts. The report then gains
 * its wall time and the name of a written trace, and is itself written last. A failed stage still
 * gives exit code 0.
 */
#include "harness/child/child.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "harness/crash/crash.h"
#include "harness/script/script.h"
#include "harness/script/server_run.h"
#include "harness/stages/table.h"
#include "harness/trace/trace.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "platform/whole_file.h"

namespace harness::child {
namespace {

constexpr std::string_view kTarget = "harness::child";
constexpr std::size_t kMaxScriptBytes = 16u << 20;

// An exception nobody caught is the child's internal failure: said on standard error, told to the
// watchdog by the exit code.
[[noreturn]] void on_terminate() {
  // This text stays when terminate was called with no exception in flight, or when the thrown
  // object is not a std::exception.
  std::string what = "unknown failure";
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  const std::string line = fmt::format("the stage child panicked: {}\n", what);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  // _Exit runs no atexit handlers and no static destructors, which could fail again in a process
  // that is already broken.
  std::_Exit(kPanicExit);
}

// A stage wins over a script, in the order run_selected tests them. A script checks/menu.txt is
// named "script:menu".
std::string stage_name(const ChildArgs& args) {
  if (args.stage) return *args.stage;
  if (args.script) return "script:" + args.script->stem().string();
  return {};
}

StageReport run_selected(const ChildArgs& args, const std::string& name) {
  const StageCtx ctx{.stage_dir = args.dir, .install = args.install};
  if (args.stage) {
    const StageDef* row = suite::find_stage(*args.stage);
    if (row == nullptr) return StageReport::failed(name, "unknown stage");
    return stages::run_row(*row, ctx);
  }
  if (args.script) {
    const auto bytes = platform::read_whole_file(*args.script, kMaxScriptBytes);
    if (!bytes) return StageReport::failed(name, fmt::format("cannot read script: {}", bytes.error().message()));
    // A view into `bytes`, which must outlive the script call below.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!args.install) return script::check_script(name, text);
    return script::run_stage(args.dir, args.install, name, text);
  }
  return StageReport::failed(name, "no stage given");
}

}  // namespace

bool has_file(const std::filesystem::path& stage_dir, std::string_view name) {
  std::error_code error;
  // With the error_code overload a missing folder or an unreadable path gives false and does not
  // throw.
  return std::filesystem::is_regular_file(stage_dir / name, error);
}

int run_stage(const ChildArgs& args, const platform::Clock& clock) {
  std::set_terminate(on_terminate);
  const auto recorder = TraceRecorder::make(kTraceWindow, kTraceCap, clock);
  (void)logging::init({.extra_layers = {trace::make_capture(recorder)}, .log_dir = std::nullopt, .app = "harness-stage", .echo = true});

  bool attached = false;
  // Crash capture is optional: a failed connect or attach is logged and the stage runs without it.
  if (args.dump_socket) {
    if (auto link = crash::connect(*args.dump_socket); !link) {
      logging::warn(kTarget, fmt::format("crash capture unavailable in child: {}", link.error()));
    } else if (auto handler = crash::attach_handler(std::move(*link)); !handler) {
      logging::warn(kTarget, fmt::format("crash handler not attached: {}", handler.error()));
    } else {
      attached = true;
    }
  }

  const std::string name = stage_name(args);
  const auto started = clock.now();
  // The lambda's scope destroys the span before the wall time is taken and the trace is written.
  StageReport report = [&] {
    const logging::Span span("stage", {{"name", name}});
    return run_selected(args, name);
  }();
  report.wall_ms = std::chrono::duration<double, std::milli>(clock.now() - started).count();

  if (recorder->event_count() > 0) {
    const std::filesystem::path path = args.dir / kTraceFile;
    if (auto written = trace::write_trace(*recorder, path); written) {
      // Added before the report is serialized, so result.json names the trace only when it was
      // really written.
      report.files.emplace_back(kTraceFile);
    } else {
      logging::warn(kTarget, fmt::format("cannot write {}: {}", kTraceFile, written.error().message()), {{"path", path}});
    }
  }

  int code = 0;
  const std::filesystem::path result = args.dir / kResultFile;
  if (auto written = platform::replace_file(result, report.to_pretty_json()); !written) {
    logging::error(kTarget, fmt::format("cannot write {}: {}", kResultFile, written.error()), {{"path", result}});
    code = 1;
  }
  // Detached after both writes, so the handler stays attached while they run.
  if (attached) crash::detach_handler();
  return code;
}

}  // namespace harness::child
