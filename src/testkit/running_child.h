// A program running as a child process while the test talks to it: its own working folder and
// environment, lines written to its standard input, its standard output and error read line by line, and
// its exit. Every wait is a wait on the child's pipes (or its exit) with a time-out, never a sleep. The
// child leads its own process group, which is killed when the object goes.
//
//   testkit::RunningChild server({.program = ORVIK_SERVER_BINARY, .args = {"--control", "0"}, .folder = dir.path()});
//   ASSERT_TRUE(server.wait_err("control channel listening"));
//   server.write_line("quit");
//   EXPECT_EQ(server.wait_exit()->code, 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/process.h"
#include "testkit/child.h"

namespace testkit {

// Pipe: written by write() and write_line(), ended by close_stdin(); Closed: descriptor 0 closed before the
// program starts; Null: /dev/null, the input ends at once.
using ChildStdin = platform::ChildInput;

struct ChildStart {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path folder;  // empty: the test's own working folder
  ChildEnv env;
  ChildStdin in = ChildStdin::Pipe;
};

struct ChildExit {
  int code = -1;  // -1 when a signal ended it
  std::optional<int> signal;
};

class RunningChild {
 public:
  static constexpr std::chrono::milliseconds kPatience{20000};

  explicit RunningChild(const ChildStart& start);
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild();

  pid_t pid() const { return process_.pid(); }

  // False once the child no longer reads its input.
  bool write(std::string_view bytes);
  bool write_line(std::string_view line) { return write(std::string(line) + "\n"); }
  void close_stdin() { in_.reset(); }
  // Stops reading standard output: the child's next write to it fails.
  void close_stdout() {
    out_.fd.reset();
    out_.ended = true;
  }
  void signal(int number) const;

  // The next line of the stream without its LF; nothing when none comes in time or the stream ends first.
  std::optional<std::string> out_line(std::chrono::milliseconds timeout = kPatience) { return next_line(out_, timeout); }
  std::optional<std::string> err_line(std::chrono::milliseconds timeout = kPatience) { return next_line(err_, timeout); }
  // The next line that holds `text`, the lines before it passed over.
  std::optional<std::string> wait_out(std::string_view text, std::chrono::milliseconds timeout = kPatience);
  std::optional<std::string> wait_err(std::string_view text, std::chrono::milliseconds timeout = kPatience);

  // The exit, once the child has ended and both streams are read to their end; nothing on time-out.
  std::optional<ChildExit> wait_exit(std::chrono::milliseconds timeout = kPatience);

  // Everything each stream has given so far.
  const std::string& out() const { return out_.data; }
  const std::string& err() const { return err_.data; }

 private:
  struct Stream {
    platform::Fd fd;
    std::string data;
    std::size_t taken = 0;  // bytes of `data` handed out as lines
    bool ended = false;
  };
  using Deadline = std::chrono::steady_clock::time_point;

  std::optional<std::string> next_line(Stream& stream, std::chrono::milliseconds timeout);
  std::optional<std::string> wait_line(Stream& stream, std::string_view text, std::chrono::milliseconds timeout);
  // Reads what the pipes hold, waiting until something comes, the child ends or the deadline passes.
  void pump(Deadline deadline);
  bool reap(bool wait);

  platform::ChildProcess process_;
  platform::Fd in_;
  Stream out_;
  Stream err_;
  std::optional<ChildExit> exit_;
};

}  // namespace testkit
