/*
 * Brings the dedicated server up step by step and takes it down again. entry readies the standard
 * descriptors, the signal descriptor and the arguments, then run builds the server and joins it to
 * the console thread by one shared channel. Expected failures return 1 along the way, while a
 * standard exception leaving run is turned into a code of its own by entry.
 */
#include "server/main/entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "install/locate.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "platform/folders.h"
#include "server/main/command_line.h"
#include "server/main/console_input.h"
#include "server/main/dedicated.h"
#include "server/main/program_seams.h"
#include "server/main/signals.h"
#include "util/utf8.h"

namespace server::main {
namespace {

constexpr std::string_view kTarget = "orvik_server";

void write_stderr_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// A standard descriptor the parent left closed would be taken by the next socket or file, and the console
// thread would read a socket as its input: each closed one becomes /dev/null.
void fill_standard_descriptors() {
  // open gives the lowest free number and the loop goes upward, so with 0 and 2 closed the first
  // open lands on 0 and the next on 2. The dup2 below is for an open that lands elsewhere.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int run(std::span<const std::string> args, int signal_fd) {
  auto line = parse_command_line(args);
  if (!line) {
    write_stderr_line(line.error());
    return 1;
  }

  (void)logging::init(logging::LogConfig{.extra_layers = {}, .log_dir = std::nullopt, .app = "server", .echo = true});

  // Answered before the install is looked up, so the usage prints on a machine that has none.
  if (asks_for_help(line->words)) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  const install::InstallLookup lookup = install::find_install(install::InstallQuery{
      .arg_label = "--install", .arg_path = line->install, .exe_dir = platform::executable_folder(), .allow_prompt = false});
  if (!lookup.found) {
    write_stderr_line(install::not_found_message(lookup, "orvik-server"));
    return 1;
  }

  const std::vector<std::string> words = server_words(line->words);
  auto made = construct(server_config(lookup.found->path, words));
  if (!made) {
    logging::error(kTarget, "server failed to start", {{"error", made.error()}});
    return 1;
  }
  std::unique_ptr<Server> server = std::move(*made);

  if (line->control_port) {
    if (auto opened = open_control(*server, *line->control_port, line->control_file); !opened) {
      logging::error(kTarget, "the control channel did not open", {{"error", opened.error()}});
      return 1;
    }
  }

  auto lines = std::make_shared<util::Channel<std::string>>(kConsoleQueueLines);
  // Declared after the server, so if the run loop throws, this is destroyed first and its
  // destructor stops the thread while the server still exists.
  ConsoleInput console(lines, ConsoleSources{.in = STDIN_FILENO, .signals = signal_fd});
  set_console_input(*server, lines);
  run_dedicated(*server);
  // Stopped before the server goes, so that nothing is left reading standard input.
  console.stop();
  server.reset();
  return 0;
}

int entry(int argc, char** argv) {
  // Goes before the signal handlers, so that no descriptor opened from there on can land on 0, 1
  // or 2.
  fill_standard_descriptors();
  const int signal_fd = install_signal_handlers();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    if (!util::is_valid_utf8(arg)) {
      write_stderr_line(fmt::format("argument {} is not valid UTF-8 text", i));
      return 1;
    }
    args.push_back(std::move(arg));
  }
  // One exception that ends up here is the std::system_error ConsoleInput throws when its stop
  // pipe cannot be made.
  try {
    return run(args, signal_fd);
  } catch (const std::exception& e) {
    write_stderr_line(fmt::format("orvik-server: internal failure: {}", e.what()));
    return kInternalFailure;
  }
}

}  // namespace server::main
