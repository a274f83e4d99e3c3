/*
 * Lays out small zones with the test writer, reads them back through the pointer-field readers,
 * and checks both the returned record and the state left in the stream: cursors, high-water marks,
 * block stack, keep flag and what later addresses find. A test writes all its bytes first, then
 * passes the writer to stream_of, and the reads must follow the order of the writes because the
 * stream consumes its source front to back. The two record types share one layout and one body
 * reader, so where they behave differently the cause is the DbKind specialization. The filter and
 * the database come in only where a test sets the stream's resolver.
 */
#include "assets/zone/shared_ref.h"

#include <gtest/gtest.h>

#include "assets/zone/array.h"
#include "assets/zone/db.h"
#include "assets/zone/name_ref.h"
#include "testkit/zone_writer.h"
#include "util/bytes.h"

namespace assets::zone {

// A record of a database kind, filed in the materials table: an 8-byte header of a name pointer and a value.
struct TestAsset {
  SharedText name;
  std::uint32_t value = 0;
};
// The same header, of a kind the database does not file.
struct PlainAsset {
  SharedText name;
  std::uint32_t value = 0;
};

// Makes TestAsset a database record, which is what switches on the constexpr branches of
// wants_nested and read_asset. It has to stand before the first use of DbKind<TestAsset>, so
// before any test instantiates a reader for it.
template <>
struct db::DbKind<TestAsset> {
  static constexpr DbTable kTable = DbTable::Materials;
  static SharedText name(const TestAsset& a) { return a.name; }
  // Builds a new record under the requested name with the fallback's value; the fallback itself
  // may be shared and is left as it is.
  static std::shared_ptr<const TestAsset> make_named(const TestAsset& fallback, SharedText name) {
    return std::make_shared<const TestAsset>(TestAsset{std::move(name), fallback.value});
  }
};

namespace {

using testkit::ZoneWriter;
using Block = ZoneWriter::Block;

// Reads both header words before following the name, since the header's bytes are already in the
// cursor while an inline name is the next thing in the stream. A null name word gives a record
// with a null name, and a bad one ends the read with its error.
template <class T>
ZoneResult<T> read_body(ZoneStream& s, RecordCursor& header) {
  auto name = zone_stream::read_ptr(header);
  if (!name) return std::unexpected(name.error());
  const std::uint32_t value = zone_stream::read_u32(header);
  auto text = zone_stream::read_cstring(s, *name);
  if (!text) return std::unexpected(text.error());
  return T{std::move(*text), value};
}

// The name word comes first and the value second, the order in which read_body takes them.
std::vector<std::uint8_t> header_bytes(std::uint32_t name_word, std::uint32_t value) {
  util::ByteWriter w;
  w.u32(name_word).u32(value);
  return w.take();
}

// The stream as the decoder has it: Virtual current, block sizes as the writer accounted for them.
ZoneStream stream_of(const ZoneWriter& zw) {
  ZoneStream s(std::make_unique<MemorySource>(zw.out().data()));
  // The sizes are taken from the writer once, at this point, so a test must have written
  // everything before it calls stream_of.
  for (std::size_t b = 0; b < kZoneBlockCount; ++b) s.block_sizes[b] = zw.high_water(static_cast<Block>(b));
  zone_stream::push_block(s, ZoneBlock::Virtual);
  return s;
}

// The cast relies on the writer and ZoneBlock numbering the blocks alike; the tests also index the
// stream's arrays directly, with 0 for Temp and 4 for Virtual.
Addr at(ZoneWriter::Place p) { return {static_cast<ZoneBlock>(p.block), p.offset}; }

// Answers the two questions read_asset asks about nested records. Material is the type to match
// because TestAsset is filed in the materials table.
class Filter final : public AssetFilter {
 public:
  Filter(bool nested, bool keep) : nested_(nested), keep_(keep) {}
  bool wants(AssetType) const override { return true; }
  bool keep_data() const override { return keep_; }
  bool wants_nested(AssetType type) const override { return nested_ && type == AssetType::Material; }

 private:
  bool nested_;
  bool keep_;
};

TEST(AssetForm, HeaderGoesToTempAndIsGivenBackWhileTheBodyLandsInVirtual) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.data(1, std::vector<std::uint8_t>{0xEE});  // puts Virtual off alignment
  const auto header = zw.begin_asset(header_bytes(ZoneWriter::kInline, 42));
  const auto name = zw.string("model");
  zw.end_asset();

  auto s = stream_of(zw);
  // Consumes the 0xEE byte, so that the stream's Virtual cursor stands at 1 as the writer's did
  // when the asset began.
  ASSERT_TRUE(zone_stream::alloc_block_data(s, 1, 1).has_value());
  // The alias serves only as a key in the shared table: offset 200 lies well past the 7 bytes
  // Virtual holds here, one byte and then "model" with its zero.
  const Addr alias{ZoneBlock::Virtual, 200};
  auto got = zone_stream::read_asset<TestAsset>(s, alias, ZonePointer::inline_data(), 4, 8, true, read_body<TestAsset>);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*(*got)->name, "model");
  EXPECT_EQ((*got)->value, 42u);
  EXPECT_EQ(header.offset, 0u);
  // Popping Temp gives its space back, so the cursor returns to 0 while the high-water mark keeps
  // the header's 8 bytes.
  EXPECT_EQ(s.block_cursors[0], 0u);
  EXPECT_EQ(s.high_water[0], 8u);
  EXPECT_EQ(s.block_cursors[4], zw.cursor(Block::Virtual));
  // Both blocks pushed by read_asset are popped again; what remains is the Virtual entry from
  // stream_of.
  ASSERT_EQ(s.block_stack.size(), 1u);
  EXPECT_EQ(s.block_stack.back().block, ZoneBlock::Virtual);
  // The name sits where it was placed, and the record under the caller's alias.
  EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::at(at(name)))->get(), (*got)->name.get());
  auto again =
      zone_stream::read_asset<TestAsset>(s, std::nullopt, ZonePointer::at(alias), 4, 8, true, read_body<TestAsset>);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->get(), got->get());
  // The second read took no bytes, because an address word is answered from the shared table
  // before anything is allocated.
  EXPECT_EQ(s.consumed, zw.out().size());
}

TEST(AssetForm, WithoutAnAliasAnInlineRecordCannotBeNamedLater) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.begin_asset(header_bytes(ZoneWriter::kNull, 1));
  zw.end_asset();
  auto s = stream_of(zw);
  ASSERT_TRUE(zone_stream::read_asset<PlainAsset>(s, std::nullopt, ZonePointer::inline_data(), 4, 8, true,
                                                  read_body<PlainAsset>));
  // With no alias nothing is held or registered, so neither the header's own place in Temp nor the
  // start of Virtual leads to the record.
  for (const Addr a : {Addr{ZoneBlock::Temp, 0}, Addr{ZoneBlock::Virtual, 0}}) {
    EXPECT_EQ(
        zone_stream::read_asset<PlainAsset>(s, std::nullopt, ZonePointer::at(a), 4, 8, true, read_body<PlainAsset>)
            .error(),
        ZoneError::bad_offset(a));
  }
}

TEST(AssetForm, AnInsertIsKnownByItsAliasSlotOnly) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.data(1, std::vector<std::uint8_t>{0xEE});
  const auto header = zw.begin_asset(header_bytes(ZoneWriter::kInline, 7), true);
  const auto slot = zw.last_alias();
  zw.string("img");
  zw.end_asset();

  auto s = stream_of(zw);
  ASSERT_TRUE(zone_stream::alloc_block_data(s, 1, 1).has_value());
  const Addr caller_alias{ZoneBlock::Virtual, 300};
  auto got =
      zone_stream::read_asset<TestAsset>(s, caller_alias, ZonePointer::insert(), 4, 8, true, read_body<TestAsset>);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  // The slot is reserved while Virtual stands at 1, and rounding up to a multiple of 4 puts it at
  // 4, ahead of the body's string.
  EXPECT_EQ(at(slot), (Addr{ZoneBlock::Virtual, 4}));
  EXPECT_EQ(s.block_cursors[4], zw.cursor(Block::Virtual));
  EXPECT_EQ(zone_stream::find_shared<TestAsset>(s, at(slot)), *got);
  // For an insert word the slot's address replaces the alias the caller passed in, so nothing is
  // filed under offset 300.
  EXPECT_EQ(zone_stream::find_shared<TestAsset>(s, caller_alias), nullptr);
  EXPECT_EQ(zone_stream::find_shared<TestAsset>(s, at(header)), nullptr);
}

TEST(AssetForm, AnAddressWordFindsOnlyARecordOfItsOwnType) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.string("text");
  auto s = stream_of(zw);
  ASSERT_TRUE(zone_stream::read_cstring(s, ZonePointer::inline_data()).has_value());
  // A string is registered at this address, but the table's key includes the type's tag, so a
  // lookup for TestAsset misses it.
  const Addr text_at{ZoneBlock::Virtual, 0};
  EXPECT_EQ(
      zone_stream::read_asset<TestAsset>(s, std::nullopt, ZonePointer::at(text_at), 4, 8, true, read_body<TestAsset>)
          .error()
          .text(),
      "unresolved offset pointer Addr { block: Virtual, offset: 0 }");
  // A null word is a success that holds a null handle, not an error.
  auto none =
      zone_stream::read_asset<TestAsset>(s, std::nullopt, ZonePointer::null(), 4, 8, true, read_body<TestAsset>);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, nullptr);
}

TEST(AssetForm, WithoutPushingVirtualTheBodyStaysInTemp) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.push(Block::Temp);
  zw.data(4, header_bytes(ZoneWriter::kInline, 0));
  zw.string("in-temp");
  auto s = stream_of(zw);
  auto got = zone_stream::read_asset<PlainAsset>(s, std::nullopt, ZonePointer::inline_data(), 4, 8, false,
                                                 read_body<PlainAsset>);
  ASSERT_TRUE(got.has_value());
  // The name follows the header in Temp: 8 header bytes plus "in-temp" and its zero, another 8,
  // make 16, and Virtual stays untouched.
  EXPECT_EQ(s.high_water[0], 16u);
  EXPECT_EQ(s.block_cursors[4], 0u);
  EXPECT_EQ(zone_stream::read_cstring(s, ZonePointer::at({ZoneBlock::Temp, 8}))->get(), (*got)->name.get());
}

TEST(AssetForm, KeepIsForcedOnlyForWantedNestedKindsThatKeepDataAndIsAlwaysRestored) {
  struct Case {
    // The keep flag is observed from inside the body, the only place where the forced value shows.
    // The record type is a template argument, so database_kind picks between two separate calls
    // below.
    const char* what;
    std::optional<Filter> filter;
    bool database_kind;
    bool keep_inside;
  };
  const Case cases[] = {
      {"no resolver", std::nullopt, true, false},
      {"not wanted nested", Filter(false, true), true, false},
      {"wanted but data not kept", Filter(true, false), true, false},
      {"wanted and kept", Filter(true, true), true, true},
      {"not a database kind", Filter(true, true), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case also runs with a body that fails, since the flag must be restored on the early
    // return as well as on the normal one.
    for (const bool fail : {false, true}) {
      ZoneWriter zw;
      zw.push(Block::Virtual);
      // The name word 0x90000001 is neither null nor an inline mark and makes read_body fail, but
      // only after the lambda has noted the flag.
      zw.begin_asset(header_bytes(fail ? 0x90000001u : ZoneWriter::kNull, 0));
      zw.end_asset();
      auto s = stream_of(zw);
      AssetDb database;
      // The resolver holds plain pointers, so the database and the filter in the case table must
      // outlive the stream's reads. Without a filter the resolver stays unset.
      if (c.filter) s.resolver = ZoneResolver{&database, &*c.filter, 2};
      s.keep = false;
      bool seen = false;
      auto body = [&](ZoneStream& st, RecordCursor& h) {
        seen = st.keep;
        return read_body<TestAsset>(st, h);
      };
      const bool ok =
          c.database_kind
              ? zone_stream::read_asset<TestAsset>(s, std::nullopt, ZonePointer::inline_data(), 4, 8, true, body)
                    .has_value()
              : zone_stream::read_asset<PlainAsset>(s, std::nullopt, ZonePointer::inline_data(), 4, 8, true,
                                                    [&](ZoneStream& st, RecordCursor& h) {
                                                      seen = st.keep;
                                                      return read_body<PlainAsset>(st, h);
                                                    })
                    .has_value();
      EXPECT_EQ(ok, !fail);
      EXPECT_EQ(seen, c.keep_inside);
      EXPECT_FALSE(s.keep);
    }
  }
}

TEST(AssetForm, WantedDatabaseKindsAreAnsweredByTheDatabaseAndTheAnswerIsRegistered) {
  AssetDb database;
  auto provided = std::make_shared<const TestAsset>(TestAsset{std::make_shared<const std::string>("Brick"), 5});
  // Files "Brick" with value 5 as coming from zone 2; the reads below come from zone 8.
  ASSERT_TRUE(db::resolve<TestAsset>(database, 2, provided).has_value());

  for (const bool nested : {true, false}) {
    SCOPED_TRACE(nested);
    ZoneWriter zw;
    zw.push(Block::Virtual);
    zw.begin_asset(header_bytes(ZoneWriter::kInline, 9));
    zw.string(",brick");
    zw.end_asset();
    auto s = stream_of(zw);
    const Filter filter(nested, true);
    s.resolver = ZoneResolver{&database, &filter, 8};
    const Addr alias{ZoneBlock::Virtual, 64};
    auto got =
        zone_stream::read_asset<TestAsset>(s, alias, ZonePointer::inline_data(), 4, 8, true, read_body<TestAsset>);
    ASSERT_TRUE(got.has_value());
    // When nested records are wanted, the database answers ",brick" with the record filed as
    // "Brick", so the value is 5 and not the 9 just read. Otherwise the record comes back as read,
    // comma included.
    if (nested) {
      EXPECT_EQ(*got, provided);
    } else {
      EXPECT_EQ(*(*got)->name, ",brick");
    }
    // Registration follows the database's answer, so later address words find the record the
    // caller received, not the one the body built.
    EXPECT_EQ(zone_stream::find_shared<TestAsset>(s, alias), *got);
  }

  // Nothing provides the name and nothing provides the default.
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.begin_asset(header_bytes(ZoneWriter::kInline, 9));
  zw.string(",stone");
  zw.end_asset();
  auto s = stream_of(zw);
  const Filter filter(true, true);
  s.resolver = ZoneResolver{&database, &filter, 8};
  EXPECT_EQ(
      zone_stream::read_asset<TestAsset>(s, std::nullopt, ZonePointer::inline_data(), 4, 8, true, read_body<TestAsset>)
          .error()
          .text(),
      "could not load default asset \"$default\" for asset type material; tried to load \"stone\"");
}

TEST(SubRecordForm, PlacedInTheCurrentBlockAndKnownByItsOwnAddress) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  zw.data(1, std::vector<std::uint8_t>{0xEE});
  const auto header = zw.data(4, header_bytes(ZoneWriter::kInline, 3));
  zw.string("sub");
  auto s = stream_of(zw);
  ASSERT_TRUE(zone_stream::alloc_block_data(s, 1, 1).has_value());
  auto got = zone_stream::read_sub_record<PlainAsset>(s, ZonePointer::inline_data(), 4, 8, read_body<PlainAsset>);
  ASSERT_TRUE(got.has_value());
  // Temp is never used: the header goes to Virtual at offset 4, rounded up from 1, and "sub"
  // follows it at 12.
  EXPECT_EQ(s.high_water[0], 0u);
  EXPECT_EQ(s.block_cursors[4], zw.cursor(Block::Virtual));
  auto again = zone_stream::read_sub_record<PlainAsset>(s, ZonePointer::at(at(header)), 4, 8, read_body<PlainAsset>);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *got);
  // An insert word is refused before any allocation, so this check needs no further bytes in the
  // stream.
  EXPECT_EQ(zone_stream::read_sub_record<PlainAsset>(s, ZonePointer::insert(), 4, 8, read_body<PlainAsset>).error(),
            ZoneError::bad_pointer(0xFFFFFFFEu));
  // The address is right but the type is not, and a TestAsset lookup does not find a PlainAsset.
  EXPECT_EQ(zone_stream::read_sub_record<TestAsset>(s, ZonePointer::at(at(header)), 4, 8, read_body<TestAsset>).error(),
            ZoneError::bad_offset(at(header)));
  EXPECT_EQ(*zone_stream::read_sub_record<PlainAsset>(s, ZonePointer::null(), 4, 8, read_body<PlainAsset>), nullptr);
}

TEST(SubRecordForm, NameRecordsAreSharedByTheirOwnAddress) {
  ZoneWriter zw;
  zw.push(Block::Virtual);
  // Three records of one name word each: inline, null and bad. The first takes bytes 0 to 3 and
  // its text 4 to 11, so the others start at 12 and 16 without padding.
  const auto record = zw.data(4, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
  zw.string("ak47_mp");
  zw.data(4, std::vector<std::uint8_t>{0, 0, 0, 0});
  zw.data(4, std::vector<std::uint8_t>{0x01, 0x00, 0x00, 0x90});
  auto s = stream_of(zw);
  auto named = zone_stream::read_name_ref(s, ZonePointer::inline_data(), 4, 4);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(*(*named)->name, "ak47_mp");
  EXPECT_EQ(zone_stream::read_name_ref(s, ZonePointer::at(at(record)), 4, 4)->get(), named->get());
  auto nameless = zone_stream::read_name_ref(s, ZonePointer::inline_data(), 4, 4);
  ASSERT_TRUE(nameless.has_value());
  // A record whose name word is null still exists; only its name is null, unlike a null pointer to
  // the record.
  EXPECT_EQ((*nameless)->name, nullptr);
  // The third record's bytes, read in little-endian order, give 0x90000001, and the error carries
  // that word.
  EXPECT_EQ(zone_stream::read_name_ref(s, ZonePointer::inline_data(), 4, 4).error(), ZoneError::bad_pointer(0x90000001u));
  EXPECT_EQ(zone_stream::read_name_ref(s, ZonePointer::insert(), 4, 4).error(), ZoneError::bad_pointer(0xFFFFFFFEu));
}

}  // namespace
}  // namespace assets::zone
