// Zone addresses and the one error type of fastfile decoding. Every fallible operation of the zone stream,
// the shared references, the arrays, the record readers and the load driver fails with a ZoneError; its
// text() is the message logs and the console show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "assets/io/io_error.h"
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

// A failure of fastfile decoding: one payload per kind, in ZoneErrorKind's order, so kind() is the payload's index.
struct ZoneError {
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  struct BadMagic {
    std::array<std::uint8_t, 8> bytes{};
    bool operator==(const BadMagic&) const = default;
  };
  struct BadVersion {
    std::uint32_t version = 0;
    bool operator==(const BadVersion&) const = default;
  };
  struct UnknownAssetType {
    std::uint32_t number = 0;
    bool operator==(const UnknownAssetType&) const = default;
  };
  struct AssetNotInline {
    AssetType type = AssetType::XModelPieces;
    bool operator==(const AssetNotInline&) const = default;
  };
  struct Unsupported {
    AssetType type = AssetType::XModelPieces;
    bool operator==(const Unsupported&) const = default;
  };
  struct BadPointer {
    std::uint32_t word = 0;
    bool operator==(const BadPointer&) const = default;
  };
  struct BadOffset {
    Addr addr;
    bool operator==(const BadOffset&) const = default;
  };
  struct MissingDefault {
    AssetType type = AssetType::XModelPieces;
    std::string default_name;
    std::string name;  // the asset that was asked for
    bool operator==(const MissingDefault&) const = default;
  };
  struct BlockOverflow {
    ZoneBlock block = ZoneBlock::Temp;
    std::uint64_t end = 0;  // the end offset the data would reach
    std::uint32_t size = 0;  // the block's size
    bool operator==(const BlockOverflow&) const = default;
  };
  struct BlockUnderflow {
    bool operator==(const BlockUnderflow&) const = default;
  };
  struct Invalid {
    std::string reason;
    bool operator==(const Invalid&) const = default;
  };
  struct SizeMismatch {
    std::uint64_t expected = 0;  // the body size the header gives
    std::uint64_t actual = 0;    // the bytes the stream held
    bool operator==(const SizeMismatch&) const = default;
  };
  struct TrailingData {
    bool operator==(const TrailingData&) const = default;
  };
  using Payload = std::variant<Io, BadMagic, BadVersion, UnknownAssetType, AssetNotInline, Unsupported, BadPointer,
                               BadOffset, MissingDefault, BlockOverflow, BlockUnderflow, Invalid, SizeMismatch,
                               TrailingData>;

  Payload payload;

  ZoneErrorKind kind() const { return static_cast<ZoneErrorKind>(payload.index()); }
  std::string text() const;
  bool operator==(const ZoneError&) const = default;

  static ZoneError io(IoError error);
  // An i/o failure known only by its message.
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


// Appends the error's text to `sink`, without a line end.
void format_error(const ZoneError& error, std::string& sink);

}  // namespace assets::zone
