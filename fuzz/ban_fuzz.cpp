// The ban file's text, as the server reads it at start. Every address it yields is an IP address without a
// port; sorted and written out again, the list reads back as the same list, and each address's text form
// reads back as the same address. Bans kept in a list are found, and gone again once unbanned.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input.h"
#include "server/core/ban.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<net::Address> read = server::ban::parse_file(fuzz::as_text(std::span(data, size)));
  for (const net::Address& address : read) {
    require(address.port == 0);
    const auto back = server::ban::parse_ip(server::ban::format_ip(address));
    require(back && *back == address);
  }
  const std::vector<net::Address> sorted = server::ban::sort_entries(read);
  for (std::size_t i = 1; i < sorted.size(); ++i) require(server::ban::ip_less(sorted[i - 1], sorted[i]));
  std::string text;
  server::ban::write_entries(sorted, text);
  require(server::ban::parse_file(text) == sorted);

  server::BanList list;  // no path: nothing is written
  for (const net::Address& address : read) require(server::ban::add_permanent(list, address).has_value());
  require(list.permanent == sorted);
  for (const net::Address& address : sorted) {
    require(server::ban::find_address(list.permanent, address));
    require(server::ban::is_banned(list, std::chrono::nanoseconds(0), address));
    (void)server::ban::unban(list, address);
    require(!server::ban::find_address(list.permanent, address));
  }
  require(list.permanent.empty());
  return 0;
}
