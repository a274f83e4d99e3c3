#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Everything a pipe gives until it closes.
std::string drain(Fd& fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

ChildProcess shell(std::string script, EnvEdits env = {}, ChildInput in = ChildInput::Null) {
  auto child = ChildProcess::start({.program = "/bin/sh", .args = {"-c", std::move(script)}, .folder = {},
                                    .env = std::move(env), .in = in, .pipe_output = true});
  EXPECT_TRUE(child.has_value()) << child.error().message();
  return std::move(*child);
}

TEST(ChildProcess, ExitCodesAndSignalsReadAsOneWord) {
  struct Case {
    std::string script;
    ExitStatus status;
    std::uint32_t word;
  };
  const Case cases[] = {
      {"exit 0", {0, std::nullopt}, 0},
      {"exit 3", {3, std::nullopt}, 3},
      {"exit 101", {101, std::nullopt}, 101},
      {"kill -SEGV $$", {-1, SIGSEGV}, 0xc0000005u},
      {"kill -ILL $$", {-1, SIGILL}, 0xc000001du},
      {"kill -FPE $$", {-1, SIGFPE}, 0xc0000094u},
      {"kill -KILL $$", {-1, SIGKILL}, 0xc0000009u},
      {"kill -ABRT $$", {-1, SIGABRT}, 0xc0000006u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ChildProcess child = shell(c.script);
    const auto status = child.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(status->code_word(), c.word);
  }
}

TEST(ChildProcess, EnvironmentIsEditedAndInputIsChosen) {
  ::setenv("ORVIK_PROCESS_TEST_KEPT", "kept", 1);
  ::setenv("ORVIK_PROCESS_TEST_GONE", "gone", 1);
  ChildProcess child = shell("echo \"$ORVIK_PROCESS_TEST_KEPT,${ORVIK_PROCESS_TEST_GONE-unset},$NEW\"; cat; echo done >&2",
                             {.set = {{"NEW", "new"}}, .unset = {"ORVIK_PROCESS_TEST_GONE"}, .clear = false});
  Fd out = child.take_stdout();
  Fd err = child.take_stderr();
  EXPECT_EQ(drain(out), "kept,unset,new\n");
  EXPECT_EQ(drain(err), "done\n");
  EXPECT_EQ(child.wait_exit()->code, 0);
  ::unsetenv("ORVIK_PROCESS_TEST_KEPT");
  ::unsetenv("ORVIK_PROCESS_TEST_GONE");

  ChildProcess piped = shell("read line; echo \"got $line\"", {}, ChildInput::Pipe);
  Fd in = piped.take_stdin();
  ASSERT_TRUE(write_all(in.get(), "hello\n", Sink::Pipe).has_value());
  in.reset();
  Fd piped_out = piped.take_stdout();
  EXPECT_EQ(drain(piped_out), "got hello\n");
}

// Only the output on a pipe: a child whose error output stays ours can fill no pipe that nobody reads.
TEST(ChildProcess, ErrorOutputCanStayOurs) {
  auto child = ChildProcess::start({.program = "/bin/sh", .args = {"-c", "echo out; echo err >&2"}, .folder = {},
                                    .env = {}, .in = ChildInput::Null, .pipe_output = true, .pipe_error = false});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  EXPECT_FALSE(child->take_stderr());
  Fd out = child->take_stdout();
  EXPECT_EQ(drain(out), "out\n");
  EXPECT_EQ(child->wait_exit()->code, 0);
}

// Without pipes the two streams can go to descriptors of the owner's choice, each its own.
TEST(ChildProcess, OutputCanGoToTheOwnersDescriptors) {
  int out_pipe[2];
  int err_pipe[2];
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]), err_read(err_pipe[0]), err_write(err_pipe[1]);
  auto child = ChildProcess::start({.program = "/bin/sh", .args = {"-c", "echo out; echo err >&2"}, .folder = {},
                                    .env = {}, .in = ChildInput::Null, .pipe_output = false, .out_fd = out_write.get(),
                                    .err_fd = err_write.get()});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  out_write.reset();
  err_write.reset();
  EXPECT_EQ(drain(out_read), "out\n");
  EXPECT_EQ(drain(err_read), "err\n");
  EXPECT_EQ(child->wait_exit()->code, 0);
  EXPECT_FALSE(child->take_stdout());
}

// Passed descriptors are the child's 3 and 4, in order: it reads what we write on one and answers on the
// other, and both our ends see the child's close.
TEST(ChildProcess, PassedDescriptorsAreTheChildsThreeAndFour) {
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  Fd to_read(to_child[0]), to_write(to_child[1]), from_read(from_child[0]), from_write(from_child[1]);
  auto child = ChildProcess::start({.program = "/bin/sh", .args = {"-c", "read line <&3; echo \"got $line\" >&4"},
                                    .folder = {}, .env = {}, .in = ChildInput::Null, .pipe_output = false,
                                    .passed_fds = {to_read.get(), from_write.get()}});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  to_read.reset();
  from_write.reset();
  ASSERT_TRUE(write_all(to_write.get(), "x\n", Sink::Pipe));
  to_write.reset();
  EXPECT_EQ(drain(from_read), "got x\n");
  EXPECT_EQ(child->wait_exit()->code, 0);
}

// With only the output piped, the error output can go to a descriptor of the owner's choice.
TEST(ChildProcess, ErrorOutputBesideAPipedOutputCanGoToTheOwnersDescriptor) {
  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
  auto child = ChildProcess::start({.program = "/bin/sh", .args = {"-c", "echo out; echo err >&2"}, .folder = {},
                                    .env = {}, .in = ChildInput::Null, .pipe_output = true, .pipe_error = false,
                                    .err_fd = err_write.get()});
  ASSERT_TRUE(child.has_value()) << child.error().message();
  err_write.reset();
  Fd out = child->take_stdout();
  EXPECT_EQ(drain(out), "out\n");
  EXPECT_EQ(drain(err_read), "err\n");
  EXPECT_EQ(child->wait_exit()->code, 0);
}

TEST(ChildProcess, AMissingProgramIsAnError) {
  auto child = ChildProcess::start({.program = "/nonexistent/program", .args = {}, .folder = {}, .env = {},
                                    .in = ChildInput::Null, .pipe_output = true});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
}

// A grandchild that keeps the output pipe open would hold its reader forever; killing the group ends it.
TEST(ChildProcess, KillingTheGroupEndsWhatTheChildStarted) {
  ChildProcess child = shell("sleep 600 & echo started");
  Fd out = child.take_stdout();
  char buffer[16];
  ASSERT_GT(::read(out.get(), buffer, sizeof buffer), 0);
  ASSERT_EQ(child.wait_exit()->code, 0);
  pollfd fd{out.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0) << "the grandchild still holds the pipe";
  ASSERT_TRUE(child.kill_group().has_value());
  EXPECT_EQ(drain(out), "");
  EXPECT_TRUE(child.kill_group().has_value()) << "a group that is gone is no error";
}

TEST(ChildProcess, PollingNeverBlocks) {
  ChildProcess child = shell("read line", {}, ChildInput::Pipe);
  const auto running = child.poll_exit();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  ASSERT_GE(child.exit_fd(), 0);
  child.take_stdin().reset();
  pollfd fd{child.exit_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 20000), 1);
  const auto ended = child.poll_exit();
  ASSERT_TRUE(ended.has_value() && ended->has_value());
  EXPECT_EQ((*ended)->code, 1);
}

}  // namespace
}  // namespace platform
