/*
 * Pins the exact wording of zone errors and of the names they are built from. Errors are made
 * through ZoneError's factory functions and compared as whole strings, so a change of one
 * character in a message fails here. A second test covers format_error, which adds the same text
 * to a caller's string, and a third walks the block and asset type enumerations by number to check
 * their names and order. The tests share no state.
 */
#include "assets/zone/zone_error.h"

#include <gtest/gtest.h>

namespace assets::zone {
namespace {

TEST(ZoneErrorText, EveryVariantReadsAsTheSystemPrintsIt) {
  struct Case {
    ZoneError error;
    std::string_view text;
  };
  // The values sit where formatting could go wrong. Magic bytes print as decimal numbers, so 'Z'
  // shows as 90. Version 0xFFFFFFFF must print as 4294967295, not -1. Pointers keep eight hex
  // digits, so 1 becomes 0x00000001. The Temp overflow needs 64 bits: 0x100000004 is 4294967300
  // and would print as 4 if cut to 32. size_mismatch takes the header's size first, though the
  // text names the stream's size first.
  const Case cases[] = {
      {ZoneError::unexpected_end(), "fastfile i/o: unexpected end of file"},
      {ZoneError::io("invalid zlib data: incorrect header check"),
       "fastfile i/o: invalid zlib data: incorrect header check"},
      {ZoneError::bad_magic({0, 0, 0, 0, 0, 0, 0, 0}), "not an unsigned ZQ fastfile (magic [0, 0, 0, 0, 0, 0, 0, 0])"},
      {ZoneError::bad_magic({'Z', 'Q', 'f', 'f', 's', '1', '0', '0'}),
       "not an unsigned ZQ fastfile (magic [90, 81, 102, 102, 115, 49, 48, 48])"},
      {ZoneError::bad_version(6), "unsupported fastfile version 6"},
      {ZoneError::bad_version(0xFFFFFFFFu), "unsupported fastfile version 4294967295"},
      {ZoneError::unknown_asset_type(40), "unknown asset type 40"},
      {ZoneError::asset_not_inline(AssetType::Weapon), "weapon header is not inline"},
      {ZoneError::asset_not_inline(AssetType::LoadedSound), "loaded_sound header is not inline"},
      {ZoneError::unsupported(AssetType::AiType), "no decoder for asset type aitype"},
      {ZoneError::unsupported(AssetType::GameWorldSp), "no decoder for asset type game_map_sp"},
      {ZoneError::bad_pointer(0xFFFFFFFEu), "invalid pointer 0xfffffffe"},
      {ZoneError::bad_pointer(1), "invalid pointer 0x00000001"},
      {ZoneError::bad_pointer(0x90000001u), "invalid pointer 0x90000001"},
      {ZoneError::bad_offset({ZoneBlock::Virtual, 16}),
       "unresolved offset pointer Addr { block: Virtual, offset: 16 }"},
      {ZoneError::bad_offset({ZoneBlock::PhysicalRuntime, 0x0FFFFFFF}),
       "unresolved offset pointer Addr { block: PhysicalRuntime, offset: 268435455 }"},
      {ZoneError::missing_default(AssetType::Fx, "misc/missing_fx", "foo"),
       "could not load default asset \"misc/missing_fx\" for asset type fx; tried to load \"foo\""},
      {ZoneError::missing_default(AssetType::Sound, "null", "a\"b\\c\nd\x01"),
       "could not load default asset \"null\" for asset type sound; tried to load \"a\\\"b\\\\c\\nd\\u{1}\""},
      // C1 controls (NEL here) are escaped as well; other non-ASCII text stays as it is.
      {ZoneError::missing_default(AssetType::Material, "$default", "x\xC2\x85y\xC2\xA0\xC3\xA9\x7f"),
       "could not load default asset \"$default\" for asset type material; tried to load "
       "\"x\\u{85}y\xC2\xA0\xC3\xA9\\u{7f}\""},
      {ZoneError::block_overflow(ZoneBlock::Large, 70000, 65536), "block Large overflow: 70000 > 65536"},
      {ZoneError::block_overflow(ZoneBlock::Virtual, 1028, 1024), "block Virtual overflow: 1028 > 1024"},
      {ZoneError::block_overflow(ZoneBlock::Temp, 0x100000004ull, 0xFFFFFFFFu),
       "block Temp overflow: 4294967300 > 4294967295"},
      {ZoneError::block_underflow(), "block stack underflow"},
      {ZoneError::invalid("array too large"), "invalid zone data: array too large"},
      {ZoneError::size_mismatch(120, 100), "stream is 100 bytes, header says 120"},
      {ZoneError::trailing_data(), "data after the end of the zone body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

TEST(ZoneErrorText, FormatAppendsWithoutALineEnd) {
  // The sink starts with text so that a formatter that overwrites it, or adds a newline, fails the
  // comparison.
  std::string sink = "cannot decode: ";
  zone::format_error(ZoneError::trailing_data(), sink);
  EXPECT_EQ(sink, "cannot decode: data after the end of the zone body");
}

TEST(ZoneErrorText, BlockAndTypeNames) {
  const std::string_view blocks[] = {"Temp",     "Runtime", "LargeRuntime", "PhysicalRuntime", "Virtual", "Large",
                                     "Physical", "Vertex",  "Index"};
  // Blocks are checked by number, so the list above must follow the enumerators' order and hold at
  // least kZoneBlockCount names, or the index runs past its end.
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) EXPECT_EQ(zone_block_name(static_cast<ZoneBlock>(b)), blocks[b]);
  const std::string_view names[] = {
      "xmodelpieces", "physpreset", "xanimparts",   "xmodel",           "material",   "techset",  "image",
      "sound",        "sndcurve",   "loaded_sound", "col_map_sp",       "col_map_mp", "com_map",  "game_map_sp",
      "game_map_mp",  "map_ents",   "gfx_map",      "lightdef",         "ui_map",     "font",     "menufile",
      "menu",         "localize",   "weapon",       "snddriverglobals", "fx",         "impactfx", "aitype",
      "mptype",       "character",  "xmodelalias",  "rawfile",          "stringtable"};
  // Dereferencing the optional relies on each number below kAssetTypeCount mapping to a type.
  for (std::uint32_t t = 0; t < kAssetTypeCount; ++t) EXPECT_EQ(asset_type_name(*asset_type_from_number(t)), names[t]);
  // The struct name has its own spelling, with a lower-case m, so it cannot be derived from the
  // enumerator.
  EXPECT_EQ(asset_type_struct_name(AssetType::ClipMapPvs), "ClipmapPvs");
  // The table above has 33 names, for numbers 0 to 32, so 33 is the first number without a type.
  EXPECT_EQ(asset_type_from_number(33), std::nullopt);
}

}  // namespace
}  // namespace assets::zone
