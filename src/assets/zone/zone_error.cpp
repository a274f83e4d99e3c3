#include "assets/zone/zone_error.h"

#include <fmt/format.h>

#include <iterator>

namespace assets::zone {
namespace {

constexpr std::array<std::string_view, kZoneBlockCount> kBlockNames = {
    "Temp", "Runtime", "LargeRuntime", "PhysicalRuntime", "Virtual", "Large", "Physical", "Vertex", "Index"};

// Names inside the missing-default message are quoted; quotes, backslashes and control characters inside
// them are escaped so a crafted name cannot fake the rest of the line.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // U+0080 to U+009F are control characters too (NEL among them ends a line in some viewers).
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", next);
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

std::string_view zone_block_name(ZoneBlock block) { return kBlockNames[static_cast<std::size_t>(block)]; }

std::string format_addr(const Addr& addr) {
  return fmt::format("Addr {{ block: {}, offset: {} }}", zone_block_name(addr.block), addr.offset);
}

std::string ZoneError::text() const {
  std::string out;
  zone::format_error(*this, out);
  return out;
}

namespace {
ZoneError of_kind(ZoneErrorKind kind) {
  ZoneError e;
  e.kind = kind;
  return e;
}
}  // namespace

ZoneError ZoneError::io(std::string text) {
  ZoneError e = of_kind(ZoneErrorKind::Io);
  e.detail = std::move(text);
  return e;
}
ZoneError ZoneError::unexpected_end() { return io(std::string(kUnexpectedEnd)); }
ZoneError ZoneError::bad_magic(const std::array<std::uint8_t, 8>& bytes) {
  ZoneError e = of_kind(ZoneErrorKind::BadMagic);
  e.magic = bytes;
  return e;
}
ZoneError ZoneError::bad_version(std::uint32_t version) {
  ZoneError e = of_kind(ZoneErrorKind::BadVersion);
  e.value = version;
  return e;
}
ZoneError ZoneError::unknown_asset_type(std::uint32_t number) {
  ZoneError e = of_kind(ZoneErrorKind::UnknownAssetType);
  e.value = number;
  return e;
}
ZoneError ZoneError::asset_not_inline(AssetType type) {
  ZoneError e = of_kind(ZoneErrorKind::AssetNotInline);
  e.asset_type = type;
  return e;
}
ZoneError ZoneError::unsupported(AssetType type) {
  ZoneError e = of_kind(ZoneErrorKind::Unsupported);
  e.asset_type = type;
  return e;
}
ZoneError ZoneError::bad_pointer(std::uint32_t word) {
  ZoneError e = of_kind(ZoneErrorKind::BadPointer);
  e.value = word;
  return e;
}
ZoneError ZoneError::bad_offset(Addr addr) {
  ZoneError e = of_kind(ZoneErrorKind::BadOffset);
  e.addr = addr;
  return e;
}
ZoneError ZoneError::missing_default(AssetType type, std::string_view default_name, std::string_view name) {
  ZoneError e = of_kind(ZoneErrorKind::MissingDefault);
  e.asset_type = type;
  e.default_name = std::string(default_name);
  e.detail = std::string(name);
  return e;
}
ZoneError ZoneError::block_overflow(ZoneBlock block, std::uint64_t used, std::uint32_t size) {
  ZoneError e = of_kind(ZoneErrorKind::BlockOverflow);
  e.addr.block = block;
  e.value = used;
  e.other = size;
  return e;
}
ZoneError ZoneError::block_underflow() { return of_kind(ZoneErrorKind::BlockUnderflow); }
ZoneError ZoneError::invalid(std::string_view reason) {
  ZoneError e = of_kind(ZoneErrorKind::Invalid);
  e.detail = std::string(reason);
  return e;
}
ZoneError ZoneError::size_mismatch(std::uint64_t expected, std::uint64_t actual) {
  ZoneError e = of_kind(ZoneErrorKind::SizeMismatch);
  e.value = expected;
  e.other = actual;
  return e;
}
ZoneError ZoneError::trailing_data() { return of_kind(ZoneErrorKind::TrailingData); }

void format_error(const ZoneError& e, std::string& sink) {
  auto out = std::back_inserter(sink);
  switch (e.kind) {
    case ZoneErrorKind::Io:
      fmt::format_to(out, "fastfile i/o: {}", e.detail);
      break;
    case ZoneErrorKind::BadMagic:
      fmt::format_to(out, "not an unsigned ZQ fastfile (magic [{}])", fmt::join(e.magic, ", "));
      break;
    case ZoneErrorKind::BadVersion:
      fmt::format_to(out, "unsupported fastfile version {}", e.value);
      break;
    case ZoneErrorKind::UnknownAssetType:
      fmt::format_to(out, "unknown asset type {}", e.value);
      break;
    case ZoneErrorKind::AssetNotInline:
      fmt::format_to(out, "{} header is not inline", asset_type_name(e.asset_type));
      break;
    case ZoneErrorKind::Unsupported:
      fmt::format_to(out, "no decoder for asset type {}", asset_type_name(e.asset_type));
      break;
    case ZoneErrorKind::BadPointer:
      fmt::format_to(out, "invalid pointer 0x{:08x}", e.value);
      break;
    case ZoneErrorKind::BadOffset:
      fmt::format_to(out, "unresolved offset pointer {}", format_addr(e.addr));
      break;
    case ZoneErrorKind::MissingDefault:
      sink += "could not load default asset ";
      append_quoted(sink, e.default_name);
      fmt::format_to(std::back_inserter(sink), " for asset type {}; tried to load ", asset_type_name(e.asset_type));
      append_quoted(sink, e.detail);
      break;
    case ZoneErrorKind::BlockOverflow:
      fmt::format_to(out, "block {} overflow: {} > {}", zone_block_name(e.addr.block), e.value, e.other);
      break;
    case ZoneErrorKind::BlockUnderflow:
      sink += "block stack underflow";
      break;
    case ZoneErrorKind::Invalid:
      fmt::format_to(out, "invalid zone data: {}", e.detail);
      break;
    case ZoneErrorKind::SizeMismatch:
      fmt::format_to(out, "stream is {} bytes, header says {}", e.other, e.value);
      break;
    case ZoneErrorKind::TrailingData:
      sink += "data after the end of the zone body";
      break;
  }
}

}  // namespace assets::zone
