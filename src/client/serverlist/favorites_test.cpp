/*
 * Follows the favourites from load to save and compares what is left in memory, on disk, in the
 * log and among the queries sent. Each test builds its own fixture: a temporary folder, a manual
 * clock and an in-process network that the list reaches through its seams. A test that needs a
 * file on disk writes it before load_favorites, which also settles where later adds and deletes
 * save. Saves are then judged by the file's exact text, and refusals by the captured log events.
 */
#include "client/serverlist/favorites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "client/serverlist/testing/in_process_net.h"
#include "logging/capture.h"
#include "testkit/temp_dir.h"

namespace client::serverlist {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::InProcessNet;
using testing::v4;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception. Binary mode keeps line ends as they are on disk.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// caller loads it.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The order of the members matters: the network is built over the clock and the path from the
// folder, and the list is destroyed before the network its seams lead to.
struct Favorites {
  testkit::TempDir dir;
  platform::ManualClock clock{10s};
  InProcessNet net{clock};
  ServerList list;
  // Only a path: no file exists until a test or a save writes one.
  std::filesystem::path file = dir / "favorites.txt";
  Favorites() { list.seams = net.seams(); }

  std::vector<net::Address> addresses() const {
    std::vector<net::Address> out;
    for (const ServerEntry& row : list.favorites) out.push_back(row.address);
    return out;
  }
};

TEST(FavoritesFile, RepeatsAreDroppedAndFreeTextIsKeptBelow) {
  Favorites f;
  write_file(f.file, "# Favorite servers, one address:port a line.\n\n  10.0.0.1:28960 \r\nmy clan's box\n10.0.0.1:28960\n"
                     "10.0.0.1:0\n0.0.0.0:28960\n10.0.0.1\n[2001:db8::1]:28961\n");
  load_favorites(f.list, f.dir.path());
  EXPECT_THAT(f.addresses(), ElementsAre(v4(10, 0, 0, 1), *net::parse_address("[2001:db8::1]:28961")));
  // No server has answered yet, so the row is a placeholder with its address for a host name.
  EXPECT_EQ(f.list.favorites[0], ServerEntry::placeholder(v4(10, 0, 0, 1)));
  EXPECT_EQ(f.list.favorites[0].hostname, "10.0.0.1:28960");
  EXPECT_THAT(f.list.favorite_lines, ElementsAre("my clan's box", "10.0.0.1:0", "0.0.0.0:28960", "10.0.0.1"));
  save_favorites(f.list);
  // The header appears once because the loaded one is not among the kept lines; a save writes its
  // own.
  EXPECT_EQ(read_file(f.file),
            "# Favorite servers, one address:port a line.\n10.0.0.1:28960\n[2001:db8::1]:28961\nmy clan's box\n10.0.0.1:0\n"
            "0.0.0.0:28960\n10.0.0.1\n");
}

TEST(FavoritesFile, AtMost128AndTheRestWrittenBackAfterThem) {
  Favorites f;
  std::string text;
  for (int n = 0; n < 130; ++n) text += "10.0." + std::to_string(n / 100) + "." + std::to_string(n % 100) + ":28960\n";
  write_file(f.file, text);
  load_favorites(f.list, f.dir.path());
  EXPECT_EQ(f.list.favorites.size(), 128u);
  EXPECT_THAT(f.list.favorite_lines, ElementsAre("10.0.1.28:28960", "10.0.1.29:28960"));
  save_favorites(f.list);
  EXPECT_TRUE(read_file(f.file).ends_with("10.0.1.27:28960\n10.0.1.28:28960\n10.0.1.29:28960\n"));
}

TEST(FavoritesAdd, RepeatsWriteNothingAndTheFullListWarns) {
  Favorites f;
  load_favorites(f.list, f.dir.path());
  EXPECT_THAT(f.list.favorites, IsEmpty()) << "a missing file is an empty list";
  add_favorite(f.list, v4(10, 0, 0, 1));
  // A new favourite is asked for its info at once, without waiting for a refresh.
  EXPECT_THAT(f.net.sent_of<net::oob::GetInfo>(), ElementsAre(v4(10, 0, 0, 1)));
  EXPECT_EQ(read_file(f.file), "# Favorite servers, one address:port a line.\n10.0.0.1:28960\n");
  // With the file gone, a save made by the repeated add would show as a new file.
  std::filesystem::remove(f.file);
  add_favorite(f.list, v4(10, 0, 0, 1));
  EXPECT_FALSE(std::filesystem::exists(f.file)) << "a repeat writes nothing";
  EXPECT_EQ(f.net.sent_of<net::oob::GetInfo>().size(), 1u);
  // 127 more addresses, n from 2 to 128, bring the one already there to exactly 128.
  for (int n = 2; n <= 128; ++n) add_favorite(f.list, v4(10, 0, 1, static_cast<std::uint8_t>(n)));
  ASSERT_EQ(f.list.favorites.size(), 128u);
  const auto events = logging::capture_events([&] {
    // Two refusals with different causes: a good address that finds the list full, then one with
    // port 0. Each logs its own event, so refused adds are not limited to one warning as refused
    // saves are.
    add_favorite(f.list, v4(10, 0, 2, 1));
    add_favorite(f.list, v4(10, 0, 0, 9, 0));
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "favorite not added: unusable address or list full");
  EXPECT_EQ(events[0].field("count"), "128");
  EXPECT_EQ(events[0].field("server"), "10.0.2.1:28960");
  EXPECT_EQ(f.list.favorites.size(), 128u);
}

TEST(FavoritesAdd, UnusableAddressesAreRefused) {
  Favorites f;
  const auto events = logging::capture_events([&] {
    add_favorite(f.list, v4(10, 0, 0, 1, 0));
    add_favorite(f.list, v4(0, 0, 0, 0));
    add_favorite(f.list, net::Address::v6({}, 28960));
  });
  EXPECT_EQ(events.size(), 3u);
  EXPECT_THAT(f.list.favorites, IsEmpty());
}

TEST(FavoritesFile, WithoutAConfigFolderNothingIsReadOrWritten) {
  Favorites f;
  load_favorites(f.list, std::nullopt);
  add_favorite(f.list, v4(10, 0, 0, 1));
  // This address was never added, so the delete must leave the other favourite alone, and it must
  // not fail for want of a path.
  remove_favorite(f.list, v4(10, 0, 0, 2));
  EXPECT_EQ(f.list.favorites.size(), 1u);
  EXPECT_FALSE(f.list.favorites_path);
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path()));
}

TEST(FavoritesFile, ADamagedFileIsNeverWrittenOver) {
  struct Case {
    std::string_view what;
    std::function<void(const std::filesystem::path&)> damage;
    std::string error;
  };
  // The first file opens but holds bytes that UTF-8 does not allow, and the second path exists but
  // cannot be read as a file. Both count as unreadable, unlike a missing file, which is an empty
  // list.
  const Case cases[] = {
      {"not UTF-8", [](const std::filesystem::path& p) { write_file(p, "10.0.0.1:28960\n\xFF\xFE\n"); }, "the file is not UTF-8 text"},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       std::make_error_code(std::errc::is_a_directory).message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Favorites f;
    c.damage(f.file);
    // Left empty for the folder, so that further down before.empty() tells which of the two cases
    // is running.
    const std::string before = std::filesystem::is_directory(f.file) ? "" : read_file(f.file);
    const auto events = logging::capture_events([&] {
      load_favorites(f.list, f.dir.path());
      add_favorite(f.list, v4(10, 0, 0, 7));
      add_favorite(f.list, v4(10, 0, 0, 8));
    });
    // The valid first line of the file that is not UTF-8 is absent too: a refused file adds none
    // of its lines.
    EXPECT_THAT(f.addresses(), ElementsAre(v4(10, 0, 0, 7), v4(10, 0, 0, 8))) << "the list in memory still works";
    ASSERT_EQ(events.size(), 2u) << "one warning for the load, one for the refused saves";
    EXPECT_EQ(events[0].message, "cannot read the favorites: " + c.error);
    EXPECT_EQ(events[0].field("path"), f.file.string());
    EXPECT_EQ(events[1].message, "favorites not saved: the file could not be read, and is kept as it is");
    if (!before.empty()) {
      EXPECT_EQ(read_file(f.file), before);
    }
    EXPECT_EQ(std::filesystem::is_directory(f.file), before.empty());
  }
}

TEST(FavoritesFile, AFailedSaveIsToldAndChangesNothing) {
  Favorites f;
  load_favorites(f.list, f.dir / "config");
  // Written after the load on purpose. The load found no favourites file, so saving stays allowed,
  // and the plain file now standing in the folder's place makes the save itself fail.
  write_file(f.dir / "config", "a file where the folder should be");
  const auto events = logging::capture_events([&] { add_favorite(f.list, v4(10, 0, 0, 7)); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].message.starts_with("cannot save the favorites: ")) << events[0].message;
  EXPECT_EQ(events[0].level, logging::Level::Error);
  // The favourite stays in the list although it could not be written.
  EXPECT_EQ(f.list.favorites.size(), 1u);
}

TEST(FavoritesFile, DeletingWritesTheRest) {
  Favorites f;
  // Neither folder exists yet, so both must be created before the file can be written.
  load_favorites(f.list, f.dir / "new" / "folder");
  add_favorite(f.list, v4(10, 0, 0, 1));
  add_favorite(f.list, v4(10, 0, 0, 2));
  remove_favorite(f.list, v4(10, 0, 0, 1));
  EXPECT_EQ(read_file(f.dir / "new" / "folder" / "favorites.txt"), "# Favorite servers, one address:port a line.\n10.0.0.2:28960\n");
}

}  // namespace
}  // namespace client::serverlist
