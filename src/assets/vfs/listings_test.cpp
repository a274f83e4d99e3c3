/*
 * Builds small installs on disk, opens them as search paths, and compares the file listings and
 * archive checksums with hand-written expectations. Expected checksums are recomputed by the
 * helpers below on the testkit's CRC, so a change in byte order or folding on either side makes
 * the two disagree. Archives are mounted when the Vfs is opened, so each test writes its archives
 * before it opens one. Language numbers are passed as plain integers; 1 selects the content of the
 * french folders and archives.
 */
#include "assets/vfs/listings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/install_tree.h"
#include "testkit/zip_writer.h"
#include "util/ascii.h"

namespace assets::vfs {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// On failure this records the error and hands back an empty Vfs, so the test carries on and fails
// its own expectations too. The streamed error text is evaluated only when the expectation fails,
// so error() is not called on a good result.
Vfs open_ok(const testkit::InstallTree& install, Language language = 0, std::string_view fs_game = "") {
  auto vfs = open(install.root(), language, fs_game, "");
  EXPECT_TRUE(vfs.has_value()) << vfs.error().text();
  return vfs ? std::move(*vfs) : Vfs{};
}

// The span borrows the text's memory, so the string behind it must outlive the use.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The combined checksum written out from its definition, on the reference CRC.
std::uint32_t expected_combined(const std::vector<ArchiveChecksum>& pairs) {
  // Folding nothing would give the same number: the register stays 0xFFFFFFFF, is capped to
  // 0xFFFFFFFE, and its complement is 1.
  if (pairs.empty()) return 1;
  std::uint32_t reg = 0xFFFFFFFFu;
  for (const auto& pair : pairs) {
    // The raw register is carried from one pair into the next; it is complemented once, after the
    // last pair.
    reg = testkit::crc32_register(bytes_of(pair.name), reg);
    // A zero byte ends the name, then the checksum follows low byte first: 0x01020304 is fed as 00
    // 04 03 02 01.
    const std::uint8_t tail[5] = {
        0, static_cast<std::uint8_t>(pair.checksum), static_cast<std::uint8_t>(pair.checksum >> 8),
        static_cast<std::uint8_t>(pair.checksum >> 16), static_cast<std::uint8_t>(pair.checksum >> 24)};
    reg = testkit::crc32_register(tail, reg);
  }
  // Capping the register one below all ones keeps the complement from being 0. Registers ending at
  // 0xFFFFFFFF and at 0xFFFFFFFE therefore both give 1.
  return ~std::min(reg, 0xFFFFFFFEu);
}

// The CRCs are laid out low byte first in the order given, so callers must pass them in the
// archive's directory order.
std::uint32_t expected_archive_checksum(const std::vector<std::uint32_t>& crcs) {
  if (crcs.empty()) return 0;
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t c : crcs) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
  }
  return testkit::reference_crc32(bytes);
}

TEST(Listings, FilesUnderAFolderFromArchivesAndLooseFolders) {
  testkit::InstallTree install;
  // The entry names mix case and separators on purpose; Maps\MP\MP_B.d3dbsp has to come back as
  // maps/mp/mp_b.d3dbsp.
  install.archive("main/zq_00.zqd", {{"maps/mp/mp_a.d3dbsp", ""},
                                     {"Maps\\MP\\MP_B.d3dbsp", ""},
                                     {"maps/mp/mp_a.gsc", ""},
                                     {"maps/mpx/mp_c.d3dbsp", ""},
                                     {"maps/mp/sub/mp_d.d3dbsp", ""}});
  // mp_a.d3dbsp now exists in two archives and, below, as a loose file, yet must be listed once.
  install.archive("main/zq_01.zqd", {{"maps/mp/mp_a.d3dbsp", ""}});
  install.file("main/Maps/MP/MP_X.D3DBSP");
  install.file("main/maps/mp/mp_a.d3dbsp");
  install.file("main/sound/mp_s.d3dbsp");
  // main/french is a mount of its own, so this file's game path is maps/mp/mp_fr.d3dbsp, without
  // the language folder.
  install.file("main/french/maps/mp/mp_fr.d3dbsp");
  install.archive("main/localized_french_0.zqd", {{"maps/mp/mp_frz.d3dbsp", ""}});

  EXPECT_EQ(list_files(open_ok(install), "maps/mp", ".d3dbsp"),
            (Names{"maps/mp/mp_a.d3dbsp", "maps/mp/mp_b.d3dbsp", "maps/mp/mp_x.d3dbsp", "maps/mp/sub/mp_d.d3dbsp",
                   "maps/mpx/mp_c.d3dbsp"}));  // a plain text prefix: "maps/mp" also matches maps/mpx
  // The folder argument is folded like a game path, and its trailing separator is what keeps
  // maps/mpx out.
  EXPECT_EQ(list_files(open_ok(install), "Maps\\MP/", ".d3dbsp"),
            (Names{"maps/mp/mp_a.d3dbsp", "maps/mp/mp_b.d3dbsp", "maps/mp/mp_x.d3dbsp", "maps/mp/sub/mp_d.d3dbsp"}));
  EXPECT_EQ(list_files(open_ok(install, 1), "maps/mp/", ".d3dbsp"),
            (Names{"maps/mp/mp_a.d3dbsp", "maps/mp/mp_b.d3dbsp", "maps/mp/mp_fr.d3dbsp", "maps/mp/mp_frz.d3dbsp",
                   "maps/mp/mp_x.d3dbsp", "maps/mp/sub/mp_d.d3dbsp"}));
  // The suffix is not folded, so an upper-case one matches none of the lower-cased names.
  EXPECT_TRUE(list_files(open_ok(install), "maps/mp/", ".D3DBSP").empty());
  EXPECT_EQ(list_files(open_ok(install), "", ".gsc"), (Names{"maps/mp/mp_a.gsc"}));
}

TEST(Listings, WalkSurvivesALinkLoop) {
  testkit::InstallTree install;
  install.minimal();
  install.file("main/dir/a.cfg");
  // The link points at its own parent; a walk that followed it would go on to dir/loop/a.cfg,
  // dir/loop/loop/a.cfg and so on.
  fs::create_directory_symlink(install / "main/dir", install / "main/dir/loop");
  EXPECT_EQ(list_files(open_ok(install), "", ".cfg"), (Names{"dir/a.cfg"}));
}

TEST(Listings, RootFilesOfOneSuffix) {
  testkit::InstallTree install;
  // Both sub entries lie below the root, whichever separator their stored name uses.
  install.archive("main/zq_00.zqd", {{"default_mp.cfg", ""}, {"configs/sub.cfg", ""}, {"configs\\sub2.cfg", ""}});
  install.file("main/Config_MP.CFG");
  install.file("main/sub/inner.cfg");
  install.folder("main/folder.cfg");
  // Once lower-cased this equals the archive's default_mp.cfg, so the two share one line in the
  // result.
  install.file("players/DEFAULT_MP.cfg");
  install.file("main/french/french.cfg");
  EXPECT_EQ(list_root_files(open_ok(install), ".cfg"), (Names{"config_mp.cfg", "default_mp.cfg", "folder.cfg"}));
  EXPECT_EQ(list_root_files(open_ok(install, 1), ".cfg"),
            (Names{"config_mp.cfg", "default_mp.cfg", "folder.cfg", "french.cfg"}));

  struct Case {
    std::string_view name, suffix;
    bool kept;
  };
  // Only the name is folded, never the suffix. A name equal to the suffix counts, and an empty
  // suffix accepts a name without separators.
  const Case cases[] = {
      {"A.CFG", ".cfg", true}, {"a.cfg", ".CFG", false}, {"dir/a.cfg", ".cfg", false}, {"dir\\a.cfg", ".cfg", false},
      {"cfg", ".cfg", false},  {".cfg", ".cfg", true},   {"a.cfgx", ".cfg", false},    {"x", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(root_name_has_suffix(c.name, c.suffix), c.kept);
  }
}

TEST(Listings, AvailableLanguagesIgnoreTheChosenOne) {
  testkit::InstallTree install;
  // A localized archive is enough for main to open. Its language 0 and the 0 for ordinary mounts
  // merge into one entry.
  install.archive("main/localized_english_0.zqd", {{"a", ""}});
  // A loose language folder counts by itself, without any archive in it.
  install.file("main/french/x.txt");
  EXPECT_EQ(available_languages(open_ok(install, 5)), (std::vector<Language>{0, 1}));
  testkit::InstallTree czech;
  czech.archive("main/zq_00.zqd", testkit::ZipWriter{});
  czech.archive("main/localized_czech_0.zqd", testkit::ZipWriter{});
  EXPECT_EQ(available_languages(open_ok(czech)), (std::vector<Language>{0, 14}));
}

TEST(Listings, ArchiveChecksumsOfOrdinaryArchives) {
  testkit::InstallTree install;
  // The entries are deliberately not in name order: the checksum must take bee before ay, as the
  // directory does.
  install.archive("main/zq_01.zqd", {{"b", "bee"}, {"a", "ay"}});
  install.archive("main/zq_00.zqd", testkit::ZipWriter{});
  install.archive("main/localized_english_00.zqd", {{"l", "localized"}});
  // An archive inside a language folder is localized whatever its name, so it adds no pair.
  install.archive("main/english/sub.zqd", {{"l", "localized"}});
  install.archive("mods/My/Extra.ZQD", {{"m", "mod"}});
  install.file("mods/My/mod.ff");
  const Vfs vfs = open_ok(install, 0, "mods/My");

  const auto pairs = archive_checksums(vfs, install.root());
  const std::vector<ArchiveChecksum> expected = {
      {"main/zq_00.zqd", 0},
      {"main/zq_01.zqd", expected_archive_checksum(
                             {testkit::reference_crc32(bytes_of("bee")), testkit::reference_crc32(bytes_of("ay"))})},
      {"mods/my/extra.zqd", expected_archive_checksum({testkit::reference_crc32(bytes_of("mod"))})},
  };
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(combined_checksum(pairs), expected_combined(expected));

  // Outside the base the whole path is used.
  const auto outside = archive_checksums(vfs, install / "elsewhere");
  // Stops here on a wrong count, because the next line indexes the list.
  ASSERT_EQ(outside.size(), 3u);
  EXPECT_EQ(outside[0].name, util::to_lower((install / "main/zq_00.zqd").generic_string()));
}

TEST(Listings, CombinedChecksumFoldsEveryByteInOrder) {
  // Each checksum has four different bytes, so a wrong byte order changes the result.
  const std::vector<ArchiveChecksum> pairs = {{"main/zq_00.zqd", 0x01020304u}, {"main/zq_01.zqd", 0xA0B0C0D0u}};
  const std::vector<ArchiveChecksum> swapped = {pairs[1], pairs[0]};
  EXPECT_EQ(combined_checksum(pairs), expected_combined(pairs));
  EXPECT_NE(combined_checksum(pairs), combined_checksum(swapped));
  EXPECT_EQ(combined_checksum({}), 1u);
  // The name and the checksum are separated, so moving a byte between them changes the result.
  EXPECT_NE(combined_checksum(std::vector<ArchiveChecksum>{{"ab", 0}}),
            combined_checksum(std::vector<ArchiveChecksum>{{"a", 0x62}}));
}

TEST(Listings, CombinedChecksumIsNeverZero) {
  // Choose the four checksum bytes so that the register ends at all ones (its complement would be 0).
  const std::string name = "main/zq_00.zqd";
  // The reflected CRC-32 byte table, built here so that single steps can be run backwards.
  std::uint32_t table[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[i] = r;
  }
  // The top bytes of the 256 table entries are all different, so a register's top byte tells which
  // entry the last step used.
  const auto index_with_top = [&](std::uint32_t top) {
    for (std::uint32_t k = 0; k < 256; ++k) {
      if ((table[k] >> 24) == top) return k;
    }
    return 0u;
  };
  // Backwards from the wanted register, the table index of each of the last four steps.
  std::uint32_t indices[4];
  std::uint32_t state = 0xFFFFFFFFu;
  for (int i = 3; i >= 0; --i) {
    indices[i] = index_with_top(state >> 24);
    // A forward step is (reg >> 8) ^ table[index]. Undoing it recovers the upper 24 bits and
    // leaves the low byte unknown as 0; the top byte stays known for the four steps needed.
    state = (state ^ table[indices[i]]) << 8;
  }
  const std::uint8_t zero = 0;
  std::uint32_t reg = testkit::crc32_register(bytes_of(name));
  // The separator after the name comes before the checksum bytes, so it must already be in the
  // register.
  reg = testkit::crc32_register({&zero, 1}, reg);
  std::uint32_t checksum = 0;
  for (int i = 0; i < 4; ++i) {
    // A step's index is the register's low byte XOR the input byte, so the same XOR yields the
    // byte that leads to the wanted index.
    const std::uint32_t byte = (reg ^ indices[i]) & 0xFF;
    checksum |= byte << (8 * i);
    reg = (reg >> 8) ^ table[indices[i]];
  }
  // Checks the construction itself first; otherwise the last expectation could pass or fail for an
  // unrelated reason.
  ASSERT_EQ(reg, 0xFFFFFFFFu);
  EXPECT_EQ(combined_checksum(std::vector<ArchiveChecksum>{{name, checksum}}), 1u);
}

}  // namespace
}  // namespace assets::vfs
