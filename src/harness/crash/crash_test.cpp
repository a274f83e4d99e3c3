/*
 * Checks the dump layout on its own and then the whole path with real processes. The layout tests
 * write a made-up crash, read it back, overfill it and damage it. The server tests fork a child
 * that attaches the handler and waits; the parent registers a process with the server, tells the
 * child to fault, and then looks at the signal it died of and at the dump files. Pipes between the
 * two keep the registration ahead of the fault.
 */
#include "harness/crash/crash.h"

#include <signal.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "harness/crash/minidump.h"
#include "testkit/temp_dir.h"
#include "util/sanitizers.h"

#if ORVIK_ASAN
// As in the program: the handler under test must see the faults before the sanitizer does.
extern "C" const char* __asan_default_options() { return "handle_segv=0:handle_sigill=0:handle_sigfpe=0:handle_sigbus=0"; }
#endif

namespace harness {
namespace {

// The values fit together: rip lies inside the first module (0x400000 to 0x402000) and the stack
// bytes start at rsp.
minidump::Crash sample_crash() {
  minidump::Crash crash;
  crash.thread_id = 4242;
  crash.exception_code = 0xc0000005u;
  crash.fault_address = 0;
  crash.is_write = true;
  crash.context.rip = 0x401000;
  crash.context.rsp = 0x7ffc0000;
  crash.stack_start = 0x7ffc0000;
  crash.stack = std::string(300, '\x5a');
  crash.modules = {{0x400000, 0x2000, "/usr/bin/orvik-harness"}, {0x7f0000000000, 0x1000, "/lib/x86_64-linux-gnu/libc.so.6"}};
  crash.processor_count = 15;
  return crash;
}

TEST(Minidump, WhatIsWrittenReadsBack) {
  const std::string bytes = minidump::write(sample_crash());
  const auto dump = minidump::read(bytes);
  ASSERT_TRUE(dump.has_value()) << dump.error();
  EXPECT_EQ(bytes.substr(0, 4), "MDMP");
  // The vectors are compared in order, so this fixes the sequence of the streams as well as their
  // types.
  EXPECT_EQ(dump->stream_types, (std::vector<std::uint32_t>{minidump::kSystemInfoStream, minidump::kExceptionStream,
                                                            minidump::kThreadListStream, minidump::kMemoryListStream,
                                                            minidump::kModuleListStream}));
  EXPECT_EQ(dump->system.processor_architecture, minidump::kArchitectureAmd64);
  EXPECT_EQ(dump->system.processor_count, 15);
  EXPECT_EQ(dump->exception.thread_id, 4242u);
  EXPECT_EQ(dump->exception.exception.code, 0xc0000005u);
  // The exception's address is the faulting instruction, rip, and not the memory address it
  // touched, which is 0 here.
  EXPECT_EQ(dump->exception.exception.address, 0x401000u);
  EXPECT_EQ(dump->exception.exception.information[0], 1u);
  EXPECT_EQ(dump->context.rsp, 0x7ffc0000u);
  ASSERT_EQ(dump->threads.size(), 1u);
  EXPECT_EQ(dump->threads[0].stack.start, 0x7ffc0000u);
  ASSERT_EQ(dump->memory.size(), 1u);
  // The rva is an offset from the start of the dump, so it can index the bytes directly.
  EXPECT_EQ(bytes.substr(dump->memory[0].memory.rva, dump->memory[0].memory.data_size), std::string(300, '\x5a'));
  EXPECT_EQ(dump->modules, sample_crash().modules);
}

TEST(Minidump, ADumpStaysUnderItsLimit) {
  minidump::Crash crash = sample_crash();
  // Both the stack and the module list are far too large. The stack must be cut to kStackBytes,
  // and the list must be shortened to fit the limit but not dropped: more than 1000 of the 20'000
  // modules stay.
  crash.stack = std::string(200'000, 's');
  crash.modules.assign(20'000, {0x1000, 0x1000, "/a/module/with/a/long/enough/name.so"});
  const std::string bytes = minidump::write(crash);
  EXPECT_LE(bytes.size(), minidump::kMaxDumpBytes);
  const auto dump = minidump::read(bytes);
  ASSERT_TRUE(dump.has_value()) << dump.error();
  EXPECT_EQ(dump->memory[0].memory.data_size, minidump::kStackBytes);
  EXPECT_GT(dump->modules.size(), 1000u);
  EXPECT_LT(dump->modules.size(), crash.modules.size());
}

TEST(Minidump, DamagedDumpsAreRefused) {
  const std::string bytes = minidump::write(sample_crash());
  // A length of 4 leaves only the signature, 31 is one byte short of the 32-byte header, and 32 is
  // a header with nothing behind it. The last case lacks a single byte and must be refused as
  // well.
  for (std::size_t cut : {std::size_t{0}, std::size_t{4}, std::size_t{31}, std::size_t{32}, std::size_t{40}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(minidump::read(std::string_view(bytes).substr(0, cut)).has_value());
  }
  std::string wrong = bytes;
  wrong[0] = 'X';
  EXPECT_EQ(minidump::read(wrong).error(), "not a minidump");
  std::string many = bytes;
  const std::uint32_t streams = 0x10000000;
  // Offset 8 of the header holds the number of streams. At 12 bytes for each directory entry this
  // count would need about 3.2 GB, far more than the dump holds, so read must refuse it.
  std::memcpy(many.data() + 8, &streams, 4);
  EXPECT_FALSE(minidump::read(many).has_value());
}

TEST(Minidump, ModulesComeFromFileMappings) {
  const std::string maps =
      "00400000-00401000 r--p 00000000 08:01 12 /usr/bin/orvik-harness\n"
      "00401000-00405000 r-xp 00001000 08:01 12 /usr/bin/orvik-harness\n"
      "01000000-01100000 rw-p 00000000 00:00 0 [heap]\n"
      "7f0000000000-7f0000002000 r-xp 00000000 08:01 99 /lib/libc.so.6\n"
      "7f0000003000-7f0000004000 rw-p 00000000 00:00 0\n"
      "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0 [stack]\n"
      "garbage line\n"
      "7f0000005000-7f0000006000 r--p 00000000 08:01 7 /path with spaces/x.so\n";
  // The two adjoining mappings of the harness become one module: 0x400000 to 0x405000 is 0x5000
  // bytes. The heap, the stack, the mapping without a name and the malformed line are left out,
  // and a path with spaces stays whole.
  EXPECT_EQ(minidump::modules_from_maps(maps), (std::vector<minidump::ModuleRange>{
                                                   {0x400000, 0x5000, "/usr/bin/orvik-harness"},
                                                   {0x7f0000000000, 0x2000, "/lib/libc.so.6"},
                                                   {0x7f0000005000, 0x1000, "/path with spaces/x.so"}}));
  // Unlike the module list, this lookup also finds mappings without a file, such as the stack.
  EXPECT_EQ(minidump::range_holding(maps, 0x7ffc00000010), (std::pair<std::uint64_t, std::uint64_t>{0x7ffc00000000, 0x7ffc00021000}));
  EXPECT_EQ(minidump::range_holding(maps, 0x10), std::nullopt);
}

// The attributes keep the sanitizers' own checks out of this function, so the store really happens
// and raises the signal that the handler must see.
__attribute__((noinline, no_sanitize("undefined", "address"))) void store_through_null() {
  volatile int* volatile target = nullptr;  // a plain store through null is dropped by an optimising GCC
  *target = 1;
}

// A child that attaches the handler to the server, says so, and faults once told to.
struct CrashingChild {
  pid_t pid = -1;
  // The write end of the pipe on which the child waits for its order to fault.
  int go = -1;

  // Returns once the child has reported that its handler is attached. The server must be told what
  // to expect after this, when pid is known, and before fault().
  explicit CrashingChild(const std::string& socket) {
    int ready[2], start[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(start), 0);
    pid = ::fork();
    if (pid == 0) {
      auto link = crash::connect(socket);
      // _exit ends the forked copy without running the test program's exit handlers. Status 3
      // means there was no handler, 4 that the child outlived the store.
      if (!link || !crash::attach_handler(std::move(*link))) _exit(3);
      char byte = 'r';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(start[0], &byte, 1);
      store_through_null();
      _exit(4);
    }
    ::close(ready[1]);
    ::close(start[0]);
    char byte;
    // The parent has closed its own write end, so if the child exits early this read returns 0
    // instead of blocking.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not attach its handler";
    ::close(ready[0]);
    go = start[1];
  }
  // The signal that ended it.
  int fault() {
    // To be called once for each child, as it closes go and reaps the process.
    char byte = 'g';
    (void)!::write(go, &byte, 1);
    ::close(go);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An ordinary exit comes back negated, so status 3 gives -3 and cannot be mistaken for a
    // signal number.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
  }
};

TEST(CrashServer, TheRegisteredChildGetsADumpInItsStageFolder) {
  testkit::TempDir scratch;
  auto server = crash::start_server(scratch.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  EXPECT_EQ((*server)->socket_path(), (scratch / ("dump-" + std::to_string(::getpid()) + ".sock")).string());
  const std::filesystem::path stage = scratch.mkdir("stages/01-selftest-crash");

  CrashingChild child((*server)->socket_path());
  (*server)->expect_child(stage, child.pid);
  EXPECT_EQ(child.fault(), SIGSEGV);
  // The scratch folder holds the socket, but the dump must go to the stage's folder.
  EXPECT_FALSE(std::filesystem::exists(scratch / "crash.dmp"));
  const auto dump = minidump::read(testkit::read_text(stage / "crash.dmp"));
  ASSERT_TRUE(dump.has_value()) << dump.error();
  // The child has a single thread, whose id on Linux equals the process id.
  EXPECT_EQ(dump->exception.thread_id, static_cast<std::uint32_t>(child.pid));
  EXPECT_EQ(dump->exception.exception.code, 0xc0000005u);
  // The second information value is the address that was touched, here null.
  EXPECT_EQ(dump->exception.exception.information[1], 0u);
  EXPECT_NE(dump->context.rip, 0u);
  ASSERT_EQ(dump->memory.size(), 1u);
  EXPECT_GT(dump->memory[0].memory.data_size, 0u);
  EXPECT_FALSE(dump->modules.empty());
  EXPECT_LT(std::filesystem::file_size(stage / "crash.dmp"), minidump::kMaxDumpBytes);

  crash::stop_server(**server);
  EXPECT_FALSE(std::filesystem::exists((*server)->socket_path()));
}

TEST(CrashServer, AFolderDeeperThanASocketAddressHoldsStillServesDumps) {
  testkit::TempDir scratch;
  // The two names and the slash between them make 121 characters, more than the 108 bytes that
  // sun_path holds on Linux, even before the scratch path and the socket's name are added.
  const std::filesystem::path deep = scratch.mkdir(std::string(60, 'a') + "/" + std::string(60, 'b'));
  auto server = crash::start_server(deep);
  ASSERT_TRUE(server.has_value()) << server.error();
  // Makes sure the path really is too long, as the test would otherwise prove nothing.
  ASSERT_GT((*server)->socket_path().size(), sizeof(sockaddr_un::sun_path));
  const std::filesystem::path stage = scratch.mkdir("stage");

  CrashingChild child((*server)->socket_path());
  (*server)->expect_child(stage, child.pid);
  EXPECT_EQ(child.fault(), SIGSEGV);
  EXPECT_TRUE(minidump::read(testkit::read_text(stage / "crash.dmp")).has_value());
  crash::stop_server(**server);
  EXPECT_FALSE(std::filesystem::exists((*server)->socket_path()));
}

TEST(CrashServer, NoOtherProcessGetsADump) {
  testkit::TempDir scratch;
  auto server = crash::start_server(scratch.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::filesystem::path stage = scratch.mkdir("stage");

  // The server is told to expect the test's own process, so the child that connects is not the
  // registered one.
  CrashingChild stranger((*server)->socket_path());
  (*server)->expect_child(stage, ::getpid());
  EXPECT_EQ(stranger.fault(), SIGSEGV) << "a refused child still dies of its signal, at once";

  // The stage that was running has ended: a late fault of its child lands nowhere, not in the next stage.
  CrashingChild late((*server)->socket_path());
  (*server)->expect_child(stage, late.pid);
  (*server)->clear_child();
  EXPECT_EQ(late.fault(), SIGSEGV);
  // Covers both children: neither the stranger nor the late one may leave a dump, in the stage's
  // folder or beside the socket.
  EXPECT_FALSE(std::filesystem::exists(stage / "crash.dmp"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "crash.dmp"));
}

TEST(CrashServer, SocketNamesDifferByProcessAndStoppingTwiceIsHarmless) {
  testkit::TempDir scratch;
  auto server = crash::start_server(scratch.path());
  ASSERT_TRUE(server.has_value());
  const auto permissions = std::filesystem::status((*server)->socket_path()).permissions();
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none)
      << "only this user may connect";
  // With the socket file already gone, even the first stop finds nothing to remove, and the second
  // finds a server that has ended.
  std::filesystem::remove((*server)->socket_path());
  crash::stop_server(**server);
  crash::stop_server(**server);

  testkit::TempDir other;
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto in_child = crash::start_server(other.path());
    // A failed expectation in the forked copy would not reach the parent's test result, so the
    // child reports through its exit status. Its own pid must appear in the socket's name.
    _exit(in_child && (*in_child)->socket_path() == (other / ("dump-" + std::to_string(::getpid()) + ".sock")).string() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // A folder that does not exist and a socket nobody listens on must both come back as errors.
  EXPECT_FALSE(crash::start_server(scratch / "missing").has_value());
  EXPECT_FALSE(crash::connect((scratch / "nothing.sock").string()).has_value());
}

}  // namespace
}  // namespace harness
