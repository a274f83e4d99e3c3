#include "assets/zone/stream.h"

#include "assets/zone/drain.h"
#include "assets/zone/detail/ascii_string.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/bytes.h"
#include "util/check.h"
#include "util/utf8.h"

static_assert(std::endian::native == std::endian::little, "zone data is little-endian");

namespace assets::zone {

ZoneStream::ZoneStream(std::unique_ptr<ByteSource> body_reader)
    : body(std::move(body_reader)), buffer(new std::uint8_t[kBufferSize]()) {}
ZoneStream::ZoneStream(ZoneStream&&) noexcept = default;
ZoneStream& ZoneStream::operator=(ZoneStream&&) noexcept = default;
ZoneStream::~ZoneStream() = default;

namespace zone_stream {
namespace {

// Larger data is collected in steps as it arrives, so a declared size never sizes an allocation by itself.
constexpr std::size_t kFirstChunk = 1024 * 1024;

using detail::ascii_string_length;
using detail::kNoAsciiString;

ZoneResult<void> take_into(ZoneStream& s, std::size_t n, std::vector<std::uint8_t>& out) {
  out.reserve(std::min(n, kFirstChunk));
  const std::size_t buffered = std::min(n, s.buffer_fill - s.buffer_pos);
  out.insert(out.end(), s.buffer.get() + s.buffer_pos, s.buffer.get() + s.buffer_pos + buffered);
  s.buffer_pos += buffered;
  // The bytes taken so far; the room past them is sized once and filled as the body gives bytes, which may
  // be a few at a time (each inflate step ends with its input).
  std::size_t have = out.size();
  while (have < n) {
    const std::size_t left = n - have;
    if (left < ZoneStream::kBufferSize) {
      // The tail goes through the buffer, so the bytes after it are ready for the next read.
      out.resize(have);
      if (auto r = refill_buffer(s); !r) return std::unexpected(r.error());
      const std::size_t k = std::min(left, s.buffer_fill);
      out.insert(out.end(), s.buffer.get(), s.buffer.get() + k);
      s.buffer_pos = k;
      have += k;
      continue;
    }
    // Large data is inflated straight into its place; the room grows only as bytes arrive.
    if (out.size() < have + ZoneStream::kBufferSize) {
      std::size_t next = std::min(n, std::max(out.size() * 2, have + ZoneStream::kBufferSize));
      // A step that would leave less than the buffer holds takes that rest as well, so no tail is inflated
      // into the buffer only to be copied out of it.
      if (n - next < ZoneStream::kBufferSize) next = n;
      out.resize(next);
    }
    auto count = s.body->read(std::span(out.data() + have, out.size() - have));
    if (!count || *count == 0) {
      out.resize(have);
      if (!count) return std::unexpected(ZoneError::io(count.error()));
      return std::unexpected(ZoneError::unexpected_end());
    }
    have += *count;
  }
  out.resize(have);
  s.consumed += n;
  return {};
}

#if defined(__SSE2__)
// The zero bytes and the non-ASCII bytes among the 64 at `from`, one bit per byte.
struct ByteMasks {
  std::uint64_t zeros;
  std::uint64_t high;
};

inline ByteMasks byte_masks(const std::uint8_t* from) {
  std::uint64_t zeros = 0, high = 0;
  for (unsigned j = 0; j < 4; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * j));
    zeros |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))}
             << (16 * j);
    high |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(v))} << (16 * j);
  }
  return {zeros, high};
}
#endif

void check_room(const RecordCursor& c, std::size_t width) {
  ORVIK_CHECK(c.position + width <= c.bytes.size(), "record read past the end of its bytes");
}

}  // namespace

ZoneResult<void> refill_buffer(ZoneStream& s) {
  s.buffer_pos = 0;
  s.buffer_fill = 0;
  auto count = s.body->read(std::span(s.buffer.get(), ZoneStream::kBufferSize));
  if (!count) return std::unexpected(ZoneError::io(count.error()));
  if (*count == 0) return std::unexpected(ZoneError::unexpected_end());
  s.buffer_fill = *count;
  return {};
}

ZoneResult<void> pass_body_bytes(ZoneStream& s, std::uint64_t n) {
  std::uint64_t left = n;
  while (left > 0) {
    if (s.buffer_pos == s.buffer_fill) {
      if (auto r = refill_buffer(s); !r) return std::unexpected(r.error());
    }
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, s.buffer_fill - s.buffer_pos));
    s.buffer_pos += k;
    left -= k;
  }
  s.consumed += n;
  return {};
}

ZoneResult<void> read_exact(ZoneStream& s, std::span<std::uint8_t> dest) {
  std::size_t done = 0;
  while (done < dest.size()) {
    if (s.buffer_pos == s.buffer_fill) {
      // Large data is inflated straight into its place; the tail goes through the buffer, so the bytes
      // after it are ready for the next read.
      if (dest.size() - done >= ZoneStream::kBufferSize) {
        auto count = s.body->read(dest.subspan(done));
        if (!count) return std::unexpected(ZoneError::io(count.error()));
        if (*count == 0) return std::unexpected(ZoneError::unexpected_end());
        done += *count;
        continue;
      }
      if (auto r = refill_buffer(s); !r) return std::unexpected(r.error());
    }
    const std::size_t k = std::min(dest.size() - done, s.buffer_fill - s.buffer_pos);
    std::memcpy(dest.data() + done, s.buffer.get() + s.buffer_pos, k);
    s.buffer_pos += k;
    done += k;
  }
  s.consumed += dest.size();
  return {};
}

ZoneResult<bool> at_end(ZoneStream& s) {
  if (s.buffer_pos < s.buffer_fill) return false;
  s.buffer_pos = 0;
  s.buffer_fill = 0;
  auto count = s.body->read(std::span(s.buffer.get(), ZoneStream::kBufferSize));
  if (!count) return std::unexpected(ZoneError::io(count.error()));
  s.buffer_fill = *count;
  return *count == 0;
}

ZoneResult<std::uint64_t> drain(ZoneStream& s) {
  for (;;) {
    s.consumed += s.buffer_fill - s.buffer_pos;
    s.buffer_pos = s.buffer_fill;
    auto end = at_end(s);
    if (!end) return std::unexpected(end.error());
    if (*end) return s.consumed;
  }
}

void push_block(ZoneStream& s, ZoneBlock block) {
  s.block_stack.push_back({block, s.block_cursors[static_cast<std::size_t>(block)]});
}

ZoneResult<void> pop_block(ZoneStream& s) {
  if (s.block_stack.empty()) return std::unexpected(ZoneError::block_underflow());
  const BlockStackEntry top = s.block_stack.back();
  s.block_stack.pop_back();
  if (top.block == ZoneBlock::Temp) s.block_cursors[static_cast<std::size_t>(ZoneBlock::Temp)] = top.saved_cursor;
  return {};
}

ZoneResult<ZoneBlock> current_block(const ZoneStream& s) {
  if (s.block_stack.empty()) return std::unexpected(ZoneError::block_underflow());
  return s.block_stack.back().block;
}

ZoneResult<BlockData> alloc_block_data(ZoneStream& s, std::uint32_t alignment, std::uint32_t n) {
  auto block = current_block(s);
  if (!block) return std::unexpected(block.error());
  auto addr = place_in(s, *block, alignment, n);
  if (!addr) return std::unexpected(addr.error());
  BlockData out{*addr, {}};
  if (is_runtime_block(*block)) {
    out.bytes.assign(n, 0);
  } else if (auto r = take_into(s, n, out.bytes); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

ZoneResult<BlockData> skip_block_data(ZoneStream& s, std::uint32_t alignment, std::uint32_t n) {
  if (s.keep && !s.pass_over) return alloc_block_data(s, alignment, n);
  auto block = current_block(s);
  if (!block) return std::unexpected(block.error());
  auto addr = place_in(s, *block, alignment, n);
  if (!addr) return std::unexpected(addr.error());
  if (!is_runtime_block(*block)) {
    if (auto r = pass_body_bytes(s, n); !r) return std::unexpected(r.error());
  }
  return BlockData{*addr, {}};
}

ZoneResult<BlockData> skip_unshared_block_data(ZoneStream& s, std::uint32_t alignment, std::uint32_t n) {
  if (keeps_shared_data(s)) return alloc_block_data(s, alignment, n);
  return skip_block_data(s, alignment, n);
}

ZoneResult<Addr> reserve_block_data(ZoneStream& s, std::uint32_t alignment, std::uint32_t n) {
  auto block = current_block(s);
  if (!block) return std::unexpected(block.error());
  return place_in(s, *block, alignment, n);
}

ZoneResult<Addr> reserve_alias_slot(ZoneStream& s) { return place_in(s, ZoneBlock::Virtual, 4, 4); }

// The common case of an inline string, checked in one go: an ASCII string that lies whole in the buffer and
// fits its block is placed and taken, and its bytes are given where they lie in the buffer.
namespace {
std::optional<std::string_view> take_buffered_text(ZoneStream& s, Addr& addr) {
  if (s.block_stack.empty()) return std::nullopt;
  const std::uint8_t* from = s.buffer.get() + s.buffer_pos;
  const std::size_t k = ascii_string_length(from, s.buffer_fill - s.buffer_pos);
  if (k == kNoAsciiString) return std::nullopt;
  const ZoneBlock block = s.block_stack.back().block;
  const auto b = static_cast<std::size_t>(block);
  const std::uint64_t end = static_cast<std::uint64_t>(s.block_cursors[b]) + k + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(from), k);
  if (end > s.block_sizes[b]) return std::nullopt;
  s.buffer_pos += k + 1;
  s.consumed += k + 1;
  addr = Addr{block, s.block_cursors[b]};
  s.block_cursors[b] = static_cast<std::uint32_t>(end);
  s.high_water[b] = std::max(s.high_water[b], static_cast<std::uint32_t>(end));
  return bytes;
}
}  // namespace

ZoneResult<Addr> take_inline_text(ZoneStream& s, std::string& text) {
  Addr buffered{};
  if (const auto bytes = take_buffered_text(s, buffered)) {
    text.assign(*bytes);
    return buffered;
  }
  // A string has no declared length, but it must fit the room left in the current block: bytes past that
  // room are counted, not kept, so a long run without a zero byte never grows an allocation beyond the
  // block. Such a string is refused once its end is found, as any string too long for its block is.
  std::size_t room = 0;
  if (!s.block_stack.empty()) {
    const auto b = static_cast<std::size_t>(s.block_stack.back().block);
    if (s.block_sizes[b] > s.block_cursors[b]) room = s.block_sizes[b] - s.block_cursors[b];
  }
  text.clear();
  std::uint64_t length = 0;
  const auto take = [&](const std::uint8_t* from, std::size_t k) {
    if (text.size() < room) text.append(reinterpret_cast<const char*>(from), std::min(k, room - text.size()));
    length += k;
  };
  // Most strings lie whole in the buffer: one search, one copy.
  const std::uint8_t* from = s.buffer.get() + s.buffer_pos;
  std::size_t available = s.buffer_fill - s.buffer_pos;
  const void* zero = std::memchr(from, 0, available);
  if (zero != nullptr) {
    const auto k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - from);
    take(from, k);
    s.buffer_pos += k + 1;
    s.consumed += k + 1;
  } else {
    take(from, available);
    s.buffer_pos += available;
    s.consumed += available;
    for (;;) {
      if (auto r = refill_buffer(s); !r) return std::unexpected(r.error());
      from = s.buffer.get();
      available = s.buffer_fill;
      zero = std::memchr(from, 0, available);
      const std::size_t k =
          zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - from) : available;
      take(from, k);
      s.buffer_pos = zero != nullptr ? k + 1 : k;
      s.consumed += s.buffer_pos;
      if (zero != nullptr) break;
    }
  }
  auto block = current_block(s);
  if (!block) return std::unexpected(block.error());
  auto addr = place_in(s, *block, 1, length + 1);
  if (!addr) return std::unexpected(addr.error());
  ORVIK_CHECK(text.size() == length, "a string that fits its block was not kept whole");
  // Invalid sequences become U+FFFD, one per maximal invalid prefix; valid text is left as it is.
  if (!util::is_ascii(text)) text = util::lossy_utf8(text);
  return addr;
}

ZoneResult<void> take_inline_texts(ZoneStream& s, std::size_t count, std::uint32_t origin, std::string& run,
                                   PlacedTexts& placed, std::vector<std::pair<std::size_t, std::string>>& repaired) {
  std::size_t done = 0;
  while (done < count) {
    // The common case without a call per string: ASCII strings lying whole in the buffer that fit their
    // block. The stream's state is carried in locals and written back once, and the strings' bytes are
    // copied to the run in one go.
    if (!s.block_stack.empty()) {
      const auto b = static_cast<std::size_t>(s.block_stack.back().block);
      const std::uint64_t size = s.block_sizes[b];
      std::uint64_t cursor = s.block_cursors[b];
      const std::uint8_t* const buffer = s.buffer.get();
      const std::size_t start = s.buffer_pos;
      std::size_t pos = start;
#if defined(__SSE2__)
      // Table cells are short and of every length, so a string is not scanned on its own: 64 bytes at a
      // time are turned into masks of their zero and non-ASCII bytes, and each string ends at the next zero
      // bit. Whatever this leaves (a non-ASCII byte, the block's end, the buffer's last bytes) goes on below.
      for (std::size_t base = pos; done < count && base + 64 <= s.buffer_fill; base += 64) {
        auto [zeros, high] = byte_masks(buffer + base);
        // Most steps hold only ASCII and lie whole within the block's room: then every zero bit ends a
        // string to take without a check of its own. A string's place follows from where it starts in the
        // buffer, as the strings lie back to back in both.
        if (high == 0 && cursor + (base + 64 - pos) <= size) {
          // No more than 64 strings end in a step, so with that many still wanted none is counted.
          if (count - done >= 64) {
            const std::uint64_t shift = cursor - pos;
            const std::size_t at = placed.size();
            placed.resize(at + 64);
            PlacedText* out = placed.data() + at;
            for (; zeros != 0; zeros &= zeros - 1) {
              const std::size_t end = base + static_cast<std::size_t>(std::countr_zero(zeros));
              *out++ = PlacedText{static_cast<std::uint32_t>(pos + shift - origin),
                                  static_cast<std::uint32_t>(end - pos)};
              pos = end + 1;
            }
            const auto found = static_cast<std::size_t>(out - (placed.data() + at));
            placed.resize(at + found);
            done += found;
            cursor = pos + shift;
            continue;
          }
        }
        bool stop = false;
        while (done < count) {
          if (zeros == 0) {
            // The string goes on into the next 64 bytes; a non-ASCII byte in it leaves it to the scan below.
            stop = high != 0;
            break;
          }
          const auto z = static_cast<unsigned>(std::countr_zero(zeros));
          const std::uint64_t length = base + z - pos;
          if ((high & ((std::uint64_t{1} << z) - 1)) != 0 || cursor + length + 1 > size) {
            stop = true;
            break;
          }
          placed.push_back(PlacedText{static_cast<std::uint32_t>(cursor - origin), static_cast<std::uint32_t>(length)});
          cursor += length + 1;
          pos = base + z + 1;
          ++done;
          zeros &= zeros - 1;
          high &= ~((std::uint64_t{2} << z) - 1);
        }
        if (stop) break;
      }
#endif
      while (done < count) {
        const std::uint8_t* from = buffer + pos;
        const std::size_t k = ascii_string_length(from, s.buffer_fill - pos);
        if (k == kNoAsciiString || cursor + k + 1 > size) break;
        placed.push_back(PlacedText{static_cast<std::uint32_t>(cursor - origin), static_cast<std::uint32_t>(k)});
        cursor += k + 1;
        pos += k + 1;
        ++done;
      }
      run.append(reinterpret_cast<const char*>(buffer + start), pos - start);
      s.buffer_pos = pos;
      s.consumed += pos - start;
      s.block_cursors[b] = static_cast<std::uint32_t>(cursor);
      s.high_water[b] = std::max(s.high_water[b], static_cast<std::uint32_t>(cursor));
      if (done == count) break;
    }
    // Everything else, one string at a time.
    std::string text;
    auto addr = take_inline_text(s, text);
    if (!addr) return std::unexpected(addr.error());
    // The string lies just before the cursor: its placed length is what the cursor moved, less its zero.
    const std::uint32_t length = s.block_cursors[static_cast<std::size_t>(addr->block)] - addr->offset - 1;
    placed.push_back(PlacedText{addr->offset - origin, length});
    if (text.size() == length) {
      run.append(text);
    } else {
      run.append(length, '\x01');
      repaired.emplace_back(placed.size() - 1, std::move(text));
    }
    run.push_back('\0');
    ++done;
  }
  return {};
}

SharedText find_passed_text(ZoneStream& s, Addr addr) {
  const auto found = [&](const ZoneStream::PassedText& passed) {
    auto text = std::make_shared<const std::string>(s.passed_text, passed.offset, passed.length);
    register_shared<std::string>(s, addr, text);
    return text;
  };
  // From the last noted back, strings and runs of them in the order they were noted.
  std::size_t texts = s.passed_texts.size();
  std::size_t runs = s.passed_runs.size();
  while (texts > 0 || runs > 0) {
    if (runs > 0 && s.passed_runs[runs - 1].noted_after >= texts) {
      const ZoneStream::PassedRun& run = s.passed_runs[--runs];
      if (run.start.block != addr.block || addr.offset < run.start.offset) continue;
      for (std::uint32_t i = run.count; i > 0; --i) {
        const ZoneStream::PassedText& passed = s.passed_run_texts[run.from + i - 1];
        if (run.start.offset + passed.addr.offset == addr.offset) return found(passed);
      }
      continue;
    }
    const ZoneStream::PassedText& passed = s.passed_texts[--texts];
    if (passed.addr == addr) return found(passed);
  }
  return nullptr;
}

ZoneResult<void> pass_text(ZoneStream& s) {
  Addr buffered{};
  if (const auto bytes = take_buffered_text(s, buffered)) {
    s.passed_texts.push_back({buffered, static_cast<std::uint32_t>(s.passed_text.size()),
                              static_cast<std::uint32_t>(bytes->size())});
    s.passed_text += *bytes;
    return {};
  }
  s.pass_scratch.clear();
  auto addr = take_inline_text(s, s.pass_scratch);
  if (!addr) return std::unexpected(addr.error());
  s.passed_texts.push_back({*addr, static_cast<std::uint32_t>(s.passed_text.size()),
                            static_cast<std::uint32_t>(s.pass_scratch.size())});
  s.passed_text += s.pass_scratch;
  return {};
}

ZoneResult<SharedText> read_cstring(ZoneStream& s, ZonePointer pointer) {
  if (pointer.is_null()) return SharedText{};
  if (pointer.is_insert()) return std::unexpected(ZoneError::bad_pointer(pointer.word()));
  if (pointer.is_addr()) {
    if (auto found = find_shared<std::string>(s, pointer.addr())) return found;
    if (s.pass_over) return stand_in<std::string>();
    if (auto passed = find_passed_text(s, pointer.addr())) return passed;
    return std::unexpected(ZoneError::bad_offset(pointer.addr()));
  }
  if (s.pass_over) {
    if (auto passed = pass_text(s); !passed) return std::unexpected(passed.error());
    return stand_in<std::string>();
  }
  std::string text;
  auto addr = take_inline_text(s, text);
  if (!addr) return std::unexpected(addr.error());
  auto shared = std::make_shared<const std::string>(std::move(text));
  register_shared<std::string>(s, *addr, shared);
  return shared;
}

std::string read_fixed_text(RecordCursor& c, std::size_t width) {
  check_room(c, width);
  const auto field = c.bytes.subspan(c.position, width);
  c.position += width;
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return util::lossy_utf8(std::string_view(reinterpret_cast<const char*>(field.data()),
                                           static_cast<std::size_t>(end - field.begin())));
}

}  // namespace zone_stream
}  // namespace assets::zone
