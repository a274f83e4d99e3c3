/*
 * Runs the ISA-L and the zlib inflater over the same packed bytes and holds them to the same
 * output and error texts. Inputs are made by packing generated data with zlib, then cutting,
 * altering or extending the result, besides a few streams written by hand. A source keeps its
 * position and its failure between reads, so each run makes a new one. The first and last tests
 * read in pieces of varying size through inflate_all; the middle one makes large fixed requests to
 * check the counts themselves.
 */
#include "assets/zone/detail/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <variant>

namespace assets::zone {
namespace {

std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& data, int level = 6) {
  // compress2 takes the room available in size and leaves the packed length there, so the buffer
  // starts at the worst case and is trimmed afterwards.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(size);
  return out;
}

// Everything the inflater gives, read in pieces of varying size, or the text of its first error.
std::variant<std::vector<std::uint8_t>, std::string> inflate_all(const std::vector<std::uint8_t>& packed,
                                                                 Inflater inflater) {
  auto source = make_inflate_source(std::make_unique<MemorySource>(packed), inflater);
  std::vector<std::uint8_t> out;
  // The fixed seed gives both inflaters the same sequence of request sizes.
  std::mt19937 rng(7);
  // The smallest piece is 1: an empty request returns 0, which the loop would take for the end of
  // the stream.
  std::uniform_int_distribution<std::size_t> piece(1, 100000);
  for (;;) {
    std::vector<std::uint8_t> buffer(piece(rng));
    auto count = source->read(buffer);
    // Bytes delivered before the failure are dropped; the caller gets the text alone.
    if (!count) return count.error().text();
    if (*count == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
  }
}

std::vector<std::uint8_t> sample(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  std::mt19937 rng(1);
  // Of every 251 bytes the first 200 are letters from a to g and the other 51 are random: index
  // 199 gives 'd', index 200 a random byte. The data packs well, yet 3 MiB of it still leaves
  // hundreds of kilobytes, so a cut or a changed byte halfway falls deep in the body.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i % 251 < 200 ? 'a' + i % 7 : rng());
  return data;
}

TEST(Inflate, BothInflatersGiveTheSameBytesAndTheSameErrors) {
  const auto data = sample(3 << 20);
  const auto good = compressed(data);
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto bad = good;
    bad[at] = value;
    return bad;
  };
  // keep must not exceed the packed size, as the end iterator is formed from it unchecked.
  auto cut = [&](std::size_t keep) { return std::vector<std::uint8_t>(good.begin(), good.begin() + keep); };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> packed;
    std::optional<std::string> error;  // none: the data comes back whole
  };
  // The handwritten headers pass the checks that come before the one meant. 0x79 0x18 is 31000, a
  // multiple of 31, so only the method nibble 9 is refused. 0x78 0x9C is 30876, also a multiple of
  // 31, and the low bits of 0x07 then mark a last block of the reserved type 3.
  const Case cases[] = {
      {"whole", good, std::nullopt},
      {"stored, level 0", compressed(data, 0), std::nullopt},
      {"empty", compressed({}), std::nullopt},
      {"no bytes", {}, "unexpected end of file"},
      {"cut in the header", cut(1), "unexpected end of file"},
      {"cut in the data", cut(good.size() / 2), "unexpected end of file"},
      {"cut in the Adler-32 check", cut(good.size() - 2), "unexpected end of file"},
      {"header check", with(1, good[1] ^ 1), "invalid zlib data: incorrect header check"},
      {"method", {0x79, 0x18, 0, 0, 0, 0}, "invalid zlib data: unknown compression method"},
      {"Adler-32", with(good.size() - 1, good.back() ^ 0x40), "invalid zlib data: incorrect data check"},
      {"block type", {0x78, 0x9C, 0x07, 0, 0, 0, 0}, "invalid zlib data: invalid block type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto isal = inflate_all(c.packed, Inflater::Isal);
    const auto zlib = inflate_all(c.packed, Inflater::Zlib);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(isal));
      EXPECT_EQ(std::get<std::string>(isal), *c.error);
      ASSERT_TRUE(std::holds_alternative<std::string>(zlib));
      EXPECT_EQ(std::get<std::string>(zlib), *c.error);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(isal)) << std::get<std::string>(isal);
      // The variants compare by alternative first, so this also fails when zlib gave an error
      // text.
      EXPECT_EQ(isal, zlib);
      const auto& bytes = std::get<std::vector<std::uint8_t>>(isal);
      EXPECT_TRUE(bytes.empty() || bytes == data);
    }
  }
}

// A request is filled whole while the body lasts, so the stream's large reads take their bytes in one call;
// a failure comes after the bytes inflated before it, and every read from then on gives it again.
TEST(Inflate, RequestsAreFilledWholeAndAFailureStays) {
  const auto data = sample(3 << 20);
  const auto good = compressed(data);
  auto damaged = good;
  // Flipping bits with a nonzero mask changes the byte whatever it was.
  damaged[good.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> packed;
    bool fails;
    std::optional<std::string> error;  // none: any failure text (a damaged body's is the inflater's finding)
  };
  const Case cases[] = {
      {"whole", good, false, std::nullopt},
      {"cut", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), true, "unexpected end of file"},
      {"damaged", damaged, true, std::nullopt},
  };
  // The 3 MiB sample is exactly three requests, so the whole stream gives three full counts and
  // then 0, without a short piece.
  constexpr std::size_t kRequest = 1 << 20;
  for (const auto& c : cases) {
    for (const Inflater inflater : {Inflater::Isal, Inflater::Zlib}) {
      SCOPED_TRACE(testing::Message() << c.what << (inflater == Inflater::Isal ? " isal" : " zlib"));
      auto source = make_inflate_source(std::make_unique<MemorySource>(c.packed), inflater);
      std::vector<std::uint8_t> out, piece(kRequest);
      std::optional<std::string> failure;
      for (;;) {
        auto count = source->read(piece);
        if (!count) {
          failure = count.error().text();
          break;
        }
        if (*count == 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*count));
        // Only the last piece before the end or a failure is short.
        if (*count < kRequest) {
          // After a short count the next read must tell why: the stored failure, or 0 at the end.
          // A failure met before any byte of a request was delivered comes from the read above
          // instead.
          auto next = source->read(piece);
          if (!next) {
            failure = next.error().text();
          } else {
            EXPECT_EQ(*next, 0u);
          }
          break;
        }
      }
      ASSERT_EQ(failure.has_value(), c.fails);
      if (!c.fails) {
        EXPECT_EQ(out, data);
        continue;
      }
      // A damaged body may give wrong bytes before its failure is found; a cut one gives the right ones.
      if (c.error) {
        EXPECT_EQ(failure, c.error);
        // The shorter length also keeps the comparison below, which takes no end for data, inside
        // it.
        ASSERT_LT(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
      }
      for (int again = 0; again < 2; ++again) {
        auto later = source->read(piece);
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().text(), *failure);
      }
    }
  }
}

TEST(Inflate, BytesAfterTheStreamAreNotRead) {
  auto packed = compressed(sample(1000));
  // Once the checksum is passed the source counts as finished and gives 0 from then on. Were the
  // three extra bytes inflated too, the result would be an error text or a length other than 1000.
  packed.insert(packed.end(), {1, 2, 3});
  for (const Inflater inflater : {Inflater::Isal, Inflater::Zlib}) {
    const auto out = inflate_all(packed, inflater);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(out));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(out).size(), 1000u);
  }
}

}  // namespace
}  // namespace assets::zone
