/*
 * Opening a zone checks a 12-byte file header, hands the rest of the reader to the inflater and
 * reads the zone header, script strings and asset list; decoding then walks that list entry by
 * entry. A LoadedZone carries the state from one step to the next: the stream with its block
 * cursors, the entry types and the list's place in the Virtual block. Opening leaves Virtual
 * pushed and the stream just after the list, and decode_all relies on both. The reads must follow
 * the order of the body, and the first error returned by the stream ends the work.
 */
#include "assets/zone/load.h"

#include <cstring>
#include <utility>

#include "assets/zone/detail/inflate.h"
#include "logging/log.h"
#include "util/bytes.h"
#include "util/check.h"

namespace assets::zone {
namespace {

constexpr std::uint8_t kMagic[8] = {'Z', 'Q', 'f', 'f', 'u', '1', '0', '0'};
constexpr std::uint32_t kVersion = 5;
// Two words and nine block sizes make 8 + 9 * 4 = 44 bytes. The constant is 64 bits wide, so
// adding a 32-bit body size to it cannot wrap.
constexpr std::uint64_t kZoneHeaderSize = 44;
// Largest count whose four-byte words still fit 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC, while one
// more would wrap to 0 and ask for no room.
constexpr std::uint32_t kMaxScriptStrings = 0x3FFFFFFF;
// The same bound for eight-byte entries: 0x1FFFFFFF * 8 is 0xFFFFFFF8, and one more would wrap to
// 0.
constexpr std::uint32_t kMaxAssets = 0x1FFFFFFF;

// Fills `out` from the reader; a short read is an early end.
ZoneResult<void> read_file_header(ByteSource& reader, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  // A source may give fewer bytes than asked: after 5 of 12, the next round asks for the remaining
  // 7.
  while (done < out.size()) {
    auto count = reader.read(out.subspan(done));
    if (!count) return std::unexpected(ZoneError::io(count.error()));
    if (*count == 0) return std::unexpected(ZoneError::unexpected_end());
    done += *count;
  }
  return {};
}

ZoneResult<std::vector<SharedText>> read_script_strings(ZoneStream& stream, std::uint32_t count, ZonePointer table) {
  if (table.is_null() && count == 0) return std::vector<SharedText>();
  // Null with a count falls through to here and is refused. An inline table of no strings is
  // accepted and goes on to a zero-byte allocation.
  if (!table.is_inline()) return std::unexpected(ZoneError::invalid("script string table pointer"));
  if (count > kMaxScriptStrings) return std::unexpected(ZoneError::invalid("script string count"));
  auto words = zone_stream::alloc_block_data(stream, 4, count * 4);
  if (!words) return std::unexpected(words.error());
  // Every word is decoded before any string is read.
  std::vector<ZonePointer> pointers;
  pointers.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto pointer = zone_stream::decode_ptr(util::load_le<std::uint32_t>(words->bytes.data() + i * 4));
    if (!pointer) return std::unexpected(pointer.error());
    pointers.push_back(*pointer);
  }
  std::vector<SharedText> strings;
  strings.reserve(count);
  for (const ZonePointer pointer : pointers) {
    auto text = zone_stream::read_cstring(stream, pointer);
    if (!text) return std::unexpected(text.error());
    strings.push_back(std::move(*text));
  }
  return strings;
}

ZoneResult<void> read_asset_list(ZoneStream& stream, std::uint32_t count, ZonePointer list, LoadedZone& zone) {
  if (list.is_null() && count == 0) return {};
  if (!list.is_inline()) return std::unexpected(ZoneError::invalid("asset list pointer"));
  if (count > kMaxAssets) return std::unexpected(ZoneError::invalid("asset count"));
  auto entries = zone_stream::alloc_block_data(stream, 4, count * 8);
  if (!entries) return std::unexpected(entries.error());
  // Kept for decode_all, which works out from it where an entry's header word lies.
  zone.asset_list_offset = entries->addr.offset;
  zone.asset_types.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = entries->bytes.data() + std::size_t{i} * 8;
    const auto number = util::load_le<std::uint32_t>(entry);
    const auto type = asset_type_from_number(number);
    if (!type) return std::unexpected(ZoneError::unknown_asset_type(number));
    if (*type != AssetType::SndDriverGlobals) {
      auto header = zone_stream::decode_ptr(util::load_le<std::uint32_t>(entry + 4));
      if (!header) return std::unexpected(header.error());
      if (!header->is_inline()) return std::unexpected(ZoneError::asset_not_inline(*type));
    }
    zone.asset_types.push_back(*type);
  }
  return {};
}

ZoneResult<ZoneSummary> decode_all(LoadedZone& zone, const AssetFilter& filter, const AssetHandler& handler) {
  ZoneStream& stream = zone.stream;
  stream.keep_shared = filter.keep_data();
  bool noting = false;
  for (std::size_t i = 0; i < zone.asset_types.size(); ++i) {
    const AssetType type = zone.asset_types[i];
    const bool wanted = filter.wants(type);
    stream.keep = wanted && filter.keep_data();
    const EntryRow& row = entry_row(type);
    // Tested before the reader, so a type marked passed_over does not need one.
    if (row.passed_over) continue;
    if (row.reader == nullptr) return std::unexpected(ZoneError::unsupported(type));
    // Passing over needs every address to be this zone's own: the database answers names of others.
    stream.pass_over = !wanted && !stream.resolver && filter.passes_over(type);
    if (stream.pass_over && !noting) {
      // The strings passed over are noted as they go, a few an entry: room for them from the zone's own
      // count, vouched for by its asset list, rather than grown again and again.
      const std::size_t entries = zone.asset_types.size();
      stream.passed_texts.reserve(2 * entries);
      stream.passed_runs.reserve(entries);
      stream.passed_text.reserve(16 * entries);
      noting = true;
    }
    if (const auto layout = entry_layout(type); stream.pass_over && layout && stream.walk_layouts) {
      // The entries of this type that follow are passed over alike: one call takes them all.
      std::size_t alike = 1;
      while (i + alike < zone.asset_types.size() && zone.asset_types[i + alike] == type) ++alike;
      auto walked = zone_stream::pass_over_entries(stream, *layout, alike);
      stream.pass_over = false;
      if (!walked) return std::unexpected(walked.error());
      // The loop's own ++i takes the last step: a run of 4 starting at 3 sets i to 6, and the next
      // round begins at 7.
      i += alike - 1;
      continue;
    }
    auto asset = row.reader(stream, ZonePointer::inline_data(), row.header_size);
    // Read and cleared in one step, so the flag does not outlast this entry, whichever way the
    // round ends.
    const bool passed = std::exchange(stream.pass_over, false);
    if (!asset) return std::unexpected(asset.error());
    if (!*asset || passed) continue;
    // Registered whether or not the consumer wants it: later address words in the zone may name it.
    const Addr entry_addr{ZoneBlock::Virtual, zone.asset_list_offset + static_cast<std::uint32_t>(8 * i + 4)};
    // Must come before the handler call, which moves the asset away. The address is that of the
    // entry's second word: with the list at offset 8, entry 0 gives 12 and entry 1 gives 8 + 8 + 4
    // = 20.
    stream.shared.insert((*asset)->tag, entry_addr, (*asset)->record);
    if (filter.wants(type)) handler(std::move(**asset));
  }
  if (auto popped = zone_stream::pop_block(stream); !popped) return std::unexpected(popped.error());
  const std::uint64_t expected = zone.header.size + kZoneHeaderSize;
  // A wrong size is reported before leftover data: an extra byte counted in the header gives
  // size_mismatch, one left out of it gives trailing_data.
  if (stream.consumed != expected) return std::unexpected(ZoneError::size_mismatch(expected, stream.consumed));
  auto at_end = zone_stream::at_end(stream);
  if (!at_end) return std::unexpected(at_end.error());
  if (!*at_end) return std::unexpected(ZoneError::trailing_data());
  return ZoneSummary{stream.consumed, zone.asset_types.size(), stream.block_sizes, stream.block_cursors,
                     stream.high_water};
}

}  // namespace

ZoneResult<LoadedZone> load_fastfile(std::unique_ptr<ByteSource> reader, Inflater inflater) {
  ORVIK_CHECK(reader != nullptr, "load_fastfile needs a reader");
  std::uint8_t file_header[12];
  if (auto r = read_file_header(*reader, file_header); !r) return std::unexpected(r.error());
  if (std::memcmp(file_header, kMagic, 8) != 0) {
    std::array<std::uint8_t, 8> magic;
    std::copy_n(file_header, 8, magic.begin());
    return std::unexpected(ZoneError::bad_magic(magic));
  }
  if (const auto version = util::load_le<std::uint32_t>(file_header + 8); version != kVersion) {
    return std::unexpected(ZoneError::bad_version(version));
  }

  // Inflating starts at byte 12, because the reader has already given up the file header.
  LoadedZone zone{{}, {}, ZoneStream(make_inflate_source(std::move(reader), inflater)), {}, 0};
  ZoneStream& stream = zone.stream;

  std::uint8_t zone_header[kZoneHeaderSize];
  if (auto r = zone_stream::read_exact(stream, zone_header); !r) return std::unexpected(r.error());
  zone.header.size = util::load_le<std::uint32_t>(zone_header);
  zone.header.external_size = util::load_le<std::uint32_t>(zone_header + 4);
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) {
    zone.header.block_sizes[b] = util::load_le<std::uint32_t>(zone_header + 8 + 4 * b);
  }
  // Has to precede the first allocation, since the blocks are held to these limits.
  stream.block_sizes = zone.header.block_sizes;

  std::uint8_t list_header[16];
  if (auto r = zone_stream::read_exact(stream, list_header); !r) return std::unexpected(r.error());
  const auto script_string_count = util::load_le<std::uint32_t>(list_header);
  // Both list pointers are decoded before the string table is read, so a bad asset word is
  // reported ahead of a fault in the strings.
  auto script_strings = zone_stream::decode_ptr(util::load_le<std::uint32_t>(list_header + 4));
  if (!script_strings) return std::unexpected(script_strings.error());
  const auto asset_count = util::load_le<std::uint32_t>(list_header + 8);
  auto assets = zone_stream::decode_ptr(util::load_le<std::uint32_t>(list_header + 12));
  if (!assets) return std::unexpected(assets.error());

  // Stays pushed when this function returns; decode_all pops it. The strings come before the asset
  // list, as in the body.
  zone_stream::push_block(stream, ZoneBlock::Virtual);
  auto strings = read_script_strings(stream, script_string_count, *script_strings);
  if (!strings) return std::unexpected(strings.error());
  zone.script_strings = std::move(*strings);
  if (auto r = read_asset_list(stream, asset_count, *assets, zone); !r) return std::unexpected(r.error());
  return zone;
}

ZoneResult<LoadedZone> open_fastfile(const std::filesystem::path& file) {
  auto source = FileSource::open(file);
  if (!source) return std::unexpected(ZoneError::io(source.error()));
  return load_fastfile(std::move(*source));
}

ZoneResult<ZoneSummary> decode_assets(LoadedZone zone, const AssetFilter& filter, const AssetHandler& handler) {
  logging::Span span("zone_decode", {{"assets", zone.asset_types.size()}});
  return decode_all(zone, filter, handler);
}

ZoneResult<ZoneSummary> decode_assets_with_db(LoadedZone zone, AssetDb& db, std::uint8_t zone_id,
                                              const AssetFilter& filter, const AssetHandler& handler) {
  logging::Span span("zone_decode", {{"assets", zone.asset_types.size()}, {"tag", zone_id}});
  // The resolver holds plain pointers to db and filter, which is enough because the zone ends with
  // this call. Once it is set, decode_all leaves pass_over false, so unwanted entries go through
  // their readers.
  zone.stream.resolver = ZoneResolver{&db, &filter, zone_id};
  return decode_all(zone, filter, handler);
}

}  // namespace assets::zone
