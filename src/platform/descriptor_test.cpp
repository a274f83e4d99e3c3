/*
 * Runs the descriptor functions on real files, pipes and socket pairs, and checks failures down to
 * the errno value. Owners hold most of the descriptors, so a failed assertion still closes them.
 * The time-out test uses a clock that moves when read, so it ends after a few short polls instead
 * of the seconds it names.
 */
#include "platform/descriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// F_GETFD changes nothing and fails on a closed descriptor. Numbers are reused, so the answer
// means something only if nothing was opened since the close.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, TheOwnerClosesOnceWhateverHappensToIt) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    Fd read_end(fds[0]);
    Fd moved(std::move(read_end));
    EXPECT_FALSE(read_end);
    EXPECT_EQ(moved.get(), fds[0]);
    Fd assigned(fds[1]);
    assigned = std::move(moved);  // closes the write end it held
    EXPECT_FALSE(is_open(fds[1]));
    EXPECT_TRUE(is_open(fds[0]));
    // All three owners now hold -1, so the end of the block closes nothing and the check after it
    // can find the descriptor open.
    const int kept = assigned.release();
    EXPECT_EQ(kept, fds[0]);
  }
  EXPECT_TRUE(is_open(fds[0]));  // released, so not closed
  Fd again(fds[0]);
  again.reset();
  EXPECT_FALSE(is_open(fds[0]));
}

TEST(Descriptor, SinksAreToldApart) {
  const testkit::TempDir tmp;
  const Fd file(::open((tmp / "f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const Fd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const Fd a(sockets[0]), b(sockets[1]);
  EXPECT_EQ(sink_of(file.get()), Sink::File);
  EXPECT_EQ(sink_of(pipe_write.get()), Sink::Pipe);
  EXPECT_EQ(sink_of(a.get()), Sink::Socket);
  // fstat refuses -1, and the fallback leaves it to the write itself to report the bad descriptor.
  EXPECT_EQ(sink_of(-1), Sink::File);
}

TEST(Descriptor, WritesEverythingToAFile) {
  const testkit::TempDir tmp;
  const auto path = tmp / "out";
  {
    const Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // 3u << 20 is 3145728 bytes; with the 5 of "head\n" the file must hold 3145733.
    const std::string big(3u << 20, 'q');
    ASSERT_TRUE(write_all(out.get(), "head\n", Sink::File));
    ASSERT_TRUE(write_all(out.get(), big, Sink::File));
  }
  EXPECT_EQ(testkit::read_text(path).size(), 5u + (3u << 20));
  EXPECT_EQ(write_all(-1, "x", Sink::File).error().value(), EBADF);
}

TEST(Descriptor, PositionedWritesAndReadsLeaveGapsAndStopAtTheEnd) {
  const testkit::TempDir tmp;
  const auto path = tmp / "out";
  const Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  const std::uint8_t tail[] = {'t', 'a', 'i', 'l'};
  const std::uint8_t head[] = {'h', 'e'};
  // Out of order, as chunks of a download arrive: the gap reads as zero bytes.
  ASSERT_TRUE(write_all_at(file.get(), 6, tail));
  ASSERT_TRUE(write_all_at(file.get(), 0, head));
  // The length is given because a plain C string would stop at the first zero byte: 2 of head, 4
  // of gap, 4 of tail.
  EXPECT_EQ(testkit::read_text(path), std::string("he\0\0\0\0tail", 10));

  std::uint8_t got[8] = {};
  // The file ends at 10, so a read of 8 from position 6 gets 4.
  EXPECT_EQ(read_at(file.get(), 6, got), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 4), "tail");
  // Starting past the end is a count of zero, not an error.
  EXPECT_EQ(read_at(file.get(), 40, got), 0u);
  EXPECT_EQ(read_at(-1, 0, got).error().value(), EBADF);
  // Adding 4 to this offset wraps round to 2, so the write is refused only if the range check does
  // not add first.
  EXPECT_EQ(write_all_at(file.get(), std::numeric_limits<std::uint64_t>::max() - 1, tail).error().value(), EFBIG);
}

TEST(Descriptor, AReaderThatHasGoneIsAnErrorNotASignal) {
  // Under the default action a SIGPIPE would end the test program.
  struct sigaction old_action {};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &default_action, &old_action), 0);

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  // The read end is closed right after this, so the pipe has no reader before the first byte is
  // written.
  const Fd pipe_write(pipe_fds[1]);
  ::close(pipe_fds[0]);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const Fd socket(sockets[0]);
  ::close(sockets[1]);

  EXPECT_EQ(write_all(pipe_write.get(), "lost", Sink::Pipe).error().value(), EPIPE);
  EXPECT_EQ(write_all(socket.get(), "lost", Sink::Socket).error().value(), EPIPE);
  // The real clock costs no waiting here: EPIPE returns at once, without reaching the poll.
  EXPECT_EQ(write_all_within(socket.get(), "lost", system_clock(), 1s).error().value(), EPIPE);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // nothing left behind for the process either
  ::sigaction(SIGPIPE, &old_action, nullptr);
}

TEST(Descriptor, ATimedWriteGivesUpOnItsClock) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const Fd writer(sockets[0]), never_read(sockets[1]);
  const std::string flood(8u << 20, 'x');  // more than the pair's buffers hold
  const SteppingClock clock(1s);
  const auto start = clock.now();
  // Each reading returns the time before its step. The start took 0 s, the deadline takes 1 s and
  // becomes 4 s, and the checks on the full socket read 2, 3 and 4 s, the last leaving nothing.
  // The reading after it is 5 s, just within the upper bound.
  const auto written = write_all_within(writer.get(), flood, clock, 3s);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().value(), ETIMEDOUT);
  const auto waited = clock.now() - start;
  EXPECT_GE(waited, 3s);
  EXPECT_LE(waited, 5s);

  // With room to spare the same write just happens.
  const std::string small(1000, 'y');
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
  const Fd to(other[0]), from(other[1]);
  // The clock carries on from 6 s, which does no harm because the deadline is counted from the
  // reading at the call.
  EXPECT_TRUE(write_all_within(to.get(), small, clock, 3s));
  std::string got(small.size(), '\0');
  // The write has returned, so all 1000 bytes are already waiting for this read.
  EXPECT_EQ(::read(from.get(), got.data(), got.size()), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, small);
}

}  // namespace
}  // namespace platform
