/*
 * Runs the map download and its single steps against temporary installs, a scripted game server
 * and a local web server. The FastDownload fixture prepares a client that lacks just one map, and
 * its run method puts a new game server behind a relayed socket for each call, while the web
 * server, progress, status and cancel flag stay the same within a test. Besides the files, the
 * tests look at the web server's requests and the logged events, because a file that arrived does
 * not show which way it came. The MapDownload tests call the steps directly, mostly with tables of
 * cases.
 */
#include "client/download/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/crc/crc.h"
#include "logging/capture.h"
#include "net/testing/download.h"
#include "server/net/fastdl/fastdl.h"
#include "testkit/http_server.h"
#include "testkit/install/synthetic_install.h"
#include "testkit/temp_dir.h"

namespace client::download {
namespace {

namespace fs = std::filesystem;

// Serves as the listed name, as the path below an install and, after "/files/", as the path on the
// web server.
const std::string kBravo = "usermaps/mp_bravo/mp_bravo.ff";

std::string text_of(const fs::path& file) { return testkit::read_text(file); }

// The result points into the caller's vector, which has to outlive it. Of several equal messages
// the first is returned, and null when there is none.
const logging::CapturedEvent* find_event(const std::vector<logging::CapturedEvent>& events, std::string_view message) {
  for (const auto& event : events) {
    if (event.message == message) return &event;
  }
  return nullptr;
}

// A game server offering what the dedicated server would for the user map mp_bravo of the standard
// install (its fastfile and the mod's files), a web server holding the same files below /files/, and a
// client install that has everything but mp_bravo.
class FastDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    game = testkit::standard_install().write(server_dir.path());
    // Built by the dedicated server's own code, so the sizes and sums are those of the files just
    // written.
    offered = server::fastdl::build_list(server_dir.path(), game, std::string("mp_bravo"));
    ASSERT_TRUE(server::fastdl::find_offered(offered, kBravo));
    testkit::SyntheticInstall client = testkit::standard_install();
    client.usermaps.erase("mp_bravo");
    // Both installs must name the same mod; otherwise the mod's files would be missing on the
    // client and be fetched too.
    ASSERT_EQ(client.write(client_dir.path()), game);
    for (const net::File& file : offered.entries) {
      // All offered files are on the web server, so its request list can show that only the needed
      // one was asked for.
      web.answer("/files/" + file.name, testkit::HttpAnswer(text_of(*server::fastdl::find_offered(offered, file.name))));
    }
    services.clock = &clock;
    // The lambda reads the member at the time of the call, so a test can fill disks after SetUp.
    // Left empty, no disk matches the install and the disk check passes.
    services.disks = [this] { return disks; };
  }

  std::string bravo_bytes() const { return text_of(server_dir / kBravo); }
  const net::File& bravo() const {
    for (const net::File& file : offered.entries) {
      if (file.name == kBravo) return file;
    }
    ADD_FAILURE() << "mp_bravo not offered";
    return offered.entries.front();
  }

  // adjust gets the game server before the socket is attached to it, so a test can change its
  // answers ahead of the first message.
  DownloadResult run(const std::string& www, std::string_view map = "mp_bravo",
                     const std::function<void(net::testing::FileServer&)>& adjust = {}) {
    std::vector<net::testing::FileServer::Offer> offers;
    // Size and sum come from offered, the contents from the file on disk. A test that edits
    // offered thus gets a server whose list does not agree with its files.
    for (const net::File& file : offered.entries) offers.push_back({file, *server::fastdl::find_offered(offered, file.name)});
    net::testing::FileServer files(clock, offers, www);
    if (adjust) adjust(files);
    net::testing::RelayedSocket socket(files, {}, clock);
    // game is the fixture's member, so a test changes the mod by assigning to it before it calls
    // run.
    return fast_download(socket, socket.server_address(), client_dir.path(), game, map, progress, cancel, status,
                         services);
  }

  testkit::TempDir server_dir;
  testkit::TempDir client_dir;
  std::string game;
  server::fastdl::DownloadList offered;
  platform::ManualClock clock;
  testkit::HttpServer web;
  std::vector<Disk> disks;
  Services services;
  net::download::Progress progress;
  std::atomic<bool> cancel{false};
  StatusLine status;
};

TEST_F(FastDownload, TheMapArrivesOverHttp) {
  const auto [result, events] = logging::capture_events([&] { return run(web.url("/files//")); });
  ASSERT_EQ(result, DownloadResult());
  EXPECT_TRUE(text_of(client_dir / kBravo) == bravo_bytes());
  // The mod's files match the client's copies; the two slashes of the address collapse to one.
  EXPECT_EQ(web.requests(), std::vector<std::string>{"/files/" + kBravo});
  EXPECT_FALSE(fs::exists(part_path(client_dir / kBravo)));
  EXPECT_EQ(status.get(), fmt::format("Downloading {} (1 of 1)", kBravo));
  // The counters are not cleared at the end; they keep the last file's figures.
  EXPECT_EQ(progress.stored.load(), bravo().size);
  EXPECT_EQ(progress.total.load(), bravo().size);
  // The client had no copy before, so there was nothing to replace.
  EXPECT_FALSE(find_event(events, "download: replacing a file that differs from the server's copy"));
}

TEST_F(FastDownload, AFailedWebTransferFallsBackToTheGameServer) {
  const std::string body = bravo_bytes();
  struct Case {
    std::string_view name;
    testkit::HttpAnswer answer;
    std::optional<std::string> reason;  // none: any reason
  };
  // The cases fail at different points. The extra byte comes without a stated length, passes begin
  // and is stopped by block; the wrong length is stopped by begin, before a part file exists. The
  // other bytes and the short body are received to the end and fail in is_listed_file, by the sum
  // and by the size.
  const Case cases[] = {
      {"a byte too many", testkit::HttpAnswer(body + "x").with_length(""), std::string(kSentMore)},
      {"a length that is not the listed one", testkit::HttpAnswer(body).with_length(std::to_string(body.size() + 1)),
       std::string(kNotListed)},
      {"other bytes", testkit::HttpAnswer(std::string(body.size(), 'z')), std::string(kNotListed)},
      {"a short body", testkit::HttpAnswer(body.substr(1)).with_length(""), std::string(kNotListed)},
      {"an error page", testkit::HttpAnswer(body).with_status(404), "the web server answered 404"},
      // libcurl refuses this length itself, in its own words.
      {"a length of -1", testkit::HttpAnswer(body).with_length("-1"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the copy that the round before brought in; it would match the list, and this
    // round would transfer nothing.
    fs::remove_all(client_dir / "usermaps/mp_bravo");
    web.answer("/files/" + kBravo, c.answer);
    const auto [result, events] = logging::capture_events([&] { return run(web.url("/files")); });
    ASSERT_EQ(result, DownloadResult());
    EXPECT_TRUE(text_of(client_dir / kBravo) == body);
    EXPECT_FALSE(fs::exists(part_path(client_dir / kBravo)));
    const logging::CapturedEvent* fell_back = nullptr;
    // Searched by its two ends, because the reason in the middle is not fixed for every case.
    for (const auto& event : events) {
      if (event.message.starts_with("fast download failed (") && event.message.ends_with("); asking the server")) {
        fell_back = &event;
      }
    }
    ASSERT_TRUE(fell_back);
    if (c.reason) {
      EXPECT_EQ(fell_back->message, fmt::format("fast download failed ({}); asking the server", *c.reason));
    }
    EXPECT_EQ(fell_back->level, logging::Level::Warn);
    EXPECT_EQ(fell_back->field("file"), kBravo);
  }
}

TEST_F(FastDownload, AWebServerOnAPrivateAddressIsNeverAsked) {
  // Gives a private address for whatever host is asked, so the refusal rests on the address and
  // not on the name, and no real name lookup takes place.
  services.resolver = [](std::string_view, std::uint16_t port) {
    return std::expected<std::vector<net::Address>, std::string>(
        std::vector<net::Address>{net::Address::v4({10, 0, 0, 5}, port)});
  };
  const auto [result, events] =
      logging::capture_events([&] { return run(fmt::format("http://files.invalid:{}/files", web.port())); });
  ASSERT_EQ(result, DownloadResult());
  EXPECT_TRUE(text_of(client_dir / kBravo) == bravo_bytes());
  EXPECT_TRUE(web.requests().empty());
  // The log shows that the web address was tried and turned down for this reason, and not just
  // skipped.
  EXPECT_TRUE(find_event(events, fmt::format("fast download failed ({}); asking the server", kPrivateAddress)));
}

TEST_F(FastDownload, WithoutAUsableWebAddressEveryFileComesFromTheGameServer) {
  // No address, a scheme other than HTTP and a host with a backslash: fast_download turns each of
  // them into the empty string and goes straight to the game server.
  for (const std::string www : {"", "ftp://files.example/", "http://bad\\name/"}) {
    SCOPED_TRACE(www);
    // As above, a copy from the round before would leave nothing to fetch.
    fs::remove_all(client_dir / "usermaps/mp_bravo");
    ASSERT_EQ(run(www), DownloadResult());
    EXPECT_TRUE(text_of(client_dir / kBravo) == bravo_bytes());
  }
  EXPECT_TRUE(web.requests().empty());
}

TEST_F(FastDownload, AFileThatIsNotTheListedOneEndsTheJob) {
  // The list's checksum is not the file's: neither transfer can bring the listed file, and nothing is left.
  for (net::File& file : offered.entries) {
    // One flipped bit keeps the size right, so only the sum can give the file away.
    if (file.name == kBravo) file.crc ^= 1;
  }
  // The first round asks the game server alone. The second tries the web first, fails there on the
  // sum and falls back, so both end with the game server's error.
  for (const std::string& www : {std::string(), web.url("/files")}) {
    SCOPED_TRACE(www);
    EXPECT_EQ(run(www), DownloadResult(std::unexpected(fmt::format("{} does not match the server's copy", kBravo))));
    EXPECT_FALSE(fs::exists(client_dir / kBravo));
    EXPECT_FALSE(fs::exists(part_path(client_dir / kBravo)));
  }
}

TEST_F(FastDownload, ADifferingCopyIsReplacedWithAWarning) {
  // Three bytes cannot match the listed fastfile, so the file is selected and its old copy is
  // still there when its turn comes.
  const fs::path dest = testkit::write_file(client_dir / kBravo, std::vector<std::uint8_t>{1, 2, 3});
  const auto [result, events] = logging::capture_events([&] { return run(web.url("/files")); });
  ASSERT_EQ(result, DownloadResult());
  EXPECT_TRUE(text_of(dest) == bravo_bytes());
  const auto* replacing = find_event(events, "download: replacing a file that differs from the server's copy");
  ASSERT_TRUE(replacing);
  EXPECT_EQ(replacing->field("dest"), dest.string());
}

TEST_F(FastDownload, ALinkOnTheWayStopsTheJobBeforeAnyWrite) {
  testkit::TempDir elsewhere;
  fs::create_directories(client_dir / "usermaps");
  // The link leads to an existing folder that can be written to, so a download that followed it
  // would succeed and leave its file there.
  fs::create_directory_symlink(elsewhere.path(), client_dir / "usermaps/mp_bravo");
  EXPECT_EQ(run(web.url("/files")),
            DownloadResult(std::unexpected(
                fmt::format("{} is a link; not writing through it", (client_dir / "usermaps/mp_bravo").string()))));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // walk_to comes before the request, so the web server hears nothing.
  EXPECT_TRUE(web.requests().empty());
}

TEST_F(FastDownload, ACancelDuringTheHttpTransferEndsTheJob) {
  // The flag is set once part of the body has been sent, so the cancel falls into a running
  // transfer with its part file already open.
  web.answer("/files/" + kBravo, testkit::HttpAnswer(bravo_bytes()).stalled_after(100, [&] { cancel.store(true); }));
  const auto [result, events] = logging::capture_events([&] { return run(web.url("/files")); });
  EXPECT_EQ(result, DownloadResult(std::unexpected(std::string(kCancelled))));
  EXPECT_FALSE(fs::exists(client_dir / kBravo));
  EXPECT_FALSE(fs::exists(part_path(client_dir / kBravo)));
  // A cancel must not be taken for a web failure: a line like this would mean that the job had
  // turned to the game server.
  for (const auto& event : events) EXPECT_FALSE(event.message.starts_with("fast download failed")) << event.message;
}

TEST_F(FastDownload, AServerThatOffersNoDownloads) {
  struct Case {
    std::string_view map;
    std::string game;
    DownloadResult result;
  };
  // The first case has its mod and its map, so it succeeds without any transfer. The second lacks
  // the map. The third has the map but not the mod, and is refused for the mod.
  const Case cases[] = {
      {"mp_alpha", game, {}},
      {"mp_a", game,
       std::unexpected(std::string("You do not have the map mp_a, and this server does not allow downloads"))},
      {"mp_alpha", "mods/elsewhere",
       std::unexpected(std::string("You do not have the mod mods/elsewhere, and this server does not allow downloads"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    game = c.game;
    const auto result = run(web.url("/files"), c.map, [](net::testing::FileServer& files) {
      // Only the request for the list is refused, with the exact text that fast_download looks
      // for. For other messages the function returns nothing.
      files.refuse_with([](const net::OobMessage& message) -> std::optional<std::string> {
        if (std::holds_alternative<net::oob::GetManifest>(message)) return std::string(kDownloadsOff);
        return std::nullopt;
      });
    });
    EXPECT_EQ(result, c.result);
  }
  EXPECT_TRUE(web.requests().empty());
  // The offered map is still absent, so the success in the first case did not come from a
  // download.
  EXPECT_FALSE(fs::exists(client_dir / "usermaps/mp_bravo"));
}

TEST_F(FastDownload, TheDiskCheckRunsBeforeAnyTransfer) {
  // "/" is a prefix of every absolute path, so this disk is the one chosen. Its 10 bytes are below
  // the spare alone and are printed as 0 MB.
  disks = {{"/", 10}};
  EXPECT_EQ(run(web.url("/files")),
            DownloadResult(std::unexpected(fmt::format(
                "There is not enough room on the disk for the server's files ({:.0f} MB needed, 0 MB free)",
                static_cast<double>(bravo().size) / 1e6))));
  EXPECT_TRUE(web.requests().empty());
}

TEST_F(FastDownload, TheHttpPartFileIsLeftWhenItCannotTakeItsPlace) {
  // A folder where the file belongs: the rename fails, and the complete part file is left for the in-game
  // transfer, which starts by removing it.
  fs::create_directories(client_dir / kBravo / "inside");
  auto destination = net::download::Destination::under(client_dir.path(), game, kBravo);
  ASSERT_TRUE(destination);
  // Built by hand with the same three parts that select_files fills in; for this file the local
  // path equals the listed name.
  const FetchItem item{bravo(), kBravo, *destination};
  // Called directly, because fast_download would go on to the game server and so remove the part
  // file this test looks for.
  const auto got = http_fetch(item, web.url("/files"), net::Address::v4({127, 0, 0, 1}, 28960), progress, cancel,
                              services);
  ASSERT_FALSE(got);
  EXPECT_TRUE(text_of(part_path(client_dir / kBravo)) == bravo_bytes());
}

TEST(MapDownload, MissingContent) {
  testkit::TempDir dir;
  const std::string game = testkit::standard_install().write(dir.path());
  struct Case {
    std::string_view game;
    std::string_view map;
    std::optional<std::string> missing;
  };
  // The fifth case lacks both the mod and the map and expects the mod, which is judged first. The
  // third has no mod at all, which is not the same as a missing one.
  const Case cases[] = {
      {game, "mp_alpha", std::nullopt},
      {game, "mp_bravo", std::nullopt},
      {"", "mp_bravo", std::nullopt},
      {game, "mp_a", "the map mp_a"},
      {"mods/absent", "mp_a", "the mod mods/absent"},
      {game, "MP_A", std::nullopt},  // not a name a server could offer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.game) + " " + std::string(c.map));
    EXPECT_EQ(missing_content(dir.path(), c.game, c.map), c.missing);
  }
  // Without the language's zone folder nothing tells a map is missing.
  fs::remove_all(dir / "zone");
  // mp_a is as absent as in the table above; only the zone folder has gone, and the answer changes
  // from the map to none.
  EXPECT_EQ(missing_content(dir.path(), game, "mp_a"), std::nullopt);
}

TEST(MapDownload, FileMatches) {
  testkit::TempDir dir;
  const fs::path file = dir.write("f.ff", "abc");
  const auto sum = assets::crc::file_checksum(file);
  ASSERT_TRUE(sum);
  EXPECT_TRUE(file_matches(file, 3, sum->crc));
  EXPECT_FALSE(file_matches(file, 4, sum->crc));
  EXPECT_FALSE(file_matches(file, 3, sum->crc ^ 1));
  // Size 0 and sum 0 are what an empty file would have, so this shows that a missing file is not
  // taken for one.
  EXPECT_FALSE(file_matches(dir / "absent.ff", 0, 0));
  EXPECT_EQ(part_path("/x/mp_x.ff"), fs::path("/x/mp_x.ff.part"));
}

TEST(MapDownload, SelectionTakesWhatBelongsToThisMapAndDiffers) {
  testkit::TempDir dir;
  const std::string game = testkit::standard_install().write(dir.path());
  const fs::path same = dir.write("usermaps/mp_new/mp_new_load.ff", "same");
  const auto same_sum = assets::crc::file_checksum(same);
  ASSERT_TRUE(same_sum);
  // Of the eight names, three are refused: the one that climbs out, the one without "mods/" and
  // the absolute one. mp_other belongs to another map, and the load file matches the copy written
  // above. The remaining three are taken.
  const std::vector<net::File> listed = {
      {"../x.ff", 1, 1},
      {"usermaps/mp_new/mp_new.ff", 10, 1},
      {"usermaps/mp_other/mp_other.ff", 10, 1},
      {"usermaps/mp_new/mp_new_load.ff", same_sum->size, same_sum->crc},
      {"usermaps/mp_new/mp_new.zqd", 10, 1},
      {"orvikmod/mod.ff", 10, 1},
      {"mods/orvikmod/mod.ff", 10, 1},
      {"/etc/passwd.ff", 1, 1},
  };
  const auto [items, events] =
      logging::capture_events([&] { return select_files(dir.path(), game, "mp_new", listed); });
  std::vector<std::string> taken;
  for (const FetchItem& item : items) taken.push_back(item.local_path);
  // The order is that of the list, which is also the order in which fast_download fetches.
  EXPECT_EQ(taken, (std::vector<std::string>{"usermaps/mp_new/mp_new.ff", "usermaps/mp_new/mp_new.zqd",
                                             "mods/orvikmod/mod.ff"}));
  // One key for every refused name: the 1st and 2nd are told, the 3rd waits for the 4th.
  std::vector<std::pair<std::string, std::string>> refused;
  for (const auto& event : events) {
    if (event.message != "download: file name refused") continue;
    EXPECT_EQ(event.level, logging::Level::Warn);
    refused.emplace_back(event.field("file").value_or(""), event.field("seen").value_or(""));
  }
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, std::string>>{{"../x.ff", "1"}, {"orvikmod/mod.ff", "2"}}));

  // A map the install has in its language's zone folder never takes user-map files from the server.
  const std::vector<net::File> alpha = {{"usermaps/mp_alpha/mp_alpha.ff", 10, 1}};
  // Size and sum are invented and match no copy, so the entry is left out only because the map is
  // installed elsewhere.
  EXPECT_TRUE(select_files(dir.path(), game, "mp_alpha", alpha).empty());
  // The counterpart: mp_bravo is installed as a user map, so a listed file that differs from it is
  // taken.
  EXPECT_EQ(select_files(dir.path(), game, "mp_bravo", std::vector<net::File>{{kBravo, 10, 1}}).size(), 1u);
}

TEST(MapDownload, TheSelectedTotalIsCapped) {
  const auto destination = *net::download::Destination::under("/install", "", "usermaps/mp_a/mp_a.ff");
  const auto items_of = [&](std::vector<std::uint64_t> sizes) {
    std::vector<FetchItem> items;
    // One name and one destination serve all items, because total_size looks only at the sizes.
    for (const std::uint64_t size : sizes) items.push_back({net::File{"usermaps/mp_a/mp_a.ff", size, 0}, "", destination});
    return items;
  };
  EXPECT_EQ(total_size(items_of({})), 0u);
  EXPECT_EQ(total_size(items_of({1'073'741'824, 1'073'741'824})), 2'147'483'648u);
  EXPECT_EQ(total_size(items_of({1'073'741'824, 1'073'741'825})), std::unexpected(std::string(kTooLarge)));
  // Added up in 64 bits these would wrap round to 1 and look small; the first size is already over
  // the cap and is refused before any adding.
  EXPECT_EQ(total_size(items_of({~0ull, 2})), std::unexpected(std::string(kTooLarge)));
}

TEST(MapDownload, TheDiskMustHoldTheTotalAndSixtyFourMebibytesMore) {
  testkit::TempDir dir;
  // The temporary folder may be reached through a link. check_disk_space resolves the install
  // folder first, so the mount point in the table must be in resolved form as well.
  const fs::path canonical = fs::canonical(dir.path());
  struct Case {
    std::uint64_t total;
    std::uint64_t free_bytes;
    bool fits;
  };
  // Each total is tried at the exact limit and one byte below it, so both the comparison and the
  // added spare are pinned down.
  const Case cases[] = {
      {0, kSpareDiskBytes, true},
      {0, kSpareDiskBytes - 1, false},
      {123'456'789, 123'456'789 + kSpareDiskBytes, true},
      {123'456'789, 123'456'789 + kSpareDiskBytes - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    // The install's own disk decides, not the root's.
    const std::vector<Disk> disks = {{"/", 0}, {canonical, c.free_bytes}};
    EXPECT_EQ(check_disk_space(dir.path(), c.total, disks).has_value(), c.fits);
  }
  // One byte less than the spare, with nothing to download: the spare is required even for a total
  // of 0.
  EXPECT_EQ(check_disk_space(dir.path(), 0, std::vector<Disk>{{canonical, 67'108'863}}),
            std::unexpected(std::string(
                "There is not enough room on the disk for the server's files (0 MB needed, 67 MB free)")));
  // The text rounds to whole megabytes, with halves going to the even number, so 1.5 and 2.5 both
  // print as 2. The refusal comes from the spare, which the text does not include.
  EXPECT_EQ(check_disk_space(dir.path(), 1'500'000, std::vector<Disk>{{canonical, 2'500'000}}),
            std::unexpected(std::string(
                "There is not enough room on the disk for the server's files (2 MB needed, 2 MB free)")));
  // The folder does not exist and cannot be made canonical, so the check is passed over although
  // the only disk listed is full.
  EXPECT_TRUE(check_disk_space(dir / "absent", 1'000, std::vector<Disk>{{"/", 0}}));
  // No mount point in the table is above the install, which also means no check.
  EXPECT_TRUE(check_disk_space(dir.path(), 1'000, std::vector<Disk>{{"/elsewhere", 0}}));
}

TEST(MapDownload, TheWalkCreatesFoldersAndRefusesLinks) {
  testkit::TempDir dir;
  testkit::TempDir outside;
  // The folders are made but the last part is not, since creating the file is left to the
  // transfer.
  ASSERT_TRUE(walk_to(dir.path(), "usermaps/mp_a/mp_a.ff"));
  EXPECT_TRUE(fs::is_directory(dir / "usermaps/mp_a"));
  EXPECT_FALSE(fs::exists(dir / "usermaps/mp_a/mp_a.ff"));

  fs::create_directory_symlink(outside.path(), dir / "usermaps/mp_b");
  // The target of this link does not exist, so a check that followed links would find nothing
  // there and let it pass.
  fs::create_symlink(outside / "target.ff", dir / "usermaps/mp_a/mp_a_load.ff");
  // A plain file where a folder is needed is not a link, so it gets past the first check and fails
  // when walk_to tries to enter it.
  dir.write("mods/file", "x");
  struct Case {
    std::string_view local;
    std::string error;
  };
  const Case cases[] = {
      {"usermaps/mp_b/mp_b.ff", fmt::format("{} is a link; not writing through it", (dir / "usermaps/mp_b").string())},
      {"usermaps/mp_a/mp_a_load.ff",
       fmt::format("{} is a link; not writing through it", (dir / "usermaps/mp_a/mp_a_load.ff").string())},
      {"mods/file/mod.ff", fmt::format("{}: Not a directory", (dir / "mods/file").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(walk_to(dir.path(), c.local), std::unexpected(c.error));
  }
  // Neither link was used to create anything on its far side.
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(MapDownload, TheWorkerSendsOneResultAndLogsTheOutcome) {
  DownloadJob job = make_job("/nowhere", "", "mp_a", net::Address::v4({127, 0, 0, 1}, 9), "127.0.0.1:9");
  EXPECT_EQ(job.status->get(), kAsking);
  EXPECT_EQ(job.progress->stored.load(), 0u);
  EXPECT_EQ(job.progress->total.load(), 0u);
  // Set before the job starts, so it ends with the cancel error. download runs on the test's own
  // thread, and its result is already in the channel when it returns.
  job.cancel->store(true);
  const auto events = logging::capture_events([&] { download(job); });
  EXPECT_EQ(job.result->try_recv(), DownloadResult(std::unexpected(std::string(kCancelled))));
  EXPECT_TRUE(find_event(events, "download start"));
  EXPECT_TRUE(find_event(events, "download cancelled"));
  // The same error text must not be logged a second time as a failure.
  EXPECT_FALSE(find_event(events, "download failed: Download cancelled"));

  // The receiver has stopped waiting. The job can run again on the same parts, with the cancel
  // flag still set, and this time send reports that the result was not taken.
  job.result->close();
  const auto dropped = logging::capture_events([&] { download(job); });
  EXPECT_TRUE(find_event(dropped, "download result dropped: nobody is waiting"));
}

}  // namespace
}  // namespace client::download
