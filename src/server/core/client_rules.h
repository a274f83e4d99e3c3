// The game rules behind the client command words, which the network pass runs for each client command.
// They sit in the core so that the game rules give their own without knowing the network side; the
// program hands them to the network state it makes. The defaults do nothing but print to the client.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace server {

struct Server;

// The game rules behind the client command words. Texts to a client go through client_print, whose
// default queues a console print for that client.
class ClientRules {
 public:
  virtual ~ClientRules() = default;
  virtual void client_print(Server& server, std::uint16_t client, std::string_view text);
  virtual void say(Server& /*server*/, std::uint16_t /*client*/, std::string_view /*text*/, bool /*team*/) {}
  // The text to notify with, when the vote took.
  virtual std::optional<std::string> cast_vote(Server& /*server*/, std::uint16_t /*client*/, std::string_view /*word*/) {
    return std::nullopt;
  }
  // The vote's three values, when one was called.
  virtual std::optional<std::array<std::string, 3>> call_vote(Server& /*server*/, std::uint16_t /*client*/,
                                                               std::span<const std::string> /*words*/) {
    return std::nullopt;
  }
  virtual void kill(Server& /*server*/, std::uint16_t /*client*/) {}
  virtual void give(Server& /*server*/, std::uint16_t /*client*/, std::span<const std::string> /*words*/) {}
  virtual void take(Server& /*server*/, std::uint16_t /*client*/, std::span<const std::string> /*words*/) {}
  virtual void toggle_noclip(Server& /*server*/, std::uint16_t /*client*/, bool /*ufo*/) {}
  virtual void set_viewpos(Server& /*server*/, std::uint16_t /*client*/, std::span<const std::string> /*words*/) {}
  virtual void where(Server& /*server*/, std::uint16_t /*client*/) {}
  virtual void entity_count(Server& /*server*/, std::uint16_t /*client*/) {}
  virtual void list_entities(Server& /*server*/, std::uint16_t /*client*/) {}
  virtual void vision_command(Server& /*server*/, std::uint16_t /*client*/, std::span<const std::string> /*words*/,
                              bool /*night*/) {}
};

}  // namespace server
