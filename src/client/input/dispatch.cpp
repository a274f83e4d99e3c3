/*
 * Splits command text into queued commands and works through them in order, deciding for each one
 * whether to run it here, expand it, defer it, refuse it or pass it on as a line in
 * `forward_queue`. Console text and key binds meet in `run_command`, which takes from the front of
 * its queue, so an expansion put there runs before the rest of the text. A `wait` moves what is
 * left into `state.pending`; while `state.wait` is set or `pending` holds anything, interactive
 * input is appended there instead of running. A key press records in `held_keys` which buttons it
 * holds, and the release works from that record, not from the bind.
 */
#include "client/input/dispatch.h"

#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "client/console/route.h"
#include "client/input/bind_commands.h"
#include "client/input/buttons.h"
#include "client/input/config.h"
#include "client/input/dvar_commands.h"
#include "client/input/cvar.h"
#include "logging/channels.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/decimal.h"

namespace input {
namespace {

constexpr std::string_view kTarget = "orvik::input";

std::string join_words(std::span<const std::string> words) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(words[i]);
  }
  return joined;
}

// The frames `wait` defers by, or none when its argument makes it no wait.
std::optional<std::uint32_t> wait_frames(std::span<const std::string> args) {
  // No argument means one frame. The clamp comes before the cast because converting a double
  // outside the range of int32 is undefined, and NaN is turned into 0 first since a clamp does not
  // catch it.
  double n = 1.0;
  if (!args.empty()) {
    const auto parsed = util::parse_double(args.front());
    if (!parsed) return std::nullopt;
    n = std::isnan(*parsed) ? 0.0
                            : std::clamp(*parsed, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  }
  // The cast drops the fraction: 2.9 waits 2 frames, while 0.9 becomes 0 and is no wait.
  const auto frames = static_cast<std::int32_t>(n);
  if (frames <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(frames);
}

void cmdlist(InputState& state, std::span<const std::string> args) {
  const std::optional<std::string_view> pattern =
      args.empty() ? std::nullopt : std::optional<std::string_view>(args.front());
  std::size_t count = 0;
  const auto offer = [&](std::string name) {
    if (pattern && !logging::wildcard_match(*pattern, name)) return;
    print_console(state, std::move(name));
    ++count;
  };
  for (const console::ConsoleCommand& row : console::console_commands()) offer(std::string(row.name));
  for (const console::StockCommand& row : console::stock_commands()) offer(std::string(row.name));
  // Button names are listed without a sign, so each one is offered, matched and counted twice, as
  // `+name` and `-name`.
  for (const std::string_view name : console::button_commands()) {
    offer(fmt::format("+{}", name));
    offer(fmt::format("-{}", name));
  }
  print_console(state, fmt::format("{} commands", count));
}

// Only what setenv itself stored is shown, and for the process environment only when nothing was: menus
// and the control channel reach this command, and the environment may hold secrets.
void setenv_command(InputState& state, std::span<const std::string> args) {
  if (args.empty()) return;
  const std::string& name = args.front();
  if (args.size() == 1) {
    if (const auto it = state.environment.find(name); it != state.environment.end()) {
      print_console(state, fmt::format("{}={}", name, it->second));
    } else {
      // The lookup covers only `state.environment`, so a variable that exists in the process
      // environment alone prints as undefined.
      print_console(state, fmt::format("{} undefined", name));
    }
    return;
  }
  std::string value;
  // A space follows every word, the last one included: `setenv greeting hi there` stores "hi there
  // " with its trailing space.
  for (const std::string& word : args.subspan(1)) value.append(word).push_back(' ');
  state.environment.insert_or_assign(name, std::move(value));
}

// Returns true when the word was handled here; false sends `run_command` on to the owner lookup.
// Fixed words compare against the lower-case `folded`, while the dvar commands get the word as it
// was typed.
bool run_input_word(InputState& state, std::string_view word, std::string_view folded,
                    std::span<const std::string> args) {
  if (folded == "bind") {
    bind_command(state, args);
  } else if (folded == "unbind") {
    unbind_command(state, args);
  } else if (folded == "unbindall") {
    unbindall_command(state);
  } else if (folded == "bindlist") {
    bindlist_command(state);
  } else if (folded == "cmdlist") {
    cmdlist(state, args);
  } else if (folded == "setenv") {
    setenv_command(state, args);
  } else if (folded == "in_restart") {
    release_all_keys(state);
    // The next sample then spans no stale interval: held keys start again from nothing.
    state.previous_sample_time = 0.0;
  } else {
    return run_dvar_command(state, word, args) || run_stance_command(state, folded);
  }
  return true;
}

void forward(InputState& state, std::span<const std::string> words) { state.forward_queue.push_back(join_words(words)); }

// The menu words go on as lines for the menus' owner; a wait from the server is refused like any other word,
// so its text cannot hold back the player's own.
void run_server_command(InputState& state, std::span<const std::string> words, const std::string& folded) {
  // `Set` is returned only for three words or more, so `words[1]` exists and at least one word is
  // left to join as the value.
  switch (server_command(words)) {
    case ServerCommand::OpenMenu:
    case ServerCommand::CloseMenu:
      forward(state, words);
      break;
    case ServerCommand::Set:
      cvar::set_from_server(state.dvars, words[1], config::join_args(words.subspan(2)), state.is_read_only);
      break;
    case ServerCommand::Refused:
      refuse_server_command(folded);
      break;
  }
}

}  // namespace

// Both parts are needed: a bare `wait` with nothing after it leaves `pending` empty, and commands
// can still be pending once `wait` has been cleared. A `wait` of 0 still has a value and so still
// defers.
bool is_deferring(const InputState& state) { return state.wait.has_value() || !state.pending.empty(); }

ServerCommand server_command(std::span<const std::string> words) {
  if (words.empty()) return ServerCommand::Refused;
  const std::string folded = util::to_lower(words.front());
  if (folded == "openmenu") return ServerCommand::OpenMenu;
  if (folded == "closemenu") return ServerCommand::CloseMenu;
  const bool is_set = folded == "set" || folded == "seta" || folded == "sets" || folded == "setu";
  // A setting needs a name and a value, so `set` or `set a` is refused just like a word that is
  // not on the list.
  return is_set && words.size() >= 3 ? ServerCommand::Set : ServerCommand::Refused;
}

void refuse_server_command(std::string_view folded) {
  static logging::dedup::DedupSite site;
  logging::warn(site, folded, kTarget, "a command the server sent may not run", {{"command", folded}});
}

// Tries each command in a fixed order: server rule, `wait`, expansion, action slot, held buttons,
// input words, then the owner's route. The first step that takes the command ends it. The queue is
// empty on return, whether its commands ran, were parked in `pending` or were dropped at the
// expansion limit.
void run_command(InputState& state, std::deque<QueuedCommand>& queue, bool interactive,
                 std::vector<std::string>* held) {
  std::uint32_t expansions = 0;
  while (!queue.empty()) {
    // Moved out before the pop because `word` and `args` point into `command` for the whole pass,
    // while expansions push new entries onto the queue.
    QueuedCommand command = std::move(queue.front());
    queue.pop_front();
    ORVIK_CHECK(!command.args.empty(), "a queued command has no words");
    const std::string& word = command.args.front();
    const std::string folded = util::to_lower(word);
    const std::span<const std::string> args = std::span(command.args).subspan(1);

    // Comes before all other branches, so server text never reaches `wait`, `exec`, the binds or
    // the forwarding below.
    if (command.origin == CommandOrigin::Server) {
      run_server_command(state, command.args, folded);
      continue;
    }
    if (folded == "wait") {
      if (!interactive) continue;
      const auto frames = wait_frames(args);
      if (!frames) continue;
      // Walking backwards while pushing to the front keeps the order and places the rest ahead of
      // what was already pending: with b, c left and d pending, the result is b, c, d.
      for (auto it = queue.rbegin(); it != queue.rend(); ++it) state.pending.push_front(std::move(*it));
      queue.clear();
      // Stores one less than the frames asked for: `wait` gives 0 and `wait 3` gives 2. `frames`
      // is at least 1, so the subtraction cannot wrap.
      state.wait = *frames - 1;
      return;
    }
    if (folded == "exec" || folded == "vstr") {
      ++expansions;
      const bool is_exec = folded == "exec";
      // An `exec` typed at depth 0 gives its commands depth 1, and one met at depth 8 is refused.
      // `vstr` adds no depth, so a dvar that expands to itself is stopped only by the count, at
      // expansion 1,025.
      if ((is_exec && command.depth >= kMaxExecDepth) || expansions > kMaxExpansionsPerRun) {
        logging::warn(kTarget, "too many nested commands", {{"command", folded}, {"depth", command.depth}});
        print_console(state, fmt::format("{}: too many nested commands", folded));
        // A refused `exec` is skipped and the commands after it still run; a refused `vstr` drops
        // the whole remaining queue.
        if (is_exec) continue;
        queue.clear();
        return;
      }
      ORVIK_CHECK(state.exec != nullptr, "the input state has no exec source");
      auto expansion = state.exec->exec_or_vstr(state, folded, args, command.source.get(), interactive);
      if (!expansion) continue;
      // Commands from an expansion that names no source of its own keep the label of the command
      // that expanded to them.
      auto source = expansion->source ? std::make_shared<const std::string>(*expansion->source) : command.source;
      const std::uint32_t depth = command.depth + (is_exec ? 1 : 0);
      // Pushed in reverse so the first command ends up in front: if f holds `a; b`, then `exec f;
      // say z` runs a, b, say z.
      for (auto it = expansion->commands.rbegin(); it != expansion->commands.rend(); ++it) {
        if (!it->empty()) queue.push_front(QueuedCommand{std::move(*it), source, depth, command.origin});
      }
      continue;
    }
    // Goes out as a complete `actionslot` line and never enters `held`, which is why the matching
    // `-actionslot` below has nothing to undo.
    if (folded == "+actionslot" && (held != nullptr || interactive)) {
      std::string line = "actionslot";
      if (!args.empty()) line.append(" ").append(join_words(args));
      state.forward_queue.push_back(std::move(line));
      continue;
    }
    if (folded == "-actionslot") continue;
    // `held` is set only for a key press. The entry that `button_down` returns is kept so that
    // `key_event` can release the same button later; typed `+` words go through the owner switch
    // instead.
    if (held != nullptr && folded.starts_with('+') && console::route_command(folded)) {
      held->push_back(button_down(state, std::string_view(folded).substr(1)));
      continue;
    }
    if (run_input_word(state, word, folded, args)) continue;

    const auto owner = console::route_command(word);
    if (!owner) {
      if (dvar_command(state, word, args)) continue;
      // Interactive text passes an unowned word on whole. Other text reports it, except for a word
      // starting with `-`, which is dropped silently.
      if (interactive) {
        forward(state, command.args);
      } else if (!word.starts_with('-')) {
        console::report_unknown_command(word);
        print_console(state, fmt::format("Unknown command \"{}\"", word));
      }
      continue;
    }
    switch (owner->kind) {
      case console::OwnerKind::Input:
        if (folded.starts_with('-') || folded.starts_with('+')) {
          // Text that is not interactive, such as a configuration file, neither presses nor
          // releases buttons.
          if (interactive) press_button_by_name(state, std::string_view(folded).substr(1), folded.front() == '+');
        } else if (auto lines = logging::con_visiblechannellist(state.print_channels, word, args)) {
          for (std::string& line : *lines) print_console(state, std::move(line));
        } else {
          logging::error(kTarget, "input command without a handler", {{"command", folded}});
        }
        break;
      case console::OwnerKind::Cheat:
        if (!dvar_command(state, word, args)) forward(state, command.args);
        break;
      case console::OwnerKind::Stock:
        console::report_stock_command(word, owner->issue);
        break;
      default:
        forward(state, command.args);
        break;
    }
  }
}

Dispatcher& shared_dispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

void Dispatcher::exec_command_text(InputState& state, std::string_view text, std::optional<std::string_view> source,
                                   bool interactive) {
  const auto label = source ? std::make_shared<const std::string>(*source) : nullptr;
  std::deque<QueuedCommand> queue;
  for (config::Command& command : config::split_command_text(text)) queue.push_back({std::move(command), label, 0});
  // Only interactive text queues behind a wait; other text runs at once even while commands are
  // pending.
  if (interactive && is_deferring(state)) {
    for (QueuedCommand& command : queue) state.pending.push_back(std::move(command));
    return;
  }
  run_command(state, queue, interactive, nullptr);
}

void exec_text(InputState& state, ShellCommands& shell, std::string_view text, CommandOrigin origin) {
  std::deque<QueuedCommand> batch;
  for (config::Command& command : config::split_command_text(text)) {
    if (!command.empty()) batch.push_back(QueuedCommand{std::move(command), nullptr, 0, origin});
  }
  if (is_deferring(state)) {
    for (QueuedCommand& command : batch) state.pending.push_back(std::move(command));
    return;
  }
  // Text without words, such as `;;`, gives an empty batch, and the shell is not called for it.
  if (!batch.empty()) shell.command(state, std::move(batch));
}

void Dispatcher::key_event(InputState& state, std::string_view key, bool pressed) {
  if (pressed) {
    // A key already held is an auto-repeat and must not run its bind again.
    if (state.held_keys.contains(key)) return;
    std::vector<std::string> held;
    if (const auto bind = state.binds.find(key); bind != state.binds.end()) {
      std::deque<QueuedCommand> queue;
      for (config::Command& command : config::split_commands(bind->second)) queue.push_back({std::move(command), nullptr, 0});
      if (is_deferring(state)) {
        for (const QueuedCommand& command : queue) {
          const std::string folded = util::to_lower(command.args.front());
          if (folded.starts_with('+') && folded != "+actionslot" && console::route_command(folded)) {
            // The button is not down yet, so there is no entry from `button_down` to keep. A
            // leading NUL marks the name instead: `+forward` is recorded as NUL followed by
            // `forward`.
            held.push_back(std::string(1, '\0') + folded.substr(1));
          }
        }
        for (QueuedCommand& command : queue) state.pending.push_back(std::move(command));
      } else {
        run_command(state, queue, true, &held);
      }
    }
    // Recorded even without a bind or buttons, since repeats are recognised by this entry.
    state.held_keys.insert_or_assign(std::string(key), std::move(held));
    return;
  }
  const auto it = state.held_keys.find(key);
  if (it == state.held_keys.end()) return;
  const std::vector<std::string> held = std::move(it->second);
  state.held_keys.erase(it);
  for (const std::string& entry : held) {
    if (!entry.empty() && entry.front() == '\0') {
      // A marked press was queued, so its release is a command too: behind the press if input is
      // still deferred, otherwise run at once.
      QueuedCommand release{{"-" + entry.substr(1)}, nullptr, 0};
      if (is_deferring(state)) {
        state.pending.push_back(std::move(release));
      } else {
        std::deque<QueuedCommand> queue{std::move(release)};
        run_command(state, queue, true, nullptr);
      }
    } else {
      button_up(state, entry);
    }
  }
}

}  // namespace input
