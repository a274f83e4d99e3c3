/*
 * Checks the decisions of the connectionless handlers without sockets or a clock: each test passes
 * in a sender address and a time of its choice and looks at the returned action. Server bundles
 * the facts the handlers need, and its handle method also returns the log events of the call, so
 * refusals can be checked by both answer and warning. Later tests call the handlers or
 * QueryLimiter directly, when several calls must fall into one capture or the budget arithmetic
 * itself is at stake.
 */
#include "net/connectionless.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "logging/capture.h"

namespace net::netsv {
namespace {

using namespace std::chrono_literals;
using logging::CapturedEvent;
using logging::Level;

// A fixed list in a fixed order, which the info test expects to find unchanged behind the
// challenge pair.
class FixedInfo final : public InfoSource {
 public:
  InfoList server_info() const override { return {{"sv_hostname", "My Server"}, {"mapname", "mp_ruins"}}; }
};

// The facts hold references and a span into the members above them, so facts must stay the last
// member. A copied Server would have facts that still point into the original.
struct Server {
  oob::ChallengeKey key{0x1111222233334444ull, 0x5555666677778888ull};
  FixedInfo info;
  std::vector<File> offered{{"maps/mp/mp_ruins.ff", 100000, 7}, {"mods/x/mod.ff", 5, 9}};
  QueryLimiter limiter{key};
  ServerFacts facts{key, info, offered, limiter, QueryRate{}};

  // When the captured function returns a value, the capture gives back a pair of that value and
  // the events, which the tests unpack with structured bindings.
  auto handle(const Address& from, std::chrono::milliseconds now, OobMessage message) {
    return logging::capture_events([&] { return handle_connectionless(facts, from, now, std::move(message)); });
  }
};

const Address kPeer = Address::v4({192, 0, 2, 7}, 28960);

// Gives a placeholder for other outcomes, so a wrong kind of action shows up as a readable text
// mismatch instead of a null dereference.
std::string error_text(const ConnectionlessAction& action) {
  const auto* reply = std::get_if<Reply>(&action);
  if (reply == nullptr) return "(no reply)";
  const auto* error = std::get_if<oob::Error>(&reply->message);
  return error != nullptr ? error->text : "(not an error)";
}

// Fits only calls made from kPeer, whose address is written out below. The size check is an ASSERT
// so that events[0] is not read when nothing was logged.
void expect_one_warning(const std::vector<CapturedEvent>& events, std::string_view message) {
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, Level::Warn);
  EXPECT_EQ(events[0].target, "net::connect");
  EXPECT_EQ(events[0].message, message);
  EXPECT_EQ(events[0].field("from"), "192.0.2.7:28960");
  // The count of this refusal so far: 1 means that it was logged at its first occurrence.
  EXPECT_EQ(events[0].field("seen"), "1");
}

// The time of 25'999 ms is cut to 25 whole seconds before the challenge is made, so the expected
// value is computed with 25.
TEST(Connectionless, ChallengeRequestGetsTheChallengeOfItsBucket) {
  Server server;
  const auto [action, events] = server.handle(kPeer, 25'999ms, oob::GetChallenge{});
  const auto* reply = std::get_if<Reply>(&action);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->message, OobMessage(oob::Challenge{oob::make_challenge(server.key, kPeer, 25)}));
  EXPECT_TRUE(events.empty());
}

TEST(Connectionless, ConnectChecksProtocolThenChallenge) {
  Server server;
  // One challenge serves the whole test. Made at second 19, it must still pass at 29'999 ms and
  // fail at 30 s, which pins the edge to the millisecond.
  const std::uint32_t made_at_19 = oob::make_challenge(server.key, kPeer, 19);

  // A wrong protocol is refused even with a good challenge, which is not looked at.
  auto [refused, events] = server.handle(kPeer, 20s, oob::Connect{made_at_19, 27, 5, 1, "n", "pw"});
  EXPECT_EQ(error_text(refused), "Server uses protocol 28, you have 27.");
  expect_one_warning(events, "connect refused: protocol mismatch");
  EXPECT_EQ(events[0].field("protocol"), "27");

  // The previous bucket's challenge passes ...
  auto [admitted, quiet] = server.handle(kPeer, 29'999ms, oob::Connect{made_at_19, 28, 5, 1, "Player", "pass word"});
  const auto* connect = std::get_if<Connect>(&admitted);
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(connect->name, "Player");
  EXPECT_EQ(connect->password, "pass word");
  // The request's numbers are challenge, protocol, qport and pure in that order, so 5 and 1 differ
  // on purpose: swapped fields would fail here.
  EXPECT_EQ(connect->pure, 1u);
  EXPECT_EQ(connect->qport, 5u);
  EXPECT_EQ(connect->from, kPeer);
  EXPECT_TRUE(quiet.empty());

  // ... an older one does not, nor does one made for another address.
  auto [stale, stale_events] = server.handle(kPeer, 30s, oob::Connect{made_at_19, 28, 5, 1, "Player", "pw"});
  EXPECT_EQ(error_text(stale), "Bad challenge.");
  expect_one_warning(stale_events, "connect with a bad challenge refused");
  // Only the port changes, so this shows that a challenge is tied to the port as well as the host.
  // At 20 s its age cannot be the cause of the refusal.
  Address other = kPeer;
  other.port = 1;
  auto [stranger, _] = server.handle(other, 20s, oob::Connect{made_at_19, 28, 5, 1, "Player", "pw"});
  EXPECT_EQ(error_text(stranger), "Bad challenge.");
}

// The number 0 is a valid query number and must come back as the text "0", not be left out as if
// none had been given.
TEST(Connectionless, InfoAnswerStartsWithTheQuerysNumber) {
  Server server;
  const auto [action, events] = server.handle(kPeer, 1s, oob::GetInfo{0});
  const auto* reply = std::get_if<Reply>(&action);
  ASSERT_NE(reply, nullptr);
  const InfoList expected{{"challenge", "0"}, {"sv_hostname", "My Server"}, {"mapname", "mp_ruins"}};
  EXPECT_EQ(reply->message, OobMessage(oob::InfoResponse{expected}));
  EXPECT_TRUE(events.empty());
}

TEST(Connectionless, FilesAreServedOnlyByTheirExactOfferedName) {
  Server server;
  const std::uint32_t challenge = oob::make_challenge(server.key, kPeer, 40);

  auto [served, quiet] = server.handle(kPeer, 41s, oob::GetFile{challenge, "mods/x/mod.ff", 1024});
  const auto* file = std::get_if<GetFile>(&served);
  ASSERT_NE(file, nullptr);
  // The entry is the position in the fixture's offered list, where this name comes second.
  EXPECT_EQ(file->entry, 1u);
  EXPECT_EQ(file->name, "mods/x/mod.ff");
  EXPECT_EQ(file->offset, 1024u);
  EXPECT_EQ(file->from, kPeer);
  EXPECT_TRUE(quiet.empty());

  // Names that a file system might take for an offered file are still not on offer.
  for (std::string_view name : {"MODS/X/MOD.FF", "./mods/x/mod.ff", "mods/x/../x/mod.ff", "mods\\x\\mod.ff",
                                "mods/x/mod.ff ", "/etc/passwd", ""}) {
    SCOPED_TRACE(name);
    auto [refused, events] = server.handle(kPeer, 41s, oob::GetFile{challenge, std::string(name), 0});
    EXPECT_EQ(error_text(refused), "That file is not available");
    // All these names share one dedup site and key, yet each must log once. That works because
    // every call to handle has a capture of its own, with counts that start afresh.
    EXPECT_EQ(events.size(), 1u);
  }
  // The name is on offer, so only the age of the challenge, made at 40 s and used at 60 s, can
  // cause this refusal.
  auto [bad, events] = server.handle(kPeer, 60s, oob::GetFile{challenge, "mods/x/mod.ff", 0});
  EXPECT_EQ(error_text(bad), "Bad challenge.");
  expect_one_warning(events, "getfile with a bad challenge refused");
}

TEST(Connectionless, UnofferedFileWarningNamesTheFile) {
  Server server;
  const std::uint32_t challenge = oob::make_challenge(server.key, kPeer, 0);
  auto [refused, events] = server.handle(kPeer, 0s, oob::GetFile{challenge, "secret.cfg", 0});
  // The message is compared in full, so the file name has to travel in its own field and not in
  // the text.
  expect_one_warning(events, "download of a file not on offer");
  EXPECT_EQ(events[0].field("file"), "secret.cfg");
}

TEST(Connectionless, ManifestNeedsAChallenge) {
  Server server;
  const std::uint32_t challenge = oob::make_challenge(server.key, kPeer, 5);
  auto [listed, quiet] = server.handle(kPeer, 5s, oob::GetManifest{challenge});
  ASSERT_TRUE(std::holds_alternative<GetManifest>(listed));
  EXPECT_EQ(std::get<GetManifest>(listed).from, kPeer);
  EXPECT_TRUE(quiet.empty());
  // Same sender and same second as the accepted request, with only the number off by one.
  auto [bad, events] = server.handle(kPeer, 5s, oob::GetManifest{challenge + 1});
  EXPECT_EQ(error_text(bad), "Bad challenge.");
  expect_one_warning(events, "getmanifest with a bad challenge refused");
}

TEST(Connectionless, OtherKindsAreIgnoredWithADebugLine) {
  // These are answers that servers send, plus requests such as status and remote console that are
  // not served by this dispatch.
  const OobMessage others[] = {oob::Challenge{1}, oob::Heartbeat{28}, oob::GetStatus{3}, oob::Rcon{"pw", "status"},
                               oob::Print{"x"}, oob::Servers{}, oob::FileChunk{1, 0, {1}}};
  for (const OobMessage& message : others) {
    SCOPED_TRACE(oob::command_word(message));
    Server server;
    auto [action, events] = server.handle(kPeer, 0s, message);
    EXPECT_TRUE(std::holds_alternative<Ignore>(action));
    // The debug line is not deduplicated, and each message gets a new server and a new capture, so
    // exactly one event is due per message.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, Level::Debug);
    EXPECT_EQ(events[0].message, "out-of-band packet the server does not serve ignored");
    EXPECT_EQ(events[0].field("from"), "192.0.2.7:28960");
  }
}

TEST(Connectionless, RepeatedRefusalsAreDeduplicated) {
  Server server;
  // All hundred calls run inside one capture, so that their counts add up.
  const auto events = logging::capture_events([&] {
    for (int i = 0; i < 100; ++i) handle_connectionless(server.facts, kPeer, 0s, oob::GetManifest{0});
  });
  // Written at the 1st, 2nd, 4th ... 64th occurrence.
  ASSERT_EQ(events.size(), 7u);
  // The next line would come at the 128th occurrence, beyond the 100 calls made here.
  EXPECT_EQ(events.back().field("seen"), "64");
}

// Asking is not free: each true result spends one unit of the address's budget, so the order and
// number of calls matter in the tests below.
bool answered(Server& server, const Address& from, std::chrono::milliseconds now) {
  return std::holds_alternative<Reply>(handle_connectionless(server.facts, from, now, oob::GetInfo{1}));
}

TEST(Connectionless, InfoQueriesAreAnsweredAtABoundedRatePerAddress) {
  Server server;
  // The rate is handed to the limiter with every query, so it can be changed after the server is
  // built.
  server.facts.info_rate = QueryRate{3, 1000ms};
  const Address victim = Address::v4({198, 51, 100, 1}, 27960);
  const auto events = logging::capture_events([&] {
    // Three answers at 10000 ms move the due time to 13000. A further one may be at most 2000 ms
    // ahead, and 3000 is too far.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(answered(server, victim, 10s));
    EXPECT_FALSE(answered(server, victim, 10s));
    // The due time is still 2001 ms ahead, one more than allowed; at 11 s it is exactly 2000 and
    // the query passes.
    EXPECT_FALSE(answered(server, victim, 10'999ms));
    EXPECT_TRUE(answered(server, victim, 11s));   // one interval later, one more answer
    EXPECT_FALSE(answered(server, victim, 11s));
    EXPECT_TRUE(answered(server, kPeer, 11s));     // other addresses have budgets of their own
  });
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].message, "info query over the rate bound dropped");
  EXPECT_EQ(events[0].level, Level::Warn);

  // A whole budget comes back after burst intervals of silence.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(answered(server, victim, 14s));
  // The answer at 11 s had moved the due time to 14000, so at 14 s the budget was whole. Three
  // more answers put it at 17000, again 3000 ms ahead.
  EXPECT_FALSE(answered(server, victim, 14s));
}

// Two answers put the victim's due time at 12000, while a stranger with one answer stands at
// 11000. A full set gives up its earliest due time, so strangers push out each other and the
// victim stays.
TEST(Connectionless, ForgedAddressesCannotFlushASpentBudget) {
  Server server;
  server.facts.info_rate = QueryRate{2, 1000ms};
  const Address victim = Address::v4({198, 51, 100, 1}, 27960);
  logging::capture_events([&] {
    EXPECT_TRUE(answered(server, victim, 10s));
    EXPECT_TRUE(answered(server, victim, 10s));
    // Ten thousand strangers, one query each, fill the table many times over ...
    for (std::uint32_t i = 0; i < 10000; ++i) {
      // The loop counter is spread over the lower three bytes, so every stranger has a different
      // address.
      const Address stranger = Address::v4({10, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                            static_cast<std::uint8_t>(i)}, 1);
      answered(server, stranger, 10s);
    }
    // ... and the victim's spent budget is the last thing forgotten.
    EXPECT_FALSE(answered(server, victim, 10s));
  });
}

TEST(Connectionless, CostlyAnswersOverdrawTheBudgetOnceAndThenWaitItOut) {
  // Tests the limiter alone, with costs above one unit, which the info queries do not use.
  QueryLimiter limiter{oob::ChallengeKey{1, 2}};
  const QueryRate bytes{100, 10ms};  // 100 units at once, then one per 10 ms
  // An answer needs one unit left and may cost more: 60 + 60 goes, the next waits until the debt of 20
  // and one unit are paid back.
  EXPECT_TRUE(limiter.allow(kPeer, 1s, bytes, 60));
  // The first 60 units move the due time from 1000 to 1600 ms. With burst 100 it may lie up to 990
  // ms ahead, so 600 leaves room.
  EXPECT_TRUE(limiter.has_room(kPeer, 1s, bytes));
  EXPECT_TRUE(limiter.allow(kPeer, 1s, bytes, 60));
  // The second 60 units make it 2200, which is 1200 ms ahead and thus over the limit.
  EXPECT_FALSE(limiter.has_room(kPeer, 1s, bytes));
  EXPECT_FALSE(limiter.allow(kPeer, 1s, bytes, 1));
  // At 1200 ms the due time is 1000 ms ahead, still 10 too many; at 1210 it is exactly 990.
  EXPECT_FALSE(limiter.has_room(kPeer, 1s + 200ms, bytes));
  EXPECT_TRUE(limiter.has_room(kPeer, 1s + 210ms, bytes));
  // Looking counts nothing, and an address never seen has its whole budget.
  EXPECT_TRUE(limiter.has_room(kPeer, 1s + 210ms, bytes));
  EXPECT_TRUE(limiter.allow(kPeer, 1s + 210ms, bytes, 1));
  // The single unit just spent moved the due time to 2210, so it is 1000 ms ahead once more.
  EXPECT_FALSE(limiter.allow(kPeer, 1s + 210ms, bytes, 1));
  EXPECT_TRUE(limiter.has_room(Address::v4({192, 0, 2, 8}, 1), 1s, bytes));
  EXPECT_FALSE(limiter.has_room(kPeer, 1s, QueryRate{0, 10ms}));
}

// A zero burst refuses even the first query of an unknown address, which would otherwise start
// with a whole budget.
TEST(Connectionless, NoBudgetMeansNoInfoAnswers) {
  Server server;
  server.facts.info_rate = QueryRate{0, 1000ms};
  logging::capture_events([&] { EXPECT_FALSE(answered(server, kPeer, 0s)); });
}

TEST(Connectionless, MalformedDatagramsAreDroppedWithTheirReason) {
  Server server;
  // The fixed seed gives the same junk in every run, so the set of reasons checked at the end is
  // stable.
  std::mt19937 random(99);
  std::size_t count = 0;
  const auto events = logging::capture_events([&] {
    const auto drop = [&](std::vector<std::uint8_t> bytes) {
      ++count;
      EXPECT_TRUE(std::holds_alternative<Ignore>(handle_datagram(server.facts, kPeer, 0s, bytes)));
    };
    for (int i = 0; i < 2000; ++i) {
      std::vector<std::uint8_t> junk(random() % 64);
      for (auto& b : junk) b = static_cast<std::uint8_t>(random());
      drop(junk);
    }
    for (std::string_view text : {"connect 1 28", "getinfo x", "filechunk 1 2", "nonsense", "getinfo \xFF"}) {
      // The marker in front gets these texts past the first checks, so that they reach the faults
      // in the encoding, the command word and its arguments.
      std::vector<std::uint8_t> bytes(oob::kMarker.begin(), oob::kMarker.end());
      bytes.insert(bytes.end(), text.begin(), text.end());
      for (int i = 0; i < 50; ++i) drop(bytes);
    }
  });
  // Every event is a deduplicated drop naming its reason, and nothing of the bytes.
  ASSERT_FALSE(events.empty());
  // There are 2250 drops, but each reason is logged only at its 1st, 2nd, 4th occurrence and so
  // on. A text sent 50 times gives 6 lines, and 2000 occurrences of one reason would give 11.
  EXPECT_LT(events.size(), 100u);
  std::set<std::string> reasons;
  for (const CapturedEvent& e : events) {
    EXPECT_EQ(e.message, "malformed connectionless datagram dropped");
    EXPECT_EQ(e.level, Level::Warn);
    ASSERT_TRUE(e.field("reason").has_value());
    reasons.insert(std::string(*e.field("reason")));
    EXPECT_EQ(e.fields.size(), 4u);  // seen, from, reason, size
  }
  // Equality of the sets works both ways: each listed reason must have occurred, and no other may
  // appear.
  EXPECT_EQ(reasons, (std::set<std::string>{"short", "no-marker", "not-utf8", "unknown-word", "missing-argument",
                                            "bad-number", "chunk-header"}));
}

// Should a request's bytes ever reach a log line, the password in them does not.
TEST(Connectionless, LoggedRequestsDoNotShowTheirPasswords) {
  // The names vary between plain, empty and two words, and some passwords contain a space, because
  // each changes where the password stands in the encoded text.
  const OobMessage requests[] = {oob::Connect{1, 28, 2, 3, "Player", "hunter2"},
                                 oob::Connect{1, 28, 2, 3, "", "hunter2"},
                                 oob::Connect{1, 28, 2, 3, "two words", "hunter2 x"},
                                 oob::Rcon{"hunter2", "status"}, oob::Rcon{"hunter2 x", "status"}};
  for (const OobMessage& request : requests) {
    const std::vector<std::uint8_t> bytes = oob::encode(request);
    const std::string text(bytes.begin(), bytes.end());
    SCOPED_TRACE(text);
    const auto events = logging::capture_events([&] {
      // The request text goes in both as the message and as a field, since the password has to be
      // hidden in either place.
      logging::warn("net::connect", text, {{"datagram", text}});
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message.find("hunter2"), std::string::npos) << events[0].message;
    EXPECT_EQ(events[0].field("datagram")->find("hunter2"), std::string::npos);
  }
}

// Encodes a real request and sends it through the decoder, to show that a good datagram reaches
// the dispatch and is not dropped.
TEST(Connectionless, DatagramsThatDecodeAreDispatched) {
  Server server;
  const std::vector<std::uint8_t> bytes = oob::encode(oob::GetChallenge{});
  const auto action = handle_datagram(server.facts, kPeer, 0s, bytes);
  ASSERT_TRUE(std::holds_alternative<Reply>(action));
}

}  // namespace
}  // namespace net::netsv
