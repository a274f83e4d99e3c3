// Loading a 64 MiB zone of string tables and raw files, against ISA-L (the loader's inflater) and zlib
// inflating the same body alone: the loader cannot be faster than its inflater, so the ratio to ISA-L
// alone is what its own work costs.
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "assets/zone/load.h"
#include "assets/zone/rawfile.h"
#include "assets/zone/stringtable.h"
#include "testkit/zone_writer.h"

namespace {

constexpr std::size_t kBodyTarget = 64u << 20;

const char* const kWords[] = {"self",   "level", "thread", "waittill", "notify", "if",     "else",   "for",
                              "return", "wait",  "player", "weapon",   "origin", "angles", "health", "team",
                              "allies", "axis",  "spawn",  "endon",    "0.05",   "1",      "true",   "undefined"};

std::string words(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 16);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> line(4, 12);
  int left = line(rng);
  while (out.size() < bytes) {
    out += kWords[pick(rng)];
    if (--left == 0) {
      out += ";\n\t";
      left = line(rng);
    } else {
      out += ' ';
    }
  }
  out.resize(bytes);
  return out;
}

// Raw files (script-like text of 2 KiB to 256 KiB) and string tables (8 to 64 rows of 4 to 12 short cells,
// each cell its own inline string) in a chosen proportion.
struct Zone {
  std::vector<std::uint8_t> file;
  std::size_t body_size = 0;
  std::size_t assets = 0;
};

Zone build_zone(std::size_t table_percent) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> raw_size(2 << 10, 256 << 10);
  std::uniform_int_distribution<int> columns(4, 12), rows(8, 64), cell_kind(0, 9);
  std::uniform_int_distribution<int> number(0, 5000);

  // The asset list comes first, so plan the entries before writing them.
  struct Planned {
    bool raw;
    std::string name;
    std::string contents;
    int columns = 0, rows = 0;
    std::vector<std::string> cells;
  };
  std::vector<Planned> plan;
  std::size_t total = 0, table_bytes = 0;
  while (total < kBodyTarget) {
    Planned p;
    p.raw = table_bytes * 100 >= total * table_percent;
    p.name =
        (p.raw ? "maps/mp/gametypes/script_" : "mp/table_") + std::to_string(plan.size()) + (p.raw ? ".gsc" : ".csv");
    std::size_t size = p.name.size() + 14;
    if (p.raw) {
      p.contents = words(rng, raw_size(rng));
      size += p.contents.size();
    } else {
      p.columns = columns(rng);
      p.rows = rows(rng);
      for (int i = 0; i < p.columns * p.rows; ++i) {
        const int kind = cell_kind(rng);
        p.cells.push_back(kind < 4 ? std::to_string(number(rng)) : kind < 8 ? words(rng, 6 + kind) : "");
        size += p.cells.back().size() + 5;
      }
      table_bytes += size;
    }
    total += size;
    plan.push_back(std::move(p));
  }

  testkit::ZoneWriter zw;
  std::vector<std::uint32_t> types;
  for (const auto& p : plan) types.push_back(p.raw ? testkit::ZoneWriter::kRawFile : testkit::ZoneWriter::kStringTable);
  zw.begin({}, types);
  for (const auto& p : plan) {
    if (p.raw) {
      zw.raw_file(p.name, p.contents);
    } else {
      zw.string_table(p.name, p.columns, p.rows, p.cells);
    }
  }
  const auto body = zw.body();
  return {testkit::make_fastfile(body), body.size(), plan.size()};
}

// The argument of each benchmark is the share of the body, in percent, that string tables take.
const Zone& zone(std::int64_t table_percent) {
  static std::map<std::int64_t, Zone> zones;
  auto it = zones.find(table_percent);
  if (it == zones.end()) it = zones.emplace(table_percent, build_zone(static_cast<std::size_t>(table_percent))).first;
  return it->second;
}

class KeepAll final : public assets::zone::AssetFilter {
 public:
  bool wants(assets::zone::AssetType) const override { return true; }
  bool keep_data() const override { return true; }
  bool wants_nested(assets::zone::AssetType) const override { return true; }
};

void BM_InflateBodyAlone(benchmark::State& state) {
  const auto& z = zone(state.range(0));
  std::vector<std::uint8_t> out(64 * 1024);
  for (auto _ : state) {
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.file.data() + 12);
    s.avail_in = static_cast<uInt>(z.file.size() - 12);
    std::size_t total = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&s, Z_NO_FLUSH);
      total += out.size() - s.avail_out;
    }
    inflateEnd(&s);
    if (rc != Z_STREAM_END || total != z.body_size) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.body_size));
}
BENCHMARK(BM_InflateBodyAlone)->Arg(0)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond);

// ISA-L, the loader's own inflater, alone: the floor of BM_LoadZone.
void BM_InflateBodyIsalAlone(benchmark::State& state) {
  const auto& z = zone(state.range(0));
  std::vector<std::uint8_t> out(64 * 1024);
  auto st = std::make_unique<inflate_state>();
  for (auto _ : state) {
    isal_inflate_init(st.get());
    st->crc_flag = ISAL_ZLIB;
    st->next_in = const_cast<std::uint8_t*>(z.file.data() + 12);
    st->avail_in = static_cast<std::uint32_t>(z.file.size() - 12);
    std::size_t total = 0;
    while (st->block_state != ISAL_BLOCK_FINISH) {
      st->next_out = out.data();
      st->avail_out = static_cast<std::uint32_t>(out.size());
      if (isal_inflate(st.get()) != ISAL_DECOMP_OK) break;
      total += out.size() - st->avail_out;
    }
    if (total != z.body_size) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.body_size));
}
BENCHMARK(BM_InflateBodyIsalAlone)->Arg(0)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_LoadZone(benchmark::State& state) {
  const auto& z = zone(state.range(0));
  const KeepAll filter;
  for (auto _ : state) {
    auto loaded = assets::zone::load_fastfile(assets::zone::MemorySource::borrow(z.file));
    if (!loaded) {
      state.SkipWithError(loaded.error().text().c_str());
      break;
    }
    std::size_t delivered = 0;
    auto summary = assets::zone::decode_assets(std::move(*loaded), filter, [&](assets::zone::ZoneAsset a) {
      ++delivered;
      benchmark::DoNotOptimize(a.record);
    });
    if (!summary || delivered != z.assets) {
      state.SkipWithError(summary ? "assets missing" : summary.error().text().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * z.body_size));
  state.counters["assets"] = static_cast<double>(z.assets);
}
BENCHMARK(BM_LoadZone)->Arg(0)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace
