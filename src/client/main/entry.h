// orvik's entry: the command line, the log folder and logging, then exactly one mode: the input self-test
// (no install needed), the audio self-test, the view-model tour, the effects self-test or the application
// (which also prints the display-mode listing, again without an install). Exit codes: 0 success or help;
// 1 a failed self-test or tour, no install found, or an application error; 2 a usage error, after which
// nothing has been logged and no folder made.
//
// Beside the entry: the command line (command_line.h), the console words it uses (command_words.h) and the
// modes it runs (modes.h). The program is src/client/main/program/orvik.cpp; the top of the client.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/main/modes.h"
#include "install/locate.h"
#include "platform/env.h"

namespace client::main {

inline constexpr int kInternalFailure = 101;

// What the entry reads from and writes to the process; tests hand in their own.
struct ClientHost {
  ClientModes modes = stand_in_modes();
  install::InstallHost install;
  std::optional<std::filesystem::path> exe_dir;
  const platform::Environment* env = &platform::system_environment();
  std::function<void(std::string_view)> write_out;  // standard output
  std::function<void(std::string_view)> write_err;  // standard error
};

// The arguments without the program's name.
int run_client(std::span<const std::string> args, const ClientHost& host);

// Creates the folder with its parents and replaces folder/file_name with the text; a failure is logged
// (target orvik, "cannot write the selftest report") and goes no further.
void write_selftest_report(const std::filesystem::path& folder, std::string_view file_name, std::string_view text);

int entry(int argc, char** argv);

}  // namespace client::main
