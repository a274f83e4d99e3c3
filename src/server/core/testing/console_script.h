// A console script on a running test server, as the driver's console-script stages feed one: lines in;
// for each line the console lines it printed, the errors of its commands and the log events it wrote
// out. The server runs the real console vocabulary on the fixture's map with its fakes, and the fake
// game raises match counters at chosen frames, so that "expect" and "until" have a match to watch.
//
//   ServerFixture f;
//   ConsoleScript script(f);
//   script.bots(2).count_at(&MatchCounters::kills, 40);
//   const auto out = script.run("until kills 1 60");
//   EXPECT_FALSE(out.error);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/capture.h"
#include "server/core/command_line.h"
#include "server/core/server.h"
#include "server/core/testing/server_fixture.h"
#include "server/core/vocabulary.h"

namespace server::testing {

struct ScriptOutput {
  std::vector<std::string> console;
  std::optional<std::string> error;  // the first failing command's text
  std::vector<std::string> errors;   // every failing command's text, in order
  std::vector<logging::CapturedEvent> events;

  // The events of that message, in order.
  std::vector<logging::CapturedEvent> events_named(std::string_view message) const {
    std::vector<logging::CapturedEvent> found;
    for (const auto& event : events) {
      if (event.message == message) found.push_back(event);
    }
    return found;
  }
};

class ConsoleScript {
 public:
  // Starts `map` on the fixture (a known map, with the others of `maps`) unless it is empty.
  explicit ConsoleScript(ServerFixture& fixture, std::string_view map = "mp_ruins",
                         std::vector<std::string> maps = {"mp_ruins", "mp_crossroads", "mp_harbor"})
      : f_(fixture) {
    Server& server = *f_.server;
    server.vocabulary = console_vocabulary();
    server.map_names = std::move(maps);
    server.console_sink = [this](std::string_view line) { lines_.emplace_back(line); };
    f_.game->do_vm_frame = [this](Server& s, std::vector<gsc::ScriptError>&) {
      // frames_run counts the frames finished before this one.
      for (const auto& [counter, frame] : raises_) {
        if (s.frames_run + 1 == frame) ++(s.level.counters.*counter);
      }
    };
    f_.game->record = false;
    if (!map.empty()) f_.start_map(map);
  }

  // Bots in the first `count` slots.
  ConsoleScript& bots(std::uint16_t count) {
    for (std::uint16_t slot = 0; slot < count; ++slot) f_.bot_in_game(slot);
    return *this;
  }
  // The fake game raises the counter by one during the frame of that number (1 is the first frame).
  ConsoleScript& count_at(std::uint64_t MatchCounters::*counter, std::uint64_t frame) {
    raises_.emplace_back(counter, frame);
    return *this;
  }

  // One console line: every command it holds, with what the commands put in the buffer (vstr, exec).
  ScriptOutput run(std::string_view line) {
    Server& server = *f_.server;
    ScriptOutput out;
    logging::CaptureScope capture;
    flush_console_output(server);
    lines_.clear();
    for (const std::string& command : split_commands(line)) {
      if (auto error = exec_command(server, tokenize_command(command))) {
        if (!out.error) out.error = *error;
        out.errors.push_back(std::move(*error));
      }
      run_command_buffer(server);
      flush_console_output(server);
    }
    out.events = capture.finish();
    out.console = std::exchange(lines_, {});
    return out;
  }

  // The lines in order; the outputs one per line.
  std::vector<ScriptOutput> run_all(std::initializer_list<std::string_view> lines) {
    std::vector<ScriptOutput> outputs;
    for (const std::string_view line : lines) outputs.push_back(run(line));
    return outputs;
  }

 private:
  ServerFixture& f_;
  std::vector<std::string> lines_;
  std::vector<std::pair<std::uint64_t MatchCounters::*, std::uint64_t>> raises_;
};

}  // namespace server::testing
