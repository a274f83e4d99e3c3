// orvik-server's entry: the command line, logging, the install, the server, its control listener and
// console input, then the run loop on the main thread until the server stops. Exit code 0 after the run
// loop or the usage, 1 for a refused command line, a missing install, a server that cannot be made or a
// control listener that cannot open, 101 for an internal failure.
//
// Beside the entry: the command line (command_line.h), the process's signals (signals.h), the console input thread
// (console_input.h), the polled control listener and the run loop (dedicated.h), and what the program plugs into the
// server core (program_seams.h).
//
// The program (src/server/main/), the top of the server: above everything else under src/server/, and
// orvik-server's alone.
#pragma once

#include <span>
#include <string>

namespace server::main {

inline constexpr int kInternalFailure = 101;

int entry(int argc, char** argv);

// The arguments without the program's name, and the descriptor that turns readable on SIGINT and SIGTERM
// (-1 for none).
int run(std::span<const std::string> args, int signal_fd);

}  // namespace server::main
