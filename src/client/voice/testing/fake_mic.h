// A microphone for tests of voice capture: an opener that fails with a text while the test says so, and the
// writing end of each opened stream's ring kept by the test, so that scripted samples arrive exactly when it
// feeds them. Closing the capture drops the stream, which the fake notices. Header only, for tests.
//
//   voice::testing::FakeMicrophone mic;
//   voice::MicCapture capture{.open = mic.opener()};
//   mic.fail_with("no capture device");   // until mic.succeed()
//   mic.feed(samples);                      // into the stream opened last
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/capture/capture.h"
#include "audio/ring/ring.h"
#include "client/voice/voice.h"

namespace voice::testing {

class FakeMicrophone {
 public:
  FakeMicrophone() : shared_(std::make_shared<Shared>()) {}

  CaptureOpener opener() const {
    return [shared = shared_]() -> util::Result<std::unique_ptr<audio::Capture>> {
      ++shared->attempts;
      if (shared->failure) return util::fail(*shared->failure);
      audio::RingEnds ends = audio::make_sample_ring(audio::kCaptureRingAsked);
      shared->writer = std::move(ends.writer);
      shared->open = true;
      return std::make_unique<audio::Capture>(std::make_unique<Stream>(shared), std::move(ends.reader));
    };
  }
  void fail_with(std::string text) { shared_->failure = std::move(text); }
  void succeed() { shared_->failure.reset(); }
  // Into the stream opened last; the count that fitted.
  std::size_t feed(std::span<const float> samples) { return shared_->writer.write(samples); }
  std::size_t feed_constant(float value, std::size_t count) {
    const std::vector<float> samples(count, value);
    return feed(samples);
  }
  int attempts() const { return shared_->attempts; }
  bool is_open() const { return shared_->open; }

 private:
  struct Shared {
    std::optional<std::string> failure;
    audio::RingWriter writer;
    int attempts = 0;
    bool open = false;
  };
  class Stream final : public audio::CaptureStream {
   public:
    explicit Stream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~Stream() override { shared_->open = false; }

   private:
    std::shared_ptr<Shared> shared_;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace voice::testing
