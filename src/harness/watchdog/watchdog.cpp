#include "harness/watchdog/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "harness/child/child.h"
#include "harness/control/session.h"
#include "harness/logcheck/logcheck.h"
#include "logging/log.h"
#include "logging/setup.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/whole_file.h"

namespace harness::watchdog {
namespace {

constexpr std::string_view kTarget = "harness::watchdog";
constexpr std::size_t kMaxResultBytes = 64u << 20;

// One output pipe and the file it goes to. A file that cannot be made, or a write that fails, is told once
// and the rest of the pipe is still read and dropped: a child whose output nobody read would block on its
// full pipe, and one whose pipe were closed would die of the first write to it.
struct Copy {
  platform::Fd pipe;
  platform::Fd file;
  std::filesystem::path path;
  bool ended = false;

  static Copy open(platform::Fd pipe, const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int error = errno;
    if (fd < 0) {
      logging::warn(kTarget, fmt::format("cannot create child output file: {}", std::strerror(error)), {{"path", path}});
    }
    return Copy{std::move(pipe), platform::Fd(fd), path, false};
  }

  // Moves what the pipe holds now into the file; waits up to `wait` for something to come.
  void pump(std::chrono::milliseconds wait) {
    if (ended) return;
    pollfd ready{pipe.get(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[65536];
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return;
    if (got <= 0) {
      if (got < 0 && file) logging::warn(kTarget, fmt::format("copying child output: {}", std::strerror(errno)), {{"path", path}});
      ended = true;
      return;
    }
    if (!file) return;
    if (auto written = platform::write_all(file.get(), std::string_view(buffer, static_cast<std::size_t>(got)), platform::Sink::File);
        !written) {
      logging::warn(kTarget, fmt::format("copying child output: {}", written.error().message()), {{"path", path}});
      file.reset();
    }
  }
  // What is left once no writer can be running: everything up to the end, or up to a moment with nothing to
  // read, so that a writer that escaped the group cannot hold the stage.
  void drain_rest() {
    while (!ended) {
      pollfd ready{pipe.get(), POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) return;
      pump(std::chrono::milliseconds(0));
    }
  }
};

void copy_output(Copy& copy, const std::stop_token& stop) {
  while (!copy.ended && !stop.stop_requested()) copy.pump(kPollInterval);
  copy.drain_rest();
}

// A copy on a thread of its own, or, when no thread can be started, done by the watchdog between its polls.
struct Copier {
  std::shared_ptr<Copy> copy;
  std::optional<platform::Thread> thread;
};

Copier start_copier(std::string name, platform::Fd pipe, const std::filesystem::path& path) {
  Copier copier{std::make_shared<Copy>(Copy::open(std::move(pipe), path)), std::nullopt};
  try {
    copier.thread.emplace(std::move(name), [copy = copier.copy](std::stop_token stop) { copy_output(*copy, stop); });
  } catch (const std::system_error&) {
    copier.thread.reset();
  }
  return copier;
}

void finish_copier(Copier& copier, const std::string& stage) {
  if (!copier.thread) {
    copier.copy->drain_rest();
    return;
  }
  copier.thread->request_stop();
  if (auto joined = copier.thread->join(); !joined) logging::warn(kTarget, "output copy thread panicked", {{"stage", stage}});
}

platform::EnvEdits child_env(const ChildRun& run) {
  platform::EnvEdits env;
  env.set = {{std::string(logging::kFilterVariable), logging::own_targets("info")},
             {"ORVIK_LOG_DIR", (run.stage_dir / "logs").string()}};
  env.unset = {std::string(logging::kGenericFilterVariable)};
  return env;
}

// A name a report lists is the stage's own only when it stays inside the stage folder.
bool is_inside(const std::string& name) {
  const std::filesystem::path path(name);
  if (name.empty() || path.is_absolute()) return false;
  return std::ranges::none_of(path, [](const std::filesystem::path& part) { return part == ".."; });
}

std::string seconds_text(std::chrono::nanoseconds timeout) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

}  // namespace

void copy_child_output(platform::Fd pipe, const std::filesystem::path& file, std::stop_token stop) {
  Copy copy = Copy::open(std::move(pipe), file);
  copy_output(copy, stop);
}

std::vector<std::string> child_words(const ChildRun& run) {
  std::vector<std::string> words = {"__child"};
  if (run.selection.kind == SelectionKind::Stage) {
    words.insert(words.end(), {"--stage", std::string(run.selection.stage)});
  } else {
    words.insert(words.end(), {"--script", run.selection.script.string()});
  }
  words.insert(words.end(), {"--dir", run.stage_dir.string()});
  if (run.install) words.insert(words.end(), {"--install", run.install->string()});
  if (run.crash_server != nullptr) words.insert(words.end(), {"--dump-socket", run.crash_server->socket_path()});
  return words;
}

StageReport run_child(const ChildRun& run, const platform::Clock& clock) {
  std::error_code made;
  std::filesystem::create_directories(run.stage_dir, made);
  if (made) {
    logging::error(kTarget, fmt::format("cannot create stage dir: {}", made.message()), {{"stage", run.name}, {"path", run.stage_dir}});
    return StageReport::failed(run.name, fmt::format("cannot create {}: {}", run.stage_dir.string(), made.message()));
  }

  const auto started = clock.now();
  auto spawned = platform::ChildProcess::start({.program = run.program, .args = child_words(run), .folder = {},
                                                .env = child_env(run), .in = platform::ChildInput::Null, .pipe_output = true});
  if (!spawned) {
    logging::error(kTarget, fmt::format("cannot launch child: {}", spawned.error().message()), {{"stage", run.name}});
    return StageReport::failed(run.name, fmt::format("cannot launch child: {}", spawned.error().message()));
  }
  platform::ChildProcess& child = *spawned;
  if (run.crash_server != nullptr) run.crash_server->expect_child(run.stage_dir, child.pid());
  Copier out = start_copier("stdout-copy", child.take_stdout(), run.stage_dir / "stdout.log");
  Copier err = start_copier("stderr-copy", child.take_stderr(), run.stage_dir / "stderr.log");
  const auto finish = [&] {
    // The group goes before the copies are joined: nothing the stage started can hold their pipes open.
    (void)child.kill_group();
    // A client the stage launched leads a group of its own, which the child's kill does not reach.
    control::end_recorded_clients(run.stage_dir);
    finish_copier(out, run.name);
    finish_copier(err, run.name);
  };

  bool hung = false;
  platform::ExitStatus status;
  for (;;) {
    const auto polled = child.poll_exit();
    if (!polled) {
      logging::error(kTarget, fmt::format("waiting for child: {}", polled.error().message()), {{"stage", run.name}});
      finish();
      if (run.crash_server != nullptr) run.crash_server->clear_child();
      return StageReport::failed(run.name, fmt::format("waiting for child: {}", polled.error().message()));
    }
    if (*polled) {
      status = **polled;
      break;
    }
    if (clock.now() - started >= run.timeout) {
      if (auto killed = child.kill_group(); !killed) {
        logging::warn(kTarget, fmt::format("cannot kill hung child: {}", killed.error().message()), {{"stage", run.name}});
      }
      const auto waited = child.wait_exit();
      status = waited.value_or(platform::ExitStatus{.code = -1, .signal = SIGKILL});
      hung = true;
      break;
    }
    // A copy without a thread of its own is pumped here, in place of the idle wait.
    if (!out.thread) out.copy->pump(std::chrono::milliseconds(0));
    if (!err.thread) err.copy->pump(std::chrono::milliseconds(0));
    pollfd ended{child.exit_fd(), POLLIN, 0};
    ::poll(&ended, child.exit_fd() >= 0 ? 1 : 0, static_cast<int>(kPollInterval.count()));
  }
  finish();
  const double wall_ms = std::chrono::duration<double, std::milli>(clock.now() - started).count();

  const std::uint32_t word = status.code_word();
  const bool is_exception = word >= 0xc0000000u;
  // A child the watchdog killed leaves no dump to wait for.
  if (is_exception && !hung && run.crash_server != nullptr) {
    const auto since = clock.now();
    while (!child::has_file(run.stage_dir, crash::kDumpFile) && clock.now() - since < kDumpWait) {
      std::this_thread::sleep_for(kDumpPollInterval);
    }
  }
  if (run.crash_server != nullptr) run.crash_server->clear_child();

  std::optional<StageReport> parsed;
  const std::filesystem::path result = run.stage_dir / child::kResultFile;
  if (const auto bytes = platform::read_whole_file(result, kMaxResultBytes); !bytes) {
    logging::warn(kTarget, fmt::format("no {} from child: {}", child::kResultFile, bytes.error().message()),
                  {{"stage", run.name}, {"path", result}});
  } else if (auto report = StageReport::from_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
             !report) {
    logging::warn(kTarget, fmt::format("unreadable {}: {}", child::kResultFile, report.error().message), {{"stage", run.name}});
  } else {
    parsed = std::move(*report);
  }

  const auto code = static_cast<std::int32_t>(word);
  StageReport report = StageReport::make(run.name, Status::Failed);
  if (hung) {
    if (parsed) report = std::move(*parsed);
    report.status = Status::Hung;
    report.reason = fmt::format("no result after {} s; killed", seconds_text(run.timeout));
  } else if (is_exception) {
    if (parsed) report = std::move(*parsed);
    report.status = Status::Crashed;
    report.reason = fmt::format("exception {:#010x}", word);
  } else if (code == 0 && parsed) {
    report = std::move(*parsed);
  } else if (code == child::kPanicExit) {
    report.reason = "child panicked (exit code 101); see stderr.log";
  } else if (parsed) {
    // What the child wrote before it failed is not its verdict.
    report.reason = fmt::format("child exited with code {} after writing its result", code);
  } else {
    report.reason = fmt::format("child exited with code {} and wrote no result", code);
  }

  report.wall_ms = wall_ms;
  report.exit_code = code;
  if (child::has_file(run.stage_dir, crash::kDumpFile)) report.notes.emplace_back("minidump captured: crash.dmp");
  std::set<std::string> names = {"stdout.log", "stderr.log", std::string(child::kResultFile), std::string(crash::kDumpFile),
                                 std::string(child::kTraceFile)};
  for (const std::string& name : report.files) {
    if (is_inside(name)) names.insert(name);
  }
  std::vector<std::string> present;
  for (const std::string& name : names) {
    if (child::has_file(run.stage_dir, name)) present.push_back(name);
  }
  report.files = prefix_files(run.rel_dir, present);
  logcheck::check_logs(report, run.stage_dir, run.name);
  return report;
}

std::vector<std::string> prefix_files(std::string_view folder, std::span<const std::string> files) {
  std::vector<std::string> prefixed;
  prefixed.reserve(files.size());
  for (const std::string& file : files) prefixed.push_back(fmt::format("{}/{}", folder, file));
  return prefixed;
}

}  // namespace harness::watchdog
