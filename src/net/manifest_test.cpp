/*
 * Checks the file list from single messages up to whole fetches. The page and list tests call the
 * functions directly, the datagram test feeds damaged bytes to take_datagram, and the fetch tests
 * run fetch_file_list against a Wire, or a relay that loses packets, under a manual clock, so that
 * a minute of waiting can be checked to the millisecond. In most Wire tests an on_recv hook plays
 * the server or watches the client, reacting to what has been sent so far. The last tests cover
 * offered paths and the text helpers.
 */
#include "net/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "net/testing/download.h"
#include "testkit/temp_dir.h"

namespace net::manifest {
namespace {

using namespace std::chrono_literals;
using testing::Wire;

File file(std::string name, std::uint64_t size = 10, std::uint32_t crc = 1) { return File{std::move(name), size, crc}; }

// Size and checksum both follow from the index, so no two entries are equal and a swapped or
// shifted one shows up. A shorter list is also an exact prefix of a longer one.
std::vector<File> numbered_files(std::size_t count) {
  std::vector<File> files;
  for (std::size_t i = 0; i < count; ++i) {
    files.push_back(file("usermaps/m" + std::to_string(i) + "/m" + std::to_string(i) + ".ff", i, 100 + i));
  }
  return files;
}

// The client needs this one message to tell a server without files from a server that does not
// answer.
TEST(ManifestPage, AnEmptyOfferIsOneMessageWithCountZero) {
  const auto page = answer_page({}, "http://dl.example/q4");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0], (oob::Manifest{0, 0, File{}, "http://dl.example/q4"}));
}

// The count must say 64 and not 70, or a client would wait for places that are never sent.
TEST(ManifestPage, OnlyTheFirst64FilesAreSent) {
  const auto files = numbered_files(70);
  const auto page = answer_page(files, "");
  ASSERT_EQ(page.size(), 64u);
  for (std::size_t i = 0; i < page.size(); ++i) {
    EXPECT_EQ(page[i].index, i);
    EXPECT_EQ(page[i].count, 64);
    EXPECT_EQ(page[i].file, files[i]);
  }
}

// The sizes sit on the edges of the limits. Eight files of 2^28 bytes make exactly 2^31, the
// largest sum taken, and one byte in a ninth place goes past it. Two repeats of place 7 leave the
// sum at 2^31, because a place is replaced and not added.
TEST(ManifestList, MessagesAreCheckedInOrder) {
  struct Message {
    std::uint16_t index;
    std::uint16_t count;
    std::uint64_t size;
  };
  struct Case {
    std::string_view what;
    std::vector<Message> messages;
    std::optional<std::string_view> error;  // of the last message; the others are taken
  };
  const std::uint64_t max = kMaxFileBytes;
  const Case cases[] = {
      {"65 entries, as the first message", {{0, 65, 1}}, "The server's file list is too long"},
      {"the count changes", {{0, 3, 1}, {1, 4, 1}}, "The server's file list changed"},
      {"an index past the end", {{3, 3, 1}}, "The server's file list is malformed"},
      {"a file of exactly 256 MiB", {{0, 1, max}}, std::nullopt},
      {"one byte more", {{0, 1, max + 1}}, "A file of the server is too large"},
      {"eight files of 256 MiB",
       {{0, 9, max}, {1, 9, max}, {2, 9, max}, {3, 9, max}, {4, 9, max}, {5, 9, max}, {6, 9, max}, {7, 9, max}},
       std::nullopt},
      {"and a ninth byte",
       {{0, 9, max}, {1, 9, max}, {2, 9, max}, {3, 9, max}, {4, 9, max}, {5, 9, max}, {6, 9, max}, {7, 9, max},
        {8, 9, 1}},
       "The server's files are too large"},
      {"a repeated entry replaces its place, so the sum stays",
       {{0, 9, max}, {1, 9, max}, {2, 9, max}, {3, 9, max}, {4, 9, max}, {5, 9, max}, {6, 9, max}, {7, 9, max},
        {7, 9, max}, {7, 9, max}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileListState state;
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      const Message& m = c.messages[i];
      const auto taken = check_file_list(state, m.index, m.count, file("usermaps/a/a.ff", m.size), "w");
      // Messages before the last must be taken even in a failing case, so the error is known to
      // come from the last one and not from the steps that led to it.
      if (i + 1 < c.messages.size() || !c.error) {
        EXPECT_TRUE(taken) << taken.error();
      } else {
        EXPECT_EQ(taken.error(), *c.error);
      }
    }
  }
}

// Places arrive as 1, 1, 0. The second copy of place 1 wins over the first, the files come out by
// place and not by arrival, and the web address is that of the last message taken.
TEST(ManifestList, CompleteWhenEveryPlaceIsFilledWithTheLastCopyOfEach) {
  FileListState state;
  ASSERT_TRUE(check_file_list(state, 1, 2, file("usermaps/b/b.ff"), "first"));
  EXPECT_FALSE(complete_list(state));
  ASSERT_TRUE(check_file_list(state, 1, 2, file("usermaps/c/c.ff"), "second"));
  ASSERT_TRUE(check_file_list(state, 0, 2, file("usermaps/a/a.ff"), "third"));
  EXPECT_EQ(complete_list(state), (FileList{{file("usermaps/a/a.ff"), file("usermaps/c/c.ff")}, "third"}));

  FileListState empty;
  // Index 5 would be past the end of any list this short, but a count of 0 is accepted before the
  // index is looked at, and the file is dropped.
  ASSERT_TRUE(check_file_list(empty, 5, 0, file("ignored"), "www"));
  EXPECT_EQ(complete_list(empty), (FileList{{}, "www"}));
}

// Every prefix of a manifest datagram, and every byte of one changed, is either passed over or taken as a
// message of its own: never read past, never refused with a fault of the list.
TEST(ManifestDatagram, TruncatedOrDamagedAtEveryByte) {
  // With a count of 1 a single message completes the list, so whatever decodes can be inspected
  // straight from the step.
  const oob::Manifest whole{0, 1, file("usermaps/mp_x/mp_x.ff", 123456, 0xDEADBEEF), "http://dl.example"};
  const auto bytes = oob::encode(whole);
  // Runs from the empty datagram to the whole one, both included.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE(length);
    ManifestFetch fetch;
    const auto step = take_datagram(fetch, std::span(bytes).first(length));
    ASSERT_TRUE(step) << step.error();
    if (*step) {
      ASSERT_EQ((*step)->files.size(), 1u);
      const File& got = (*step)->files[0];
      // A shortened datagram may still decode with part of the name, but a size or checksum cut in
      // the middle must not pass as a smaller number.
      EXPECT_EQ(got.size, whole.file.size);
      EXPECT_EQ(got.crc, whole.file.crc);
      EXPECT_TRUE(whole.file.name.starts_with(got.name));
    }
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (const std::uint8_t value : {0x00, 0x20, 0x22, 0x39, 0xFF}) {
      auto damaged = bytes;
      damaged[at] = value;
      ManifestFetch fetch;
      const auto step = take_datagram(fetch, damaged);
      // A damaged count or size may be refused by the list's limits; nothing else may happen.
      if (!step) {
        // The other two limits cannot be reached here: kChanged needs a second message, and one
        // file within its own limit stays far below the limit for the whole list. kMalformed comes
        // from an index that is no longer below the count.
        EXPECT_TRUE(step.error() == kTooLong || step.error() == kMalformed || step.error() == kFileTooLarge)
            << at << ": " << step.error();
      }
    }
  }
}

// Each answer is queued only once its request has gone out, and the answered counter keeps the
// hook from queueing it twice. The fetch must walk through challenge 7, the refusal, challenge 8
// and the list, with the last request carrying 8 and not the stale 7.
TEST(ManifestFetch, BadChallengeAsksForANewOneAtOnce) {
  platform::ManualClock clock;
  Wire wire(clock);
  const std::atomic<bool> cancel = false;
  int answered = 0;
  wire.on_recv = [&] {
    // The server forgets the first challenge it gave, then answers the list.
    if (wire.sent.size() == 1 && answered == 0) wire.push(oob::Challenge{7}), ++answered;
    if (wire.sent.size() == 2 && answered == 1) wire.push(oob::Error{"Bad challenge."}), ++answered;
    if (wire.sent.size() == 3 && answered == 2) wire.push(oob::Challenge{8}), ++answered;
    if (wire.sent.size() == 4 && answered == 3) wire.push(oob::Manifest{0, 1, file("usermaps/a/a.ff"), ""}), ++answered;
  };
  const auto list = fetch_file_list(wire, wire.server, cancel, clock);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->files, std::vector<File>{file("usermaps/a/a.ff")});
  ASSERT_EQ(wire.sent.size(), 4u);
  EXPECT_EQ(wire.sent[0], OobMessage(oob::GetChallenge{}));
  EXPECT_EQ(wire.sent[1], OobMessage(oob::GetManifest{7}));
  EXPECT_EQ(wire.sent[2], OobMessage(oob::GetChallenge{}));
  EXPECT_EQ(wire.sent[3], OobMessage(oob::GetManifest{8}));
  // No request waited for the half second.
  EXPECT_EQ(clock.now(), 0ns);
}

// "Bad challenge" without its full stop is not the text that asks for a retry, so it ends the
// fetch like any other refusal.
TEST(ManifestFetch, ServerErrorsEndTheFetchWithTheirText) {
  for (const std::string_view text : {"Bad challenge", "Downloads are not enabled on this server"}) {
    platform::ManualClock clock;
    Wire wire(clock);
    const std::atomic<bool> cancel = false;
    wire.push(oob::Error{std::string(text)});
    EXPECT_EQ(fetch_file_list(wire, wire.server, cancel, clock).error(), text);
  }
}

TEST(ManifestFetch, ASilentServerIsAskedEveryHalfSecondForAMinute) {
  platform::ManualClock clock;
  Wire wire(clock);
  const std::atomic<bool> cancel = false;
  std::vector<std::chrono::nanoseconds> sent_at;
  wire.on_recv = [&] {
    while (sent_at.size() < wire.sent.size()) sent_at.push_back(clock.now());
  };
  // Requests leave at 0, 550, 1100 ms and so on up to 59,950 ms, 110 in all. The pass at exactly
  // 60 s still goes on, because the deadline has to be exceeded, and the one after it gives up.
  EXPECT_EQ(fetch_file_list(wire, wire.server, cancel, clock).error(), "The server does not answer");
  EXPECT_GT(clock.now(), 60s);
  EXPECT_LE(clock.now(), 60s + 100ms);
  ASSERT_GT(sent_at.size(), 100u);
  for (std::size_t i = 1; i < sent_at.size(); ++i) {
    // Waits are 50 ms here, so a request leaves on the first pass more than half a second after the last.
    EXPECT_EQ(sent_at[i] - sent_at[i - 1], 550ms) << i;
  }
  // Without a challenge the client has nothing to put into GetManifest, so it keeps asking for
  // one.
  EXPECT_EQ(wire.sent_count<oob::GetChallenge>(), wire.sent.size());
}

TEST(ManifestFetch, StrangersAndNoiseAreIgnoredAndCancelEndsIt) {
  platform::ManualClock clock;
  Wire wire(clock);
  std::atomic<bool> cancel = false;
  // Either of these two would end the fetch if the sender were not compared: the error as a
  // refusal, the count of 0 as a finished empty list.
  wire.push_from(Address::v4({192, 0, 2, 1}, 28961), oob::Error{"from a stranger"});
  wire.push_from(Address::v4({198, 51, 100, 1}, 28960), oob::Manifest{0, 0, File{}, ""});
  // The next two do come from the server. The first must fail to decode, and the second decodes to
  // a kind of message that take_reply passes over.
  wire.incoming.emplace_back(wire.server, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  wire.push(oob::Print{"hello"});
  wire.on_recv = [&] {
    // Cancelling only once the queue is empty proves that all four datagrams were read without
    // ending the fetch.
    if (wire.incoming.empty()) cancel = true;
  };
  EXPECT_EQ(fetch_file_list(wire, wire.server, cancel, clock).error(), "Download cancelled");
}

// A failed receive is not retried, unlike a wait that merely brings nothing.
TEST(ManifestFetch, AReceiveErrorEndsTheFetchWithItsText) {
  platform::ManualClock clock;
  Wire wire(clock);
  const std::atomic<bool> cancel = false;
  wire.recv_error = std::make_error_code(std::errc::network_unreachable);
  EXPECT_EQ(fetch_file_list(wire, wire.server, cancel, clock).error(), wire.recv_error->message());
}

// Every repeated request brings the whole list again and each entry knows its place, so lost
// messages are filled in by a later round, while duplicates and changed order do no harm. The case
// of 70 files must end with the first 64.
TEST(ManifestFetch, OverTheLossyRelay) {
  struct Case {
    std::size_t offered;
    std::size_t listed;
  };
  for (const Case c : {Case{0, 0}, Case{3, 3}, Case{70, 64}}) {
    SCOPED_TRACE(c.offered);
    platform::ManualClock clock(1h);
    std::vector<testing::FileServer::Offer> offers;
    for (const File& f : numbered_files(c.offered)) offers.push_back({f, {}});
    testing::FileServer server(clock, offers, "http://dl.example/files/");
    testing::RelayedSocket socket(server, {.loss = 0.2, .duplication = 0.2, .reordering = 0.3, .seed = 5}, clock);
    const std::atomic<bool> cancel = false;
    const auto list = fetch_file_list(socket, socket.server_address(), cancel, clock);
    ASSERT_TRUE(list) << list.error();
    const auto all = numbered_files(c.listed);
    EXPECT_EQ(list->files, all);
    EXPECT_EQ(list->www, "http://dl.example/files/");
  }
}

TEST(ManifestNames, DescribeFile) {
  struct Case {
    std::string_view mod;
    std::string path;
    std::optional<std::string_view> offered;
  };
  // 61 letters and ".ff" make 64 bytes, the longest name allowed; the table also holds the same
  // name with one letter more.
  const std::string longest = "mods/mymod/" + std::string(61, 'a') + ".ff";
  // A path in another case comes back with the mod folder's spelling, but "Z.ZQD" keeps its own,
  // since only the check uses the lowered name. "Map-1.ff" has permitted characters and still
  // fails, because a fastfile's stem must also pass is_safe_name. The user map rule does not lower
  // anything, so "MP_X" is refused there.
  const Case cases[] = {
      {"mods/mymod", "mods/mymod/z_extra.zqd", "mods/mymod/z_extra.zqd"},
      {"mods/mymod", "MODS/MyMod/mod.ff", "mods/mymod/mod.ff"},
      {"mods/mymod", "mods/mymod/x_load.ff", "mods/mymod/x_load.ff"},
      {"mods/mymod", "mods/mymod/Z.ZQD", "mods/mymod/Z.ZQD"},
      {"mods/mymod", "mods/mymod/.hidden.zqd", std::nullopt},
      {"mods/mymod", "mods/mymod/sub/x.zqd", std::nullopt},
      {"mods/mymod", "mods/mymod/My Map.ff", std::nullopt},
      {"mods/mymod", "mods/mymod/Map-1.ff", std::nullopt},
      {"mods/mymod", "mods/mymod/_load.ff", std::nullopt},
      {"mods/mymod", "mods/mymod/readme.txt", std::nullopt},
      {"mods/mymod", "mods/mymod/", std::nullopt},
      {"mods/mymod", "mod.ff", std::nullopt},
      {"mods/mymod", longest, longest},
      {"mods/mymod", "mods/mymod/a" + std::string(61, 'a') + ".ff", std::nullopt},
      {"mods/mymod", "usermaps/mp_x/mp_x.ff", "usermaps/mp_x/mp_x.ff"},
      {"mods/../x", "mods/../x/mod.ff", std::nullopt},
      {"", "usermaps/mp_x/mp_x_load.ff", "usermaps/mp_x/mp_x_load.ff"},
      {"", "usermaps/mp_x/mp_x.zqd", "usermaps/mp_x/mp_x.zqd"},
      {"", "usermaps/mp_x/mp_y.ff", std::nullopt},
      {"", "usermaps/MP_X/MP_X.ff", std::nullopt},
      {"", "usermaps/../../etc/x.ff", std::nullopt},
      {"", "usermaps/../x.ff", std::nullopt},
      {"", "/usermaps/x/x.ff", std::nullopt},
      {"", "usermaps/x/y/x.ff", std::nullopt},
      {"", "mods/mymod/mod.ff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mod) + " | " + c.path);
    const auto offered = describe_file(c.mod, c.path);
    EXPECT_EQ(offered, c.offered ? std::optional<std::string>(*c.offered) : std::nullopt);
  }
}

TEST(ManifestText, Base64AndBuildTag) {
  // Four bytes need two padding signs, three bytes need none, and no bytes give an empty text.
  const std::uint8_t hash[] = {0x00, 0xFF, 0x10, 0x80};
  EXPECT_EQ(base64(hash), "AP8QgA==");
  EXPECT_EQ(base64({}), "");
  EXPECT_EQ(base64(std::span(hash).first(3)), "AP8Q");
  EXPECT_EQ(build_tag(), "Vexa MP 2.4 build orvik-0.0.0 windows-x86_64");
}

}  // namespace
}  // namespace net::manifest
