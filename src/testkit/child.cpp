/*
 * Runs code or a program in a forked child and collects how it ended and what it wrote. Both
 * runners flush stdio, fork, redirect the child's streams to files and apply the environment
 * there, so the parent's own variables stay as they were; wait_for then reaps the child and reads
 * the files. ScopedEnv instead changes the calling process and later restores it, and
 * processes_with_word searches /proc for other processes by their arguments.
 */
#include "testkit/child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "testkit/temp_dir.h"
#include "util/check.h"

extern char** environ;

namespace testkit {
namespace {

// Output goes to files rather than pipes, so a chatty child can never block on a full pipe.
struct Capture {
  TempDir dir;
  std::filesystem::path out = dir / "stdout";
  std::filesystem::path err = dir / "stderr";
  std::filesystem::path in = dir / "stdin";
};

void redirect(const std::filesystem::path& file, int fd, int flags) {
  const int opened = open(file.c_str(), flags, 0600);
  if (opened < 0) _exit(127);
  dup2(opened, fd);
  close(opened);
}

ChildResult wait_for(pid_t pid, const Capture& capture) {
  ChildResult result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    ORVIK_CHECK(errno == EINTR, "waitpid failed");
  }
  // Just one of the two applies; the other field keeps its default.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = read_text(capture.out);
  result.err = read_text(capture.err);
  return result;
}

}  // namespace

void apply_env(const ChildEnv& env) {
  // The order matters: a name in both unset and set ends up set.
  if (env.clear) clearenv();
  for (const auto& name : env.unset) unsetenv(name.c_str());
  for (const auto& [name, value] : env.set) setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const ChildEnv& env) {
  // Clearing is refused because only the names listed are remembered.
  ORVIK_CHECK(!env.clear, "a scoped environment only sets and removes variables");
  auto remember = [this](const std::string& name) {
    if (previous_.contains(name)) return;
    const char* value = std::getenv(name.c_str());
    previous_.emplace(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  };
  for (const auto& name : env.unset) remember(name);
  for (const auto& [name, value] : env.set) remember(name);
  // Runs after the old values are stored; the destructor could not bring back a value already
  // overwritten.
  apply_env(env);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : previous_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

std::vector<int> processes_with_word(std::string_view text) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    // The caller's own arguments may hold the text too.
    if (pid == getpid()) continue;
    // A process that ends meanwhile has no words.
    const auto words = platform::command_line(pid);
    if (words && std::ranges::any_of(*words, [&](const std::string& word) { return word.contains(text); })) {
      found.push_back(pid);
    }
  }
  return found;
}

ChildResult run_in_child(const std::function<int()>& body, const ChildEnv& env) {
  Capture capture;
  // Text still in the buffers would be copied by the fork and written a second time by the child's
  // flush.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  ORVIK_CHECK(pid >= 0, "fork failed");
  if (pid == 0) {
    redirect(capture.out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(capture.err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    apply_env(env);
    int code = 0;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
      code = 125;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the parent, and also
    // stdio's flush, hence the two calls above. The child's copy of capture is not destroyed
    // either, which leaves the directory to the parent.
    _exit(code);
  }
  return wait_for(pid, capture);
}

ChildResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const ChildEnv& env, const std::string& input) {
  Capture capture;
  // Must come before the fork, as the child opens this file without O_CREAT. With empty input it
  // reads end of file at once.
  capture.dir.write("stdin", input);
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  ORVIK_CHECK(pid >= 0, "fork failed");
  if (pid == 0) {
    redirect(capture.in, STDIN_FILENO, O_RDONLY);
    redirect(capture.out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(capture.err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    apply_env(env);
    // execve does not search PATH, so the program must be given as a path; environ carries the
    // changes apply_env just made.
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  return wait_for(pid, capture);
}

}  // namespace testkit
