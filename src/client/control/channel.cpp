#include "client/control/channel.h"

#include "logging/log.h"

namespace control {

std::unique_ptr<devctrl::ControlChannel> open_channel(const ChannelOptions& options, const platform::Clock& clock) {
  if (options.port) {
    auto listener = devctrl::transport::start_listener(*options.port, options.address_file, clock);
    if (!listener) {
      // Not retried: a port someone else holds stays held, and the player can play without the channel.
      logging::error("orvik::control", "the control channel did not open", {{"error", listener.error().text()}});
      return nullptr;
    }
    return std::make_unique<devctrl::ControlChannel>(std::move(*listener));
  }
  if (options.stdio) {
    return std::make_unique<devctrl::ControlChannel>(devctrl::transport::start_stdio(options.stdio_fds));
  }
  return nullptr;
}

}  // namespace control
