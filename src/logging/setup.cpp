/*
 * Chooses the start-up filter from the environment, installs the consumers and failure hooks, and
 * swaps the active filter when a setting changes. `init` publishes one LogState through g_state;
 * the setters load it, store their value under its lock and recompute the filter from both
 * settings together. Own warnings and errors also go to a bounded queue, which drain_console_lines
 * empties. A panic or terminate passes through log_failure first, then through the handler that
 * was in place before `init`.
 */
#include "logging/setup.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "logging/filter.h"
#include "logging/detail/internal.h"
#include "logging/log_file.h"
#include "logging/redact.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/utf8.h"

namespace logging {
namespace {

constexpr std::string_view kShutDown = "logging is shut down";
constexpr std::string_view kNativeTarget = "logging::native";

// startup_filter is filled in before the pointer is published and stays unchanged after that, so
// it is read without the lock. settings_lock guards settings alone.
struct LogState {
  std::string startup_filter;
  std::mutex settings_lock;
  LogSettings settings;
};

// Null until `init` has installed its stack. The release store pairs with the acquire loads, so a
// thread that sees the pointer also sees the finished startup_filter.
std::atomic<LogState*> g_state{nullptr};

struct ConsoleQueue {
  std::atomic<bool> on{false};
  std::mutex lock;
  std::deque<ConsoleLine> lines;
};

ConsoleQueue& console_queue() {
  static ConsoleQueue* queue = new ConsoleQueue;  // immortal: threads may log during exit
  return *queue;
}

class ConsoleSink final : public Consumer {
 public:
  // The cheap tests come first and the line is built and masked before the lock is taken, so
  // logging threads hold the queue lock only for the push.
  void on_event(const Event& event) override {
    ConsoleQueue& queue = console_queue();
    if (event.level() < Level::Warn || !queue.on.load(std::memory_order_acquire) || !is_own_target(event.target())) {
      return;
    }
    std::string text(event.message());
    for (const Field& field : event.fields()) {
      text += ' ';
      text += field.name;
      text += '=';
      append_plain(text, field.value);
    }
    // The whole joined line is masked, not each value alone, because a secret is recognised by the
    // name in front of it: password=pw becomes password=***.
    const Redacted masked = redact(text);
    ConsoleLine line{event.level(), masked.is_masked() ? std::string(masked.text()) : std::move(text)};
    const std::lock_guard guard(queue.lock);
    // The oldest line makes room for the new one, so the queue stays at 256: after w0 to w299 it
    // holds w44 to w299.
    if (queue.lines.size() >= kConsoleQueueLimit) queue.lines.pop_front();
    queue.lines.push_back(std::move(line));
  }
};

// Unset, blank and non-UTF-8 values all count as not given. Text that merely fails to parse is
// returned, so it does not lead on to the next variable.
std::optional<std::string> filter_variable(const platform::Environment& env, std::string_view name) {
  std::optional<std::string> value = env.get(name);
  if (!value || util::is_blank(*value) || !util::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Internal failures are written as ERROR events before the standard report, so that they reach the log
// file too.
std::atomic<util::PanicHook> g_previous_panic_hook{nullptr};
std::atomic<std::terminate_handler> g_previous_terminate{nullptr};

void log_failure(std::string_view report) {
  // Stops recursion on this thread, should writing the report fail and raise another report.
  thread_local bool inside = false;
  // A failure inside a consumer would wait for the lock that consumer holds; the standard report still
  // follows.
  if (inside || internal::is_emitting()) return;
  inside = true;
  // A capture on this thread would swallow the report: the failure unwinds through it or ends the
  // process, so its events are never read. The report goes to the log file and standard error as well.
  Consumer* const capture = internal::set_thread_destination(nullptr);
  try {
    if (enabled(Level::Error, kNativeTarget)) error(kNativeTarget, "panic", {{"panic", Display{report}}});
  } catch (...) {
  }
  // The capture has to be back before the second write, which is meant to land in it.
  internal::set_thread_destination(capture);
  try {
    if (capture != nullptr) error(kNativeTarget, "panic", {{"panic", Display{report}}});
  } catch (...) {
  }
  inside = false;
}

void on_panic(std::string_view report) {
  log_failure(report);
  if (const util::PanicHook previous = g_previous_panic_hook.load()) previous(report);
}

[[noreturn]] void on_terminate() {
  std::string report = "terminate called without an active exception";
  bool already_logged = false;
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the type of the current exception is found; the handlers below then
      // choose the report.
      std::rethrow_exception(current);
    } catch (const util::InternalFailure&) {
      already_logged = true;  // the panic hook wrote it when the failure was raised
    } catch (const std::exception& e) {
      report = fmt::format("terminate called after an uncaught exception: {}", e.what());
    } catch (...) {
      report = "terminate called after an uncaught exception of unknown type";
    }
  }
  if (!already_logged) log_failure(report);
  if (const std::terminate_handler previous = g_previous_terminate.load()) previous();
  // Reached when there is no previous handler or it returns; a terminate handler must not return.
  std::abort();
}

std::expected<Filter, std::string> parse(std::string_view expression) { return Filter::parse(expression); }

}  // namespace

std::string own_targets(std::string_view level) {
  std::string expression = "warn";
  for (std::string_view target : kOwnTargets) expression += fmt::format(",{}={}", target, level);
  return expression;
}

bool is_own_target(std::string_view target) {
  // Without "::" the whole target is compared, so "orvik" matches but "orvik:x" does not;
  // "::orvik" yields an empty component and matches nothing.
  const std::string_view first = target.substr(0, target.find("::"));
  for (std::string_view own : kOwnTargets) {
    if (first == own) return true;
  }
  return false;
}

std::optional<std::filesystem::path> init(LogConfig config, const platform::Environment& env) {
  const std::string fallback = own_targets("info");
  // Replaced only by an expression that parsed, so returning to the start-up filter later cannot
  // fail on bad text.
  std::string startup = fallback;
  std::optional<std::string> parse_error;
  std::optional<std::string> expression = filter_variable(env, kFilterVariable);
  if (!expression) expression = filter_variable(env, kGenericFilterVariable);
  std::optional<Filter> filter;
  if (expression) {
    if (auto parsed = parse(*expression)) {
      filter = std::move(*parsed);
      startup = *expression;
    } else {
      // Kept for the end of `init`, since a warning needs the stack to be installed first.
      parse_error = std::move(parsed.error());
    }
  }
  if (!filter) {
    auto parsed = parse(fallback);
    ORVIK_CHECK(parsed.has_value(), "the default log filter does not parse");
    filter = std::move(*parsed);
  }

  auto stack = std::make_unique<internal::Stack>();
  stack->consumers = std::move(config.extra_layers);
  stack->consumers.push_back(std::make_shared<ConsoleSink>());
  const std::optional<std::filesystem::path> file =
      open_log_file(config.log_dir, config.app, config.echo, stack->consumers, env);
  // A refused stack ends the call before the filter, state or hooks are touched. Saving the hooks
  // twice would make on_panic its own predecessor, calling itself without end.
  if (!internal::install_stack(std::move(stack))) return std::nullopt;
  internal::set_active_filter(std::move(*filter));

  if (g_state.load() == nullptr) {
    auto* state = new LogState;  // lives for the rest of the process
    state->startup_filter = startup;
    g_state.store(state, std::memory_order_release);
  }
  g_previous_panic_hook.store(util::set_panic_hook(on_panic));
  g_previous_terminate.store(std::set_terminate(on_terminate));

  debug("logging", "logging started", {{"app", config.app}, {"file", file}});
  if (parse_error) {
    warn("logging", fmt::format("{}/{} does not parse, using the default filter: {}", kFilterVariable,
                                kGenericFilterVariable, *parse_error));
  }
  return file;
}

std::expected<void, std::string> apply_filter_settings(const LogSettings& settings) {
  const LogState* state = g_state.load(std::memory_order_acquire);
  std::string expression;
  if (!util::is_blank(settings.log_filter)) {
    expression = settings.log_filter;
  } else if (settings.developer > 1) {
    expression = own_targets("trace");
  } else if (settings.developer == 1) {
    expression = own_targets("debug");
  } else if (state != nullptr) {
    expression = state->startup_filter;
  } else {
    return std::unexpected(std::string(kShutDown));
  }
  auto parsed = parse(expression);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // Checked after parsing, so before `init` a bad expression gives its parse error and a good one
  // gives kShutDown.
  if (state == nullptr) return std::unexpected(std::string(kShutDown));
  internal::set_active_filter(std::move(*parsed));
  return {};
}

std::expected<void, std::string> set_log_filter(std::string_view text) {
  LogState* state = g_state.load(std::memory_order_acquire);
  if (state == nullptr) return {};
  if (!util::is_blank(text)) {
    // A trial parse before anything is stored: a bad text kept in settings would make each later
    // set_developer call fail to apply.
    if (auto parsed = parse(text); !parsed) return std::unexpected(std::move(parsed.error()));
  }
  // Held through the apply as well, so that the active filter matches the settings stored last
  // when two threads change them.
  const std::lock_guard guard(state->settings_lock);
  state->settings.log_filter = std::string(text);
  return apply_filter_settings(state->settings);
}

void set_developer(std::int64_t level) {
  LogState* state = g_state.load(std::memory_order_acquire);
  if (state == nullptr) return;
  const std::lock_guard guard(state->settings_lock);
  state->settings.developer = level;
  (void)apply_filter_settings(state->settings);
}

void enable_console_sink() { console_queue().on.store(true, std::memory_order_release); }

std::vector<ConsoleLine> drain_console_lines() {
  ConsoleQueue& queue = console_queue();
  if (!queue.on.load(std::memory_order_acquire)) return {};
  const std::lock_guard guard(queue.lock);
  std::vector<ConsoleLine> lines(std::make_move_iterator(queue.lines.begin()),
                                 std::make_move_iterator(queue.lines.end()));
  // The moved-from lines are still in the deque, so they are cleared under the same lock.
  queue.lines.clear();
  return lines;
}

}  // namespace logging
