// Child processes: one program started as the leader of its own process group, with an edited copy of
// this process's environment, a chosen standard input and its standard output and error on pipes (or left
// as ours; standard error may stay ours alone). The owner asks whether it has ended without blocking, waits for it, and kills the whole group,
// so that nothing the program started itself outlives it. The object kills and reaps the group when it goes.
//
//   auto child = platform::ChildProcess::start({.program = exe, .args = {"__child"}, .in = platform::ChildInput::Null});
//   if (!child) return child.error();
//   platform::Fd out = child->take_stdout();
//   ... read `out` until it closes ...
//   const platform::ExitStatus status = child->wait_exit().value();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"

namespace platform {

// Changes to this process's environment for a child: `unset` first, then `set`.
struct EnvEdits {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
  bool clear = false;  // start from an empty environment (then only `set` applies)
};

enum class ChildInput : std::uint8_t {
  Pipe,    // a pipe the owner writes
  Closed,  // descriptor 0 closed
  Null,    // the null device: the input ends at once
};

struct SpawnSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own path
  std::filesystem::path folder;   // empty: ours
  EnvEdits env;
  ChildInput in = ChildInput::Null;
  bool pipe_output = true;  // standard output and error on pipes; else the child shares ours
  bool pipe_error = true;   // with pipe_output: false leaves standard error ours, only the output is piped
  // Without pipes: descriptors the child's standard output and error go to instead of ours (-1 keeps
  // ours); `err_fd` also with only the output piped. The caller keeps them open until the start returns;
  // the child gets its own copies.
  int out_fd = -1;
  int err_fd = -1;
  // Descriptors of ours the child gets as its descriptors 3, 4, … in this order (a pipe the program is told
  // to talk on). The caller keeps them open until the start returns; the child gets its own copies.
  std::vector<int> passed_fds{};
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  int code = 0;
  std::optional<int> signal;

  // One 32-bit word for both: the exit code, or for a signal the exception code a crash of that kind
  // carries (segmentation 0xc0000005, illegal instruction 0xc000001d, arithmetic 0xc0000094, any other
  // signal 0xc0000000 with the signal's number in the low bits).
  std::uint32_t code_word() const;
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  static std::expected<ChildProcess, std::error_code> start(const SpawnSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills the group and reaps the child when nobody has

  pid_t pid() const { return pid_; }
  // The write end of a Pipe input, the read ends of the output pipes: each handed out once.
  Fd take_stdin() { return std::move(in_); }
  Fd take_stdout() { return std::move(out_); }
  Fd take_stderr() { return std::move(err_); }
  // Readable once the child has ended; none where the system offers no such descriptor.
  int exit_fd() const { return exit_fd_.get(); }

  // The exit once the child has ended, nothing while it runs; never blocks.
  std::expected<std::optional<ExitStatus>, std::error_code> poll_exit();
  // Blocks until the child ends.
  std::expected<ExitStatus, std::error_code> wait_exit();
  // SIGKILL to the child's whole group; a group that is already gone is no error.
  std::expected<void, std::error_code> kill_group();
  const std::optional<ExitStatus>& exit() const { return exit_; }

 private:
  ChildProcess() = default;
  std::expected<std::optional<ExitStatus>, std::error_code> reap(bool block);

  pid_t pid_ = -1;
  Fd in_;
  Fd out_;
  Fd err_;
  Fd exit_fd_;
  std::optional<ExitStatus> exit_;
};

// Starts a program in `folder` (empty: ours) with this process's environment and standard streams, and leaves
// it to run on its own: nothing waits for it or kills it. The folder change is part of the start, so a missing
// folder is the start's error.
std::expected<void, std::error_code> start_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& folder);

// SIGKILL to a process group by its number, for a group this process did not start as a child (one a
// stage's client program left); a group that is already gone is no error.
std::expected<void, std::error_code> kill_group(pid_t group);
// A running process's command-line words, program first; none when it is gone or cannot be read.
std::optional<std::vector<std::string>> command_line(pid_t pid);

// This process's resident set in bytes, from the system's process table; none when it cannot be read.
std::optional<std::uint64_t> resident_memory();

}  // namespace platform
