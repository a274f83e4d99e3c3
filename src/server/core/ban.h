// The ban list: permanent bans read from the ban file at start and written back whenever they change,
// and temporary bans that live only in memory until their instant on the monotonic clock. A ban is an IP
// address alone (IPv4 or IPv6, never a port); IPv4 sorts before IPv6, and an IPv4 address differs from
// the same address written IPv4-mapped.
//
// The file holds one address per line, "#" starting a comment; lines that do not parse are skipped. It is
// written whole through a temporary file beside it, so a failed save never leaves half a file. A file
// that exists but could not be read at start is never overwritten: its bans would be lost.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

namespace server {

struct TempBan {
  net::Address addr;
  std::chrono::nanoseconds until{};  // banned while now is before this
};

struct BanList {
  std::vector<TempBan> temporary;  // in insertion order
  std::optional<std::filesystem::path> path;
  std::vector<net::Address> permanent;  // ascending, each once
  bool unreadable_at_start = false;     // then every save is refused
};

namespace ban {

// An IP address in its standard text forms (dotted IPv4; IPv6 with "::" and a dotted tail), nothing
// around it. The port of the result is 0.
std::optional<net::Address> parse_ip(std::string_view text);
// Dotted IPv4, or IPv6 in its canonical short form (lower case, the longest run of two or more zero
// groups as "::", IPv4-mapped with a dotted tail).
void append_ip(std::string& out, const net::Address& address);
std::string format_ip(const net::Address& address);
// The IP part of a socket address, the form bans are kept in.
net::Address ip_of(const net::Address& address);
// Family first, then the bytes from the most significant.
bool ip_less(const net::Address& a, const net::Address& b);

// Sorted, duplicates collapsed.
std::vector<net::Address> sort_entries(std::vector<net::Address> addresses);
bool find_address(std::span<const net::Address> permanent, const net::Address& address);

// The addresses of a ban file's text, in file order.
std::vector<net::Address> parse_file(std::string_view text);
// One line per address.
void write_entries(std::span<const net::Address> addresses, std::string& text);

// The file sv_banFile names, taken in the server's data folder; none for an empty name.
std::optional<std::filesystem::path> file_path(const std::filesystem::path& data_folder, std::string_view name);

// Reads the file: missing gives an empty list silently; unreadable an empty list, a warning and a list
// that refuses to save. No path: an empty list that never writes.
BanList load(std::optional<std::filesystem::path> path);
// "{path}: {error}" on failure; nothing to do without a path.
std::expected<void, std::string> save(const BanList& list);

// Drops the expired temporary bans first.
bool is_banned(BanList& list, std::chrono::nanoseconds now, const net::Address& address);
void remove_matching(std::vector<TempBan>& temporary, const net::Address& address);
// Whether anything was removed; a change is saved.
std::expected<bool, std::string> unban(BanList& list, const net::Address& address);
// One entry per address: an earlier one is replaced.
void add_temporary(BanList& list, const net::Address& address, std::chrono::nanoseconds until);
// Inserts (once) and saves.
std::expected<void, std::string> add_permanent(BanList& list, const net::Address& address);

}  // namespace ban
}  // namespace server
