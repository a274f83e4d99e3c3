// The console operations that client stages and check steps share: the console's lines and which of them
// are new since an earlier read, an action followed by a wait for an answer line, and the small waits
// around them (no menu open, the player spawned, the listen server's sv_cheats reaching the client, a key
// bound and tapped, the top open menu).
//
//   if (auto answered = client_commands::console_reply(session, "r_savesun", "USAGE: r_savesun <sunname>");
//       !answered) return answered;
//
// Every operation runs on the stage's thread and waits only through control requests, so the client keeps
// running its frames while the driver waits; none keeps state between calls.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/control/session.h"

namespace harness::client_commands {

// The console's echo of typed input: two or more characters that begin "] ".
bool is_echo_line(std::string_view line);

// The string entries of "console.lines", oldest first (other entries skipped; none when it is no list).
std::vector<std::string> console_lines(const control::Json& value);
util::Result<std::vector<std::string>> console_lines(control::ControlSession& session);

// The trailing part of `current` that was not in `earlier`: the longest tail of `earlier` that `current`
// begins with marks the overlap, since the console drops its oldest lines as new ones arrive; with no
// overlap (and always for an empty `earlier`) all of `current` is new.
std::span<const std::string> new_lines_after(std::span<const std::string> earlier, std::span<const std::string> current);

using ConsoleAction = std::function<util::Result<void>()>;

// Reads the console's lines, performs the action, then polls every 0.1 s of client time until one of the
// lines new since that first read holds `expected` (byte for byte; with `skip_echo`, echo lines do not
// count) or the time runs out: "no new console {reply }line with {expected} within {secs} s; last lines
// {the last six lines}".
util::Result<void> await_reply_after(control::ControlSession& session, const ConsoleAction& action,
                                     std::string_view expected, bool skip_echo, std::chrono::seconds limit);
// The reply wait whose action types `line` on the console.
util::Result<void> await_reply_line(control::ControlSession& session, std::string line, std::string_view expected,
                                    bool skip_echo, std::chrono::seconds limit);
// The typed line and 5 s for its answer, echo lines counting.
util::Result<void> console_reply(control::ControlSession& session, std::string_view line, std::string_view expected);

// {"menu.open": {"len": 0}} within the time; the failure is expect_within's text for `label`.
util::Result<void> wait_menu_count(control::ControlSession& session, std::chrono::seconds limit, std::string_view label);
// {"net.spawned": true, "player.alive": true} within the time, else "the player did not spawn: ...".
util::Result<void> wait_spawn(control::ControlSession& session, std::chrono::seconds limit);

// Writes sv_cheats on the listen server (forced past its protection), then polls the client's own sv_cheats
// every 0.25 s for up to 15 s until it reads exactly `value`: "the client never took sv_cheats {value} from
// the server".
util::Result<void> set_server_cheats(control::ControlSession& session, char value);

// Types 'bind {key} "{command}"', advances the client 2 frames and taps the key.
util::Result<void> bind_and_tap(control::ControlSession& session, std::string_view key, std::string_view command);

// The last entry of "menu.open" when it is a text; none for a list that is empty, ends in something else or
// is no list.
std::optional<std::string> top_menu(const control::Json& open);
util::Result<std::optional<std::string>> top_menu(control::ControlSession& session);

}  // namespace harness::client_commands
