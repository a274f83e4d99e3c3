// What map spawning and turrets ask of the use triggers: a spawned trigger's behaviour, the cursor hint of
// a map key and the hint-string slots. The triggers put their own implementation behind it; the defaults
// stand for a game without them: nothing is set up, no hint name is known and every hint text gets slot 0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct Server;

namespace game {

class TriggerCalls {
 public:
  virtual ~TriggerCalls() = default;
  virtual void init_spawned_trigger(Server& /*server*/, std::uint16_t /*entity*/, bool /*wait_given*/, float /*wait*/,
                                    std::int32_t /*accumulate*/, std::int32_t /*threshold*/) {}
  // The hint number of a cursor hint name, none when unknown.
  virtual std::optional<std::uint32_t> parse_cursor_hint(std::string_view /*name*/) { return std::nullopt; }
  // The text's slot among the hint-string config strings, or the error when all are taken.
  virtual std::expected<std::uint8_t, std::string> hintstring_index(Server& /*server*/, std::string_view /*text*/) {
    return 0;
  }
};

TriggerCalls& no_trigger_calls();

}  // namespace game
}  // namespace server
