// The zone stream: the reader of one fastfile's inflated body. It hands out body bytes through a 64 KiB
// buffer, keeps the accounting of the nine memory blocks (sizes, cursors, high-water marks, the stack of
// current blocks), places every datum in the current block, reads NUL-terminated strings, and holds the
// table of shared objects through which address words find what was read earlier.
//
// Every record reader works on a ZoneStream through the zone_stream:: operations below:
//
//   auto header = zone_stream::alloc_block_data(stream, 4, 16);
//   RecordCursor cursor = zone_stream::cursor(*header);
//   auto name = zone_stream::read_ptr(cursor);
//
// Data is placed in a block before it is read: a declared size is checked against the block's size first,
// and stream bytes are collected as they arrive, so no allocation is ever sized by an unchecked number.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "assets/zone/asset_type.h"
#include "assets/zone/layout.h"
#include "assets/zone/shared_table.h"
#include "assets/zone/source.h"
#include "assets/zone/zone_error.h"
#include "util/byte_list.h"
#include "util/bytes.h"
#include "util/check.h"

namespace assets::zone {

template <class T>
using ZoneResult = std::expected<T, ZoneError>;

// A string read from a zone, shared by every record that names it. Null means "no string".
using SharedText = std::shared_ptr<const std::string>;

// An array read from a zone: immutable and shared. Never null; an empty array is a valid value.
template <class E>
using SharedArray = std::shared_ptr<const std::vector<E>>;

class AssetDb;

// The walks of entries passed over through their layouts, kept by the walk (layout_walk.cpp).
struct EntryTraces;
void drop_entry_traces(EntryTraces* traces);

// Supplied by a consumer of a zone: which assets it wants and whether their bulk data is kept.
class AssetFilter {
 public:
  virtual ~AssetFilter() = default;
  // Whether the consumer wants assets of this type from the asset list.
  virtual bool wants(AssetType type) const = 0;
  // Whether wanted data is kept in memory; when false, readers may pass over bulk data.
  virtual bool keep_data() const = 0;
  // Whether nested references of this type go through the asset database and are read keeping data.
  virtual bool wants_nested(AssetType type) const = 0;
  // Whether the records of an unwanted type may be passed over: read for their length alone, with nothing
  // built or registered (the drawing records through their layouts, layout.h, the others through their
  // readers). Only for a consumer whose wanted records name nothing of them by address but
  // strings (a wanted record naming any other part of one is refused with a bad offset). Never with an
  // asset database.
  virtual bool passes_over(AssetType) const { return false; }
};

// Attached to a stream by the database form of the load driver.
struct ZoneResolver {
  AssetDb* db = nullptr;
  const AssetFilter* filter = nullptr;
  std::uint8_t zone = 0;
};

// A decoded pointer word: null, inline, insert, or the address of data read earlier. Carried as the pair
// (offset, tag): tags 0 to 8 are the block of an address.
struct ZonePointer {
  static constexpr std::uint8_t kNullTag = 9;
  static constexpr std::uint8_t kInlineTag = 10;
  static constexpr std::uint8_t kInsertTag = 11;

  std::uint32_t offset = 0;
  std::uint8_t tag = kNullTag;

  static constexpr ZonePointer null() { return {0, kNullTag}; }
  static constexpr ZonePointer inline_data() { return {0, kInlineTag}; }
  static constexpr ZonePointer insert() { return {0, kInsertTag}; }
  static constexpr ZonePointer at(Addr addr) { return {addr.offset, static_cast<std::uint8_t>(addr.block)}; }

  constexpr bool is_null() const { return tag == kNullTag; }
  constexpr bool is_inline() const { return tag == kInlineTag; }
  constexpr bool is_insert() const { return tag == kInsertTag; }
  constexpr bool is_addr() const { return tag < kZoneBlockCount; }
  constexpr Addr addr() const { return {static_cast<ZoneBlock>(tag), offset}; }
  // The pointer word this pointer decodes from.
  constexpr std::uint32_t word() const {
    if (is_null()) return 0;
    if (is_inline()) return 0xFFFFFFFFu;
    if (is_insert()) return 0xFFFFFFFEu;
    return ((static_cast<std::uint32_t>(tag) << 28) | offset) + 1;
  }
  bool operator==(const ZonePointer&) const = default;
};

// Bytes placed in a block: where they lie, and the bytes themselves (zeros for a runtime block; empty when
// they were skipped).
struct BlockData {
  Addr addr;
  std::vector<std::uint8_t> bytes;
};

// The bytes of one record with a read position and the record's own address, so readers can name the
// address of the field they are at (the alias of a shared reference read through it).
struct RecordCursor {
  static constexpr std::uint8_t kNoBlock = 255;

  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  std::uint32_t base_offset = 0;
  std::uint8_t block = kNoBlock;

  // The address of the byte at the read position; none when the bytes lie in no block.
  std::optional<Addr> field_addr() const {
    if (block == kNoBlock) return std::nullopt;
    return Addr{static_cast<ZoneBlock>(block), base_offset + static_cast<std::uint32_t>(position)};
  }
};

struct BlockStackEntry {
  ZoneBlock block;
  std::uint32_t saved_cursor;
};

// One fastfile body being read. Owned by the loaded zone and used by one thread at a time.
struct ZoneStream {
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit ZoneStream(std::unique_ptr<ByteSource> body_reader);
  ZoneStream(ZoneStream&&) noexcept;
  ZoneStream& operator=(ZoneStream&&) noexcept;
  ~ZoneStream();

  std::unique_ptr<ByteSource> body;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t buffer_pos = 0;
  std::size_t buffer_fill = 0;
  std::uint64_t consumed = 0;

  std::vector<BlockStackEntry> block_stack;
  std::array<std::uint32_t, kZoneBlockCount> block_sizes{};
  std::array<std::uint32_t, kZoneBlockCount> block_cursors{};
  std::array<std::uint32_t, kZoneBlockCount> high_water{};

  // When false, skip_block_data passes over data instead of reading it.
  bool keep = true;
  // Set while the consumer keeps the data of what it wants (the filter's keep_data). Then what a wanted
  // record may share by address with a record read without keeping data (constants, state bits, water
  // grids, image pixels) is read whole even while keep is clear, so the wanted one finds it whole; a
  // record nobody wants still goes with the zone.
  bool keep_shared = false;
  // Set while an entry is passed over (AssetFilter::passes_over): its strings and records are read for
  // their length but not built, nothing is registered, and an address word it holds finds a stand-in.
  bool pass_over = false;
  // The strings passed over, end to end, and where each was placed: a wanted record naming one by address
  // still finds it, made into a shared string then.
  struct PassedText {
    Addr addr;
    std::uint32_t offset;
    std::uint32_t length;
  };
  std::string passed_text;
  std::vector<PassedText> passed_texts;
  // Strings passed over that were placed together, as a run: each of `passed_run_texts` [from, from +
  // count) placed `addr.offset` bytes after the run's start. A run was noted after the first `noted_after`
  // of passed_texts and before the rest.
  struct PassedRun {
    Addr start;
    std::uint32_t from;
    std::uint32_t count;
    std::size_t noted_after;
  };
  std::vector<PassedText> passed_run_texts;
  std::vector<PassedRun> passed_runs;
  std::string pass_scratch;
  // Whether an entry passed over is walked through the layout of its record, where it has one, rather than
  // through its reader; both take the same bytes and give the same refusals (cleared to compare them).
  bool walk_layouts = true;
  // The fixed parts and elements of the records walked through their layouts while passing over.
  std::vector<std::uint8_t> walk_scratch;
  // The last record walked that places everything in the block current where it starts (a technique),
  // taken whole from the buffer: its bytes, the alignment it was placed at, the residue of its place,
  // where its placements ended from there and the strings it passed over, placed from there. The same
  // bytes met again placed at the same residue, with room for them, are walked the same way, so they are
  // taken at once.
  struct WalkedRecord {
    std::vector<std::uint8_t> bytes;
    std::uint32_t alignment = 0;
    std::uint32_t residue = 0;
    std::uint32_t placed = 0;
    std::vector<PassedText> texts;
  };
  WalkedRecord walked;
  // The last two entries of each kind walked whole from the buffer, kept so that an entry whose bytes the walk
  // reads are the same as one of theirs is taken at once.
  std::unique_ptr<EntryTraces, void (*)(EntryTraces*)> entry_traces{nullptr, &drop_entry_traces};
  std::optional<ZoneResolver> resolver;
  SharedTable shared;
  // The brush plane arrays read inline, by the address of their first plane: their plane counts. An
  // address inside one names the plane that starts there.
  std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint32_t> plane_runs;
};

namespace zone_stream {

// Copies the next dest.size() body bytes; Io when the body ends first.
// Takes the next n body bytes and drops them.
ZoneResult<void> pass_body_bytes(ZoneStream& stream, std::uint64_t n);
// Fills the empty buffer with the next body bytes; UnexpectedEnd when there are none.
ZoneResult<void> refill_buffer(ZoneStream& stream);
ZoneResult<void> read_exact(ZoneStream& stream, std::span<std::uint8_t> dest);
// True when the body has no more bytes.
ZoneResult<bool> at_end(ZoneStream& stream);

void push_block(ZoneStream& stream, ZoneBlock block);
// Leaving Temp gives back the space used since it was entered.
ZoneResult<void> pop_block(ZoneStream& stream);
// The block on top of the stack; BlockUnderflow when none is current.
ZoneResult<ZoneBlock> current_block(const ZoneStream& stream);

// Rounds the block's cursor up to the alignment (0 counts as 1), checks the end of n bytes from there
// against the block's size, in 64 bits so that a cursor near the top of the 32-bit range can never wrap
// round to a small offset, and moves the cursor past them; gives where they start.
inline ZoneResult<Addr> place_in(ZoneStream& stream, ZoneBlock block, std::uint32_t alignment, std::uint64_t n) {
  const auto b = static_cast<std::size_t>(block);
  const std::uint64_t a = alignment == 0 ? 1 : alignment;
  const std::uint64_t cursor = stream.block_cursors[b];
  // The records' alignments are powers of two, rounded with a mask; any other takes the division.
  const std::uint64_t rounded = (a & (a - 1)) == 0 ? (cursor + a - 1) & ~(a - 1) : (cursor + a - 1) / a * a;
  const std::uint64_t end = rounded + n;
  if (end > stream.block_sizes[b]) return std::unexpected(ZoneError::block_overflow(block, end, stream.block_sizes[b]));
  stream.block_cursors[b] = static_cast<std::uint32_t>(end);
  stream.high_water[b] = std::max(stream.high_water[b], static_cast<std::uint32_t>(end));
  return Addr{block, static_cast<std::uint32_t>(rounded)};
}

// Places n bytes at the alignment (0 counts as 1) in the current block and reads them.
ZoneResult<BlockData> alloc_block_data(ZoneStream& stream, std::uint32_t alignment, std::uint32_t n);
// As alloc_block_data while keep is set (and nothing is passed over); otherwise places the bytes and passes
// over them.
ZoneResult<BlockData> skip_block_data(ZoneStream& stream, std::uint32_t alignment, std::uint32_t n);
// As skip_block_data, for data a wanted record may share by address: read while keep or keep_shared is set.
ZoneResult<BlockData> skip_unshared_block_data(ZoneStream& stream, std::uint32_t alignment, std::uint32_t n);
// Whether the data that records share by address is read: keep or keep_shared.
inline bool keeps_shared_data(const ZoneStream& stream) {
  return !stream.pass_over && (stream.keep || stream.keep_shared);
}
// Places n bytes without reading any (with n = 0: aligns the cursor).
ZoneResult<Addr> reserve_block_data(ZoneStream& stream, std::uint32_t alignment, std::uint32_t n);
// A new 4-byte slot in the Virtual block, whatever block is current.
ZoneResult<Addr> reserve_alias_slot(ZoneStream& stream);

// Places `count` plain values at the alignment in the current block and reads them straight into `out`
// (zeros in a runtime block): one copy from the body, none through a placed buffer. The room grows as the
// bytes arrive, at first to what twice the body read so far vouches for, so a declared count alone never
// sizes a large allocation. The caller checks that count * sizeof(E) fits 32 bits. With an allocator that
// leaves new items unset (util::ByteList) the room is not cleared before the body's bytes are written
// over it: for arrays of many megabytes that clearing is a pass over memory as long as the inflate's own.
template <class E, class A>
ZoneResult<Addr> read_block_values(ZoneStream& stream, std::uint32_t alignment, std::uint32_t count,
                                   std::vector<E, A>& out) {
  static_assert(std::is_trivially_copyable_v<E>, "plain values are copied as they lie in the body");
  constexpr std::size_t kFirstRoom = 1024 * 1024;
  auto block = current_block(stream);
  if (!block) return std::unexpected(block.error());
  auto addr = reserve_block_data(stream, alignment, static_cast<std::uint32_t>(std::uint64_t{count} * sizeof(E)));
  if (!addr) return std::unexpected(addr.error());
  out.clear();
  if (is_runtime_block(*block)) {
    out.assign(count, E{});
    return *addr;
  }
  const std::size_t vouched = std::max<std::size_t>(kFirstRoom, 2 * stream.consumed) / sizeof(E);
  std::size_t have = 0;
  while (have < count) {
    // Each growth copies what arrived; fourfold steps keep the copies to a third of the bytes.
    const std::size_t next = std::min<std::size_t>(count, std::max<std::size_t>({have * 4, vouched, 1}));
    out.resize(next);
    const std::span<std::uint8_t> room(reinterpret_cast<std::uint8_t*>(out.data() + have), (next - have) * sizeof(E));
    if (auto r = read_exact(stream, room); !r) return std::unexpected(r.error());
    have = next;
  }
  return *addr;
}

// A zero-terminated string: null gives no text, inline reads and registers it, an address finds it.
ZoneResult<SharedText> read_cstring(ZoneStream& stream, ZonePointer pointer);
// An inline string of a passed-over entry: placed and taken, and noted for find_passed_text.
ZoneResult<void> pass_text(ZoneStream& stream);
// Passes over `count` entries of the asset list in a row, each through the layout of its record
// (entry_layout), as its reader does while passing over, without running the reader; the first refusal ends
// it.
ZoneResult<void> pass_over_entries(ZoneStream& stream, RecordKind kind, std::size_t count);
// The string passed over at addr, the last one placed there (Temp space is used again), made into a shared
// string and registered now that a record read whole names it; null when none was.
SharedText find_passed_text(ZoneStream& stream, Addr addr);
// The inline case of read_cstring without the registration: takes the string's bytes into `text`, places
// them in the current block and repairs invalid UTF-8; gives the string's address.
ZoneResult<Addr> take_inline_text(ZoneStream& stream, std::string& text);
// Where a string of a run was placed in the current block, counted from an origin the caller chose, and its
// length there, its zero byte not counted.
struct PlacedText {
  std::uint32_t offset;
  std::uint32_t length;
};
// Grown a step ahead of the strings found and cut back after them, so it is left unset in between.
using PlacedTexts = std::vector<PlacedText, util::DefaultInitAllocator<PlacedText>>;
// take_inline_text for `count` strings in a row, as string arrays hold them. Each string is appended to
// `run` with its zero byte and to `placed`, its offset counted from the block offset `origin`; a string
// whose repair changed its length is appended to `run` as that many filler bytes instead and its text to
// `repaired`, beside its index in `placed`. The first failure ends the run; the strings before it stay
// taken and appended.
ZoneResult<void> take_inline_texts(ZoneStream& stream, std::size_t count, std::uint32_t origin, std::string& run,
                                   PlacedTexts& placed, std::vector<std::pair<std::size_t, std::string>>& repaired);

// Whether a pointer word decodes: null, inline, insert, or an address in one of the nine blocks.
constexpr bool word_decodes(std::uint32_t word) {
  return word == 0 || word >= 0xFFFFFFFEu || word - 1 <= 0x8FFFFFFFu;
}

// The pointer a word that decodes stands for.
constexpr ZonePointer pointer_of_word(std::uint32_t word) {
  if (word == 0) return ZonePointer::null();
  if (word == 0xFFFFFFFFu) return ZonePointer::inline_data();
  if (word == 0xFFFFFFFEu) return ZonePointer::insert();
  const std::uint32_t v = word - 1;
  return ZonePointer::at({static_cast<ZoneBlock>(v >> 28), v & 0x0FFFFFFFu});
}

inline ZoneResult<ZonePointer> decode_ptr(std::uint32_t word) {
  if (!word_decodes(word)) return std::unexpected(ZoneError::bad_pointer(word));
  return pointer_of_word(word);
}

// A cursor over placed bytes, addressed at their place.
inline RecordCursor cursor(const BlockData& data) {
  return RecordCursor{data.bytes, 0, data.addr.offset, static_cast<std::uint8_t>(data.addr.block)};
}

// Record primitives. A read past the record's end is a fault of the reader, not of the data. They are
// inline: every field of every record goes through one, and a call each was a good part of a load.
namespace detail {
// Always inlined: out of line it was a call a field, and compilers leave it so for the size of its check.
template <class T>
[[gnu::always_inline]] inline T read_le(RecordCursor& cursor) {
  ORVIK_CHECK(cursor.position + sizeof(T) <= cursor.bytes.size(), "record read past the end of its bytes");
  const T v = util::load_le<T>(cursor.bytes.data() + cursor.position);
  cursor.position += sizeof(T);
  return v;
}
}  // namespace detail
inline std::uint8_t read_u8(RecordCursor& cursor) { return detail::read_le<std::uint8_t>(cursor); }
inline std::uint16_t read_u16(RecordCursor& cursor) { return detail::read_le<std::uint16_t>(cursor); }
inline std::uint32_t read_u32(RecordCursor& cursor) { return detail::read_le<std::uint32_t>(cursor); }
inline float read_f32(RecordCursor& cursor) { return detail::read_le<float>(cursor); }
inline ZoneResult<ZonePointer> read_ptr(RecordCursor& cursor) { return decode_ptr(read_u32(cursor)); }
// A text stored in a field of `width` bytes: up to its first zero byte, or the whole field without one;
// invalid UTF-8 is repaired.
std::string read_fixed_text(RecordCursor& cursor, std::size_t width);
inline std::array<float, 3> read_vec3(RecordCursor& cursor) {
  std::array<float, 3> v;
  for (float& f : v) f = read_f32(cursor);
  return v;
}

// What an address word of a passed-over record finds: one shared default of the type.
template <class T>
std::shared_ptr<const T> stand_in() {
  static const std::shared_ptr<const T> value = std::make_shared<const T>();
  return value;
}

// Shared objects by (address, type). find_shared gives null on a miss; lookup_shared gives BadOffset, or
// the stand-in while passing over.
template <class T>
std::shared_ptr<const T> find_shared(const ZoneStream& stream, Addr addr) {
  return std::static_pointer_cast<const T>(stream.shared.find(type_tag<T>(), addr));
}

template <class T>
ZoneResult<std::shared_ptr<const T>> lookup_shared(const ZoneStream& stream, Addr addr) {
  auto found = find_shared<T>(stream, addr);
  if (!found) {
    if constexpr (std::is_default_constructible_v<T>) {
      if (stream.pass_over) return stand_in<T>();
    }
    return std::unexpected(ZoneError::bad_offset(addr));
  }
  return found;
}

// Registering under a key already present replaces (and releases) the old entry. Nothing is registered
// while passing over.
template <class T>
void register_shared(ZoneStream& stream, Addr addr, std::shared_ptr<const T> value) {
  if (stream.pass_over) return;
  stream.shared.insert(type_tag<T>(), addr, std::move(value));
}

// For an object registered after what it contains: hold its place before reading the contents, register
// it through the hold afterwards. Until then the address finds nothing, as if no place were held.
template <class T>
SharedTable::Hold hold_shared(ZoneStream& stream, Addr addr) {
  if (stream.pass_over) return {type_tag<T>(), addr, false};
  return stream.shared.hold(type_tag<T>(), addr);
}

template <class T>
void register_held(ZoneStream& stream, const SharedTable::Hold& hold, std::shared_ptr<const T> value) {
  if (stream.pass_over) return;
  stream.shared.fill(hold, std::move(value));
}

namespace detail {

// Readers give what they built by value or already shared.
template <class T, class R>
ZoneResult<std::shared_ptr<const T>> to_shared(R&& result) {
  if (!result) return std::unexpected(result.error());
  using V = typename std::remove_cvref_t<R>::value_type;
  if constexpr (std::is_convertible_v<V, std::shared_ptr<const T>>) {
    return std::shared_ptr<const T>(std::move(*result));
  } else {
    return std::make_shared<const T>(std::move(*result));
  }
}

// What a reader's result becomes: the shared record, or while passing over only the stand-in, so that the
// record built is dropped where it was built and no shared copy of it is made.
template <class T, class R>
ZoneResult<std::shared_ptr<const T>> to_shared_or_stand_in(const ZoneStream& stream, R&& result) {
  if constexpr (std::is_default_constructible_v<T>) {
    if (stream.pass_over) {
      if (!result) return std::unexpected(result.error());
      return stand_in<T>();
    }
  }
  return to_shared<T>(std::forward<R>(result));
}

}  // namespace detail
}  // namespace zone_stream
}  // namespace assets::zone
