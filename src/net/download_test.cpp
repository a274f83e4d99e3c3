/*
 * Drives the client's download state machine and the server's window reads against generated
 * bytes, with no real network or real time. The step-by-step tests queue messages on an in-memory
 * wire, run one step, then compare the phase, the requests sent and what the sink received; a
 * manual clock makes every deadline exact. The later tests go through fetch_file with real files
 * in a temporary folder, where part files, renames and refused paths can be seen on disk. The
 * tests between them feed tables of names and addresses to the validators.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "assets/crc/crc.h"
#include "logging/capture.h"
#include "net/testing/download.h"
#include "testkit/temp_dir.h"

namespace net::download {
namespace {

using namespace std::chrono_literals;
using logging::CapturedEvent;
using logging::Level;
using testing::Wire;

constexpr std::string_view kName = "usermaps/mp_x/mp_x.ff";

// The unsigned arithmetic wraps by definition, so a size and seed give the same bytes on every
// run. The top byte of the state is taken because the low bits of such a generator repeat after
// short periods.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1'103'515'245u + 12'345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// The size and checksum are the true ones; a test that needs a false listing builds its File by
// hand.
File listed(std::string name, const std::vector<std::uint8_t>& bytes) {
  return File{std::move(name), bytes.size(), assets::crc::crc32(bytes)};
}

// The chunk of `file` at `at`, as the server would send it, or cut to `length`.
oob::FileChunk chunk_of(const std::vector<std::uint8_t>& file, std::uint64_t at,
                        std::optional<std::size_t> length = std::nullopt) {
  // Without `length`, `at` must not lie past the end, because the unsigned subtraction would wrap
  // and the copy would run off the vector. For 1,025 bytes at 1,024 this gives 1. Passing 0
  // explicitly gives the empty chunk at the very end of a file.
  const std::size_t n = length.value_or(std::min<std::size_t>(kChunkBytes, file.size() - at));
  const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
  return oob::FileChunk{file.size(), at, std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(n))};
}

// A sink that keeps the file in memory and counts its calls, so that a test can tell a chunk
// written once from one written twice or never. None of its calls fails, so errors seen in these
// tests come from the download itself.
class MemorySink final : public FileSink {
 public:
  std::expected<void, std::string> begin(std::uint64_t total) override {
    ++begun;
    // The largest file there may be is only ever sized, never filled.
    bytes.assign(total < (1u << 24) ? total : 0, 0);
    return {};
  }
  std::expected<void, std::string> write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    // Counted before the bounds check below, so a write is recorded even when its bytes are not
    // kept.
    ++writes[offset];
    // After a total of 16,777,216 bytes or more the vector is empty, so any write that carries
    // data ends here.
    if (offset + data.size() > bytes.size()) return {};
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  std::expected<void, std::string> finish() override {
    ++finished;
    return {};
  }

  int begun = 0;
  int finished = 0;
  std::vector<std::uint8_t> bytes;
  // Keyed by offset, with the number of writes there as the value. Looking up a missing offset
  // with [] adds an entry and so changes the size.
  std::map<std::uint64_t, int> writes;
};

// One download driven step by step over the in-memory wire, the test playing the server.
struct Client {
  // Building the state already sends the first challenge request through `wire` and reads `clock`.
  // Members are initialised in the order they are declared, so both must stay above `state`.
  explicit Client(std::string name = std::string(kName)) : state(start(wire, wire.server, std::move(name), clock)) {}

  // With the default wait of zero a step handles what is queued and returns without moving the
  // clock, so deadlines can be checked to the millisecond.
  StepResult step(std::chrono::milliseconds wait = 0ms) { return take_chunk(state, wire, sink, progress, wait); }
  StepResult take(const OobMessage& message) {
    wire.push(message);
    return step();
  }
  // Answers the first challenge request and checks the first window request.
  void get_going(std::uint32_t challenge = 77) {
    // A failed ASSERT returns only from this helper; the calling test runs on, and its later
    // checks may then fail as a consequence.
    ASSERT_EQ(take(oob::Challenge{challenge}), Step::Continue);
    ASSERT_EQ(wire.sent.back(), OobMessage(oob::GetFile{challenge, state.name, 0}));
  }
  std::size_t getfiles() const { return wire.sent_count<oob::GetFile>(); }

  // Starts at 10 s, which is why the expected deadlines below are written as 10s plus an interval.
  platform::ManualClock clock{10s};
  Wire wire{clock};
  MemorySink sink;
  Progress progress;
  DownloadState state;
};

TEST(DownloadServer, ReadsOneWindowFromTheOffset) {
  const testkit::TempDir tmp;
  const auto big = pattern(100'000);
  const auto small = pattern(1'025, 2);
  const auto big_path = tmp.write("big.ff", big);
  const auto small_path = tmp.write("small.ff", small);
  const auto empty_path = tmp.write("empty.ff", "");
  struct Case {
    std::filesystem::path path;
    std::uint64_t offset;
    // An empty list means a successful read with no chunks, which differs from one chunk of length
    // 0.
    std::vector<std::pair<std::uint64_t, std::size_t>> chunks;  // offset and length of each
  };
  // The big file's last window starts at 98,304 (3 times 32,768). That leaves 1,696 bytes, one
  // whole chunk and one of 672.
  const Case cases[] = {
      {empty_path, 0, {{0, 0}}},
      {empty_path, 1, {}},
      {small_path, 0, {{0, 1024}, {1024, 1}}},
      {small_path, 1024, {{1024, 1}}},
      {small_path, 1025, {{1025, 0}}},
      {small_path, 1026, {}},
      {big_path, 98'304, {{98'304, 1024}, {99'328, 672}}},
      // Offsets need not be whole chunks; the reply begins where asked.
      {big_path, 500, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " at " + std::to_string(c.offset));
    const auto chunks = open_served_file(c.path, c.offset);
    ASSERT_TRUE(chunks);
    // The last branch is a temporary, so the whole conditional yields a copy, even for `big` and
    // `small`. The reference keeps that copy alive until the end of the iteration.
    const auto& file = c.path == big_path ? big : c.path == small_path ? small : std::vector<std::uint8_t>{};
    // The empty chunk list of this row is not an expectation. Its full window is checked here
    // instead: 32 chunks, the last at 500 + 31,744 = 32,244.
    if (c.path == big_path && c.offset == 500) {
      ASSERT_EQ(chunks->size(), 32u);
      EXPECT_EQ(chunks->front(), chunk_of(big, 500));
      EXPECT_EQ(chunks->back().offset, 500u + 31 * 1024);
      continue;
    }
    ASSERT_EQ(chunks->size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ((*chunks)[i], chunk_of(file, c.chunks[i].first, c.chunks[i].second));
    }
  }
  // A missing file is an error, unlike an offset past the end, which succeeds with an empty list.
  EXPECT_EQ(open_served_file(tmp / "missing.ff", 0).error(), std::errc::no_such_file_or_directory);

  // A map of 40,000 bytes: a window of 32 whole chunks from the start, the last 8 from 32,768 (the last one
  // 64 bytes), one empty chunk at its end, and nothing past it.
  const auto map = pattern(40'000, 3);
  const auto map_path = tmp.write("mp_dl.ff", map);
  const auto first = open_served_file(map_path, 0);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 32u);
  for (std::size_t i = 0; i < first->size(); ++i) EXPECT_EQ((*first)[i], chunk_of(map, i * 1024, 1024)) << i;
  const auto last = open_served_file(map_path, 32'768);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ((*last)[i], chunk_of(map, 32'768 + i * 1024, 1024)) << i;
  // Seven whole chunks from 32,768 reach 39,936, and 40,000 - 39,936 leaves 64 bytes.
  EXPECT_EQ(last->back(), chunk_of(map, 39'936, 64));
  const auto end = open_served_file(map_path, 40'000);
  ASSERT_TRUE(end);
  ASSERT_EQ(end->size(), 1u);
  EXPECT_EQ(end->front(), chunk_of(map, 40'000, 0));
  const auto beyond = open_served_file(map_path, 40'001);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->empty());
}

TEST(DownloadClient, StartsWithAChallengeRequestThatRepeatsEightTimes) {
  Client c;
  ASSERT_EQ(c.wire.sent, std::vector<OobMessage>{oob::GetChallenge{}});
  // The request sent by start() already counts as the first try, and its deadline is 700 ms after
  // the clock's 10 s.
  EXPECT_EQ(c.state.phase, Phase(WaitChallenge{1, 10s + 700ms}));
  // Waits on the wire move the clock: 50 ms each.
  StepResult step = Step::Continue;
  while (step == Step::Continue && c.clock.now() < 30s) step = c.step(50ms);
  EXPECT_EQ(step.error(), "The server does not answer");
  EXPECT_EQ(c.wire.sent, std::vector<OobMessage>(8, oob::GetChallenge{}));
  // The error comes when the eighth wait runs out, at 15.6 s, not when the eighth request is sent.
  // 700 ms is 14 waits of 50 ms, so the clock lands exactly on each deadline.
  EXPECT_EQ(c.clock.now(), 10s + 8 * 700ms);
}

TEST(DownloadClient, AFileOf1025BytesAndAChunkOfTheWrongLength) {
  Client c;
  c.get_going();
  const auto file = pattern(1'025);
  ASSERT_EQ(c.take(chunk_of(file, 0)), Step::Continue);
  // A stored chunk counts as fresh and brings the next request down to 200 ms away, from the 600
  // ms that follow a request without chunks.
  EXPECT_EQ(c.state.phase, Phase(WaitChunks{1, 10s + 200ms}));
  EXPECT_EQ(c.progress.total.load(), 1'025u);
  EXPECT_EQ(c.progress.stored.load(), 1'024u);

  // The last chunk of 1,025 bytes must hold exactly 1 byte. The extra one makes the length wrong
  // while total and offset still fit.
  auto two_bytes = chunk_of(file, 1'024, 1);
  two_bytes.data.push_back(0);
  const auto [step, events] = logging::capture_events([&] { return c.take(two_bytes); });
  EXPECT_EQ(step, Step::Continue);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Warn);
  EXPECT_EQ(events[0].target, "net::download");
  EXPECT_EQ(events[0].message, "unexpected download chunk dropped");
  EXPECT_EQ(events[0].field("at"), "1024");
  EXPECT_EQ(events[0].field("len"), "2");
  EXPECT_EQ(events[0].field("expected"), "1");

  EXPECT_EQ(c.take(chunk_of(file, 1'024)), Step::Done);
  EXPECT_EQ(c.sink.bytes, file);
  EXPECT_EQ(c.sink.finished, 1);
  // Dropping the bad chunk neither ended the download nor caused a new request; the right chunk
  // was still accepted in the same window.
  EXPECT_EQ(c.getfiles(), 1u);
}

TEST(DownloadClient, AnEmptyFileIsCompleteWithItsOneChunk) {
  Client c;
  c.get_going();
  // A total of 0 still takes one chunk, since only a chunk tells the client the length. The sink
  // must therefore be begun and finished without any data.
  EXPECT_EQ(c.take(oob::FileChunk{0, 0, {}}), Step::Done);
  EXPECT_EQ(c.sink.begun, 1);
  EXPECT_EQ(c.sink.finished, 1);
  EXPECT_TRUE(c.sink.bytes.empty());
}

TEST(DownloadClient, WindowsFollowOneAnotherAtOnce) {
  Client c;
  c.get_going();
  const auto file = pattern(100'000);
  std::vector<std::uint64_t> windows;
  StepResult step = Step::Continue;
  while (step == Step::Continue) {
    // This refers into the vector of sent messages, to which step() may append, so it must not be
    // used after the step below.
    const auto& ask = std::get<oob::GetFile>(c.wire.sent.back());
    windows.push_back(ask.offset);
    // The whole window arrives in one go, in reverse order; the next request leaves without waiting.
    for (std::uint64_t at = std::min<std::uint64_t>(ask.offset + kWindowBytes, file.size()); at > ask.offset;) {
      // Walks back from the window's end to each chunk's start. In the last window 100,000 is no
      // multiple of 1,024, so 672 is taken off first to reach 99,328, then a whole chunk to reach
      // 98,304, where the loop stops.
      at -= at % kChunkBytes == 0 ? kChunkBytes : at % kChunkBytes;
      c.wire.push(chunk_of(file, at));
    }
    step = c.step();
  }
  EXPECT_EQ(step, Step::Done);
  EXPECT_EQ(windows, (std::vector<std::uint64_t>{0, 32'768, 65'536, 98'304}));
  EXPECT_EQ(c.sink.bytes, file);
  // The clock never moved, so each window was requested because the one before was complete and
  // not because a timer ran out.
  EXPECT_EQ(c.clock.now(), 10s);
  EXPECT_EQ(c.progress.stored.load(), 100'000u);
}

TEST(DownloadClient, ChunksThatDoNotFitAreDroppedAndWrittenOnce) {
  Client c;
  c.get_going();
  const auto file = pattern(70'000);
  // The first window, with chunk 5 missing and chunk 3 twice.
  for (std::uint64_t i = 0; i < 32; ++i) {
    // 33 slots are considered but 32 datagrams go out: 31 different chunks and one repeat.
    if (i != 5) c.wire.push(chunk_of(file, i * kChunkBytes));
    if (i == 3) c.wire.push(chunk_of(file, i * kChunkBytes));
  }
  ASSERT_EQ(c.step(), Step::Continue);
  EXPECT_EQ(c.sink.writes[3 * kChunkBytes], 1);
  // The repeated chunk is not counted as fresh: 32 chunks less the missing one make 31.
  EXPECT_EQ(c.state.phase, Phase(WaitChunks{31, 10s + 200ms}));

  // After the short wait the window is asked for again from the gap.
  c.clock.advance(200ms);
  ASSERT_EQ(c.step(), Step::Continue);
  // The request starts at the first gap, 5,120, although chunks 6 to 31 are already stored.
  EXPECT_EQ(c.wire.sent.back(), OobMessage(oob::GetFile{77, std::string(kName), 5 * kChunkBytes}));

  struct Case {
    std::string_view what;
    oob::FileChunk chunk;
    std::optional<std::string_view> warning;  // else the stale chunk's debug event
  };
  // The window now runs from 5,120 up to but not including 37,888, so the second row is the first
  // offset outside it. In the third, 70,656 is 69 times 1,024, a proper chunk boundary, but 70,000
  // bytes end inside chunk 68. A chunk before the window is a normal late arrival and is logged
  // only at debug level.
  const Case cases[] = {
      {"half way into a chunk", chunk_of(file, 512), "unexpected download chunk dropped"},
      {"past the window", chunk_of(file, 5 * kChunkBytes + kWindowBytes), "unexpected download chunk dropped"},
      {"past the end", oob::FileChunk{file.size(), 70'656, {}}, "unexpected download chunk dropped"},
      {"of the window before", chunk_of(file, 4 * kChunkBytes), std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto [step, events] = logging::capture_events([&] { return c.take(k.chunk); });
    EXPECT_EQ(step, Step::Continue);
    ASSERT_EQ(events.size(), 1u);
    if (k.warning) {
      EXPECT_EQ(events[0].level, Level::Warn);
      EXPECT_EQ(events[0].message, *k.warning);
      EXPECT_EQ(events[0].field("at"), std::to_string(k.chunk.offset));
    } else {
      EXPECT_EQ(events[0].level, Level::Debug);
      EXPECT_EQ(events[0].message, "stale download chunk dropped");
      EXPECT_EQ(events[0].field("at"), "4096");
    }
  }
  // The size is checked before the [] lookup below, and the lookup after that uses count() because
  // [] would add the very entry it tests for.
  EXPECT_EQ(c.sink.writes.size(), 31u);
  EXPECT_EQ(c.sink.writes[4 * kChunkBytes], 1);
  EXPECT_EQ(c.sink.writes.count(512), 0u);
}

TEST(DownloadClient, ChunksThatEndTheDownload) {
  const auto file = pattern(3'000);
  struct Case {
    std::string_view what;
    std::vector<oob::FileChunk> chunks;
    std::string_view error;
  };
  // The first row keeps the right data and changes only the total, from 3,000 to 3,001. The second
  // claims one byte more than kMaxFileBytes, so the limit itself is still allowed, as the end of
  // this test checks.
  const Case cases[] = {
      {"the total changes", {chunk_of(file, 0), oob::FileChunk{3'001, 1'024, chunk_of(file, 1'024).data}},
       "The file changed during the download"},
      {"a first chunk of a file too large", {oob::FileChunk{268'435'457, 0, chunk_of(file, 0).data}},
       "The file is too large"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    c.get_going();
    StepResult step = Step::Continue;
    // Only the result of the last chunk is compared; the ones before it prepare the state.
    for (const auto& chunk : k.chunks) step = c.take(chunk);
    EXPECT_EQ(step.error(), k.error);
  }
  // The largest file there may be only sizes its sink.
  Client c;
  c.get_going();
  EXPECT_EQ(c.take(oob::FileChunk{268'435'456, 0, chunk_of(file, 0).data}), Step::Continue);
  // 268,435,456 / 1,024 = 262,144, one flag per chunk.
  EXPECT_EQ(c.state.received.size(), 262'144u);
}

TEST(DownloadClient, BadChallengeRenewsItWhileChunksAreAwaited) {
  Client c;
  // The old challenge is 5 and the new one 6, so the request further down shows which of them the
  // client uses.
  c.get_going(5);
  const auto file = pattern(5'000);
  ASSERT_EQ(c.take(chunk_of(file, 0)), Step::Continue);
  ASSERT_EQ(c.take(oob::Error{"Bad challenge."}), Step::Continue);
  // At once, without waiting for a timer.
  EXPECT_EQ(c.wire.sent.back(), OobMessage(oob::GetChallenge{}));
  EXPECT_EQ(c.state.phase, Phase(WaitChallenge{1, 10s + 700ms}));
  // The flag is cleared once the new challenge has been asked for; left set, it would call for
  // another renewal.
  EXPECT_FALSE(c.state.renew);
  ASSERT_EQ(c.take(oob::Challenge{6}), Step::Continue);
  // Renewing keeps what is stored: the window starts at 1,024, not at 0.
  EXPECT_EQ(c.wire.sent.back(), OobMessage(oob::GetFile{6, std::string(kName), 1'024}));
  for (std::uint64_t at = 1'024; at < file.size(); at += 1'024) c.wire.push(chunk_of(file, at));
  EXPECT_EQ(c.step(), Step::Done);
  EXPECT_EQ(c.sink.bytes, file);
}

TEST(DownloadClient, ServerErrorsEndTheDownload) {
  struct Case {
    std::string_view what;
    bool challenged;
    std::string_view text;
  };
  // "Bad challenge." is forgiven only with its full stop and only once a challenge has been
  // received. In every row here one of these fails or the text is another, so the server's words
  // become the error unchanged.
  const Case cases[] = {
      {"bad challenge before any challenge", false, "Bad challenge."},
      {"a refusal before any challenge", false, "Downloads are not enabled on this server"},
      {"a refusal of the file", true, "That file is not available"},
      {"the words without the full stop", true, "Bad challenge"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client c;
    if (k.challenged) c.get_going();
    EXPECT_EQ(c.take(oob::Error{std::string(k.text)}).error(), k.text);
  }
}

TEST(DownloadClient, AServerThatNeverSendsChunks) {
  Client c;
  c.get_going();
  // The server keeps answering challenges and nothing else.
  StepResult step = Step::Continue;
  while (step == Step::Continue && c.clock.now() < 60s) {
    // Answers only when the newest message is a challenge request, so one request gets one answer
    // and the client never waits on its challenge.
    if (std::holds_alternative<oob::GetChallenge>(c.wire.sent.back())) c.wire.push(oob::Challenge{77});
    step = c.step(50ms);
  }
  EXPECT_EQ(step.error(), "The download timed out");
  // Every 0.6 s an attempt without a new chunk: a "getfile", or a "getchallenge" once the challenge is more
  // than 4 s old, whose answer sends its "getfile" at once and uncounted. The 25th attempt is not sent.
  EXPECT_EQ(c.clock.now(), 10s + 25 * 600ms);
  // The count includes the 25th attempt, which reaches the limit and is not sent.
  EXPECT_EQ(c.state.requests, 25u);
  // The first request plus renewals at attempts 7, 14 and 21: seven intervals of 0.6 s make 4.2 s,
  // the first attempt at which the challenge is older than 4 s.
  EXPECT_EQ(c.wire.sent_count<oob::GetChallenge>(), 4u);
  // One uncounted request after the first challenge, 21 of the 24 attempts that were sent, and one
  // after each of the 3 renewals: 1 + 21 + 3 = 25.
  EXPECT_EQ(c.getfiles(), 25u);
  // Index 0 is the first challenge request and 1 the first "getfile"; attempts 1 to 6 fill 2 to 7,
  // so the renewal of attempt 7 is at index 8 and its "getfile" at 9.
  const std::vector<OobMessage> first_renewal(c.wire.sent.begin() + 7, c.wire.sent.begin() + 10);
  EXPECT_EQ(first_renewal, (std::vector<OobMessage>{oob::GetFile{77, std::string(kName), 0}, oob::GetChallenge{},
                                                    oob::GetFile{77, std::string(kName), 0}}));
}

TEST(DownloadClient, StrangersAndNoiseAreSkipped) {
  Client c;
  c.get_going();
  const auto file = pattern(10);
  // The chunk is valid in itself and would complete the 10-byte file; only the sender's address
  // rules it out.
  c.wire.push_from(Address::v4({192, 0, 2, 1}, 9), chunk_of(file, 0));
  c.wire.push_from(Address::v4({192, 0, 2, 1}, 9), oob::Error{"go away"});
  c.wire.incoming.emplace_back(c.wire.server, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'f'});
  c.wire.push(oob::Print{"hello"});
  // A challenge nobody asked for, coming from the right server while chunks are awaited, must not
  // replace the 77 in use.
  c.wire.push(oob::Challenge{99});
  EXPECT_EQ(c.step(), Step::Continue);
  EXPECT_EQ(c.sink.begun, 0);
  EXPECT_EQ(c.state.challenge, 77u);
  EXPECT_EQ(c.take(chunk_of(file, 0)), Step::Done);
}

TEST(DownloadClient, AReceiveErrorEndsTheDownloadWithItsText) {
  Client c;
  c.wire.recv_error = std::make_error_code(std::errc::connection_refused);
  EXPECT_EQ(c.step().error(), c.wire.recv_error->message());
}

// Every prefix of a chunk's datagram is passed over, or dropped as a chunk of the wrong length; only the
// whole one is stored.
TEST(DownloadClient, AChunkTruncatedAtEveryByte) {
  const auto file = pattern(2'000);
  const auto bytes = oob::encode(chunk_of(file, 1'024));
  Client c;
  c.get_going();
  // Storing the first chunk fixes the total at 2,000 and leaves only the 976 bytes at 1,024, so
  // the whole datagram at the end must complete the download.
  ASSERT_EQ(c.take(chunk_of(file, 0)), Step::Continue);
  const auto events = logging::capture_events([&] {
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      // Calls take_datagram directly, so no timer runs and no request is sent between the
      // prefixes.
      const auto step = take_datagram(c.state, c.wire, c.sink, c.progress, c.wire.server, std::span(bytes).first(length));
      ASSERT_EQ(step, Step::Continue) << length;
    }
  });
  for (const CapturedEvent& e : events) EXPECT_EQ(e.message, "unexpected download chunk dropped");
  // The single entry is the first chunk; no prefix reached the sink.
  EXPECT_EQ(c.sink.writes.size(), 1u);
  EXPECT_EQ(take_datagram(c.state, c.wire, c.sink, c.progress, c.wire.server, bytes), Step::Done);
  EXPECT_EQ(c.sink.bytes, file);
}

TEST(DownloadNames, ValidMapNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // 64 bytes is the longest name accepted, 65 the first refused.
  const Case cases[] = {
      {"mp_ruins", true}, {"mp-ruins", false}, {"Mp_ruins", false},       {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {"", false}, {"../x", false}, {"a/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
}

TEST(DownloadNames, WebAddresses) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"http://", true},
      {"https://dl.example/q4", true},
      {"https:/", false},
      {"ftp://dl.example", false},
      {"http://dl.example/a b", false},
      {"http://dl.example/\"x", false},
      {"http://dl.example\\x", false},
      {"http://dl.example/<x>", false},
      {"http://dl.example/`x", false},
      {"http://dl.example/\x7F", false},
      {"http://dl.example/\xC3\xA9", false},
      {"http://" + std::string(249, 'a'), true},
      {"http://" + std::string(250, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_url(c.text), c.valid) << c.text;
  // All the slashes at the end of the base are dropped, not just one, so exactly one separates it
  // from the name.
  EXPECT_EQ(join_url("http://dl.example/files//", "usermaps/a/a.ff"), "http://dl.example/files/usermaps/a/a.ff");
  EXPECT_EQ(join_url("http://dl.example", "mods/m/mod.ff"), "http://dl.example/mods/m/mod.ff");
}

TEST(DownloadDestination, OnlyBelowTheDownloadFolder) {
  const std::filesystem::path root = "/srv/downloads";
  const std::string long_mod = "mods/" + std::string(65, 'a');
  struct Case {
    std::string_view mod;
    std::string name;
    std::optional<std::string_view> path;
  };
  // The listed mod folder matches without regard to case and comes out as "mods/mymod". Two dots
  // are refused even inside a file name, as in "a..b.zqd". The row with a NUL gives explicit
  // lengths, 8 and 15, because a plain literal would end at that byte.
  const Case cases[] = {
      {"", "usermaps/mp_x/mp_x.ff", "/srv/downloads/usermaps/mp_x/mp_x.ff"},
      {"", "usermaps/mp_x/mp_x_load.ff", "/srv/downloads/usermaps/mp_x/mp_x_load.ff"},
      {"mods/mymod", "MODS/MyMod/mod.ff", "/srv/downloads/mods/mymod/mod.ff"},
      {"mods/mymod", "mods/mymod/extra.zqd", "/srv/downloads/mods/mymod/extra.zqd"},
      {"mods/mymod", "mods/mymod/a..b.zqd", std::nullopt},
      {"mods/mymod", "mods/mymod/../../../etc/cron.d/x.zqd", std::nullopt},
      {"mods/..", "mods/../mod.ff", std::nullopt},
      {"mods/a\\b", "mods/a\\b/mod.ff", std::nullopt},
      {std::string_view("mods/a\0b", 8), std::string("mods/a\0b/mod.ff", 15), std::nullopt},
      // Folder names the install takes but a server may not choose.
      {"mods/my*mod", "mods/my*mod/mod.ff", std::nullopt},
      {"mods/\xC3\xA9t\xC3\xA9", "mods/\xC3\xA9t\xC3\xA9/mod.ff", std::nullopt},
      {long_mod, long_mod + "/mod.ff", std::nullopt},
      {"", "../usermaps/x/x.ff", std::nullopt},
      {"", "usermaps/../x/x.ff", std::nullopt},
      {"", "/etc/x/x.ff", std::nullopt},
      {"", "/usermaps/x/x.ff", std::nullopt},
      {"", "C:/usermaps/x/x.ff", std::nullopt},
      {"", "usermaps\\x\\x.ff", std::nullopt},
      {"", "usermaps/x/x.exe", std::nullopt},
      {"", "usermaps/x/x.ff.part", std::nullopt},
      {"", "maps/x/x.ff", std::nullopt},
      {"", "usermaps/" + std::string(65, 'a') + "/" + std::string(65, 'a') + ".ff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto where = Destination::under(root, c.mod, c.name);
    ASSERT_EQ(where.has_value(), c.path.has_value());
    if (where) {
      EXPECT_EQ(where->path(), *c.path);
      // ".part" is added after the extension and does not replace it.
      EXPECT_EQ(where->part_path(), std::string(*c.path) + ".part");
    }
  }
}

// ----- whole downloads into real files

struct Served {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

class DownloadFiles : public ::testing::Test {
 protected:
  // The folders and files below the temporary folder, relative to it, sorted.
  std::vector<std::string> tree() const {
    // Directory iteration has no set order, so the sort is what lets tests compare the result with
    // a fixed list. Folders are listed too, which shows what a failed download leaves behind.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
      found.push_back(std::filesystem::relative(entry.path(), tmp.path()).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  testkit::TempDir tmp;
  // Only a path: nothing creates the folder until a test writes below it or a download makes its
  // part file. It is built from `tmp`, which must stay declared above it.
  const std::filesystem::path downloads = tmp / "downloads";
  std::atomic<bool> cancel = false;
  Progress progress;
};

TEST_F(DownloadFiles, ArriveWholeOverTheLossyRelay) {
  const std::vector<Served> served = {
      {"usermaps/mp_empty/mp_empty.ff", {}},
      {"usermaps/mp_small/mp_small.zqd", pattern(1'025, 3)},
      {"usermaps/mp_big/mp_big_load.ff", pattern(100'000, 4)},
  };
  platform::ManualClock clock(1h);
  std::vector<testing::FileServer::Offer> offers;
  for (const Served& s : served) {
    offers.push_back({listed(s.name, s.bytes), tmp.write("server/" + s.name, s.bytes)});
  }
  testing::FileServer server(clock, offers);
  // The fixed seed repeats the same losses, duplicates and reorderings on every run.
  testing::RelayedSocket socket(server, {.loss = 0.2, .duplication = 0.1, .reordering = 0.3, .seed = 11}, clock);

  const auto list = manifest::fetch_file_list(socket, socket.server_address(), cancel, clock);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->files.size(), served.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    SCOPED_TRACE(served[i].name);
    const File& entry = list->files[i];
    const auto where = Destination::under(downloads, "", entry.name);
    ASSERT_TRUE(where);
    // A fresh one for each file, because the download adds to the counters and the checks below
    // expect this file's size alone.
    Progress one;
    const auto done = fetch_file(socket, socket.server_address(), entry, *where, one, cancel, clock);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(testkit::read_file(where->path()), served[i].bytes);
    EXPECT_FALSE(std::filesystem::exists(where->part_path()));
    // Duplicated chunks must not be added twice, so the sum equals the file's size despite the
    // relay.
    EXPECT_EQ(one.stored.load(), served[i].bytes.size());
    EXPECT_EQ(one.total.load(), served[i].bytes.size());
  }
  // Proves that the relay really interfered; without losses and duplicates the checks above would
  // say little about recovery.
  EXPECT_GT(socket.counts().dropped, 10u);
  EXPECT_GT(socket.counts().duplicated, 5u);
}

TEST_F(DownloadFiles, CancellingRemovesThePartFile) {
  platform::ManualClock clock;
  Wire wire(clock);
  const auto file = pattern(5'000);
  const auto where = *Destination::under(downloads, "", kName);
  bool part_seen = false;
  // Plays the server from inside the receive call, since fetch_file does not return between steps.
  // The number of sent messages shows how far the client is: 1 means the challenge is wanted, 2
  // the first window.
  wire.on_recv = [&] {
    if (wire.sent.size() == 1 && wire.incoming.empty()) wire.push(oob::Challenge{1});
    if (wire.sent.size() == 2 && progress.stored.load() == 0) wire.push(chunk_of(file, 0));
    if (progress.stored.load() > 0) {
      // Only 1,024 bytes are stored by now, yet the part file already has the full 5,000, because
      // it is sized before the first write.
      part_seen = std::filesystem::file_size(where.part_path()) == file.size();
      cancel = true;
    }
  };
  EXPECT_EQ(fetch_file(wire, wire.server, listed(std::string(kName), file), where, progress, cancel, clock).error(),
            "Download cancelled");
  EXPECT_TRUE(part_seen);
  // The part file is gone, but the folders made for it stay.
  EXPECT_EQ(tree(), (std::vector<std::string>{"downloads", "downloads/usermaps", "downloads/usermaps/mp_x"}));
}

TEST_F(DownloadFiles, AFileThatDoesNotMatchItsListingIsNotKept) {
  const auto file = pattern(3'000);
  const auto where = *Destination::under(downloads, "", kName);
  struct Case {
    std::string_view what;
    File listing;
    std::string_view error;
  };
  // Flipping one checksum bit is noticed only after the whole file has arrived. The wrong size
  // shows as soon as the server's total, 3,000, is held against the listed 3,001.
  const Case cases[] = {
      {"another checksum", File{std::string(kName), file.size(), assets::crc::crc32(file) ^ 1},
       "The downloaded file does not match the server's list"},
      {"another size", File{std::string(kName), file.size() + 1, assets::crc::crc32(file)},
       "The file changed during the download"},
  };
  // A file of the same name from before stays as it was.
  tmp.write("downloads/usermaps/mp_x/mp_x.ff", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ManualClock clock;
    Wire wire(clock);
    // The server's whole side is queued in advance. The challenge must come first, because the
    // chunks count only once the client is waiting for them.
    wire.push(oob::Challenge{1});
    for (std::uint64_t at = 0; at < file.size(); at += kChunkBytes) wire.push(chunk_of(file, at));
    EXPECT_EQ(fetch_file(wire, wire.server, c.listing, where, progress, cancel, clock).error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(where.part_path()));
    // The download touches only the part file until size and checksum match, so a failure leaves
    // the earlier file intact.
    EXPECT_EQ(testkit::read_text(where.path()), "old");
  }
}

TEST_F(DownloadFiles, APartFileThatCannotBeMadeIsNamedInTheError) {
  tmp.write("downloads/usermaps", "a file where the folder should be");
  platform::ManualClock clock;
  Wire wire(clock);
  const auto where = *Destination::under(downloads, "", kName);
  const auto result = fetch_file(wire, wire.server, File{std::string(kName), 1, 0}, where, progress, cancel, clock);
  EXPECT_TRUE(result.error().starts_with(where.part_path().string() + ": ")) << result.error();
  // The part file is made before the first request, so a folder that cannot be written costs the
  // server no traffic.
  EXPECT_TRUE(wire.sent.empty());
}

TEST_F(DownloadFiles, AHostileListWritesNothing) {
  platform::ManualClock clock(1h);
  const auto payload = tmp.write("server/payload", pattern(2'000));
  const auto payload_bytes = pattern(2'000);
  std::vector<testing::FileServer::Offer> offers;
  for (const std::string_view name :
       {"../escaped.ff", "usermaps/../../escaped.ff", "/tmp/escaped/escaped.ff", "usermaps/x/../../../x.ff",
        "C:/usermaps/x/x.ff", "usermaps/x/x.sh", "mods/mymod/../../../x.zqd"}) {
    offers.push_back({listed(std::string(name), payload_bytes), payload});
  }
  testing::FileServer server(clock, offers);
  testing::RelayedSocket socket(server, {}, clock);
  const auto list = manifest::fetch_file_list(socket, socket.server_address(), cancel, clock);
  ASSERT_TRUE(list) << list.error();
  // The list itself arrives complete; refusing the names is the task of Destination::under,
  // checked for each entry below.
  ASSERT_EQ(list->files.size(), offers.size());
  for (const File& entry : list->files) {
    EXPECT_FALSE(Destination::under(downloads, "mods/mymod", entry.name)) << entry.name;
  }

  // A list larger than a client takes ends the fetch.
  std::vector<testing::FileServer::Offer> huge;
  for (int i = 0; i < 9; ++i) {
    // Each entry has the largest size a single download allows, and the nine together make
    // 2,415,919,104 bytes. The payload on disk is far smaller, which does not matter because the
    // fetch ends at the list.
    huge.push_back({File{"usermaps/m" + std::to_string(i) + "/m" + std::to_string(i) + ".ff", 268'435'456, 1}, payload});
  }
  testing::FileServer greedy(clock, huge);
  testing::RelayedSocket greedy_socket(greedy, {}, clock);
  EXPECT_EQ(manifest::fetch_file_list(greedy_socket, greedy_socket.server_address(), cancel, clock).error(),
            "The server's files are too large");

  // A chunk claiming more than the listing never reaches the disk either.
  Wire wire(clock);
  wire.push(oob::Challenge{1});
  // The claimed total is within the general limit, so what stops it is the comparison with the
  // listed 10 bytes.
  wire.push(oob::FileChunk{268'435'456, 0, std::vector<std::uint8_t>(1'024, 'x')});
  const auto where = *Destination::under(downloads, "", kName);
  EXPECT_EQ(fetch_file(wire, wire.server, File{std::string(kName), 10, 0}, where, progress, cancel, clock).error(),
            "The file changed during the download");
  // The tree starts one level above the download folder, so a file that climbed out of it by one
  // step would show here. The mp_x folder comes from the last fetch, whose part file was made and
  // removed again.
  EXPECT_EQ(tree(), (std::vector<std::string>{"downloads", "downloads/usermaps", "downloads/usermaps/mp_x", "server",
                                              "server/payload"}));
}

}  // namespace
}  // namespace net::download
