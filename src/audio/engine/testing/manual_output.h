// A sound card the test pumps by hand: it reports the rate the test picked, takes the mixer over when the
// engine starts its stream, and mixes one device buffer whenever the test (from any one thread) calls pump.
// A device buffer of `frames` frames of `channels` interleaved floats is cut into chunks of at most 1,024
// frames for the mixer, as a device callback does; a mono device takes the left channel, channels beyond
// the second are silent. Either step can be made to fail with a text. Header only, for tests.
//
//   audio::testing::ManualOutput card({.sample_rate = 44'100, .channels = 2});
//   audio::AudioEngine engine = audio::engine::start(std::move(bank), true, {.output = &card});
//   std::vector<float> buffer = card.pump(2'500);
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/output.h"
#include "audio/mixer/mixer.h"

namespace audio::testing {

struct ManualDeviceSettings {
  std::uint32_t sample_rate = 48'000;
  std::uint16_t channels = 2;
  std::optional<std::string> open_error{};   // open_default_output fails with it
  std::optional<std::string> start_error{};  // start_output fails with it (the mixer is dropped)
};

class ManualOutput final : public AudioHost {
 public:
  explicit ManualOutput(ManualDeviceSettings settings = {}) : settings_(std::move(settings)) {}

  util::Result<std::unique_ptr<OutputDevice>> open_default_output() override {
    if (settings_.open_error) return util::fail(*settings_.open_error);
    return std::make_unique<Device>(settings_.sample_rate);
  }

  util::Result<std::unique_ptr<OutputStream>> start_output(std::unique_ptr<OutputDevice> device,
                                                           std::unique_ptr<Mixer> mixer) override {
    device.reset();
    if (settings_.start_error) return util::fail(*settings_.start_error);
    state_->mixer = std::move(mixer);
    state_->running.store(true);
    return std::make_unique<Stream>(state_);
  }

  // True from the stream's start until the engine drops it.
  bool running() const { return state_->running.load(); }

  // One device buffer of `frames` frames, mixed as the device thread would; silence when no stream runs.
  std::vector<float> pump(std::size_t frames) {
    const std::size_t channels = std::max<std::size_t>(1, settings_.channels);
    std::vector<float> buffer(frames * channels, 0.0f);
    if (!running()) return buffer;
    std::array<float, 2 * 1'024> scratch{};
    for (std::size_t start = 0; start < frames; start += 1'024) {
      const std::size_t n = std::min<std::size_t>(1'024, frames - start);
      mixer::mix(*state_->mixer, std::span(scratch).first(2 * n));
      for (std::size_t i = 0; i < n; ++i) {
        float* frame = &buffer[(start + i) * channels];
        frame[0] = scratch[2 * i];
        if (channels >= 2) frame[1] = scratch[2 * i + 1];
      }
    }
    return buffer;
  }

 private:
  struct State {
    std::unique_ptr<Mixer> mixer;
    std::atomic<bool> running{false};
  };
  class Device final : public OutputDevice {
   public:
    explicit Device(std::uint32_t rate) : rate_(rate) {}
    std::uint32_t sample_rate() const override { return rate_; }

   private:
    std::uint32_t rate_;
  };
  class Stream final : public OutputStream {
   public:
    explicit Stream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Stream() override {
      state_->running.store(false);
      state_->mixer.reset();
    }

   private:
    std::shared_ptr<State> state_;
  };

  ManualDeviceSettings settings_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace audio::testing
