/*
 * Runs batches of shell commands. `command` takes words from the front of a batch, lowercases the
 * first one and picks a handler; results go out as entries in `shell.requests`, console lines,
 * dvar writes or text for the input host. Commands of server origin take a separate, narrower path
 * through `run_from_server`. `exec` and `vstr` grow the batch at its front, while `wait` moves
 * what is left to `input.pending`. `pump_console` later counts that wait down and feeds the
 * deferred commands back into `command`.
 */
#include "client/shell/command.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "assets/zone/stringtable.h"
#include "client/console/route.h"
#include "client/input/config.h"
#include "client/input/cvar.h"
#include "client/input/dispatch.h"
#include "client/input/dvar_commands.h"
#include "client/input/script_exec.h"
#include "client/serverlist/probe.h"
#include "client/shell/fs_commands.h"
#include "client/shell/stat_commands.h"
#include "client/shell/tables_view.h"
#include "client/ui/assets.h"
#include "logging/dedup.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "util/ascii.h"
#include "util/check.h"
#include "util/decimal.h"
#include "util/saturate.h"

namespace shell {
namespace {

constexpr std::string_view kTarget = "orvik::shell";

using Words = std::span<const std::string>;

// A missing word and an empty one look the same to the caller, so `map` and `map ""` take the same
// path. The view points into the command's own words and must not outlive them.
std::string_view word_at(Words words, std::size_t index) {
  return index < words.size() ? std::string_view(words[index]) : std::string_view();
}

// The bounds test comes first because `subspan` with an offset past the end is undefined; a
// command without operands therefore gives empty text.
std::string joined_from(Words words, std::size_t first) {
  return first < words.size() ? input::config::join_args(words.subspan(first)) : std::string();
}

// The cast drops the fraction: 5900 ms after the start counts as 5 seconds.
std::int64_t seconds_since_start(const Shell& shell) {
  return std::chrono::duration_cast<std::chrono::seconds>(shell.clock->now() - shell.start_instant).count();
}

// The game type is read when the command runs, not when the application takes the request, so a
// later change of `g_gametype` doesn't alter a map already queued. Words after the map name are
// ignored.
void queue_map(Shell& shell, const input::InputState& input, Words words, bool devmap) {
  const std::string_view map = word_at(words, 1);
  if (map.empty()) return;
  std::string gametype = input::cvar::text_or_empty(input.dvars, "g_gametype");
  if (gametype.empty()) gametype = "war";
  shell.requests.emplace_back(request::Map{std::string(map), std::move(gametype), devmap});
}

void connect(Shell& shell, Words words) {
  if (words.size() < 2) {
    print_console(shell, "usage: connect [server]");
    return;
  }
  // The override counts just as the third of exactly three words: `connect b ReConnect` passes
  // while connected, `connect a reconnect x` has four words and is turned away.
  const bool again = words.size() == 3 && util::to_lower(words[2]) == "reconnect";
  if (shell.connected && !again) {
    print_console(shell, "Already connected to a server. Disconnect first");
    return;
  }
  shell.requests.emplace_back(request::Connect{words[1]});
}

void open_script_menu(Shell& shell, Words words) {
  if (words.size() != 3) {
    print_console(shell, "USAGE: openscriptmenu <parent menu name> <script menu response>");
    print_console(shell, "EXAMPLE: openscriptmenu ingame changeweapon");
    return;
  }
  // With any other menu context a well-formed command is dropped without a message.
  if (shell.menu_context == 1) shell.requests.emplace_back(request::MenuResponse{words[1], words[2]});
}

void set_from_dvar(Shell& shell, input::InputState& input, Words words) {
  if (words.size() != 3) {
    print_console(shell, "USAGE: setfromdvar <dest_dvar> <source_dvar>");
    return;
  }
  const auto value = input::cvar::get(input.dvars, words[2]);
  // This tests whether the dvar exists, not whether it has text: an existing empty dvar is copied
  // and empties the destination.
  if (!value) {
    print_console(shell, fmt::format("dvar '{}' doesn't exist", words[2]));
    return;
  }
  input::menu_set_dvar(input, TablesView(shell), words[1], std::string(*value));
}

void set_dvar_to_time(Shell& shell, input::InputState& input, Words words) {
  if (words.size() < 2) {
    print_console(shell, "USAGE: set <variable>");
    return;
  }
  input::cvar::set(input.dvars, words[1], std::to_string(seconds_since_start(shell)), false);
}

// The name goes unquoted into the command text that `set_from_localized` builds, so a space, quote
// or semicolon in it would change how that text splits. The explicit ASCII ranges keep the answer
// independent of the locale.
bool is_dvar_name(std::string_view name) {
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void set_from_localized(Shell& shell, input::InputState& input, Words words) {
  if (words.size() < 3) {
    print_console(shell, "USAGE: setFromLocalizedString <variable> <string>");
    return;
  }
  if (!is_dvar_name(words[1])) {
    print_console(shell, fmt::format("invalid variable name: {}", words[1]));
    return;
  }
  // All words from the second operand on form one text, and the key lookup below uses that whole
  // text: `@NOKEY x` asks for the key `NOKEY x`.
  std::string text = joined_from(words, 2);
  if (text.starts_with('@')) {
    const auto localized = ui::find_localized(shell.ui.assets, std::string_view(text).substr(1));
    // When the key is unknown or its translation is empty, the text stays as typed, with its `@`.
    if (localized && !localized->empty()) text = std::string(*localized);
  }
  // Quoting keeps spaces and quotes in the text inside the one value when the input host splits
  // the line again.
  input::exec_command_text(input, fmt::format("set {} {}", words[1], input::config::quote(text)), std::nullopt, true);
}

void select_table_entry(Shell& shell, input::InputState& input, Words words) {
  const std::string_view name = word_at(words, 1);
  const auto table = ui::assets::find_string_table(shell.ui.assets, name);
  if (!table) {
    // Static, so that the deduplication by table name carries over from one call to the next.
    static logging::dedup::DedupSite site;
    logging::warn(site, name, kTarget, "selectStringTableEntryInDvar: table not found", {{"table", name}});
    return;
  }
  // At least 1, because the row is a remainder by this number and a table without rows would
  // otherwise divide by zero.
  const std::int64_t rows = std::max<std::int64_t>(table->row_count, 1);
  const std::int64_t last_column = std::max<std::int64_t>(table->column_count - 1, 0);
  std::int64_t column = command_number(word_at(words, 2));
  // A column outside the table on either side means the last one: with three columns, -5 and 9
  // both become 2. Unreadable text has already become 0 and so picks the first column.
  if (column < 0 || column > last_column) column = last_column;
  // The row moves on by one each second and wraps around: 5 seconds after the start, a table of
  // two rows gives row 5 % 2 = 1.
  const auto cell = assets::zone::string_table_cell(*table, seconds_since_start(shell) % rows, column);
  const std::string_view dvar = word_at(words, 3);
  // Without a cell or a dvar name nothing is written, so an existing dvar keeps its text.
  if (!cell || dvar.empty()) return;
  input::cvar::set(input.dvars, dvar, *cell, false);
}

void cinematic(Shell& shell, std::string_view folded) {
  // Added directly: the note must reach the console even while prints are off.
  shell.console_lines.push_back(fmt::format("{}: not supported, the video format is not played", folded));
}

void print_lines(Shell& shell, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) print_console(shell, line);
}

// Answers go to the input layer's own console output. They reach the shell's console when
// `pump_console` copies the lines it has not shown yet.
void write_config(input::InputState& input, Words words) {
  if (words.size() != 2) {
    input::print_console(input, "Usage: writeconfig <filename>");
    return;
  }
  auto written = input::write_user_file(input, "players", words[1], input::config_text(input));
  if (written) {
    input::print_console(input, fmt::format("Writing {}.", written->string()));
  } else if (written.error().no_config_folder) {
    input::print_console(input, "writeconfig: no config folder to write");
  } else {
    input::print_console(input, fmt::format("writeconfig: {}", written.error().io.text()));
  }
}

void write_defaults(input::InputState& input, Words words) {
  if (words.size() != 2) {
    input::print_console(input, "Usage: writedefaults <filename>");
    return;
  }
  const std::string name = input::config::with_cfg_extension(words[1]);
  // Printed before the attempt, so a failed write shows this line followed by the "Couldn't write"
  // one. The name with its extension serves the messages; the write itself gets the word as typed.
  input::print_console(input, fmt::format("Writing {}.", name));
  if (!input::write_config(input, words[1], input.is_read_only)) {
    input::print_console(input, fmt::format("Couldn't write {}.", name));
  }
}

// The batch's `exec` or `vstr`; its commands go to the batch's front.
void run_script(input::InputState& input, std::deque<input::QueuedCommand>& batch,
                const input::QueuedCommand& command, std::string_view folded, std::uint32_t& runs) {
  // Counted before the test, so 64 runs pass and the 65th is refused. This total is what stops a
  // `vstr` that expands to itself, since the depth limit applies to `exec` alone.
  ++runs;
  const bool is_exec = folded == "exec";
  if (runs > kMaxScriptRunsPerBatch || (is_exec && command.depth >= kMaxScriptDepth)) {
    input::print_console(input, fmt::format("{}: too many nested commands", folded));
    return;
  }
  // Dropping the command word is valid because `command` has checked that there is at least one
  // word.
  auto script = input::exec_or_vstr(input, folded, Words(command.args).subspan(1), command.source.get(), true);
  if (!script) return;
  // Commands from a script that has a source of its own carry that source; others inherit the one
  // of the command that ran them. One shared string serves all commands of the script.
  auto base = script->source ? std::make_shared<const std::string>(*script->source) : command.source;
  // An `exec` at depth 7 still runs and gives its commands depth 8, where a further `exec` is
  // refused. A `vstr` passes its own depth on unchanged.
  const std::uint32_t depth = command.depth + (is_exec ? 1 : 0);
  // Pushing to the front reverses order, so the walk goes backwards: script A, B ahead of a
  // waiting C is pushed as B, then A, and the batch reads A, B, C. Empty commands are skipped
  // because `command` checks that each one has words.
  for (auto it = script->commands.rbegin(); it != script->commands.rend(); ++it) {
    if (!it->empty()) batch.push_front(input::QueuedCommand{std::move(*it), base, depth, command.origin});
  }
}

void ping(Shell& shell, Words words) {
  if (words.size() != 2) {
    print_console(shell, "usage: ping [server]");
    return;
  }
  // A name that does not resolve is dropped: the console gives no answer to a ping of nothing.
  if (auto address = client::serverlist::resolve_address(words[1], shell.host_lookup)) {
    client::serverlist::ping(shell.server_list, *address);
  }
}

void server_status(Shell& shell, Words words) {
  std::string server;
  // Any other number of words, three included, falls back to the server the shell is connected to,
  // if its address is known.
  if (words.size() == 2) {
    server = words[1];
  } else if (shell.connected && !shell.server_address.empty()) {
    server = shell.server_address;
  } else {
    print_console(shell, "Not connected to a server.");
    print_console(shell, "Usage: serverstatus [server]");
    return;
  }
  if (auto address = client::serverlist::resolve_address(server, shell.host_lookup)) {
    // Set once the name has resolved, so a name that cannot be found leaves the flag and any
    // earlier status request as they were.
    shell.status_requested = true;
    client::serverlist::refresh_status(shell.server_list, *address);
  }
}

void list_servers(Shell& shell, const input::InputState& input, Words words, bool global) {
  using client::serverlist::BrowserSource;
  if (!global) {
    print_console(shell, "Scanning for servers on the local network...");
    client::serverlist::refresh(shell.server_list, BrowserSource::Local, true,
                                input::cvar::text_or_empty(input.dvars, "cl_masters"));
    return;
  }
  // Checked before the announcement and the refresh, so an incomplete line asks no master.
  if (words.size() < 3) {
    print_console(shell, "usage: globalservers <master# 0-1> <protocol> [keywords]");
    return;
  }
  print_console(shell, "Requesting servers from the master...");
  client::serverlist::refresh(shell.server_list, BrowserSource::Internet, false,
                              input::cvar::text_or_empty(input.dvars, "cl_masters"));
}

// True when the wait took the rest of the batch.
bool wait(input::InputState& input, std::deque<input::QueuedCommand>& batch, Words words) {
  // A bare `wait` lasts one frame.
  std::int32_t frames = 1;
  if (words.size() >= 2) {
    const auto number = util::parse_double(util::trim(words[1]));
    // Unreadable text and NaN make the command a no-op, and the rest of the batch runs on at once.
    if (!number || std::isnan(*number)) return false;
    frames = util::saturating_int(*number);
  }
  // Tested after truncation, so 0.5 is ignored just like 0 and negative numbers. It also keeps the
  // unsigned counter below from wrapping.
  if (frames < 1) return false;
  // The rest of this batch goes ahead of commands that were already deferred, and the backward
  // walk keeps its order: rest A, B with C pending becomes A, B, C.
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) input.pending.push_front(std::move(*it));
  batch.clear();
  // The pump that finds 0 runs the commands, so the counter holds one less: `wait 3` stores 2, two
  // pumps count it down and the third runs the queue.
  input.wait = static_cast<std::uint32_t>(frames - 1);
  return true;
}

// Decides where a word without a handler goes, and the order matters: words deferred to the
// application come first, then the routing table, and a word is looked up as a dvar when no owner
// claims it.
void fall_through(Shell& shell, input::InputState& input, Words words, const std::string& folded) {
  if (console::defers_to_app(folded)) {
    shell.requests.emplace_back(request::Command{input::config::join_args(words)});
    return;
  }
  const auto owner = console::route_command(folded);
  if (!owner) {
    const auto dvar = input::cvar::get(input.dvars, folded);
    if (!dvar) {
      // Neither an owner nor a dvar: the application gets the words with their case as typed.
      shell.requests.emplace_back(request::Command{input::config::join_args(words)});
    } else if (words.size() > 1) {
      // Several words make one value: `cg_fov a b` sets the text `a b`. Going through a `set`
      // command leaves the write to the input host.
      input::exec_command_text(input, fmt::format("set {} {}", folded, input::config::quote(joined_from(words, 1))),
                               std::nullopt, true);
    } else {
      print_console(shell, fmt::format("\"{}\" is \"{}\"", folded, *dvar));
    }
    return;
  }
  // Reached when the routing table names the shell as owner but `run_one` has no branch for the
  // word. Logging it, rather than passing it on, makes the mismatch between the two visible.
  if (owner->kind == console::OwnerKind::Shell) {
    logging::error(kTarget, "shell command without a handler", {{"command", folded}});
    return;
  }
  input::exec_command_text(input, input::config::join_args(words), std::nullopt, true);
}

// A line the server sent runs only what `input::server_command` allows; its menu words become the shell's
// requests here.
void run_from_server(Shell& shell, input::InputState& input, Words words, const std::string& folded) {
  // This function gets no batch, so a server line cannot expand into further commands the way
  // `exec` and `vstr` do.
  switch (input::server_command(words)) {
    case input::ServerCommand::OpenMenu:
      shell.requests.emplace_back(request::OpenMenu{joined_from(words, 1)});
      break;
    case input::ServerCommand::CloseMenu:
      shell.requests.emplace_back(request::CloseMenu{joined_from(words, 1)});
      break;
    case input::ServerCommand::Set:
      // Written straight to the dvar rather than through a `set` command text, so the value is not
      // split into commands again.
      input::cvar::set_from_server(input.dvars, words[1], joined_from(words, 2), input.is_read_only);
      break;
    case input::ServerCommand::Refused:
      input::refuse_server_command(folded);
      break;
  }
}

// Runs one command; true when a `wait` ended the batch.
bool run_one(Shell& shell, input::InputState& input, std::deque<input::QueuedCommand>& batch,
             const input::QueuedCommand& command, const std::string& folded, std::uint32_t& runs,
             Words batch_words) {
  // A view of the command's words, valid because `command` holds the command until this call
  // returns.
  const Words words = command.args;
  if (folded == "map" || folded == "devmap") {
    queue_map(shell, input, words, folded == "devmap");
  } else if (folded == "connect") {
    connect(shell, words);
  } else if (folded == "reconnect") {
    shell.requests.emplace_back(request::Reconnect{});
  } else if (folded == "disconnect") {
    shell.requests.emplace_back(request::Disconnect{});
  } else if (folded == "quit") {
    shell.requests.emplace_back(request::Quit{});
  } else if (folded == "demo" || folded == "playdemo") {
    if (words.size() == 2) {
      shell.requests.emplace_back(request::PlayDemo{words[1]});
    } else {
      // Shows the word as typed, not the folded one: `PlayDemo one two` answers `PlayDemo
      // <demoname>`.
      print_console(shell, fmt::format("{} <demoname>", words[0]));
    }
  } else if (folded == "openmenu") {
    shell.requests.emplace_back(request::OpenMenu{joined_from(words, 1)});
  } else if (folded == "closemenu") {
    shell.requests.emplace_back(request::CloseMenu{joined_from(words, 1)});
  } else if (folded == "openscriptmenu") {
    open_script_menu(shell, words);
  } else if (folded == "vid_restart") {
    shell.requests.emplace_back(request::VidRestart{});
  } else if (folded == "screenshot" || folded == "screenshotjpeg") {
    // The frame writes the file once it has an image; "levelshot" and "savegame" are not taken.
    const auto format = folded == "screenshotjpeg" ? ScreenshotFormat::Jpeg : ScreenshotFormat::Tga;
    if (auto shot = screenshot::parse_args(format, words.subspan(1))) {
      shell.requests.emplace_back(request::Screenshot{*shot});
    } else {
      logging::warn(kTarget, "bad screenshot arguments", {{"command", folded}});
    }
  } else if (folded == "startsingleplayer") {
    shell.requests.emplace_back(request::StartSinglePlayer{});
  } else if (folded == "ping") {
    ping(shell, words);
  } else if (folded == "serverstatus") {
    server_status(shell, words);
  } else if (folded == "localservers" || folded == "globalservers") {
    list_servers(shell, input, words, folded == "globalservers");
  } else if (folded == "clear") {
    shell.console_lines.clear();
  } else if (folded == "dir" || folded == "fdir") {
    // Without a search path the listing commands stay silent; `fs_openedlist` below takes the null
    // pointer itself and still prints its line.
    if (input.search_path != nullptr) {
      const Words rest = words.subspan(1);
      print_lines(shell, folded == "dir" ? dir_lines(*input.search_path, rest) : fdir_lines(*input.search_path, rest));
    }
  } else if (folded == "path" || folded == "fullpath") {
    if (input.search_path != nullptr) print_lines(shell, path_lines(*input.search_path, folded == "path"));
  } else if (folded == "fs_openedlist") {
    print_console(shell, opened_archives_line(input.search_path));
  } else if (folded == "writeconfig") {
    write_config(input, words);
  } else if (folded == "writedefaults") {
    write_defaults(input, words);
  } else if (folded == "exec" || folded == "vstr") {
    run_script(input, batch, command, folded, runs);
  } else if (folded == "wait") {
    return wait(input, batch, words);
  } else if (folded == "setfromdvar") {
    set_from_dvar(shell, input, words);
  } else if (folded == "setdvartotime") {
    set_dvar_to_time(shell, input, words);
  } else if (folded == "setfromlocstring") {
    set_from_localized(shell, input, words);
  } else if (folded == "selectstringtableentryindvar") {
    select_table_entry(shell, input, words);
  } else if (folded == "setprofile" || folded == "resetstats" || folded == "snd_restart" ||
             folded == "r_applypicmip" || folded == "updatedvarsfromprofile") {
    // Accepted: nothing of theirs remains to do here.
  } else if (folded == "cinematic" || folded == "unskippablecinematic" || (folded == "logo" && words.size() == 5)) {
    // `logo` comes here with its four operands, five words in all. The usage branch for other
    // counts must stay below this one, or it would catch the complete form too.
    cinematic(shell, folded);
  } else if (folded == "logo") {
    print_console(shell, "USAGE: logo <image name> <fadein seconds> <full duration seconds> <fadeout seconds>");
  } else if (run_stat_command(shell, input, folded, words, batch_words)) {
    // A stat command: done.
  } else {
    // The stat commands have had their turn by now; tried later, their words would be routed or
    // read as dvar names first.
    fall_through(shell, input, words, folded);
  }
  // Commands other than `wait` let the batch go on, even after a usage message or an error.
  return false;
}

}  // namespace

std::int32_t command_number(std::string_view text) {
  const auto number = util::parse_double(util::trim(text));
  // Here unreadable text counts as 0, whereas `wait` ignores such a line altogether.
  if (!number || std::isnan(*number)) return 0;
  return util::saturating_int(*number);
}

void command(Shell& shell, input::InputState& input, std::deque<input::QueuedCommand> batch) {
  // Belongs to this batch: commands deferred by a `wait` start again from 0 when the pump runs
  // them.
  std::uint32_t runs = 0;
  // The table-driven stat command reads its operands from the words of the whole batch as it was handed in.
  const std::vector<std::string> batch_words = stat_batch_words(batch);
  while (!batch.empty()) {
    // Moved out before the pop, so the command stays valid while its handler pushes to the batch
    // or clears it.
    const input::QueuedCommand command = std::move(batch.front());
    batch.pop_front();
    ORVIK_CHECK(!command.args.empty(), "a queued command has no words");
    const std::string folded = util::to_lower(command.args.front());
    const logging::Span span("command", {{"name", folded}});
    // Tested for each command because one deferred batch can mix origins. It comes before
    // `run_one`, so no handler, stat command or dvar fallback there sees a server's word.
    if (command.origin == input::CommandOrigin::Server) {
      run_from_server(shell, input, command.args, folded);
      continue;
    }
    // The `wait` has already moved the rest to `input.pending` and emptied the batch.
    if (run_one(shell, input, batch, command, folded, runs, batch_words)) return;
  }
}

void run_command_text(Shell& shell, input::InputState& input, std::string_view text, input::CommandOrigin origin) {
  // Needed just for the length of the call: deferred commands stay in the input state, and
  // `pump_console` runs them without this object.
  ShellDispatch dispatch(shell);
  input::exec_text(input, dispatch, text, origin);
}

void print_log_lines(Shell& shell, const input::InputState& input, std::span<const logging::ConsoleLine> lines) {
  // Bit 1 is the "error" print channel; hidden, the lines are dropped rather than kept for later.
  if ((input.print_channels & 2u) == 0) return;
  for (const logging::ConsoleLine& line : lines) {
    print_console(shell, fmt::format("{}{}", line.level == logging::Level::Error ? "^1ERROR: " : "^3WARNING: ",
                                     line.text));
  }
}

// Lines are printed before commands run, so what the input layer answers to a command of this pump
// reaches the console on the next one.
void pump_console(Shell& shell, input::InputState& input) {
  // Drained before the channel is tested, so hidden lines leave the log's queue as well.
  const std::vector<logging::ConsoleLine> lines = logging::drain_console_lines();
  print_log_lines(shell, input, lines);
  // What the input layer itself answered (a refused dvar write, a bind listing) reaches the console once, in order.
  for (; input.console_output_shown < input.console_output.size(); ++input.console_output_shown) {
    print_console(shell, input.console_output[input.console_output_shown]);
  }
  // Leaves before the counter is touched: a wait counts down while there are commands behind it.
  if (input.pending.empty()) return;
  if (input.wait && *input.wait > 0) {
    --*input.wait;
    return;
  }
  // Cleared before the batch runs, so that a `wait` inside it can set a counter that remains
  // afterwards.
  input.wait.reset();
  // The queue is emptied first, so a `wait` in this batch puts its remainder into a fresh queue
  // and not among the commands now running.
  command(shell, input, std::exchange(input.pending, {}));
}

}  // namespace shell
