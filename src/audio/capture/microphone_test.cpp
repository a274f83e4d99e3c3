#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/bank/testing/bank_builder.h"
#include "audio/capture/capture.h"
#include "audio/device/pulse.h"
#include "audio/engine/engine.h"
#include "testkit/pulse/pulse_server.h"

namespace audio {
namespace {

TEST(Microphone, NoServerMeansNoMicrophone) {
  const testkit::NoPulseServer nobody;
  const auto mic = capture::open_microphone();
  ASSERT_FALSE(mic);
  EXPECT_EQ(mic.error().message, "no microphone");
}

TEST(Microphone, HearsTheEngineOnTheMonitorAtEightKilohertz) {
  testkit::PulseServer server;
  ASSERT_TRUE(server.ready());
  device::PulseHost host;
  AudioEngine engine = engine::start(
      testing::BankBuilder()
          .channel({.name = "ui"})
          .alias("hum", {.source = MemorySource{testing::level({16'384}, 4'800, 48'000)}, .looping = true})
          .build(),
      true, {.output = &host});
  ASSERT_FALSE(engine.device_note) << *engine.device_note;
  ASSERT_TRUE(engine::play(engine, "hum", {}));

  auto mic = capture::open_microphone();
  ASSERT_TRUE(mic) << mic.error().message;
  // A second of the monitor, read in real time, is the clock the microphone is measured against.
  ASSERT_TRUE(server.record("orvik_null.monitor", 6, 48'000, 48'000));
  const std::uint64_t got = (*mic)->available();
  EXPECT_GT(got, 6'000u);
  EXPECT_LT(got, 10'500u);

  std::vector<float> heard(got);
  ASSERT_TRUE((*mic)->read_exact(heard));
  // The front pair carries the tone, the other four are silent: the mono mean is a third of it, once the
  // tone has started (a few blocks in, more under a sanitizer).
  float loudest = *std::max_element(heard.begin(), heard.end());
  // A slow program (under a sanitizer, on a busy machine) starts its output late: listen a little longer.
  for (int attempt = 0; attempt < 6 && loudest <= 0.02f; ++attempt) {
    ASSERT_TRUE(server.record("orvik_null.monitor", 6, 48'000, 24'000));
    std::vector<float> more((*mic)->available());
    ASSERT_TRUE((*mic)->read_exact(more));
    if (!more.empty()) loudest = std::max(loudest, *std::max_element(more.begin(), more.end()));
  }
  EXPECT_GT(loudest, 0.02f);
  EXPECT_LT(loudest, 0.5f);
}

}  // namespace
}  // namespace audio
