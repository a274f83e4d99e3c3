// Zone addresses and the one error type of fastfile decoding. Every fallible operation of the zone stream,
// the shared references, the arrays, the record readers and the load driver fails with a ZoneError; its
// text() is the message logs and the console show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/zone/asset_type.h"

namespace assets::zone {

// The nine memory blocks of a zone, in file order.
enum class ZoneBlock : std::uint8_t {
  Temp = 0,
  Runtime = 1,
  LargeRuntime = 2,
  PhysicalRuntime = 3,
  Virtual = 4,
  Large = 5,
  Physical = 6,
  Vertex = 7,
  Index = 8,
};

inline constexpr std::size_t kZoneBlockCount = 9;

// "Temp", "Runtime", … "Index".
std::string_view zone_block_name(ZoneBlock block);

// Runtime blocks take no bytes from the stream: data placed there reads as zeros.
constexpr bool is_runtime_block(ZoneBlock block) {
  return block == ZoneBlock::Runtime || block == ZoneBlock::LargeRuntime || block == ZoneBlock::PhysicalRuntime;
}

// A place in a zone: a block and a byte offset in it (28 bits are used).
struct Addr {
  ZoneBlock block = ZoneBlock::Temp;
  std::uint32_t offset = 0;
  bool operator==(const Addr&) const = default;
};

// Structure form: Addr { block: Virtual, offset: 16 }.
std::string format_addr(const Addr& addr);

enum class ZoneErrorKind : std::uint8_t {
  Io,
  BadMagic,
  BadVersion,
  UnknownAssetType,
  AssetNotInline,
  Unsupported,
  BadPointer,
  BadOffset,
  MissingDefault,
  BlockOverflow,
  BlockUnderflow,
  Invalid,
  SizeMismatch,
  TrailingData,
};

struct ZoneError {
  ZoneErrorKind kind = ZoneErrorKind::Io;
  // Io: the i/o error's text; Invalid: the fixed reason; MissingDefault: the requested name.
  std::string detail;
  // MissingDefault: the default asset's name.
  std::string default_name;
  // BadMagic: the eight bytes read.
  std::array<std::uint8_t, 8> magic{};
  // BadVersion, UnknownAssetType: the number; BadPointer: the word; BlockOverflow: the end offset;
  // SizeMismatch: the expected body size.
  std::uint64_t value = 0;
  // BlockOverflow: the block's size; SizeMismatch: the body size found.
  std::uint64_t other = 0;
  // AssetNotInline, Unsupported, MissingDefault.
  AssetType asset_type = AssetType::XModelPieces;
  // BadOffset: the address; BlockOverflow: its block.
  Addr addr;

  std::string text() const;
  bool operator==(const ZoneError&) const = default;

  static ZoneError io(std::string text);
  static ZoneError unexpected_end();
  static ZoneError bad_magic(const std::array<std::uint8_t, 8>& bytes);
  static ZoneError bad_version(std::uint32_t version);
  static ZoneError unknown_asset_type(std::uint32_t number);
  static ZoneError asset_not_inline(AssetType type);
  static ZoneError unsupported(AssetType type);
  static ZoneError bad_pointer(std::uint32_t word);
  static ZoneError bad_offset(Addr addr);
  static ZoneError missing_default(AssetType type, std::string_view default_name, std::string_view name);
  static ZoneError block_overflow(ZoneBlock block, std::uint64_t used, std::uint32_t size);
  static ZoneError block_underflow();
  static ZoneError invalid(std::string_view reason);
  static ZoneError size_mismatch(std::uint64_t expected, std::uint64_t actual);
  static ZoneError trailing_data();
};

// The i/o text of a body that ends before the bytes a reader needs.
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of file";

// Appends the error's text to `sink`, without a line end.
void format_error(const ZoneError& error, std::string& sink);

}  // namespace assets::zone
