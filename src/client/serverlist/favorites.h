// The player's favourite servers: at most 128 addresses in favorites.txt in the client's configuration
// folder, shown as the browser's third list, rows that fill in as the servers answer. Lines of the file
// that are not favourites (comments, unusable addresses, those past the 128th) are kept and written back
// below the favourites, so that what a player wrote by hand survives. A file that exists but could not be
// read is never written over: saves are refused, with one warning, until a load succeeds, while the list
// in memory keeps working.
//
//   serverlist::load_favorites(list, config_folder);  // once, after the list is made
//   serverlist::add_favorite(list, address);           // the menus' add and create actions
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "client/serverlist/server_list.h"
#include "net/address.h"

namespace client::serverlist {

inline constexpr std::string_view kFavoritesFile = "favorites.txt";
inline constexpr std::string_view kFavoritesHeader = "# Favorite servers, one address:port a line.";
// More than any favourites file a player writes; a larger one is refused as unreadable.
inline constexpr std::size_t kMaxFavoritesBytes = 1 << 20;

// A port other than 0 and an address other than 0.0.0.0 or ::.
bool is_usable(const net::Address& address);

// Without a folder nothing is read or written, and favourites still work for the running client.
void load_favorites(ServerList& list, const std::optional<std::filesystem::path>& config_folder);
// Lines of a favourites file (valid UTF-8) added to the lists as a load adds them.
void read_favorites(ServerList& list, std::string_view text);
// The file's text for the lists as they are.
std::string favorites_text(const ServerList& list);
void save_favorites(ServerList& list);
void add_favorite(ServerList& list, const net::Address& address);
// The menus' delete action: every favourite of that address goes, and the file is written.
void remove_favorite(ServerList& list, const net::Address& address);

}  // namespace client::serverlist
