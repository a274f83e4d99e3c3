// A private PulseAudio server for tests: its own 0700 runtime folder, no sound card (a six-channel s16le
// null sink "orvik_null" at 48 kHz is the default sink, its monitor the default source), no shared memory,
// never idle-exiting. While it lives, this process's Pulse clients (PULSE_SERVER) talk to it; dropping it
// kills the server's process group and restores the variable.
//
//   testkit::PulseServer server;
//   ASSERT_TRUE(server.ready());
//   server.add_sink("mono_f32", "float32le", 48'000, 1, /*make_default=*/true);
//   std::vector<float> heard = server.record("orvik_null.monitor", 6, 48'000, 4'800);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/running_child.h"
#include "testkit/temp_dir.h"

namespace testkit {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // True once the server said its start-up is complete.
  bool ready() const { return ready_; }
  std::string address() const;
  // A null sink; true when the server took it (and, asked for, made it the default sink and its monitor
  // the default source).
  bool add_sink(std::string_view name, std::string_view format, std::uint32_t rate, std::uint32_t channels,
                bool make_default);
  // `frames` frames of a source, as float32 at the rate and channel count asked for.
  std::optional<std::vector<float>> record(std::string_view source, std::uint32_t channels, std::uint32_t rate,
                                           std::size_t frames);

 private:
  bool pactl(const std::vector<std::string>& args);

  TempDir runtime_;
  std::unique_ptr<RunningChild> server_;
  std::optional<std::string> previous_server_;
  bool ready_ = false;
};

// PULSE_SERVER aimed at a socket nobody listens on, for as long as it lives.
class NoPulseServer {
 public:
  NoPulseServer();
  ~NoPulseServer();
  NoPulseServer(const NoPulseServer&) = delete;
  NoPulseServer& operator=(const NoPulseServer&) = delete;

 private:
  TempDir dir_;
  std::optional<std::string> previous_server_;
};

}  // namespace testkit
