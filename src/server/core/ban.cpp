/*
 * Keeps banned IP addresses, with permanent ones in a sorted list backed by a text file and
 * temporary ones in memory until they expire. Addresses are reduced to family and IP bytes before
 * they are stored or compared. Loading parses, sorts and removes duplicates, and later insertions
 * keep that order because the lookups are binary searches. Adding a permanent ban or lifting a ban
 * writes the file again through save.
 */
#include "server/core/ban.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.h"
#include "platform/descriptor.h"
#include "platform/whole_file.h"
#include "util/utf8.h"

namespace server::ban {
namespace {

constexpr std::string_view kTarget = "server::ban";
// Far beyond any ban list; a larger file is damaged and is treated as unreadable.
constexpr std::size_t kMaxFileBytes = 16u << 20;
constexpr std::size_t kMaxAddressText = 64;

std::size_t ip_size(const net::Address& address) { return address.family == net::Address::Family::V4 ? 4 : 16; }

// The mapped form is ten zero bytes, two 0xFF bytes and then the four IPv4 bytes.
bool is_v4_mapped(const net::Address& address) {
  const auto& ip = address.ip;
  return std::all_of(ip.begin(), ip.begin() + 10, [](std::uint8_t b) { return b == 0; }) && ip[10] == 0xFF &&
         ip[11] == 0xFF;
}

void append_dotted(std::string& out, const std::uint8_t* bytes) {
  fmt::format_to(std::back_inserter(out), "{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace

std::optional<net::Address> parse_ip(std::string_view text) {
  // The length limit guarantees that the copy and its terminator fit the buffer; inet_pton needs a
  // terminated string, which a view does not promise.
  if (text.empty() || text.size() > kMaxAddressText) return std::nullopt;
  char buffer[kMaxAddressText + 1];
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  net::Address address;
  // A colon occurs in every IPv6 text and in no dotted IPv4 one, so it settles the family.
  const bool is_v6 = text.find(':') != std::string_view::npos;
  address.family = is_v6 ? net::Address::Family::V6 : net::Address::Family::V4;
  if (inet_pton(is_v6 ? AF_INET6 : AF_INET, buffer, address.ip.data()) != 1) return std::nullopt;
  return address;
}

void append_ip(std::string& out, const net::Address& address) {
  const auto& ip = address.ip;
  if (address.family == net::Address::Family::V4) {
    append_dotted(out, ip.data());
    return;
  }
  if (is_v4_mapped(address)) {
    out += "::ffff:";
    append_dotted(out, ip.data() + 12);
    return;
  }
  std::array<std::uint16_t, 8> groups{};
  // The bytes are in network order, so 0x20 followed by 0x01 gives the group 2001.
  for (std::size_t i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(ip[2 * i] << 8 | ip[2 * i + 1]);
  // The first longest run of zero groups, when it holds at least two, becomes "::".
  std::size_t best_start = 8;
  // Starting at 1 means a lone zero group never wins, and the strict comparison below keeps the
  // first of two equal runs. A start of 8 stands for no run.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    // The group after "::" takes no further colon. For 2001:db8:0:0:0:0:0:1 the run starts at 2
    // with length 5, so group 7 follows directly and the text is 2001:db8::1. Without a run the
    // sum is 9, which i never reaches.
    if (i > 0 && i != best_start + best_length) out += ':';
    fmt::format_to(std::back_inserter(out), "{:x}", groups[i]);
  }
}

std::string format_ip(const net::Address& address) {
  std::string out;
  append_ip(out, address);
  return out;
}

// Copies only the family and the bytes that family uses. The rest keeps its default, so == on two
// results compares nothing but the IP.
net::Address ip_of(const net::Address& address) {
  net::Address ip;
  ip.family = address.family;
  std::copy_n(address.ip.begin(), ip_size(address), ip.ip.begin());
  return ip;
}

// IPv4 sorts before IPv6, and within a family the bytes decide. Sorting, searching and inserting
// must all use this one order.
bool ip_less(const net::Address& a, const net::Address& b) {
  if (a.family != b.family) return a.family == net::Address::Family::V4;
  return std::lexicographical_compare(a.ip.begin(), a.ip.begin() + ip_size(a), b.ip.begin(), b.ip.begin() + ip_size(b));
}

std::vector<net::Address> sort_entries(std::vector<net::Address> addresses) {
  // Reduced first because unique compares whole addresses; it also removes only neighbours, hence
  // the sort before it.
  for (auto& address : addresses) address = ip_of(address);
  std::ranges::sort(addresses, ip_less);
  const auto [first, last] = std::ranges::unique(addresses);
  addresses.erase(first, last);
  return addresses;
}

// The list must be sorted by ip_less. lower_bound gives the first entry not less than the address,
// so equality still has to be tested.
bool find_address(std::span<const net::Address> permanent, const net::Address& address) {
  const net::Address ip = ip_of(address);
  const auto it = std::lower_bound(permanent.begin(), permanent.end(), ip, ip_less);
  return it != permanent.end() && *it == ip;
}

std::vector<net::Address> parse_file(std::string_view text) {
  std::vector<net::Address> addresses;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const std::size_t comment = line.find('#'); comment != std::string_view::npos) line = line.substr(0, comment);
    // Trimming takes a "\r" before the line feed with it.
    if (auto address = parse_ip(util::trim_unicode(line))) addresses.push_back(*address);
  }
  return addresses;
}

void write_entries(std::span<const net::Address> addresses, std::string& text) {
  for (const net::Address& address : addresses) {
    append_ip(text, address);
    text += '\n';
  }
}

// An empty name means no file: load then returns an empty list and save succeeds without writing.
std::optional<std::filesystem::path> file_path(const std::filesystem::path& data_folder, std::string_view name) {
  if (name.empty()) return std::nullopt;
  return data_folder / name;
}

BanList load(std::optional<std::filesystem::path> path) {
  BanList list;
  list.path = std::move(path);
  if (!list.path) return list;
  auto bytes = platform::read_whole_file(*list.path, kMaxFileBytes);
  if (!bytes) {
    // A missing file is an ordinary first start, so later saves stay allowed. Any other error sets
    // the flag that blocks them.
    if (bytes.error() == std::errc::no_such_file_or_directory) return list;
    list.unreadable_at_start = true;
    logging::warn(kTarget, "ban list unreadable; starting empty",
                  {{"file", list.path->string()}, {"error", bytes.error().message()}});
    return list;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  list.permanent = sort_entries(parse_file(text));
  return list;
}

std::expected<void, std::string> save(const BanList& list) {
  if (!list.path) return {};
  // The list in memory lacks the entries that could not be read, so writing it would replace them
  // with a shorter list.
  if (list.unreadable_at_start) {
    return std::unexpected(fmt::format("{}: not overwritten, it was unreadable at start", list.path->string()));
  }
  std::string text;
  write_entries(list.permanent, text);
  return platform::replace_file(*list.path, text);
}

bool is_banned(BanList& list, std::chrono::nanoseconds now, const net::Address& address) {
  // Expired entries are dropped before the search, so any match left is in force. A ban that ends
  // exactly at now is already over.
  std::erase_if(list.temporary, [&](const TempBan& entry) { return entry.until <= now; });
  if (find_address(list.permanent, address)) return true;
  const net::Address ip = ip_of(address);
  return std::ranges::any_of(list.temporary, [&](const TempBan& entry) { return entry.addr == ip; });
}

void remove_matching(std::vector<TempBan>& temporary, const net::Address& address) {
  const net::Address ip = ip_of(address);
  std::erase_if(temporary, [&](const TempBan& entry) { return entry.addr == ip; });
}

// True means something was removed, false that the address was not banned. On a save error the ban
// is already gone from memory.
std::expected<bool, std::string> unban(BanList& list, const net::Address& address) {
  const net::Address ip = ip_of(address);
  const std::size_t before = list.temporary.size();
  remove_matching(list.temporary, ip);
  bool removed = list.temporary.size() != before;
  const auto it = std::lower_bound(list.permanent.begin(), list.permanent.end(), ip, ip_less);
  if (it != list.permanent.end() && *it == ip) {
    list.permanent.erase(it);
    removed = true;
  }
  if (!removed) return false;
  if (auto saved = save(list); !saved) return std::unexpected(std::move(saved.error()));
  return true;
}

// A new temporary ban replaces the old one for the same address, even when the old one would have
// lasted longer.
void add_temporary(BanList& list, const net::Address& address, std::chrono::nanoseconds until) {
  const net::Address ip = ip_of(address);
  remove_matching(list.temporary, ip);
  list.temporary.push_back({ip, until});
}

std::expected<void, std::string> add_permanent(BanList& list, const net::Address& address) {
  const net::Address ip = ip_of(address);
  const auto it = std::lower_bound(list.permanent.begin(), list.permanent.end(), ip, ip_less);
  // The search result is also the insertion point that keeps the list sorted. A failed save leaves
  // the ban in force in memory.
  if (it == list.permanent.end() || *it != ip) list.permanent.insert(it, ip);
  return save(list);
}

}  // namespace server::ban
