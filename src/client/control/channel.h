// The client's end of the automation control channel, opened once when the client's surface is first set
// up and only when the command line asks for it: `--control PORT` (with `--control-file` for the address)
// listens on 127.0.0.1, `--control-stdio` reads standard input. The channel runs loopback-only and
// unauthenticated by design: whoever can reach the machine's loopback can already drive the client. A
// channel that cannot open is logged once and the client runs on without one.
//
//   app.channel = control::open_channel({.port = options.control_port, .address_file = options.control_file,
//                                        .stdio = options.control_stdio});
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "devctrl/channel.h"
#include "devctrl/transport.h"
#include "platform/clock.h"

namespace control {

struct ChannelOptions {
  std::optional<std::uint16_t> port{};                  // --control; wins over stdio
  std::optional<std::filesystem::path> address_file{};  // --control-file
  bool stdio = false;                                   // --control-stdio
  devctrl::transport::StdioFds stdio_fds{};             // tests hand in pipes
};

// None when no option asks for a channel, or the listener did not start (logged as an error at
// `orvik::control`). `clock` must outlive the channel.
std::unique_ptr<devctrl::ControlChannel> open_channel(const ChannelOptions& options,
                                                      const platform::Clock& clock = platform::system_clock());

}  // namespace control
