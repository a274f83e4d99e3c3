// Archive open and lookups on a 20,000-entry archive, and a mounted install of 30 archives. The
// reference rows (whole-file read, bare hash probe) give the ratios worth quoting.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "assets/vfs/search_path.h"
#include "assets/vfs/zqd.h"
#include "testkit/install_tree.h"
#include "testkit/zip_writer.h"

namespace {

namespace vfs = assets::vfs;
namespace fs = std::filesystem;

constexpr int kEntries = 20000;
constexpr int kArchives = 30;

std::string entry_name(int i) { return fmt::format("images/set{:03}/image_{:05}.zqi", i % 200, i); }
// The way callers spell names: mixed case and backslashes, so every lookup normalises.
std::string caller_name(int i) { return fmt::format("Images\\Set{:03}\\Image_{:05}.ZQI", i % 200, i); }

struct BigArchive {
  testkit::TempDir dir;
  fs::path file;
  BigArchive() {
    testkit::ZipWriter zip;
    for (int i = 0; i < kEntries; ++i) zip.add(entry_name(i), fmt::format("contents {}", i));
    file = zip.write(dir / "zq_big.zqd");
  }
};

const BigArchive& big_archive() {
  static const BigArchive archive;
  return archive;
}

struct Install {
  testkit::InstallTree tree;
  Install() {
    for (int a = 0; a < kArchives; ++a) {
      testkit::ZipWriter zip;
      for (int i = a; i < kEntries; i += kArchives) zip.add(entry_name(i), "x");
      tree.archive(fmt::format("main/zq_{:02}.zqd", a), zip);
    }
    tree.file("main/Sound/Loose/Mixed_Case.WAV", "loose");
  }
};

const Install& install() {
  static const Install tree;
  return tree;
}

void BM_ReadWholeArchiveFile(benchmark::State& state) {
  const auto& file = big_archive().file;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes(fs::file_size(file));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_ReadWholeArchiveFile)->Unit(benchmark::kMicrosecond);

void BM_OpenArchive20k(benchmark::State& state) {
  const auto& file = big_archive().file;
  for (auto _ : state) {
    auto archive = vfs::zqd::open_path(file);
    if (!archive) state.SkipWithError(archive.error().text().c_str());
    benchmark::DoNotOptimize(archive);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_OpenArchive20k)->Unit(benchmark::kMicrosecond);

void BM_FindEntry20k(benchmark::State& state) {
  const auto archive = vfs::zqd::open_path(big_archive().file);
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; i += 7) names.push_back(caller_name(i));
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vfs::zqd::find_entry(*archive, names[at]));
    if (++at == names.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindEntry20k);

// The floor for one lookup: a probe of the same map with a name already normalised.
void BM_BareHashProbe20k(benchmark::State& state) {
  const auto archive = vfs::zqd::open_path(big_archive().file);
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; i += 7) names.push_back(entry_name(i));
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(archive->index.find(names[at]));
    if (++at == names.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareHashProbe20k);

void BM_ReadEntry20k(benchmark::State& state) {
  const auto archive = vfs::zqd::open_path(big_archive().file);
  const vfs::ZqdEntry* entry = vfs::zqd::find_entry(*archive, entry_name(12345));
  for (auto _ : state) benchmark::DoNotOptimize(vfs::zqd::read_entry(*archive, *entry));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadEntry20k);

void BM_OpenInstall30(benchmark::State& state) {
  const auto& root = install().tree.root();
  for (auto _ : state) {
    auto mounted = vfs::open_base(root, 0);
    if (!mounted) state.SkipWithError(mounted.error().text().c_str());
    benchmark::DoNotOptimize(mounted);
  }
  state.SetItemsProcessed(state.iterations() * kArchives);
}
BENCHMARK(BM_OpenInstall30)->Unit(benchmark::kMicrosecond);

// Names spread over the 30 archives: on average half the mounts are probed before the hit.
void BM_FindInstall30(benchmark::State& state) {
  const auto mounted = vfs::open_base(install().tree.root(), 0);
  std::vector<std::string> names;
  for (int i = 0; i < kEntries; i += 7) names.push_back(caller_name(i));
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vfs::find(*mounted, names[at]));
    if (++at == names.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindInstall30);

// A miss probes every archive and then the loose folders on disk.
void BM_MissInstall30(benchmark::State& state) {
  const auto mounted = vfs::open_base(install().tree.root(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(vfs::find(*mounted, "images/set001/missing.zqi"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissInstall30);

// A loose file spelled in mixed case on disk: found through the kept folder listings.
void BM_FindLooseMixedCase30(benchmark::State& state) {
  const auto mounted = vfs::open_base(install().tree.root(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(vfs::find(*mounted, "sound/loose/mixed_case.wav"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindLooseMixedCase30);

}  // namespace
