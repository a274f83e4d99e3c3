#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/whole_file.h"

extern char** environ;

namespace platform {
namespace {

std::unexpected<std::error_code> fail(int err) { return std::unexpected(std::error_code(err, std::system_category())); }

struct Pipe {
  Fd read;
  Fd write;
};

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// This process's environment with the edits applied, as "NAME=value" texts.
std::vector<std::string> edited_environment(const EnvEdits& edits) {
  std::vector<std::string> entries;
  if (!edits.clear) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string_view name = text.substr(0, text.find('='));
      const bool removed = std::ranges::any_of(edits.unset, [&](const std::string& n) { return n == name; }) ||
                           edits.set.contains(std::string(name));
      if (!removed) entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : edits.set) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnObjects {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnObjects() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnObjects() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnObjects(const SpawnObjects&) = delete;
  SpawnObjects& operator=(const SpawnObjects&) = delete;
};

ExitStatus status_of(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) {
    status.code = -1;
    status.signal = WTERMSIG(raw);
  }
  return status;
}

}  // namespace

std::uint32_t ExitStatus::code_word() const {
  if (!signal) return static_cast<std::uint32_t>(code);
  switch (*signal) {
    case SIGSEGV: return 0xc0000005u;
    case SIGILL: return 0xc000001du;
    case SIGFPE: return 0xc0000094u;
    default: return 0xc0000000u | static_cast<std::uint32_t>(*signal);
  }
}

std::expected<ChildProcess, std::error_code> ChildProcess::start(const SpawnSpec& spec) {
  std::optional<Pipe> in, out, err;
  if (spec.in == ChildInput::Pipe) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in = std::move(*made);
  }
  if (spec.pipe_output) {
    auto made_out = make_pipe();
    if (!made_out) return std::unexpected(made_out.error());
    out = std::move(*made_out);
    if (spec.pipe_error) {
      auto made_err = make_pipe();
      if (!made_err) return std::unexpected(made_err.error());
      err = std::move(*made_err);
    }
  }

  SpawnObjects objects;
  // Its own group, so that killing the group reaches everything the program starts and nothing of ours.
  posix_spawnattr_setpgroup(&objects.attr, 0);
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&objects.attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&objects.attr, &defaults);
  posix_spawnattr_setflags(&objects.attr, flags);
  switch (spec.in) {
    case ChildInput::Pipe: posix_spawn_file_actions_adddup2(&objects.actions, in->read.get(), STDIN_FILENO); break;
    case ChildInput::Closed: posix_spawn_file_actions_addclose(&objects.actions, STDIN_FILENO); break;
    case ChildInput::Null: posix_spawn_file_actions_addopen(&objects.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0); break;
  }
  if (spec.pipe_output) {
    posix_spawn_file_actions_adddup2(&objects.actions, out->write.get(), STDOUT_FILENO);
    if (err) posix_spawn_file_actions_adddup2(&objects.actions, err->write.get(), STDERR_FILENO);
    else if (spec.err_fd >= 0) posix_spawn_file_actions_adddup2(&objects.actions, spec.err_fd, STDERR_FILENO);
  } else {
    if (spec.out_fd >= 0) posix_spawn_file_actions_adddup2(&objects.actions, spec.out_fd, STDOUT_FILENO);
    if (spec.err_fd >= 0) posix_spawn_file_actions_adddup2(&objects.actions, spec.err_fd, STDERR_FILENO);
  }
  // Copies above the places first: a descriptor passed may itself sit at one of the places another takes,
  // and a copy onto itself would keep its close-on-exec flag. The copies close when the start returns.
  std::vector<Fd> passed;
  const int first_place = 3;
  const int past_places = first_place + static_cast<int>(spec.passed_fds.size());
  for (const int fd : spec.passed_fds) {
    Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, past_places));
    if (!copy) return fail(errno);
    passed.push_back(std::move(copy));
  }
  for (std::size_t i = 0; i < passed.size(); ++i) {
    posix_spawn_file_actions_adddup2(&objects.actions, passed[i].get(), first_place + static_cast<int>(i));
  }
  if (!spec.folder.empty()) posix_spawn_file_actions_addchdir_np(&objects.actions, spec.folder.c_str());

  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program.string());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_text = edited_environment(spec.env);
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env_text);

  // Whatever our buffers hold would otherwise reach the child's copy of the streams twice.
  std::fflush(stdout);
  std::fflush(stderr);
  ChildProcess child;
  const int spawned = ::posix_spawn(&child.pid_, argv_text.front().c_str(), &objects.actions, &objects.attr,
                                    argv.data(), envp.data());
  if (spawned != 0) {
    child.pid_ = -1;
    return fail(spawned);
  }
  if (in) child.in_ = std::move(in->write);
  if (spec.pipe_output) {
    child.out_ = std::move(out->read);
    if (err) child.err_ = std::move(err->read);
  }
  child.exit_fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0)));
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      exit_fd_(std::move(other.exit_fd_)),
      exit_(std::move(other.exit_)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  (void)kill_group();
  if (!exit_) (void)reap(true);
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::reap(bool block) {
  if (exit_) return exit_;
  int raw = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (got == pid_) break;
    if (got == 0) return std::optional<ExitStatus>();
    if (errno != EINTR) return fail(errno);
  }
  exit_ = status_of(raw);
  return exit_;
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::poll_exit() { return reap(false); }

std::expected<ExitStatus, std::error_code> ChildProcess::wait_exit() {
  auto got = reap(true);
  if (!got) return std::unexpected(got.error());
  return **got;
}

std::expected<void, std::error_code> ChildProcess::kill_group() { return platform::kill_group(pid_); }

std::expected<void, std::error_code> kill_group(pid_t group) {
  if (group <= 0) return {};
  // The group keeps the leader's number while any member lives, even after the leader was reaped.
  if (::kill(-group, SIGKILL) != 0 && errno != ESRCH) return fail(errno);
  return {};
}

std::optional<std::vector<std::string>> command_line(pid_t pid) {
  constexpr std::size_t kMaxWords = 1 << 20;
  const auto read = read_whole_file("/proc/" + std::to_string(pid) + "/cmdline", kMaxWords);
  if (!read) return std::nullopt;
  const std::string bytes(read->begin(), read->end());
  // A process that has ended (a zombie among them) has no words left.
  if (bytes.empty()) return std::nullopt;
  std::vector<std::string> words;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    words.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::expected<void, std::error_code> start_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const std::filesystem::path& folder) {
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (const int made = posix_spawn_file_actions_init(&actions); made != 0) {
    return std::unexpected(std::error_code(made, std::generic_category()));
  }
  const std::string place = folder.string();
  if (!place.empty()) posix_spawn_file_actions_addchdir_np(&actions, place.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(std::error_code(spawned, std::generic_category()));
  return {};
}

std::optional<std::uint64_t> resident_memory() {
  // statm: sizes in pages, the program's total first and the resident set second; a line or two long.
  const auto bytes = read_whole_file("/proc/self/statm", 64 * 1024);
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  const auto space = text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  std::uint64_t pages = 0;
  const char* first = text.data() + space + 1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, pages);
  if (error != std::errc{} || end == first || (end != last && *end != ' ' && *end != '\n')) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return pages * static_cast<std::uint64_t>(page);
}

}  // namespace platform
