// Demo files: what one client received from a server, server command texts and snapshots, each stamped
// with the time it arrived. The file is "OVKDEMO" and a zero byte, the protocol number (28) as a 32-bit
// little-endian word, then records of a kind byte (0 command, 1 snapshot, 2 new game state), a 32-bit time,
// a 32-bit length and the payload. A snapshot is coded against the snapshot record before it, so a reader
// decodes the records in order; a new game state ends every such chain, and so does every 121st snapshot.
//
// A damaged demo is an error with a reason, never a crash or an allocation beyond the bytes the file holds.
// A file cut off inside a record simply ends there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "net/bits.h"
#include "net/snapshot.h"
#include "platform/descriptor.h"

namespace net {

enum class DemoErrorKind : std::uint8_t { Io, InvalidData };

struct DemoError {
  DemoErrorKind kind = DemoErrorKind::Io;
  std::string message;
  std::error_code code;  // for Io
  const std::string& text() const { return message; }
};

template <class T>
using DemoResult = std::expected<T, DemoError>;

enum class DemoRecordKind : std::uint8_t { Command = 0, Snapshot = 1, NewGameState = 2 };

inline constexpr std::uint32_t kDemoProtocol = 28;
inline constexpr std::size_t kDemoHeaderBytes = 12;
inline constexpr std::size_t kDemoRecordHeaderBytes = 9;
inline constexpr std::uint32_t kDemoMaxRecordBytes = 4 * 1024 * 1024;
inline constexpr std::uint32_t kDemoMaxDeltaRun = 120;
inline constexpr std::size_t kDemoBufferBytes = 8192;

namespace demo {

struct Command {
  std::int32_t value = 0;
  std::string text;
};
struct Snapshot {
  std::int32_t value = 0;
  SnapshotFrame frame;
};
struct NewGameState {
  std::int32_t value = 0;
};

}  // namespace demo

using DemoRecord = std::variant<demo::Command, demo::Snapshot, demo::NewGameState>;

// Recording: the file, its write buffer (the header goes in first, so it reaches the file with the first
// flush), the scratch bits of every snapshot payload, and the frame the next snapshot is coded against.
// Only the functions below touch the members.
struct DemoWriter {
  platform::Fd file;
  std::vector<std::uint8_t> buffer;  // at most kDemoBufferBytes waiting
  BitWriter scratch;
  std::optional<SnapshotFrame> previous;
  std::uint32_t delta_run = 0;  // consecutive snapshots coded against a base
  bool failed = false;          // a write failed: nothing more reaches the file

  DemoWriter() = default;
  DemoWriter(DemoWriter&&) noexcept = default;
  DemoWriter& operator=(DemoWriter&& other) noexcept;
  // Writes out what is buffered, without telling anyone whether that worked.
  ~DemoWriter();
};

// Playback: the bytes come from a file through an 8 KiB buffer, or from memory held in the buffer whole.
struct DemoReader {
  platform::Fd file;  // none for a demo in memory
  std::vector<std::uint8_t> buffer;
  std::size_t buffer_at = 0;
  std::size_t buffer_end = 0;
  std::vector<std::uint8_t> payload;  // reused for every record
  std::optional<SnapshotFrame> previous;
};

namespace snapshot {

// Creates the file, or truncates it.
DemoResult<DemoWriter> create_demo(const std::filesystem::path& path);
DemoResult<void> write_demo_record(DemoWriter& writer, DemoRecordKind kind, std::int32_t value,
                                   std::span<const std::uint8_t> payload);
DemoResult<void> demo_write_command(DemoWriter& writer, std::int32_t value, std::string_view text);
// Forgets the previous frame: the next snapshot stands alone.
DemoResult<void> demo_write_reset(DemoWriter& writer, std::int32_t value);
// Keeps the frame as the next base, even when the write fails.
DemoResult<void> demo_write_snapshot(DemoWriter& writer, std::int32_t value, const SnapshotFrame& frame);
DemoResult<void> close_demo(DemoWriter& writer);

DemoResult<DemoReader> open_demo(const std::filesystem::path& path);
// A demo in memory, copied: what a fuzzer or a test feeds the reader.
DemoResult<DemoReader> open_demo_bytes(std::span<const std::uint8_t> bytes);
// A record, nothing at the end of the demo, or the reason the demo cannot be read on.
DemoResult<std::optional<DemoRecord>> read_demo_record(DemoReader& reader);

// The level of the first map command: a plain map name, safe to put into a path.
DemoResult<std::string> demo_level_name(const std::filesystem::path& path);
DemoResult<std::string> demo_level_name(DemoReader& reader);

}  // namespace snapshot

namespace client {

// Takes the recording out of its slot and closes it; false when there was none. A failure is logged.
bool finish_demo(std::optional<DemoWriter>& recording);

}  // namespace client
}  // namespace net
