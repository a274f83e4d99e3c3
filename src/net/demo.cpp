/*
 * Turns commands, snapshots and resets into a buffered stream of records, and such a stream back
 * into typed records. On the way out a record passes through write_demo_record and append, and
 * flush hands the gathered bytes to the file. On the way in open_demo or open_demo_bytes sets up
 * the buffer, check_header admits the demo, and read_demo_record then yields one record per call.
 * Writer and reader each keep the last frame in `previous`, and the two must change in step: both
 * replace it at a snapshot and drop it at a new game state.
 */
#include "net/demo.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "logging/log.h"
#include "net/server_command.h"
#include "util/bytes.h"
#include "util/utf8.h"

namespace net {
namespace {

// The closing zero counts: all 8 bytes are compared, and the protocol word follows at byte 8.
constexpr std::uint8_t kMagic[8] = {'O', 'V', 'K', 'D', 'E', 'M', 'O', 0};

DemoError io_error(std::error_code code) { return {DemoErrorKind::Io, code.message(), code}; }
DemoError invalid(std::string message) { return {DemoErrorKind::InvalidData, std::move(message), {}}; }

// ----- writing

DemoResult<void> flush(DemoWriter& writer) {
  // A failed write may have left part of a record in the file, and a reader could not find its
  // place in bytes added after that. Later callers get a plain I/O error; only the call that
  // failed carries the system's reason.
  if (writer.failed) return std::unexpected(io_error(std::make_error_code(std::errc::io_error)));
  if (writer.buffer.empty()) return {};
  const std::string_view bytes(reinterpret_cast<const char*>(writer.buffer.data()), writer.buffer.size());
  auto written = platform::write_all(writer.file.get(), bytes, platform::Sink::File);
  // Cleared before the result is looked at, so bytes that could not be written are dropped, not
  // tried again.
  writer.buffer.clear();
  if (!written) {
    writer.failed = true;
    return std::unexpected(io_error(written.error()));
  }
  return {};
}

// Keeps the bytes in call order. With 21 bytes waiting, a piece of 8171 fills the buffer to
// exactly 8192 and stays there, while one of 8172 first pushes the 21 out and is then buffered
// alone.
DemoResult<void> append(DemoWriter& writer, std::span<const std::uint8_t> bytes) {
  if (writer.failed) return std::unexpected(io_error(std::make_error_code(std::errc::io_error)));
  if (writer.buffer.size() + bytes.size() > kDemoBufferBytes) {
    if (auto flushed = flush(writer); !flushed) return flushed;
  }
  // A piece this large goes straight to the file. Nothing can be waiting ahead of it, since even
  // one buffered byte would have taken the sum past the limit and been flushed above.
  if (bytes.size() >= kDemoBufferBytes) {
    const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto written = platform::write_all(writer.file.get(), whole, platform::Sink::File);
    if (!written) {
      writer.failed = true;
      return std::unexpected(io_error(written.error()));
    }
    return {};
  }
  writer.buffer.insert(writer.buffer.end(), bytes.begin(), bytes.end());
  return {};
}

// ----- reading

enum class Got : std::uint8_t { All, End };

// Fills `out` whole, or reports that the bytes ended first (what was there is consumed either way).
DemoResult<Got> read_exact(DemoReader& reader, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    // Refilled only once it is used up, so a request can span refills: with 4 bytes left, a 9-byte
    // record header takes those 4, reads again and takes 5 more.
    if (reader.buffer_at == reader.buffer_end) {
      if (!reader.file) return Got::End;
      const ssize_t n = ::read(reader.file.get(), reader.buffer.data(), reader.buffer.size());
      if (n < 0) {
        // A signal came before any byte did, so the read is repeated.
        if (errno == EINTR) continue;
        return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
      }
      if (n == 0) return Got::End;
      reader.buffer_at = 0;
      reader.buffer_end = static_cast<std::size_t>(n);
    }
    const std::size_t take = std::min(out.size() - got, reader.buffer_end - reader.buffer_at);
    std::memcpy(out.data() + got, reader.buffer.data() + reader.buffer_at, take);
    reader.buffer_at += take;
    got += take;
  }
  return Got::All;
}

// A payload grows with the bytes that actually arrive, so a length the file cannot back costs nothing.
DemoResult<Got> read_payload(DemoReader& reader, std::uint32_t length) {
  // Clearing keeps the storage for the next record. A length of 0 skips the loop and gives All
  // with an empty payload.
  reader.payload.clear();
  while (reader.payload.size() < length) {
    const std::size_t at = reader.payload.size();
    const std::size_t piece = std::min<std::size_t>(length - at, kDemoBufferBytes);
    reader.payload.resize(at + piece);
    auto got = read_exact(reader, std::span(reader.payload).subspan(at));
    if (!got || *got == Got::End) return got;
  }
  return Got::All;
}

// Takes the reader by value and gives it back only when the header is good, so the reader a caller
// receives stands at the first record. A header cut short is an error here, unlike a cut record
// later on.
DemoResult<DemoReader> check_header(DemoReader reader) {
  std::uint8_t header[kDemoHeaderBytes];
  auto got = read_exact(reader, header);
  if (!got) return std::unexpected(got.error());
  if (*got == Got::End) {
    return std::unexpected(DemoError{DemoErrorKind::Io, "unexpected end of file", std::make_error_code(std::errc::io_error)});
  }
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::unexpected(invalid("not a demo file"));
  const auto protocol = util::load_le<std::uint32_t>(header + 8);
  if (protocol != kDemoProtocol)
    return std::unexpected(invalid(fmt::format("demo uses protocol {}, this client uses {}", protocol, kDemoProtocol)));
  return reader;
}

}  // namespace

DemoWriter& DemoWriter::operator=(DemoWriter&& other) noexcept {
  if (this != &other) {
    // What is still buffered belongs to the old file and has to go out before that file is
    // replaced. The assignment has no way to report a failure, so the result is dropped.
    if (file) (void)flush(*this);
    file = std::move(other.file);
    buffer = std::move(other.buffer);
    scratch = std::move(other.scratch);
    previous = std::move(other.previous);
    delta_run = other.delta_run;
    failed = other.failed;
  }
  return *this;
}

DemoWriter::~DemoWriter() {
  if (file) (void)flush(*this);
}

namespace snapshot {

DemoResult<DemoWriter> create_demo(const std::filesystem::path& path) {
  platform::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
  DemoWriter writer;
  writer.file = std::move(file);
  util::ByteWriter header;
  header.bytes(kMagic).u32(kDemoProtocol);
  // The 12 header bytes become the start of the buffer, and reserving the full size lets append
  // fill it without moving them.
  writer.buffer = header.take();
  writer.buffer.reserve(kDemoBufferBytes);
  return writer;
}

// The 9 header bytes hold the kind at 0, the value at 1 to 4 and the payload length at 5 to 8.
// Header and payload are appended separately, so a failed write can leave a cut record; as nothing
// follows it, a reader takes it for the end.
DemoResult<void> write_demo_record(DemoWriter& writer, DemoRecordKind kind, std::int32_t value,
                                   std::span<const std::uint8_t> payload) {
  // A record no reader accepts would end every playback there.
  if (payload.size() > kDemoMaxRecordBytes) return std::unexpected(invalid("a record is too large"));
  std::uint8_t header[kDemoRecordHeaderBytes];
  header[0] = static_cast<std::uint8_t>(kind);
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::memcpy(header + 1, &value, 4);
  std::memcpy(header + 5, &length, 4);
  if (auto done = append(writer, header); !done) return done;
  return append(writer, payload);
}

DemoResult<void> demo_write_command(DemoWriter& writer, std::int32_t value, std::string_view text) {
  return write_demo_record(writer, DemoRecordKind::Command, value,
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DemoResult<void> demo_write_reset(DemoWriter& writer, std::int32_t value) {
  // Without a previous frame the next snapshot gets no base, which also sets delta_run back to 0.
  writer.previous.reset();
  return write_demo_record(writer, DemoRecordKind::NewGameState, value, {});
}

DemoResult<void> demo_write_snapshot(DemoWriter& writer, std::int32_t value, const SnapshotFrame& frame) {
  const SnapshotFrame* base = nullptr;
  // delta_run is 0 after a snapshot that stands alone and 120 after the 120 deltas that may follow
  // it; at 120 this fails and the next snapshot starts a new chain.
  if (writer.previous && writer.delta_run < kDemoMaxDeltaRun) {
    // A repeated number cannot be a base: its distance of 0 is the mark of a frame without one.
    const std::uint32_t distance = frame.number - writer.previous->number;
    // The subtraction is unsigned, so a number that went backwards gives a huge distance: 7 after
    // 103 is 4294967200, and the frame stands alone.
    if (distance >= 1 && distance < kSnapshotRingSize) base = &*writer.previous;
  }
  writer.scratch.clear();
  write_frame(writer.scratch, base, frame);
  writer.delta_run = base != nullptr ? writer.delta_run + 1 : 0;
  auto done = write_demo_record(writer, DemoRecordKind::Snapshot, value, writer.scratch.data());
  // Assigning into the kept frame reuses its lists' storage.
  writer.previous = frame;
  return done;
}

// The file is closed even when the flush failed, and once it is gone the destructor does not flush
// again.
DemoResult<void> close_demo(DemoWriter& writer) {
  auto flushed = flush(writer);
  writer.file.reset();
  return flushed;
}

DemoResult<DemoReader> open_demo(const std::filesystem::path& path) {
  platform::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
  DemoReader reader;
  reader.file = std::move(file);
  reader.buffer.resize(kDemoBufferBytes);
  return check_header(std::move(reader));
}

DemoResult<DemoReader> open_demo_bytes(std::span<const std::uint8_t> bytes) {
  DemoReader reader;
  // Without a file read_exact never refills, so the buffer is the whole demo.
  reader.buffer.assign(bytes.begin(), bytes.end());
  reader.buffer_end = bytes.size();
  return check_header(std::move(reader));
}

// The kind is looked at only after the payload has been read, so an unknown kind with a cut
// payload ends the demo quietly instead of failing it.
DemoResult<std::optional<DemoRecord>> read_demo_record(DemoReader& reader) {
  std::uint8_t header[kDemoRecordHeaderBytes];
  auto got = read_exact(reader, header);
  if (!got) return std::unexpected(got.error());
  if (*got == Got::End) return std::nullopt;
  const std::uint8_t kind = header[0];
  const auto value = util::load_le<std::int32_t>(header + 1);
  const auto length = util::load_le<std::uint32_t>(header + 5);
  // Refused from the header alone, before any of the payload is read.
  if (length > kDemoMaxRecordBytes) return std::unexpected(invalid("a record is too large"));
  got = read_payload(reader, length);
  if (!got) return std::unexpected(got.error());
  if (*got == Got::End) return std::nullopt;

  switch (static_cast<DemoRecordKind>(kind)) {
    case DemoRecordKind::Command: {
      const std::string_view text(reinterpret_cast<const char*>(reader.payload.data()), reader.payload.size());
      if (!util::is_valid_utf8(text)) return std::unexpected(invalid("a command is not text"));
      return DemoRecord(demo::Command{value, std::string(text)});
    }
    case DemoRecordKind::Snapshot: {
      BitReader bits(reader.payload);
      auto frame = client::read_demo_snapshot(bits, reader.previous ? &*reader.previous : nullptr);
      if (!frame) return std::unexpected(invalid("a snapshot does not decode"));
      // Copied before the frame moves into the record, because the next delta needs it after the
      // caller has taken the record away. A failed decode returns earlier and leaves the old base
      // in place.
      reader.previous = *frame;
      return DemoRecord(demo::Snapshot{value, std::move(*frame)});
    }
    case DemoRecordKind::NewGameState:
      // The counterpart of demo_write_reset. A payload on this record is read past and ignored.
      reader.previous.reset();
      return DemoRecord(demo::NewGameState{value});
  }
  return std::unexpected(invalid("an unknown record"));
}

DemoResult<std::string> demo_level_name(const std::filesystem::path& path) {
  auto reader = open_demo(path);
  if (!reader) return std::unexpected(reader.error());
  return demo_level_name(*reader);
}

// Advances the caller's reader, which on success stands just behind the map command. Records on
// the way are fully decoded, so a broken snapshot ahead of the map is an error here too.
DemoResult<std::string> demo_level_name(DemoReader& reader) {
  for (;;) {
    auto record = read_demo_record(reader);
    if (!record) return std::unexpected(record.error());
    if (!*record) return std::unexpected(invalid("the demo names no level"));
    const auto* command = std::get_if<demo::Command>(&**record);
    if (command == nullptr) continue;
    // The parser hands out a map command only with a plain map name.
    auto parsed = ui::parse_server_command(command->text);
    if (parsed && std::holds_alternative<ui::command::Map>(*parsed)) return std::get<ui::command::Map>(*parsed).name;
  }
}

}  // namespace snapshot

namespace client {

bool finish_demo(std::optional<DemoWriter>& recording) {
  if (!recording) return false;
  // The slot is emptied before closing, so it is free whatever close_demo reports. True means
  // there was a recording, not that all of it reached the file.
  DemoWriter writer = std::move(*recording);
  recording.reset();
  if (auto closed = snapshot::close_demo(writer); !closed) {
    logging::error("net::client", "demo recording could not be finished", {{"error", closed.error().text()}});
  }
  return true;
}

}  // namespace client
}  // namespace net
