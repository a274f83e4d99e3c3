// What the record tests share: a filter, the decoding of a body, and little-endian bytes written by hand
// for the fixtures that the test kit's writer must reproduce.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "assets/zone/db.h"
#include "assets/zone/load.h"
#include "testkit/zone_writer.h"

namespace assets::zone {
namespace {

using testkit::make_fastfile;
using testkit::ZoneWriter;
using Block = ZoneWriter::Block;
using W = ZoneWriter;

constexpr std::uint32_t kInline = ZoneWriter::kInline;
constexpr std::uint32_t kInsert = ZoneWriter::kInsert;

class Filter final : public AssetFilter {
 public:
  explicit Filter(bool keep = true, bool nested = false) : keep_(keep), nested_(nested) {}
  bool wants(AssetType) const override { return true; }
  bool keep_data() const override { return keep_; }
  bool wants_nested(AssetType) const override { return nested_; }

 private:
  bool keep_;
  bool nested_;
};

struct Decoded {
  ZoneResult<ZoneSummary> summary;
  std::vector<ZoneAsset> assets;

  template <class T>
  std::shared_ptr<const T> get(std::size_t i) const {
    return i < assets.size() ? assets[i].get<T>() : nullptr;
  }
};

Decoded decode_body(const std::vector<std::uint8_t>& body, const AssetFilter& filter = Filter(),
                    AssetDb* database = nullptr) {
  auto zone = zone::load_fastfile(std::make_unique<MemorySource>(make_fastfile(body)));
  if (!zone) return {std::unexpected(zone.error()), {}};
  Decoded out{ZoneSummary{}, {}};
  const auto keep = [&](ZoneAsset a) { out.assets.push_back(std::move(a)); };
  out.summary = database ? zone::decode_assets_with_db(std::move(*zone), *database, 4, filter, keep)
                         : zone::decode_assets(std::move(*zone), filter, keep);
  return out;
}

Decoded decode(const ZoneWriter& zw, const AssetFilter& filter = Filter()) { return decode_body(zw.body(), filter); }

// Little-endian bytes written out by hand for the fixtures.
class Hand {
 public:
  Hand& u8(std::uint8_t v) { return put(&v, 1); }
  Hand& u16(std::uint16_t v) { return put(&v, 2); }
  Hand& u32(std::uint32_t v) { return put(&v, 4); }
  Hand& f32(float v) { return put(&v, 4); }
  Hand& text(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return *this;
  }
  Hand& zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  // The zone header over the bytes so far: their count and the nine block sizes.
  std::vector<std::uint8_t> body(std::array<std::uint32_t, 9> blocks) const {
    Hand h;
    h.u32(static_cast<std::uint32_t>(bytes_.size())).u32(0);
    for (const auto b : blocks) h.u32(b);
    std::vector<std::uint8_t> out = h.bytes_;
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

 private:
  Hand& put(const void* v, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(v);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

// The list header and the entries of a zone without script strings, all headers inline.
Hand zone_of(std::initializer_list<std::uint32_t> types) {
  Hand h;
  h.u32(0).u32(0).u32(static_cast<std::uint32_t>(types.size())).u32(kInline);
  for (const auto t : types) h.u32(t).u32(kInline);
  return h;
}

std::string text_of(const SharedText& t) { return t ? *t : "<none>"; }

// Where a written body first differs from a hand-written one.
inline std::string first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
  }
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// A body that decodes is refused when cut at any byte, and survives random damage without a fault: the
// damaged data may still decode, or be refused with a reason.
inline void expect_cuts_refused_and_damage_survived(const std::vector<std::uint8_t>& body, unsigned seed) {
  for (std::size_t keep = 0; keep < body.size(); ++keep) {
    SCOPED_TRACE(keep);
    const auto cut =
        decode_body(std::vector<std::uint8_t>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(keep)));
    ASSERT_FALSE(cut.summary.has_value());
  }
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> at(44, body.size() - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (int round = 0; round < 1500; ++round) {
    auto damaged = body;
    for (int flips = 1 + round % 3; flips > 0; --flips) damaged[at(rng)] = static_cast<std::uint8_t>(value(rng));
    const auto decoded = decode_body(damaged, Filter(round % 2 == 0));
    if (!decoded.summary.has_value()) {
      EXPECT_FALSE(decoded.summary.error().text().empty());
    }
  }
}

}  // namespace
}  // namespace assets::zone
