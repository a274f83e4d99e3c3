// What reaches the server browser from outside: datagrams from anyone (info, status and master answers)
// and the player's favourites file. The first byte chooses the reader; for a datagram the next four are
// the socket's challenge. An accepted info row has a map; favourites are at most 128 and read back from the
// text they are written as unchanged.
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "client/serverlist/browser_socket.h"
#include "client/serverlist/favorites.h"
#include "client/serverlist/server_list.h"
#include "input.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace client::serverlist;
  if (size < 1) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    if (input.size() < 4) return 0;
    const std::uint32_t challenge = std::uint32_t{input[0]} | std::uint32_t{input[1]} << 8 |
                                    std::uint32_t{input[2]} << 16 | std::uint32_t{input[3]} << 24;
    const net::Address from = net::Address::v4({10, 0, 0, 1}, 28960);
    const auto event = read_datagram(input.subspan(4), from, challenge, 5);
    if (event) {
      if (const auto* info = std::get_if<InfoEvent>(&*event); info && (info->entry.mapname.empty() || info->entry.hw > 255)) {
        __builtin_trap();
      }
    }
    return 0;
  }
  const std::string_view text = fuzz::as_text(input);
  if (!util::is_valid_utf8(text)) return 0;
  ServerList list;
  read_favorites(list, text);
  if (list.favorites.size() > kMaxFavorites) __builtin_trap();
  ServerList again;
  read_favorites(again, favorites_text(list));
  if (again.favorites != list.favorites || again.favorite_lines != list.favorite_lines) __builtin_trap();
  return 0;
}
