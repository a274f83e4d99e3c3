// The video file: an ISO base media file holding one AV1 track, written as the recording runs. The `ftyp`
// box and an `mdat` header go out at the start, each encoded packet is appended as one sample, and the
// `moov` box with the sample tables follows the last sample, after which the `mdat` size is written back.
// Sizes and offsets are 32-bit (no 64-bit boxes, no fragments, no edit list), so a file stays below 4 GiB:
// `fits` says whether one more sample still leaves room for the `moov` box.
//
//   auto file = mp4::File::create(path);           // then mp4::start_file(*file)
//   ... mp4::append_sample(*file, track, bytes, slot, key) ...
//   auto length = mp4::finish_file(*file, track);  // the finished file's length
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mp4 {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kMdatStart = 32;
inline constexpr std::uint64_t kFirstSampleOffset = 40;
inline constexpr std::size_t kWriteBufferBytes = 8 * 1024;

// A box: its 32-bit size (header included), its four-character type, the parts back to back.
Bytes write_box(std::string_view type, std::initializer_list<std::span<const std::uint8_t>> parts);

// The 4-byte `av1C` record from the encoder's sequence header OBU (header byte, one-byte size, payload).
std::array<std::uint8_t, 4> av1c_record(std::span<const std::uint8_t> sequence_header);

struct Mp4Track {
  std::array<std::uint8_t, 4> av1c{};
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> slots;
  std::vector<std::uint32_t> key_samples;  // 1-based sample numbers
  std::uint64_t mdat_start = kMdatStart;
  std::uint64_t end_offset = kFirstSampleOffset;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
};

struct SttsEntry {
  std::uint32_t count;
  std::uint32_t delta;
  bool operator==(const SttsEntry&) const = default;
};

// Each sample lasts until the next one's capture slot (the last lasts one tick), so dropped frames lengthen
// the sample before them; runs of equal durations share an entry.
std::vector<SttsEntry> stts_entries(std::span<const std::uint64_t> slots);
// The sum of the durations in 32-bit arithmetic.
std::uint32_t duration(std::span<const std::uint64_t> slots);

// The whole `moov` box of the track.
Bytes moov_box(const Mp4Track& track);

// Whether a sample of `size` bytes still fits with the `moov` box below 4 GiB.
bool fits(const Mp4Track& track, std::uint64_t size);

// The output file behind an 8 KiB write buffer. Errors carry the file system's text.
class File {
 public:
  static std::expected<File, std::string> create(const std::filesystem::path& path);

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> flush();
  std::expected<void, std::string> seek(std::uint64_t offset);
  std::expected<std::uint64_t, std::string> position();
  std::expected<std::uint64_t, std::string> length();
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  File(std::filesystem::path path, std::FILE* file);
  std::expected<void, std::string> failed(std::string_view what);

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Close> file_;
  std::unique_ptr<char[]> buffer_;
};

// Writes `ftyp` and the empty `mdat` header; the result is the `mdat` start.
std::expected<std::uint64_t, std::string> start_file(File& file);
// Appends one sample and records it in the track.
std::expected<void, std::string> append_sample(File& file, Mp4Track& track, std::span<const std::uint8_t> bytes,
                                               std::uint64_t slot, bool key_frame);
// Writes the `moov` box, writes back the `mdat` size, flushes; the result is the file's length.
std::expected<std::uint64_t, std::string> finish_file(File& file, const Mp4Track& track);

}  // namespace mp4
