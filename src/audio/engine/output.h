// What the engine needs of a sound card: the default output device with its sample rate, and an output stream
// that takes the mixer over (its data callback is then the mixer's only caller). The device back end
// implements these; tests use a device they pump by hand. Client only.
//
//   util::Result<std::unique_ptr<audio::OutputDevice>> device = host.open_default_output();
//   auto stream = host.start_output(std::move(*device), std::move(mixer));   // mixer consumed either way
#pragma once

#include <cstdint>
#include <memory>

#include "audio/mixer/mixer.h"
#include "util/error.h"

namespace audio {

// The device chosen, handed unchanged from open_default_output to start_output.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual std::uint32_t sample_rate() const = 0;
};

// A running stream; dropping it stops the device and destroys its callback state, the mixer with it.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual util::Result<std::unique_ptr<OutputDevice>> open_default_output() = 0;
  virtual util::Result<std::unique_ptr<OutputStream>> start_output(std::unique_ptr<OutputDevice> device,
                                                                   std::unique_ptr<Mixer> mixer) = 0;
};

}  // namespace audio
