// What a running server says about itself: the getinfo pairs a server browser asks for, the longer
// getstatus pairs with the player list, the console's status text, and the match counters by name. All
// of them only read the server; the lists are built fresh on every call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/info.h"

namespace server {

struct Server;

// Ordered (key, value) texts, as the connectionless answers carry them.
using InfoPairs = net::InfoList;

// Appends the pair unless the value is empty; duplicate keys are not checked.
void info_add_nonempty(InfoPairs& pairs, std::string_view key, std::string_view value);
// Replaces the value of the first pair whose key matches ignoring ASCII case (its key and place kept),
// else appends the pair.
void info_set(InfoPairs& pairs, std::string_view key, std::string_view value);

struct InfoPlayer {
  std::string name;
  std::int32_t score = 0;
  std::int32_t ping = 0;
  bool operator==(const InfoPlayer&) const = default;
};

struct InfoData {
  InfoPairs pairs;
  std::vector<InfoPlayer> players;
};

// The getinfo answer (after its challenge pair).
InfoPairs server_info(const Server& server);
// The getstatus answer: every serverinfo cvar but the passwords, pswrd, mod, and the players in game.
InfoData info_pairs(const Server& server);

std::string status_text(const Server& server);
void print_status(Server& server);

// A match counter by its exact name, "playing" counted now; else "unknown statistic {}".
std::expected<std::uint64_t, std::string> counter_value(const Server& server, std::string_view name);

// The value text of the cvar of that name (ASCII case ignored).
std::optional<std::string> cvar_value(const Server& server, std::string_view name);

}  // namespace server
