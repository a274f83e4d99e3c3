// The process-wide console-line capture: every console dvar write of the client hands it its `set` line,
// and the capture keeps a copy only while it is switched on, under one lock (the listen server's thread and
// the client's frame share it). It starts off, so a client that never switches it on keeps nothing.
//
//   listen::set_console_capture(true);
//   input.capture_console_line = listen::capture_console_line;   // the app plugs it in at start-up
//   const std::vector<std::string> lines = listen::take_captured_console_lines();
//
// Client only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace listen {

// Keeps a copy of the line while the capture is on; otherwise, or with its lock broken, does nothing.
void capture_console_line(std::string_view line);

// Switching off keeps what was captured until it is taken.
void set_console_capture(bool on);

// The captured lines in the order they came, and the list emptied.
std::vector<std::string> take_captured_console_lines();

// The captured lines for the listen server to run, in order, and the list emptied: a secret's line, whose
// value the capture masked, is left out rather than setting the server's to the mask.
std::vector<std::string> take_settings_for_server();

}  // namespace listen
