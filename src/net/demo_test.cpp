/*
 * Checks the demo writer and reader against each other and against bytes laid out by hand.
 * DemoBytes builds demos without the writer, so it can make records the writer refuses, and
 * snapshot_deltas looks into payloads without the reader. read_all and read_bytes run a reader to
 * its end and keep both the records and the error, so a test sees what came through before the
 * damage. Random frames come from fixed seeds, which makes a failure repeatable. The write-failure
 * checks use /dev/full and are skipped where it cannot be opened.
 */
#include "net/demo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "logging/capture.h"
#include "net/server_command.h"
#include "net/testing/snapshot.h"
#include "testkit/temp_dir.h"
#include "util/bytes.h"

namespace net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::random_frame;
using testing::same_frame;

// Spelled out rather than built from the constants in demo.h, so a change to the magic or the
// protocol number makes tests fail. The 28 is the low byte of the little-endian word at byte 8.
const Bytes kHeader = {'O', 'V', 'K', 'D', 'E', 'M', 'O', 0, 28, 0, 0, 0};

// A demo's bytes written by hand: the header, then records.
class DemoBytes {
 public:
  DemoBytes() { out_.bytes(kHeader); }
  // Neither the kind nor the payload is checked, which is what lets a test write kind 9 or a
  // length past the limit. The length field itself matches the payload; a cut is made afterwards
  // on the finished bytes.
  DemoBytes& record(std::uint8_t kind, std::int32_t value, std::span<const std::uint8_t> payload) {
    out_.u8(kind).i32(value).u32(static_cast<std::uint32_t>(payload.size())).bytes(payload);
    return *this;
  }
  DemoBytes& command(std::string_view text, std::int32_t value = 0) {
    return record(0, value, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  DemoBytes& raw(std::span<const std::uint8_t> bytes) {
    out_.bytes(bytes);
    return *this;
  }
  Bytes take() { return out_.take(); }

 private:
  util::ByteWriter out_;
};

// The caller picks the base, so a payload can be coded against a frame the reader will not have at
// that point.
Bytes frame_payload(const SnapshotFrame* base, const SnapshotFrame& frame) {
  BitWriter writer;
  snapshot::write_frame(writer, base, frame);
  return Bytes(writer.data().begin(), writer.data().end());
}

// Every record up to the end or the first error.
struct ReadBack {
  std::vector<DemoRecord> records;
  std::optional<DemoError> error;
};

// Records read before an error are kept beside it, so a test can check how far the reader came.
ReadBack read_all(DemoReader& reader) {
  ReadBack out;
  for (;;) {
    auto record = snapshot::read_demo_record(reader);
    if (!record) {
      out.error = record.error();
      return out;
    }
    if (!*record) return out;
    out.records.push_back(std::move(**record));
  }
}

// A demo refused at its header gives no records and that error. Log events raised while reading
// are captured and dropped; a test that wants them captures around read_all itself.
ReadBack read_bytes(const Bytes& bytes) {
  auto reader = snapshot::open_demo_bytes(bytes);
  if (!reader) return {{}, reader.error()};
  return logging::capture_events([&] { return read_all(*reader); }).first;
}

// The six delta bits of each snapshot record of a demo file: 0 for a snapshot that stands alone.
std::vector<unsigned> snapshot_deltas(const Bytes& file) {
  std::vector<unsigned> out;
  // Steps from record to record by the length fields alone and decodes no frame. The file has to
  // be whole, since the lengths are followed as they stand.
  util::ByteReader reader(file);
  reader.skip(kDemoHeaderBytes);
  while (!reader.at_end()) {
    const auto kind = reader.u8();
    reader.skip(4);
    const auto length = reader.u32();
    const auto payload = reader.bytes(*length);
    // The delta sits in the low six bits of the payload's fifth byte.
    if (*kind == 1) out.push_back(((*payload)[4]) & 0x3F);
  }
  return out;
}

// Frames that differ in little but their number, so a test controls the distance between them.
// Number 5 gets a server time and a command time of 250.
SnapshotFrame numbered(std::uint32_t number) {
  SnapshotFrame frame = snapshot::new_frame();
  frame.number = number;
  frame.server_time = static_cast<std::int32_t>(number * 50);
  frame.player_state.command_time = frame.server_time;
  return frame;
}

// The header is only buffered when the demo is created, so this also shows that closing writes it
// out when no record was added.
TEST(DemoWriter, EmptyRecordingIsTheHeader) {
  testkit::TempDir dir;
  auto writer = snapshot::create_demo(dir / "empty.dm");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(snapshot::close_demo(*writer));
  EXPECT_EQ(testkit::read_file(dir / "empty.dm"), kHeader);
}

TEST(DemoWriter, WrittenDemoReadsBack) {
  testkit::TempDir dir;
  std::mt19937 rng(21);
  std::vector<SnapshotFrame> frames;
  // Coding a frame can round its values. Quantising it first gives a frame that survives the trip
  // unchanged, so it can be compared with what is read back.
  for (std::uint32_t n = 100; n < 104; ++n) frames.push_back(snapshot::quantize_frame(random_frame(rng, n)));
  frames.push_back(snapshot::quantize_frame(random_frame(rng, 7)));  // after a new game state
  {
    auto writer = snapshot::create_demo(dir / "a.dm");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(snapshot::demo_write_command(*writer, 0, R"(map "mp_ruins")"));
    ASSERT_TRUE(snapshot::demo_write_command(*writer, 0, "gamestate_end"));
    for (std::size_t i = 0; i < 4; ++i)
      ASSERT_TRUE(snapshot::demo_write_snapshot(*writer, static_cast<std::int32_t>(10 * i), frames[i]));
    // The two bytes after the backslashes are one character in UTF-8, so this shows that a command
    // beyond plain ASCII passes the reader's text check.
    ASSERT_TRUE(snapshot::demo_write_command(*writer, 45, "print \"console\" \"\xC3\xA9\""));
    ASSERT_TRUE(snapshot::demo_write_reset(*writer, 46));
    ASSERT_TRUE(snapshot::demo_write_snapshot(*writer, 50, frames[4]));
    ASSERT_TRUE(snapshot::close_demo(*writer));
  }
  // Frame 100 has nothing before it, 101 to 103 each follow at a distance of 1, and the frame
  // after the reset stands alone.
  EXPECT_EQ(snapshot_deltas(testkit::read_file(dir / "a.dm")), (std::vector<unsigned>{0, 1, 1, 1, 0}));

  auto reader = snapshot::open_demo(dir / "a.dm");
  ASSERT_TRUE(reader);
  const ReadBack back = read_all(*reader);
  ASSERT_FALSE(back.error) << back.error->text();
  // Two commands, four snapshots at 2 to 5, a command at 6, the new game state at 7 and the last
  // snapshot at 8.
  ASSERT_EQ(back.records.size(), 9u);
  EXPECT_EQ(std::get<demo::Command>(back.records[0]).text, R"(map "mp_ruins")");
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& snap = std::get<demo::Snapshot>(back.records[2 + i]);
    EXPECT_EQ(snap.value, static_cast<std::int32_t>(10 * i));
    EXPECT_TRUE(same_frame(frames[i], snap.frame));
  }
  EXPECT_EQ(std::get<demo::Command>(back.records[6]).value, 45);
  EXPECT_EQ(std::get<demo::NewGameState>(back.records[7]).value, 46);
  EXPECT_TRUE(same_frame(frames[4], std::get<demo::Snapshot>(back.records[8]).frame));
  // The path overload opens the file afresh, so it does not matter that the reader above has run
  // to its end.
  EXPECT_EQ(snapshot::demo_level_name(dir / "a.dm"), "mp_ruins");
}

TEST(DemoWriter, WhenASnapshotStandsAlone) {
  testkit::TempDir dir;
  auto writer = snapshot::create_demo(dir / "d.dm");
  ASSERT_TRUE(writer);
  std::uint32_t number = 1;
  // Writes the numbers 1 to 122 and leaves `number` at 123. Adding 31 makes 154, which is 32 past
  // the last one written; the next addition makes 185, which is 31 past 154.
  for (int i = 0; i < 122; ++i) ASSERT_TRUE(snapshot::demo_write_snapshot(*writer, 0, numbered(number++)));
  number += 31;  // a jump of 32
  ASSERT_TRUE(snapshot::demo_write_snapshot(*writer, 0, numbered(number)));
  number += 31;  // a jump of 31 still has its base
  ASSERT_TRUE(snapshot::demo_write_snapshot(*writer, 0, numbered(number)));
  // The same number again cannot be coded against the one before.
  ASSERT_TRUE(snapshot::demo_write_snapshot(*writer, 0, numbered(number)));
  ASSERT_TRUE(snapshot::close_demo(*writer));

  const auto deltas = snapshot_deltas(testkit::read_file(dir / "d.dm"));
  ASSERT_EQ(deltas.size(), 125u);
  EXPECT_EQ(deltas[0], 0u);
  for (int i = 1; i <= 120; ++i) EXPECT_EQ(deltas[i], 1u) << i;
  EXPECT_EQ(deltas[121], 0u);  // after 120 deltas
  // The snapshot before this one already stood alone, so the run of deltas was at 0 and only the
  // distance can be the cause.
  EXPECT_EQ(deltas[122], 0u);  // after the jump of 32
  EXPECT_EQ(deltas[123], 31u);
  EXPECT_EQ(deltas[124], 0u);

  // Reading the file back shows that each chain the writer started can also be followed by the
  // reader.
  auto reader = snapshot::open_demo(dir / "d.dm");
  ASSERT_TRUE(reader);
  const ReadBack back = read_all(*reader);
  EXPECT_FALSE(back.error);
  EXPECT_EQ(back.records.size(), 125u);
}

// A payload of exactly 4194304 bytes passes and one byte more is refused, on both the reading and
// the writing side. The letters are valid text, so the command's own check cannot interfere.
TEST(DemoReader, RecordLengthLimit) {
  const Bytes at_limit(kDemoMaxRecordBytes, 'a');
  const Bytes past_limit(kDemoMaxRecordBytes + 1, 'a');
  const ReadBack ok = read_bytes(DemoBytes().record(0, 0, at_limit).take());
  EXPECT_FALSE(ok.error);
  ASSERT_EQ(ok.records.size(), 1u);
  EXPECT_EQ(std::get<demo::Command>(ok.records[0]).text.size(), kDemoMaxRecordBytes);
  const ReadBack too_large = read_bytes(DemoBytes().record(0, 0, past_limit).take());
  ASSERT_TRUE(too_large.error);
  EXPECT_EQ(too_large.error->kind, DemoErrorKind::InvalidData);
  EXPECT_EQ(too_large.error->text(), "a record is too large");

  // The writer never makes a record a reader refuses.
  testkit::TempDir dir;
  auto writer = snapshot::create_demo(dir / "big.dm");
  ASSERT_TRUE(writer);
  EXPECT_TRUE(snapshot::write_demo_record(*writer, DemoRecordKind::Command, 0, at_limit));
  // The size is checked before anything is appended, so the refusal puts no byte of this record in
  // the buffer.
  const auto refused = snapshot::write_demo_record(*writer, DemoRecordKind::Command, 0, past_limit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "a record is too large");
}

TEST(DemoReader, DamagedDemosFailWithTheirReasons) {
  std::mt19937 rng(22);
  const SnapshotFrame base = snapshot::quantize_frame(random_frame(rng, 50));
  SnapshotFrame next = base;
  next.number = 52;
  // Coded at a distance of 2 from frame 50, which is never put into the demo.
  const Bytes stray_delta = frame_payload(&base, next);
  // 0xC3 opens a two-byte character whose second byte is missing.
  const Bytes not_utf8 = {'a', 0xC3};

  struct Case {
    const char* what;
    Bytes bytes;
    std::string_view error;  // empty: the demo just ends
    std::size_t records;
  };
  Bytes other_magic = kHeader;
  other_magic[0] = 'X';
  Bytes protocol_27 = kHeader;
  // Byte 8 is the low byte of the protocol word, so the header now reads 27.
  protocol_27[8] = 27;
  // Four bytes of a 9-byte record header follow one whole command.
  const Bytes header_and_a_half = DemoBytes().command("ab").raw(Bytes{0, 1, 2, 3}).take();
  Bytes cut_payload = DemoBytes().command("gamestate_end").command("announce hello").take();
  // The last command keeps 11 of its 14 bytes while its length field still says 14.
  cut_payload.resize(cut_payload.size() - 3);
  // `records` counts what must come through before the demo ends or fails. The two cut records end
  // it without an error, while a cut header is an error because no demo was ever opened.
  const Case cases[] = {
      {"other magic", other_magic, "not a demo file", 0},
      {"protocol 27", protocol_27, "demo uses protocol 27, this client uses 28", 0},
      {"short header", Bytes(kHeader.begin(), kHeader.begin() + 11), "unexpected end of file", 0},
      {"empty file", {}, "unexpected end of file", 0},
      {"cut record header", header_and_a_half, "", 1},
      {"cut payload", cut_payload, "", 1},
      {"unknown kind", DemoBytes().command("x").record(3, 0, {}).take(), "an unknown record", 1},
      {"command not text", DemoBytes().record(0, 0, not_utf8).take(), "a command is not text", 0},
      {"delta from no base", DemoBytes().record(1, 0, stray_delta).take(), "a snapshot does not decode", 0},
      {"snapshot of nothing", DemoBytes().record(1, 0, {}).take(), "a snapshot does not decode", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadBack back = read_bytes(c.bytes);
    EXPECT_EQ(back.records.size(), c.records);
    if (c.error.empty()) {
      EXPECT_FALSE(back.error);
    } else {
      ASSERT_TRUE(back.error);
      EXPECT_EQ(back.error->text(), c.error);
    }
  }
}

// The third frame is number 12 coded against 10, a distance of 2, but the reader holds 11 by then.
// The first two stand alone and come through; the third must fail instead of being decoded against
// the wrong frame.
TEST(DemoReader, SnapshotAgainstAnotherBaseWarnsAndFails) {
  std::mt19937 rng(23);
  const SnapshotFrame first = snapshot::quantize_frame(random_frame(rng, 10));
  SnapshotFrame second = first;
  second.number = 11;
  SnapshotFrame third = first;
  third.number = 12;
  // The only base is the previous record's frame: 11 in the file, 10 wanted.
  const Bytes skipped = DemoBytes()
                            .record(1, 0, frame_payload(nullptr, first))
                            .record(1, 0, frame_payload(nullptr, second))
                            .record(1, 0, frame_payload(&first, third))
                            .take();
  auto skipped_reader = snapshot::open_demo_bytes(skipped);
  ASSERT_TRUE(skipped_reader);
  // Captured here rather than through read_bytes, because the single warning is part of what is
  // checked.
  auto [skipped_back, skipped_events] = logging::capture_events([&] { return read_all(*skipped_reader); });
  EXPECT_EQ(skipped_back.records.size(), 2u);
  ASSERT_TRUE(skipped_back.error);
  EXPECT_EQ(skipped_back.error->text(), "a snapshot does not decode");
  ASSERT_EQ(skipped_events.size(), 1u);
  EXPECT_EQ(skipped_events[0].message, "snapshot delta from a base that is not available");
}

TEST(DemoReader, LevelName) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::string> level;
    std::string_view error;
  };
  // The first usable map wins over later ones, and names the parser refuses are passed over.
  // Damage ahead of the map ends the search even though a good map command follows it.
  const Case cases[] = {
      {"first map", DemoBytes().command("print console x").command("map mp_a").command("map mp_b").take(), "mp_a", ""},
      {"bad names skipped", DemoBytes().command("map ../etc").command("map \"\"").command("map mp_c").take(), "mp_c", ""},
      {"no map", DemoBytes().command("gamestate_end").record(2, 0, {}).take(), std::nullopt, "the demo names no level"},
      {"damage first", DemoBytes().record(9, 0, {}).command("map mp_a").take(), std::nullopt, "an unknown record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reader = snapshot::open_demo_bytes(c.bytes);
    ASSERT_TRUE(reader);
    const auto level = logging::capture_events([&] { return snapshot::demo_level_name(*reader); }).first;
    if (c.level) {
      ASSERT_TRUE(level);
      EXPECT_EQ(*level, *c.level);
    } else {
      ASSERT_FALSE(level);
      EXPECT_EQ(level.error().text(), c.error);
    }
  }
  testkit::TempDir dir;
  // A file that cannot be opened comes back as an error from the path overload.
  EXPECT_FALSE(snapshot::demo_level_name(dir / "missing.dm"));
}

TEST(DemoWriter, FinishingTheRecording) {
  testkit::TempDir dir;
  std::optional<DemoWriter> recording;
  // An empty slot gives false.
  EXPECT_FALSE(client::finish_demo(recording));

  recording = std::move(snapshot::create_demo(dir / "f.dm").value());
  ASSERT_TRUE(snapshot::demo_write_command(*recording, 0, "gamestate_end"));
  const auto events = logging::capture_events([&] { EXPECT_TRUE(client::finish_demo(recording)); });
  EXPECT_FALSE(recording);
  EXPECT_TRUE(events.empty());
  // The command was only buffered, so finding it in the file shows that finishing wrote the buffer
  // out.
  EXPECT_EQ(read_bytes(testkit::read_file(dir / "f.dm")).records.size(), 1u);

  // A disk that takes nothing: the buffered bytes cannot be written, and finishing says so once.
  auto full = snapshot::create_demo("/dev/full");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  recording = std::move(*full);
  // Still true: the result says a recording was there, and the failure goes to the log.
  const auto failed = logging::capture_events([&] { EXPECT_TRUE(client::finish_demo(recording)); });
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, logging::Level::Error);
  EXPECT_EQ(failed[0].target, "net::client");
  EXPECT_EQ(failed[0].message, "demo recording could not be finished");
  EXPECT_TRUE(failed[0].field("error"));
}

TEST(DemoWriter, WriteFailuresAreReportedAndTheFrameIsStillKept) {
  auto writer = snapshot::create_demo("/dev/full");
  if (!writer) GTEST_SKIP() << "no /dev/full here";
  // The 12 header bytes and the 9 of the record header fit in the buffer, but 8192 more do not.
  // The append has to flush, so the failure shows in this very call and not at closing.
  const std::string text(kDemoBufferBytes, 'x');
  const auto failed = snapshot::demo_write_command(*writer, 0, text);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, DemoErrorKind::Io);
  // Refused because the earlier failure is remembered, yet the frame becomes the next base all the
  // same.
  EXPECT_FALSE(snapshot::demo_write_snapshot(*writer, 0, numbered(5)));
  ASSERT_TRUE(writer->previous);
  EXPECT_EQ(writer->previous->number, 5u);
  // Closing after a failed write reports failure too, although nothing is left in the buffer.
  EXPECT_FALSE(snapshot::close_demo(*writer));
}

TEST(DemoReader, CreatingOverAnOldDemoTruncatesIt) {
  testkit::TempDir dir;
  // The old content is longer than the 12-byte header, so any of it left behind would show in the
  // comparison.
  const auto path = dir.write("old.dm", std::string(5000, 'z'));
  auto writer = snapshot::create_demo(path);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(snapshot::close_demo(*writer));
  EXPECT_EQ(testkit::read_file(path), kHeader);
}

// A good demo cut at every byte, and with bytes flipped: the reader ends, or fails with a reason, and
// never reads outside what it holds (the sanitizers watch).
TEST(DemoReader, HostileBytesNeverBreakIt) {
  std::mt19937 rng(24);
  std::vector<SnapshotFrame> frames;
  for (std::uint32_t n = 1; n <= 3; ++n) frames.push_back(snapshot::quantize_frame(random_frame(rng, n)));
  // Five records covering each kind, with a delta after the first snapshot. The last snapshot has
  // to stand alone because the new game state before it drops the base.
  const Bytes whole = DemoBytes()
                          .command("map mp_ruins")
                          .record(1, 5, frame_payload(nullptr, frames[0]))
                          .record(1, 6, frame_payload(&frames[0], frames[1]))
                          .record(2, 7, {})
                          .record(1, 8, frame_payload(nullptr, frames[2]))
                          .take();
  ASSERT_EQ(read_bytes(whole).records.size(), 5u);
  // The whole length is left out, so at least one record is lost each time. Cuts inside the header
  // are errors; a cut anywhere after it, even between two records, is an ordinary end.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const ReadBack back = read_bytes(cut);
    if (length < kDemoHeaderBytes) {
      EXPECT_TRUE(back.error) << length;
    } else {
      // The streamed text is evaluated only when the check fails, and then there is an error to
      // read from.
      EXPECT_FALSE(back.error) << length << ": " << back.error->text();
      EXPECT_LT(back.records.size(), 5u);
    }
  }
  // Three single-bit flips per trial, which may fall on the same byte. The header is spared, since
  // a changed magic would stop the reader before it met any record. No outcome is asserted, as
  // some flips still leave a readable demo.
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes damaged = whole;
    for (int flips = 0; flips < 3; ++flips)
      damaged[kDemoHeaderBytes + rng() % (damaged.size() - kDemoHeaderBytes)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    (void)read_bytes(damaged);
  }
}

}  // namespace
}  // namespace net
