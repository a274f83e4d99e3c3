#include "server/server.h"

namespace server {

// The map start proper lands with the content loading it needs; until then every start is refused
// rather than leaving a half-started level.
namespace {
constexpr std::string_view kNotBuilt = "map start is not available in this build";
}

std::optional<std::string> load_map(Server& server, std::string_view map_name, std::optional<gsc::Value> carried) {
  return start_map(server, map_name, std::move(carried));
}

std::optional<std::string> start_map(Server&, std::string_view, std::optional<gsc::Value>) {
  return std::string(kNotBuilt);
}

std::optional<std::string> change_map(Server& server, std::string_view map_name) {
  const bool keep = std::exchange(server.keep_data, false);
  return load_map(server, map_name, take_carried_value(server, keep));
}

std::optional<std::string> map_restart(Server& server, bool) {
  if (!server.vm || !server.map_name) return "Server is not running.";
  return load_map(server, *server.map_name, std::nullopt);
}

std::optional<gsc::Value> take_carried_value(Server& server, bool keep) {
  if (!keep || !server.vm) return std::nullopt;
  return std::nullopt;
}

}  // namespace server
