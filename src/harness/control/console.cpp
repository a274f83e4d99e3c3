/*
 * Builds console, menu, spawn and cvar waits out of control requests on one session. Reply waits
 * take a snapshot of the console, run an action and then compare later reads with that snapshot,
 * so old output cannot pass for an answer. Deadlines come from the session's own clock, and
 * between polls the client is asked to run frames. A failed request ends a wait at once with that
 * request's error.
 */
#include "harness/control/console.h"

#include <algorithm>

#include <fmt/format.h>

#include "harness/control/input.h"
#include "harness/control/waits.h"
#include "util/text_form.h"

namespace harness::client_commands {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kShownLines = 6;
constexpr std::chrono::seconds kCheatsWait{15};

// Drops the JSON of a successful reply and passes a failure on.
util::Result<void> sent(util::Result<control::Json> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

bool holds_reply(std::string_view line, std::string_view expected, bool skip_echo) {
  if (line.find(expected) == std::string_view::npos) return false;
  return !(skip_echo && is_echo_line(line));
}

}  // namespace

bool is_echo_line(std::string_view line) { return line.size() >= 2 && line.starts_with("] "); }

std::vector<std::string> console_lines(const control::Json& value) {
  std::vector<std::string> lines;
  if (!value.is_array()) return lines;
  for (const control::Json& line : value) {
    if (line.is_string()) lines.push_back(line.get<std::string>());
  }
  return lines;
}

util::Result<std::vector<std::string>> console_lines(control::ControlSession& session) {
  auto value = control::state_value(session, "console.lines");
  if (!value) return std::unexpected(std::move(value.error()));
  return console_lines(*value);
}

std::span<const std::string> new_lines_after(std::span<const std::string> earlier, std::span<const std::string> current) {
  // Goes from the longest tail to the shortest, so the first match is the largest overlap. With
  // earlier [a, b, c] and current [b, c, d], the full list fails on a against b, then [b, c]
  // matches and [d] is returned. The result is a view into `current`, which must outlive it.
  for (std::size_t from = 0; from < earlier.size(); ++from) {
    const std::span<const std::string> tail = earlier.subspan(from);
    if (current.size() >= tail.size() && std::ranges::equal(tail, current.first(tail.size()))) {
      return current.subspan(tail.size());
    }
  }
  return current;
}

util::Result<void> await_reply_after(control::ControlSession& session, const ConsoleAction& action,
                                     std::string_view expected, bool skip_echo, std::chrono::seconds limit) {
  // Read before the action runs: a snapshot taken after it could already hold a quick answer,
  // which would then never count as new.
  auto earlier = console_lines(session);
  if (!earlier) return std::unexpected(std::move(earlier.error()));
  if (auto acted = action(); !acted) return acted;

  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + limit;
  for (;;) {
    // Each poll is compared with the first snapshot, not with the poll before it.
    auto lines = console_lines(session);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // The new lines are looked at before the clock is, so an answer that came in time still counts.
    for (const std::string& line : new_lines_after(*earlier, *lines)) {
      if (holds_reply(line, expected, skip_echo)) return {};
    }
    if (clock.now() > deadline) {
      // Keeps the unsigned subtraction from wrapping on a short console: 8 lines start at index 2,
      // 6 or fewer at 0.
      const std::size_t from = lines->size() > kShownLines ? lines->size() - kShownLines : 0;
      const std::span<const std::string> last = std::span<const std::string>(*lines).subspan(from);
      return util::fail(fmt::format("no new console {}line with {} within {} s; last lines {}", skip_echo ? "reply " : "",
                                    util::quoted_form(expected), limit.count(), util::quoted_list_form(last)));
    }
    if (auto ran = control::wait_frames(session, 100ms); !ran) return ran;
  }
}

util::Result<void> await_reply_line(control::ControlSession& session, std::string line, std::string_view expected,
                                    bool skip_echo, std::chrono::seconds limit) {
  // The lambda holds `line` by reference, which is fine because the action is called before
  // await_reply_after returns.
  return await_reply_after(
      session, [&] { return control::console_command(session, line); }, expected, skip_echo, limit);
}

util::Result<void> console_reply(control::ControlSession& session, std::string_view line, std::string_view expected) {
  return await_reply_line(session, std::string(line), expected, false, 5s);
}

util::Result<void> wait_menu_count(control::ControlSession& session, std::chrono::seconds limit, std::string_view label) {
  return sent(control::expect_within(session, control::Json{{"menu.open", control::Json{{"len", 0}}}}, limit, label));
}

util::Result<void> wait_spawn(control::ControlSession& session, std::chrono::seconds limit) {
  return sent(control::expect_within(session, control::Json{{"net.spawned", true}, {"player.alive", true}}, limit,
                                     "the player did not spawn"));
}

util::Result<void> set_server_cheats(control::ControlSession& session, char value) {
  const std::string wanted(1, value);
  if (auto written = control::request(session, control::Json{{"cmd", "server"},
                                                              {"op", "cvar"},
                                                              {"name", "sv_cheats"},
                                                              {"value", wanted},
                                                              {"force", true}});
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  const platform::Clock& clock = *session.timing().clock;
  const auto deadline = clock.now() + kCheatsWait;
  for (;;) {
    // This request has no "server" command in it: it reads the client's own copy, which is what
    // must change.
    auto reply = control::request(session, control::Json{{"cmd", "cvar"}, {"name", "sv_cheats"}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    // A reply that is no object and an object without "value" both end up as end(), so one
    // comparison covers them.
    const auto shown = reply->is_object() ? reply->find("value") : reply->end();
    // The type is tested before get_ref, which throws on a mismatch. A number 1 therefore never
    // equals the text "1", and polling goes on.
    if (shown != reply->end() && shown->is_string() && shown->get_ref<const std::string&>() == wanted) return {};
    if (clock.now() > deadline) return util::fail(fmt::format("the client never took sv_cheats {} from the server", wanted));
    if (auto ran = control::wait_frames(session, 250ms); !ran) return ran;
  }
}

util::Result<void> bind_and_tap(control::ControlSession& session, std::string_view key, std::string_view command) {
  if (auto bound = control::console_command(session, fmt::format("bind {} \"{}\"", key, command)); !bound) return bound;
  // Two frames lie between the typed bind and the tap, so that the client can run the bind before
  // the key arrives.
  if (auto stepped = control::step_frames(session, 2); !stepped) return stepped;
  return control::key(session, key, control::Action::Tap);
}

std::optional<std::string> top_menu(const control::Json& open) {
  // The order matters: back() may not be called on an empty list, so empty() is tested before it.
  if (!open.is_array() || open.empty() || !open.back().is_string()) return std::nullopt;
  return open.back().get<std::string>();
}

// Two levels of failure: the outer result is a failed request, the empty optional a successful
// read with no menu name on top.
util::Result<std::optional<std::string>> top_menu(control::ControlSession& session) {
  auto open = control::state_value(session, "menu.open");
  if (!open) return std::unexpected(std::move(open.error()));
  return top_menu(*open);
}

}  // namespace harness::client_commands
