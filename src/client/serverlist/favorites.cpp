/*
 * Keeps the favorite servers of a ServerList in step with a text file that has one address a line
 * under a header. load_favorites reads it and decides through favorites_writable whether
 * save_favorites may later replace it. Lines that cannot become rows are held in favorite_lines
 * and written back after the rows, so a save does not lose them. Adding or removing a favorite
 * saves at once, and adding one also queries the server.
 */
#include "client/serverlist/favorites.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "logging/log.h"
#include "platform/whole_file.h"
#include "util/utf8.h"

namespace client::serverlist {
namespace {

bool is_unspecified(const net::Address& address) {
  return std::ranges::all_of(address.ip, [](std::uint8_t byte) { return byte == 0; });
}

bool has_favorite(const ServerList& list, const net::Address& address) {
  return std::ranges::any_of(list.favorites, [&](const ServerEntry& row) { return row.address == address; });
}

}  // namespace

// Appends to the list without clearing it; load_favorites empties both vectors first.
void read_favorites(ServerList& list, std::string_view text) {
  std::size_t at = 0;
  // With "a\nb" (size 3), at goes 0, 2, 4 and the loop ends. A text that ends in a newline gets
  // one last pass over an empty line, which is ignored.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = util::trim_unicode(line);
    if (const auto address = net::parse_address(line)) {
      if (!is_usable(*address)) {
        list.favorite_lines.emplace_back(line);
      } else if (has_favorite(list, *address)) {
        // A repeat is dropped: the file is written back with one line for it.
      } else if (list.favorites.size() < kMaxFavorites) {
        list.favorites.push_back(ServerEntry::placeholder(*address));
      } else {
        // Past the limit the address is kept as text; once a row has been removed, the next load
        // can take it as a favorite.
        list.favorite_lines.emplace_back(line);
      }
    } else if (!line.empty() && line != kFavoritesHeader) {
      // The header is skipped because favorites_text writes a new one; keeping it would add a copy
      // with every save.
      list.favorite_lines.emplace_back(line);
    }
  }
}

bool is_usable(const net::Address& address) { return address.port != 0 && !is_unspecified(address); }

void load_favorites(ServerList& list, const std::optional<std::filesystem::path>& config_folder) {
  if (!config_folder) return;
  list.favorites_path = *config_folder / kFavoritesFile;
  list.favorites.clear();
  list.favorite_lines.clear();
  const auto bytes = platform::read_whole_file(*list.favorites_path, kMaxFavoritesBytes);
  if (!bytes && bytes.error() == std::errc::no_such_file_or_directory) {
    // A missing file is no failure: the list starts empty and the first save creates the file.
    list.favorites_writable = true;
    return;
  }
  std::string error;
  std::string_view text;
  if (!bytes) {
    error = bytes.error().message();
  } else {
    text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!util::is_valid_utf8(text)) error = "the file is not UTF-8 text";
  }
  if (!error.empty()) {
    const std::string message = "cannot read the favorites: " + error;
    logging::warn(kTarget, message, {{"path", *list.favorites_path}});
    // The list is empty now, so a save would replace the unread file with nothing but a header.
    // Resetting the told flag lets save_favorites warn once after this load.
    list.favorites_writable = false;
    list.favorites_refusal_told = false;
    return;
  }
  list.favorites_writable = true;
  read_favorites(list, text);
}

std::string favorites_text(const ServerList& list) {
  std::string text(kFavoritesHeader);
  text += '\n';
  for (const ServerEntry& favorite : list.favorites) {
    net::append_address(text, favorite.address);
    text += '\n';
  }
  for (const std::string& line : list.favorite_lines) {
    text += line;
    text += '\n';
  }
  return text;
}

void save_favorites(ServerList& list) {
  if (!list.favorites_path) return;
  const std::filesystem::path& path = *list.favorites_path;
  if (!list.favorites_writable) {
    if (!list.favorites_refusal_told) {
      logging::warn(kTarget, "favorites not saved: the file could not be read, and is kept as it is", {{"path", path}});
      list.favorites_refusal_told = true;
    }
    return;
  }
  std::error_code made;
  std::filesystem::create_directories(path.parent_path(), made);
  if (made) {
    const std::string message = "cannot save the favorites: " + made.message();
    logging::error(kTarget, message, {{"path", path}});
    return;
  }
  if (auto written = platform::replace_file(path, favorites_text(list)); !written) {
    const std::string message = "cannot save the favorites: " + written.error();
    logging::error(kTarget, message, {{"path", path}});
  }
}

// The limit is tested before the repeat, so adding a known address to a full list warns, while
// with room left it returns silently.
void add_favorite(ServerList& list, const net::Address& address) {
  if (!is_usable(address) || list.favorites.size() >= kMaxFavorites) {
    const std::string server = net::format_address(address);
    logging::warn(kTarget, "favorite not added: unusable address or list full",
                  {{"server", logging::Display{server}}, {"count", list.favorites.size()}});
    return;
  }
  if (has_favorite(list, address)) return;
  list.favorites.push_back(ServerEntry::placeholder(address));
  save_favorites(list);
  // The favorite is already saved here, so it stays even when no socket can be opened.
  if (!ensure_socket(list)) return;
  // Marked before the send, because the reply's ping counts from this moment.
  list.socket->mark_sent();
  send_getinfo(*list.socket, address);
}

// The file is rewritten even when no row matched.
void remove_favorite(ServerList& list, const net::Address& address) {
  std::erase_if(list.favorites, [&](const ServerEntry& row) { return row.address == address; });
  save_favorites(list);
}

}  // namespace client::serverlist
