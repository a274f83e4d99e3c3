// Voice from one real client to another through a real server's relay, played by the listener's client.
#include <gtest/gtest.h>

#include <vector>

#include "client/sound/testing/sound_rig.h"
#include "client/voice/voice.h"
#include "net/voice.h"
#include "server/net/testing/loopback_server.h"
#include "testkit/netplay/headless.h"

namespace voice {
namespace {

using namespace std::chrono_literals;
using server::testing::LoopbackServer;

// The client may still be connecting when this returns; the caller runs the server and clients
// until connected() holds.
testkit::HeadlessClient open_client(const LoopbackServer& s, testkit::HeadlessOptions options) {
  auto client = testkit::HeadlessClient::open(s.address(), std::move(options));
  EXPECT_TRUE(client.has_value()) << client.error();
  return std::move(*client);
}

// Follows four blocks from Alice's encoder through the server to Bob, checks the bytes, then
// decodes them and compares what the mixer would read with the blocks Alice sent.
TEST(VoiceRelay, ABlockRelayedByTheServerArrivesByteForByteAndPlays) {
  LoopbackServer s;
  ASSERT_NE(s.state, nullptr);
  server::cvar::set(s.f.server->cvars, "sv_voice", "1");
  testkit::HeadlessClient alice = open_client(s, {.qport = 21, .name = "Alice"});
  testkit::HeadlessClient bob = open_client(s, {.qport = 22, .name = "Bob"});
  testkit::HeadlessClient* both[] = {&alice, &bob};
  ASSERT_TRUE(s.until(both, [&] { return alice.connected() && bob.connected(); }));
  alice.send_command("statsdone");
  bob.send_command("statsdone");
  alice.flush();
  bob.flush();
  // Voice is sent only once the server has both client slots in the game. Alice is expected in
  // slot 0, which is the talker number checked below.
  ASSERT_TRUE(s.until(both, [&] {
    return s.f.server->level.clients[0].connection_state == server::GameClient::kInGame &&
           s.f.server->level.clients[1].connection_state == server::GameClient::kInGame;
  }));

  // Four blocks of speech: enough to fill the listener's pre-buffer.
  net::voice::EncoderState encoder;
  // One encoder runs through all four blocks, as in continuous speech, yet each block is later
  // decoded without the ones before it.
  std::vector<net::voice::VoiceBlock> sent;
  for (int b = 0; b < 4; ++b) {
    net::voice::BlockSamples samples{};
    // The values run from -10000 to 49 * 400 - 10000 = 9600. The step b + 3 differs for each
    // block, so exchanged blocks would be noticed.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * (b + 3) % 50) * 400 - 10000);
    sent.push_back(net::voice::encode_block(encoder, samples));
    alice.send_voice(sent.back());
  }
  std::vector<net::ServerVoice> heard;
  // The condition also does the work of each round: four blocks need at least two of Alice's
  // packets, snapshots are sent by hand, and Bob's blocks are gathered over as many rounds as they
  // take.
  ASSERT_TRUE(s.until(both, [&] {
    alice.flush();  // a client packet carries at most three blocks
    s.f.server->network->send_snapshots(*s.f.server, s.f.server->level.level_time);
    bob.pump(1ms);
    for (net::ServerVoice& v : bob.take_voice()) heard.push_back(v);
    return heard.size() >= sent.size();
  })) << heard.size() << " blocks heard, " << s.record(1)->session.voice_out.size() << " waiting at the server";
  // The wait ends at four or more, so this is what catches a block delivered twice.
  ASSERT_EQ(heard.size(), sent.size());
  for (std::size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].talker, 0) << i;
    EXPECT_EQ(heard[i].block, sent[i]) << i;
  }

  sound::SoundState sound = sound::testing::ready_state(sound::testing::bank_of({}));
  VoicePlayback playback;
  // All four are decoded at the same instant, so no pause can restart the buffering; the sequence
  // numbers are those Bob received. The fourth block brings the buffer to 640 samples and starts
  // playback.
  for (const net::ServerVoice& v : heard) decode(playback, {v.sequence, v.talker, v.block}, 1.0f, 1s, sound);
  ASSERT_TRUE(playback.speakers.contains(0));
  EXPECT_TRUE(playback.speakers.at(0).started);
  EXPECT_EQ(playback.late_blocks, 0u);
  std::vector<float> played;
  for (audio::AudioCommand& c : sound::testing::take_posts(std::get<sound::Ready>(sound.slot).engine)) {
    if (auto* play = std::get_if<audio::command::Play>(&c)) {
      auto& ring = std::get<audio::RingSource>(play->source);
      played.resize(ring.reader.available());
      ASSERT_TRUE(ring.reader.read_exact(played));
    }
  }
  std::vector<float> expected;
  // Built from the blocks sent, not those heard, so the comparison spans the whole path. Dividing
  // by 32768 is exact, hence the test for equality.
  for (const net::VoiceBlock& block : sent) {
    const std::optional<net::voice::BlockSamples> decoded = net::voice::decode_block(block);
    ASSERT_TRUE(decoded.has_value());
    for (const std::int16_t sample : *decoded) expected.push_back(static_cast<float>(sample) / 32768.0f);
  }
  EXPECT_EQ(played, expected);
}

}  // namespace
}  // namespace voice
