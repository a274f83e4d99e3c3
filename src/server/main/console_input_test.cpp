#include "server/main/console_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace server::main {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
  void send(std::string_view bytes) const {
    ASSERT_TRUE(platform::write_all(write.get(), bytes, platform::Sink::Pipe).has_value());
  }
  platform::Fd read;
  platform::Fd write;
};

struct Console {
  Pipe in;
  Pipe signals;
  std::shared_ptr<util::Channel<std::string>> lines = std::make_shared<util::Channel<std::string>>(kConsoleQueueLines);
  ConsoleInput input{lines, ConsoleSources{.in = in.read.get(), .signals = signals.read.get()}};

  // The next line the thread sends; nothing when none comes in time.
  std::optional<std::string> next() { return lines->recv_for(5s); }
};

TEST(ConsoleInput, LinesAsTheServerGetsThem) {
  Console console;
  // CR LF loses both; only one CR goes; an empty line is sent; a line may come in pieces.
  console.in.send("set a 1\r\n\nset b\r\r\nse");
  console.in.send("t c 3\n");
  EXPECT_EQ(console.next(), "set a 1");
  EXPECT_EQ(console.next(), "");
  EXPECT_EQ(console.next(), "set b\r");
  EXPECT_EQ(console.next(), "set c 3");

  // The last line before the end of input has no LF; after it the thread waits for signals only.
  console.in.send("last");
  console.in.write.reset();
  EXPECT_EQ(console.next(), "last");
  console.signals.send("\1");
  EXPECT_EQ(console.next(), "quit");
  EXPECT_EQ(console.lines->try_recv(), std::nullopt);
}

TEST(ConsoleInput, BytesThatAreNotUtf8BecomeReplacementCharactersAndTheReadingGoesOn) {
  Console console;
  console.in.send("good\nbad \xff\nstill read\nlast \xc3");
  EXPECT_EQ(console.next(), "good");
  EXPECT_EQ(console.next(), "bad \xef\xbf\xbd");
  EXPECT_EQ(console.next(), "still read");
  console.in.write.reset();
  EXPECT_EQ(console.next(), "last \xef\xbf\xbd") << "the last line before the end of input too";
}

TEST(ConsoleInput, StopsWhileTheInputIsStillOpen) {
  Console console;
  console.in.send("one\n");
  EXPECT_EQ(console.next(), "one");
  // Returns at once: the thread waits on its stop beside the input that has nothing to give.
  console.input.stop();
  EXPECT_TRUE(console.lines->is_closed());
}

TEST(ConsoleInput, AFullQueueDoesNotHoldTheStop) {
  Console console;
  std::string many;
  for (std::size_t i = 0; i < kConsoleQueueLines + 10; ++i) many += "x\n";
  console.in.send(many);
  while (console.lines->size() < kConsoleQueueLines) {
  }
  console.input.stop();
  EXPECT_TRUE(console.lines->is_closed());
}

}  // namespace
}  // namespace server::main
