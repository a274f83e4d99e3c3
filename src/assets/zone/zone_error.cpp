/*
 * Builds zone errors and turns them into the text that logs and the console show. The static
 * factories each wrap their arguments in one payload struct, and the variant's index then serves
 * as the error's kind. format_error picks the wording by payload type and appends it to a string
 * the caller owns; text() is the same with a fresh string. Compile-time checks tie the enum, the
 * variant and the formatter together, so a new kind has to be added to all of them.
 */
#include "assets/zone/zone_error.h"

#include <fmt/format.h>

#include <iterator>
#include <type_traits>
#include <utility>

namespace assets::zone {
namespace {

// Indexed by the ZoneBlock value, so the order must follow the enum. A name too many stops the
// build, but one too few would leave an empty name at the end.
constexpr std::array<std::string_view, kZoneBlockCount> kBlockNames = {
    "Temp", "Runtime", "LargeRuntime", "PhysicalRuntime", "Virtual", "Large", "Physical", "Vertex", "Index"};

// Names inside the missing-default message are quoted; quotes, backslashes and control characters inside
// them are escaped so a crafted name cannot fake the rest of the line.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Plain char may be signed, where 0xC2 would be -62; the comparisons below need values from 0
    // to 255.
    const auto byte = static_cast<unsigned char>(c);
    // U+0080 to U+009F are control characters too (NEL among them ends a line in some viewers).
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", next);
        // Steps over the second byte, which is already covered by the escape.
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

// The value is used as an index without a check, so it must be one of the nine enumerators.
std::string_view zone_block_name(ZoneBlock block) { return kBlockNames[static_cast<std::size_t>(block)]; }

std::string format_addr(const Addr& addr) {
  // Doubled braces print as single ones; the offset is decimal.
  return fmt::format("Addr {{ block: {}, offset: {} }}", zone_block_name(addr.block), addr.offset);
}

std::string ZoneError::text() const {
  std::string out;
  zone::format_error(*this, out);
  return out;
}

namespace {

// True when the variant's alternative at the position numbered by `kind` is exactly `Payload`.
template <ZoneErrorKind kind, class Payload>
constexpr bool is_alternative =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(kind), ZoneError::Payload>, Payload>;

// kind() is the alternative's index.
static_assert(std::variant_size_v<ZoneError::Payload> == static_cast<std::size_t>(ZoneErrorKind::TrailingData) + 1);
// kind() only casts the index, so two alternatives swapped in the variant would silently report
// each other's kind. Index 6, for example, must be BadPointer. The size check above also fails
// when a kind is added after TrailingData, until it names the new last one.
static_assert(is_alternative<ZoneErrorKind::Io, ZoneError::Io> &&
              is_alternative<ZoneErrorKind::BadMagic, ZoneError::BadMagic> &&
              is_alternative<ZoneErrorKind::BadVersion, ZoneError::BadVersion> &&
              is_alternative<ZoneErrorKind::UnknownAssetType, ZoneError::UnknownAssetType> &&
              is_alternative<ZoneErrorKind::AssetNotInline, ZoneError::AssetNotInline> &&
              is_alternative<ZoneErrorKind::Unsupported, ZoneError::Unsupported> &&
              is_alternative<ZoneErrorKind::BadPointer, ZoneError::BadPointer> &&
              is_alternative<ZoneErrorKind::BadOffset, ZoneError::BadOffset> &&
              is_alternative<ZoneErrorKind::MissingDefault, ZoneError::MissingDefault> &&
              is_alternative<ZoneErrorKind::BlockOverflow, ZoneError::BlockOverflow> &&
              is_alternative<ZoneErrorKind::BlockUnderflow, ZoneError::BlockUnderflow> &&
              is_alternative<ZoneErrorKind::Invalid, ZoneError::Invalid> &&
              is_alternative<ZoneErrorKind::SizeMismatch, ZoneError::SizeMismatch> &&
              is_alternative<ZoneErrorKind::TrailingData, ZoneError::TrailingData>,
              "ZoneError::Payload follows ZoneErrorKind's order");

}  // namespace

ZoneError ZoneError::io(IoError error) { return {Io{std::move(error)}}; }
ZoneError ZoneError::io(std::string text) { return io(IoError{IoErrorKind::Os, std::move(text), 0}); }
// Running out of data has no kind of its own: kind() gives Io, and only the IoError inside tells
// it apart.
ZoneError ZoneError::unexpected_end() { return io(IoError::unexpected_eof()); }
ZoneError ZoneError::bad_magic(const std::array<std::uint8_t, 8>& bytes) { return {BadMagic{bytes}}; }
ZoneError ZoneError::bad_version(std::uint32_t version) { return {BadVersion{version}}; }
ZoneError ZoneError::unknown_asset_type(std::uint32_t number) { return {UnknownAssetType{number}}; }
ZoneError ZoneError::asset_not_inline(AssetType type) { return {AssetNotInline{type}}; }
ZoneError ZoneError::unsupported(AssetType type) { return {Unsupported{type}}; }
ZoneError ZoneError::bad_pointer(std::uint32_t word) { return {BadPointer{word}}; }
ZoneError ZoneError::bad_offset(Addr addr) { return {BadOffset{addr}}; }
// Both names are copied, so the error may outlive the text the views point to. They have the same
// type, so a swapped call would still compile: the default's name goes first.
ZoneError ZoneError::missing_default(AssetType type, std::string_view default_name, std::string_view name) {
  return {MissingDefault{type, std::string(default_name), std::string(name)}};
}
// `used` is stored as the payload's `end`. It is 64 bits wide, so an end offset beyond the 32-bit
// range is still reported in full.
ZoneError ZoneError::block_overflow(ZoneBlock block, std::uint64_t used, std::uint32_t size) {
  return {BlockOverflow{block, used, size}};
}
ZoneError ZoneError::block_underflow() { return {BlockUnderflow{}}; }
ZoneError ZoneError::invalid(std::string_view reason) { return {Invalid{std::string(reason)}}; }
ZoneError ZoneError::size_mismatch(std::uint64_t expected, std::uint64_t actual) {
  return {SizeMismatch{expected, actual}};
}
ZoneError ZoneError::trailing_data() { return {TrailingData{}}; }

void format_error(const ZoneError& error, std::string& sink) {
  // Some branches write through `out` and others straight to `sink`. The two can be mixed because
  // a back inserter holds no position and simply appends to the same string.
  auto out = std::back_inserter(sink);
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ZoneError::Io>) {
          fmt::format_to(out, "fastfile i/o: {}", e.error.text());
        } else if constexpr (std::is_same_v<E, ZoneError::BadMagic>) {
          // The magic bytes print as decimal numbers, not characters: 0x49 appears as 73.
          fmt::format_to(out, "not an unsigned ZQ fastfile (magic [{}])", fmt::join(e.bytes, ", "));
        } else if constexpr (std::is_same_v<E, ZoneError::BadVersion>) {
          fmt::format_to(out, "unsupported fastfile version {}", e.version);
        } else if constexpr (std::is_same_v<E, ZoneError::UnknownAssetType>) {
          fmt::format_to(out, "unknown asset type {}", e.number);
        } else if constexpr (std::is_same_v<E, ZoneError::AssetNotInline>) {
          fmt::format_to(out, "{} header is not inline", asset_type_name(e.type));
        } else if constexpr (std::is_same_v<E, ZoneError::Unsupported>) {
          fmt::format_to(out, "no decoder for asset type {}", asset_type_name(e.type));
        } else if constexpr (std::is_same_v<E, ZoneError::BadPointer>) {
          // Padded to eight hex digits, so 255 prints as 0x000000ff.
          fmt::format_to(out, "invalid pointer 0x{:08x}", e.word);
        } else if constexpr (std::is_same_v<E, ZoneError::BadOffset>) {
          fmt::format_to(out, "unresolved offset pointer {}", format_addr(e.addr));
        } else if constexpr (std::is_same_v<E, ZoneError::MissingDefault>) {
          // The default asset's name comes first, then the type, then the name that was asked for.
          // Both names go through append_quoted, since they are free text inside a one-line
          // message.
          sink += "could not load default asset ";
          append_quoted(sink, e.default_name);
          fmt::format_to(out, " for asset type {}; tried to load ", asset_type_name(e.type));
          append_quoted(sink, e.name);
        } else if constexpr (std::is_same_v<E, ZoneError::BlockOverflow>) {
          fmt::format_to(out, "block {} overflow: {} > {}", zone_block_name(e.block), e.end, e.size);
        } else if constexpr (std::is_same_v<E, ZoneError::BlockUnderflow>) {
          sink += "block stack underflow";
        } else if constexpr (std::is_same_v<E, ZoneError::Invalid>) {
          fmt::format_to(out, "invalid zone data: {}", e.reason);
        } else if constexpr (std::is_same_v<E, ZoneError::SizeMismatch>) {
          // The actual size is printed before the expected one, the reverse of the order in the
          // payload and the factory.
          fmt::format_to(out, "stream is {} bytes, header says {}", e.actual, e.expected);
        } else {
          // The condition depends on E, so it is evaluated only for a payload type that reaches
          // this branch. A new payload without a branch of its own stops the build here instead of
          // printing the trailing-data text.
          static_assert(std::is_same_v<E, ZoneError::TrailingData>, "every ZoneError payload has a text");
          sink += "data after the end of the zone body";
        }
      },
      error.payload);
}

}  // namespace assets::zone
