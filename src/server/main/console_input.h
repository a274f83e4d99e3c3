// The console input thread: standard-input lines to the server's console channel. It reads descriptor 0
// itself (a stdio lock held in a blocked read could hang the process's exit), waiting on it, the signal
// descriptor and its own stop at once, so the program stops and joins it the moment the run loop ends,
// however standard input stands. A line loses its LF and one CR before it; an empty line is sent too; the
// last line before the end of input is sent without its LF. Bytes that are not UTF-8 become U+FFFD: one
// stray byte (a name pasted from another encoding) must not leave the operator without a console for the
// server's life. The end of input or a read error ends the reading, not the server: the thread then waits
// only for signals and its stop.
// Each readable turn of the signal descriptor (SIGINT, SIGTERM) sends one "quit".
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/descriptor.h"
#include "platform/thread.h"
#include "util/channel.h"

namespace server::main {

// Lines beyond this wait in standard input until the run loop takes the ones queued.
inline constexpr std::size_t kConsoleQueueLines = 4096;

struct ConsoleSources {
  int in = 0;
  int signals = -1;  // none
};

class ConsoleInput {
 public:
  ConsoleInput(std::shared_ptr<util::Channel<std::string>> lines, ConsoleSources sources);
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;
  ~ConsoleInput() { stop(); }

  // Wakes the thread and waits for it to end.
  void stop();

 private:
  platform::Fd stop_read_;
  platform::Fd stop_write_;
  std::shared_ptr<util::Channel<std::string>> lines_;
  platform::Thread thread_;
};

// The thread's body; returns when `stop_fd` turns readable or the channel closes.
void read_console(util::Channel<std::string>& lines, ConsoleSources sources, int stop_fd);

}  // namespace server::main
