/*
 * Runs the real network services against a transport that records datagrams instead of sending
 * them, then decodes the record to see what a peer or master was told. File lists and master names
 * are worked out on other threads, so the tests repeat the call until a result appears, with a
 * limit on the tries so that a failure ends the test instead of hanging it.
 */
#include "server/net/services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "net/oob.h"
#include "server/core/cvar.h"
#include "server/core/testing/server_fixture.h"
#include "server/net/testing/netsv_fixture.h"
#include "testkit/install_tree.h"

namespace server {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const net::Address kPeer = testing::NetFixture::address("203.0.113.5:5000");
const net::Address kMaster = testing::NetFixture::address("198.51.100.7:28950");

// A server whose network state runs the real services over a recording transport; the master name
// "master.example" resolves to kMaster.
struct ServicesFixture {
  ServicesFixture()
      : f(testing::ServerFixtureOptions{.network_state = [this](platform::ManualClock& clock) {
          // The raw pointers are taken before ownership moves into the network state, which the
          // server fixture then keeps. They stay valid as long as f does.
          auto recording = std::make_unique<testing::ClockedTransport>(clock);
          transport = recording.get();
          auto made_services = std::make_unique<ServerNetServices>([](std::string_view name) -> std::optional<net::Address> {
            if (name == "master.example") return kMaster;
            return std::nullopt;
          });
          services = made_services.get();
          auto made = std::make_unique<NetState>(netsv::make(std::move(recording), 4, clock), std::move(made_services));
          state = made.get();
          return made;
        }}) {}

  Server& server() { return *f.server; }
  NetServer& net() { return *state->net; }

  template <class Kind>
  std::vector<Kind> sent_of(const net::Address& to) const {
    // Reads the whole record since the start, so counts add up over a test. Datagrams for other
    // addresses, of other kinds, or that do not decode are skipped.
    std::vector<Kind> kinds;
    for (const auto& datagram : transport->sent) {
      if (datagram.to != to) continue;
      auto message = net::oob::decode(datagram.bytes);
      if (auto* kind = message ? std::get_if<Kind>(&*message) : nullptr) kinds.push_back(std::move(*kind));
    }
    return kinds;
  }

  // These three must be declared before f. Building f can run the callback that fills them, and
  // members declared later would be set back to null by their own initializers afterwards.
  testing::ClockedTransport* transport = nullptr;
  ServerNetServices* services = nullptr;
  NetState* state = nullptr;
  testing::ServerFixture f;
};

// Goes through the request handlers, not the services directly, so the cvar check and the recorded
// list are part of the test.
TEST(ServerServices, DownloadsAreAnsweredFromTheBuiltList) {
  testkit::InstallTree install;
  install.file("mods/MyMod/a.zqd", std::string(2'500, 'a'));
  ServicesFixture s;
  s.server().install_root = install.root();
  s.server().mod_name = "mods/MyMod";
  cvar::set(s.server().cvars, "sv_allowDownload", "1");
  const event::GetManifest manifest{{kPeer}};

  // The first request starts the build and finds no list; a later one is answered from it.
  answer_manifest_request(s.server(), *s.state, s.net(), manifest);
  // The loop stops at the first manifest, which is why exactly one is expected afterwards.
  for (int tries = 0; tries < 1'000'000 && s.sent_of<net::oob::Manifest>(kPeer).empty(); ++tries) {
    std::this_thread::yield();
    answer_manifest_request(s.server(), *s.state, s.net(), manifest);
  }
  const auto entries = s.sent_of<net::oob::Manifest>(kPeer);
  ASSERT_EQ(entries.size(), 1u) << "the list was never built";
  EXPECT_EQ(entries[0].file.name, "mods/MyMod/a.zqd");
  EXPECT_EQ(entries[0].file.size, 2'500u);

  // Needs the manifest above: by now the list is finished, so a single request is enough.
  answer_file_request(s.server(), *s.state, s.net(), event::GetFile{{0, "mods/MyMod/a.zqd", 0, kPeer}});
  std::vector<std::uint64_t> offsets;
  for (const auto& chunk : s.sent_of<net::oob::FileChunk>(kPeer)) offsets.push_back(chunk.offset);
  // Chunks start 1,024 bytes apart: 2,500 bytes take three, the last holding the 452 bytes from
  // 2,048 on.
  EXPECT_THAT(offsets, ElementsAre(0u, 1'024u, 2'048u));
}

TEST(ServerServices, WithoutAnInstallNothingIsOffered) {
  ServicesFixture s;
  // Downloads are switched on so that the missing manifest is due to the unset install root and
  // not to the refusal for disabled downloads.
  cvar::set(s.server().cvars, "sv_allowDownload", "1");
  answer_manifest_request(s.server(), *s.state, s.net(), event::GetManifest{{kPeer}});
  EXPECT_THAT(s.sent_of<net::oob::Manifest>(kPeer), IsEmpty());
}

TEST(ServerServices, FlatlinesGoToTheMastersLastTold) {
  ServicesFixture s;
  // Five master entries with one name filled in; the empty ones must not produce a heartbeat, so
  // one message is expected.
  const std::vector<std::string> masters = {"master.example", "", "", "", ""};
  // The name resolves on its own thread; a later pass sends the heartbeat.
  std::vector<heartbeat::Outgoing> out = s.services->heartbeat(s.server(), true, masters);
  for (int tries = 0; tries < 1'000'000 && out.empty(); ++tries) {
    std::this_thread::yield();
    out = s.services->heartbeat(s.server(), true, masters);
  }
  ASSERT_EQ(out.size(), 1u) << "the master never resolved";
  EXPECT_EQ(out[0].to, kMaster);
  EXPECT_TRUE(std::holds_alternative<net::oob::Heartbeat>(out[0].message));

  // The target comes from the heartbeat just made; no address is passed in.
  s.services->send_flatlines(s.net());
  EXPECT_EQ(s.sent_of<net::oob::Flatline>(kMaster).size(), 1u);
  s.services->send_flatlines(s.net());  // told once: the list is taken
  EXPECT_EQ(s.sent_of<net::oob::Flatline>(kMaster).size(), 1u);
}

}  // namespace
}  // namespace server
