/*
 * Locates the client and server programs and runs them in one of two ways: to their end with both
 * outputs captured, or under a time limit with both outputs in a log file. The display probe
 * builds on the captured run and turns its exit code and first error line into a stage report.
 * Failures to start or wait come back as errors that begin with the program's path, apart from
 * what the program itself reports by its exit.
 */
#include "harness/stages/common/programs.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/folders.h"
#include "platform/process.h"
#include "util/utf8.h"

namespace harness::stages {
namespace {

std::optional<std::filesystem::path> regular_file(const std::filesystem::path& path) {
  std::error_code error;
  // The error code form makes a path that cannot be examined count as not found instead of
  // throwing. Links are followed, so a link to a regular file is accepted.
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

// Both pipes are read in turn as they fill, so that a program writing much to one never blocks on it
// while we wait on the other.
std::error_code read_both(platform::Fd out, platform::Fd err, ProgramRun& run) {
  // Index 0 is standard output and index 1 standard error in both arrays; a descriptor and its
  // text must keep the same index.
  platform::Fd* const fds[] = {&out, &err};
  std::string* const texts[] = {&run.out, &run.err};
  char buffer[16384];
  // A stream leaves the loop when its descriptor is reset, so the loop ends once both have been
  // closed.
  while (out || err) {
    pollfd ready[2];
    nfds_t count = 0;
    std::size_t which[2];
    for (std::size_t i = 0; i < 2; ++i) {
      if (!*fds[i]) continue;
      // Closed streams are left out, so a poll slot is not a stream index. With only standard
      // error open, count is 1 and which[0] is 1.
      ready[count] = {fds[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    if (::poll(ready, count, -1) < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    for (nfds_t k = 0; k < count; ++k) {
      // Any event leads to a read, not just POLLIN: a hang-up is reported without being asked for,
      // and the read then returns 0 and closes the stream.
      if (ready[k].revents == 0) continue;
      const std::size_t i = which[k];
      const ssize_t got = ::read(fds[i]->get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // End of stream and a failed read both close this side; the text gathered so far is kept.
      if (got <= 0) {
        fds[i]->reset();
        continue;
      }
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  return {};
}

// A set variable is final, even when it names nothing: a stale setting must not quietly run another
// program than the one asked for.
std::optional<std::filesystem::path> program_binary(const platform::Environment& env,
                                                    const std::optional<std::filesystem::path>& driver,
                                                    std::string_view variable, std::string_view file_name) {
  if (const auto named = env.get(variable)) return regular_file(*named);
  // A driver given as a bare file name has no folder, so nothing is found, and the working
  // directory is not searched instead.
  if (!driver || !driver->has_parent_path()) return std::nullopt;
  return regular_file(driver->parent_path() / file_name);
}

}  // namespace

std::optional<std::filesystem::path> client_binary(const platform::Environment& env,
                                                   const std::optional<std::filesystem::path>& driver) {
  return program_binary(env, driver, kClientVariable, kClientFileName);
}

std::optional<std::filesystem::path> client_binary() {
  return client_binary(platform::system_environment(), platform::executable_path());
}

std::optional<std::filesystem::path> server_binary(const platform::Environment& env,
                                                   const std::optional<std::filesystem::path>& driver) {
  return program_binary(env, driver, kServerVariable, kServerFileName);
}

std::optional<std::filesystem::path> server_binary() {
  return server_binary(platform::system_environment(), platform::executable_path());
}

util::Result<ProgramRun> run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto child = platform::ChildProcess::start(
      {.program = program, .args = args, .folder = {}, .env = {}, .in = platform::ChildInput::Null, .pipe_output = true});
  if (!child) return util::fail(fmt::format("{}: {}", program.string(), child.error().message()));
  ProgramRun run;
  // The pipes are emptied before the wait. The other order could hang, with the program blocked on
  // a full pipe and this process waiting for its exit. A read error is held back until after the
  // wait, so that the child is still collected.
  const std::error_code read = read_both(child->take_stdout(), child->take_stderr(), run);
  const auto ended = child->wait_exit();
  if (!ended) return util::fail(fmt::format("{}: {}", program.string(), ended.error().message()));
  if (read) return util::fail(fmt::format("{}: {}", program.string(), read.message()));
  // The word is kept bit for bit in a signed number, so a crash word such as 0xc0000005 shows as
  // -1073741819.
  run.exit_code = static_cast<std::int32_t>(ended->code_word());
  return run;
}

std::string first_nonblank_line(std::string_view bytes) {
  const std::string err = util::lossy_utf8(bytes);
  std::string_view line;
  // Stops at the first line that is not empty after trimming. For "\n  ab\n" the first pass gives
  // an empty line and moves start to 1, the second gives "ab". A last line without a newline ends
  // at err.size(), and start then lies past the end, which stops the loop.
  for (std::size_t start = 0; start <= err.size() && line.empty();) {
    const std::size_t end = std::min(err.find('\n', start), err.size());
    line = util::trim_unicode(std::string_view(err).substr(start, end - start));
    start = end + 1;
  }
  // Copied, because the view points into the local string.
  return std::string(line);
}

util::Result<std::optional<platform::ExitStatus>> run_logged(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            const std::filesystem::path& log,
                                                            std::chrono::milliseconds limit,
                                                            const platform::Clock& clock) {
  // Output and error share this one open file and its write position, so neither overwrites the
  // other. Close-on-exec keeps the extra descriptor itself out of started programs.
  const platform::Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!log_fd) return util::fail(fmt::format("{}: {}", log.string(), std::generic_category().message(errno)));
  auto child = platform::ChildProcess::start({.program = program,
                                              .args = args,
                                              .folder = {},
                                              .env = {},
                                              .in = platform::ChildInput::Null,
                                              .pipe_output = false,
                                              .pipe_error = false,
                                              .out_fd = log_fd.get(),
                                              .err_fd = log_fd.get()});
  if (!child) return util::fail(fmt::format("{}: {}", program.string(), child.error().message()));
  const auto start = clock.now();
  for (;;) {
    // The exit is asked for before the clock is read, so a program that has ended is reported as
    // ended even when the limit has passed, and a limit of zero still gets one look.
    const auto ended = child->poll_exit();
    if (!ended) return util::fail(fmt::format("{}: {}", program.string(), ended.error().message()));
    if (*ended) return **ended;
    if (clock.now() - start >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A client past its limit is ended whatever state it is in; its log says how far it got.
  (void)child->kill_group();
  (void)child->wait_exit();
  // A success that holds no exit: callers must check the result first and then the optional inside
  // it.
  return std::optional<platform::ExitStatus>();
}

LoggedRunner logged_runner() {
  // The function type has no clock parameter, so run_logged's default, the system clock, measures
  // the limit.
  return [](const std::filesystem::path& program, const std::vector<std::string>& args, const std::filesystem::path& log,
            std::chrono::milliseconds limit) { return run_logged(program, args, log, limit); };
}

util::Result<std::optional<StageReport>> list_display_modes(const std::filesystem::path& client, std::string_view stage) {
  const auto run = run_to_end(client, {"--list-display-modes", "--json"});
  if (!run) return std::unexpected(run.error());
  // Exit code 0 settles it, whatever was printed.
  if (run->exit_code == 0) return std::nullopt;
  const std::string line = first_nonblank_line(run->err);
  if (line.starts_with("no display")) {
    StageReport report = StageReport::make(std::string(stage), Status::Skipped);
    report.reason = std::string(line);
    return report;
  }
  return StageReport::failed(std::string(stage), fmt::format("orvik --list-display-modes failed: {}", line));
}

}  // namespace harness::stages
