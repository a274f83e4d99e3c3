// A server with its real network state over a recording transport and the fixture's manual clock: tests
// put connectionless messages and client packets on the transport as if they came from an address, run
// one network poll, and read what the server sent there.
//
//   PollFixture p;
//   p.f.start_map();
//   p.connect(p.address("203.0.113.5:5000"));
//   p.poll();
//   EXPECT_EQ(p.errors_to(p.address("203.0.113.5:5000")), {});
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/ranges.h>

#include "server/core/testing/server_fixture.h"
#include "server/net/network.h"
#include "server/net/testing/netsv_fixture.h"

namespace server::testing {

// Offers the files a test lists and records what the download service was asked to send.
class FakeServices final : public NetServices {
 public:
  // When unset, offered_files() returns null; a list that is set but empty still gives a pointer,
  // so a test can tell "no list" from "nothing in the list".
  std::optional<fastdl::DownloadList> table;
  // The three overrides share this one log, so it also shows the order in which they were reached.
  std::vector<std::string> calls;
  // The pointer leads into `table` itself, so it holds only until the test resets the optional or
  // destroys the fixture. The flag is logged as a word, for example "offered_files true".
  const fastdl::DownloadList* offered_files(Server&, bool refresh) override {
    calls.push_back(fmt::format("offered_files {}", refresh));
    return table ? &*table : nullptr;
  }
  void send_file_chunk(NetServer&, const net::Address& to, const std::filesystem::path& path, std::uint64_t offset) override {
    // Nothing goes onto the transport here, so sent_to() will not show a chunk; the log entry is
    // its only trace.
    calls.push_back(fmt::format("send_file_chunk {} {} {}", net::format_address(to), path.string(), offset));
  }
  void answer_manifest(NetServer&, const net::Address& to, std::span<const net::File> files,
                       std::optional<std::string> www) override {
    // Only the number of files is kept, not their names, and a missing `www` is written as "-".
    calls.push_back(fmt::format("answer_manifest {} {} {}", net::format_address(to), files.size(), www.value_or("-")));
  }
};

// Records the game-rule words the commands reach.
class RecordingRules final : public ClientRules {
 public:
  std::vector<std::string> calls;
  // Handed back as it stands by cast_vote(); a test sets it beforehand to choose the outcome, and
  // unset means no text.
  std::optional<std::string> vote_text;
  std::optional<std::array<std::string, 3>> called_vote;
  void client_print(Server&, std::uint16_t client, std::string_view text) override {
    calls.push_back(fmt::format("print {} {}", client, text));
  }
  void say(Server&, std::uint16_t client, std::string_view text, bool team) override {
    // The team flag comes before the text: a team message "hi" from client 3 is logged as "say 3
    // true hi".
    calls.push_back(fmt::format("say {} {} {}", client, team, text));
  }
  std::optional<std::string> cast_vote(Server&, std::uint16_t client, std::string_view word) override {
    calls.push_back(fmt::format("cast_vote {} {}", client, word));
    return vote_text;
  }
  std::optional<std::array<std::string, 3>> call_vote(Server&, std::uint16_t client,
                                                       std::span<const std::string> words) override {
    // Joining with spaces loses the word boundaries: {"a", "b"} and {"a b"} leave the same entry.
    calls.push_back(fmt::format("call_vote {} {}", client, fmt::join(words, " ")));
    return called_vote;
  }
  void kill(Server&, std::uint16_t client) override { calls.push_back(fmt::format("kill {}", client)); }
  void give(Server&, std::uint16_t client, std::span<const std::string> words) override {
    calls.push_back(fmt::format("give {} {}", client, fmt::join(words, " ")));
  }
};

// The state factory passed to `f` fills in the four raw pointers below, so they are null until it
// has run. It captures `this`, which ties it to the address of this very fixture.
struct PollFixture {
  explicit PollFixture(std::vector<std::string> startup = {}, std::size_t slots = 16)
      : f(ServerFixtureOptions{.startup_commands = std::move(startup),
                               .network_state = [this, slots](platform::ManualClock& clock) {
                                 auto recording = std::make_unique<ClockedTransport>(clock);
                                 // The raw pointers are taken before the owners are moved into the
                                 // NetState; afterwards the local unique_ptrs are null.
                                 transport = recording.get();
                                 auto made_services = std::make_unique<FakeServices>();
                                 auto made_rules = std::make_unique<RecordingRules>();
                                 services = made_services.get();
                                 rules = made_rules.get();
                                 auto made = std::make_unique<NetState>(netsv::make(std::move(recording), slots, clock),
                                                                        std::move(made_services), std::move(made_rules));
                                 state = made.get();
                                 return made;
                               }}) {}

  static net::Address address(std::string_view text) { return NetFixture::address(text); }
  NetServer& net() { return *state->net; }
  Server& server() { return *f.server; }

  void receive(const net::Address& from, const net::OobMessage& message) {
    // Only queues the datagram: the server sees it at a later poll(), behind whatever was queued
    // earlier.
    transport->inbound.push_back({from, net::oob::encode(message)});
  }
  std::uint32_t challenge_for(const net::Address& from) const {
    // Whole seconds since the network state started, with the fraction dropped: 2.7 s counts as 2.
    // The result therefore depends on when the test calls this on the manual clock.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(f.clock.now() - state->net->started_at).count();
    return net::oob::make_challenge(state->net->challenge_keys, from, static_cast<std::uint64_t>(seconds));
  }
  // A connect with the right challenge for the address, queued for the next poll.
  void connect(const net::Address& from, std::string_view password = "", std::uint16_t qport = 1,
               std::string_view name = "player", std::uint32_t pure = kNoArchivesChecksum) {
    // The challenge is made when the message is queued, so a test that advances the clock before
    // poll() presents an older one.
    receive(from, net::oob::Connect{challenge_for(from), net::oob::kProtocol, qport, pure, std::string(name),
                                    std::string(password)});
  }
  void rcon(const net::Address& from, std::string_view password, std::string_view command) {
    receive(from, net::oob::Rcon{std::string(password), std::string(command)});
  }
  // The wait is zero because ClockedTransport adds the timeout it is given to the manual clock
  // when its queue is empty; a longer one could shift the time a test has set.
  void poll() { handle_packet(*f.server, *state, std::chrono::nanoseconds(0)); }

  // A client session for a connected address, whose packets go onto the transport from that address.
  struct Peer {
    net::Address from;
    net::ClientSession session;
  };
  // Builds only the client's side and sends nothing; the connection itself comes from connect()
  // and a poll. Both default to qport 1, so a test that connects with another value passes the
  // same one here.
  Peer peer(const net::Address& from, std::uint16_t qport = 1) {
    return Peer{from, net::session::new_client_session(transport->local, qport)};
  }
  void send_commands(Peer& peer, std::initializer_list<std::string_view> commands) {
    // All the texts are queued before the one send, so they go out through a single packet call in
    // the order given.
    for (const std::string_view text : commands) net::session::queue_reliable(peer.session.reliable, text);
    send_packet(peer);
  }
  void send_packet(Peer& peer) {
    // The session writes to a throwaway transport, since writing to the server's own would put the
    // datagrams among its sent ones. Each is then moved to the inbound queue under the peer's
    // address.
    net::testing::RecordingTransport out;
    net::session::send_client_packet(peer.session, out);
    for (auto& datagram : out.sent) transport->inbound.push_back({peer.from, std::move(datagram.bytes)});
  }

  std::vector<net::OobMessage> sent_to(const net::Address& to) const {
    std::vector<net::OobMessage> messages;
    // Reads the whole record and clears nothing, so answers from earlier polls are included too.
    // Datagrams that do not decode as connectionless messages are skipped.
    for (const auto& datagram : transport->sent) {
      if (datagram.to != to) continue;
      if (auto message = net::oob::decode(datagram.bytes)) messages.push_back(std::move(*message));
    }
    return messages;
  }
  template <class Kind>
  std::vector<Kind> sent_of(const net::Address& to) const {
    std::vector<Kind> kinds;
    for (auto& message : sent_to(to)) {
      // Moving out is fine for the record: sent_to() decoded these messages afresh for this call.
      if (auto* kind = std::get_if<Kind>(&message)) kinds.push_back(std::move(*kind));
    }
    return kinds;
  }
  std::vector<std::string> errors_to(const net::Address& to) const {
    std::vector<std::string> texts;
    // One entry per error message, oldest first; an empty vector means that no error went to the
    // address.
    for (const auto& error : sent_of<net::oob::Error>(to)) texts.push_back(error.text);
    return texts;
  }
  std::string prints_to(const net::Address& to) const {
    std::string text;
    // Texts are joined with nothing between them, so "ab" may be one print or two.
    for (const auto& print : sent_of<net::oob::Print>(to)) text += print.text;
    return text;
  }
  std::size_t clients() const {
    // Counts the filled slots, not the size of the table: 16 slots with 2 clients give 2.
    return static_cast<std::size_t>(std::ranges::count_if(state->net->clients, [](const auto& slot) { return slot.has_value(); }));
  }

  // These four are borrowed: the objects belong to the network state handed to the server, and
  // must not be used once that is gone.
  ClockedTransport* transport = nullptr;
  NetState* state = nullptr;
  FakeServices* services = nullptr;
  RecordingRules* rules = nullptr;
  // Declared last so that the null initialisers above have already run if the factory is called
  // while `f` is being built; placed earlier, they would wipe the pointers it had set.
  ServerFixture f;
};

}  // namespace server::testing
