#include "client/serverlist/server_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "client/serverlist/sort.h"
#include "logging/log.h"
#include "net/master.h"
#include "platform/thread_name.h"
#include "util/ascii.h"
#include "util/check.h"

namespace client::serverlist {
namespace {

bool is_within(const net::Address& address, std::initializer_list<std::uint8_t> prefix, int bits) {
  // `bits` of the address must equal the prefix's.
  int left = bits;
  std::size_t i = 0;
  for (const std::uint8_t byte : prefix) {
    const int take = std::min(left, 8);
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - take));
    if ((address.ip[i] & mask) != (byte & mask)) return false;
    left -= take;
    ++i;
  }
  return true;
}

bool is_v6_loopback(const net::Address& address) {
  if (address.family != net::Address::Family::V6) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    if (address.ip[i] != 0) return false;
  }
  return address.ip[15] == 1;
}

net::Address with_port(net::Address address, std::uint16_t port) {
  address.port = port;
  return address;
}

template <class Rows>
ServerEntry* find_row(Rows& rows, const net::Address& address) {
  const auto it = std::ranges::find_if(rows, [&](const ServerEntry& row) { return row.address == address; });
  return it == rows.end() ? nullptr : &*it;
}

std::size_t mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  return static_cast<std::size_t>(value);
}

std::uint64_t load_bytes(const char* at, std::size_t count) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, count);
  return value;
}

// The text eight bytes a step, the last step's word overlapping the one before (or, under 8 bytes, two
// overlapping halves): fixed-size loads only. The merge hashes every reply's names and, at each poll's
// first merge, every row's; the library's byte hash was a twentieth of the browser's frame.
std::size_t text_hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t h = mix(n + 0x9E3779B97F4A7C15ull);
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) h = mix(h ^ load_bytes(p + i, 8));
    return mix(h ^ load_bytes(p + n - 8, 8));
  }
  if (n >= 4) return mix(h ^ (load_bytes(p, 4) | load_bytes(p + n - 4, 4) << 32));
  std::uint64_t low = 0;
  for (std::size_t i = 0; i < n; ++i) low |= std::uint64_t{static_cast<std::uint8_t>(p[i])} << (8 * i);
  return mix(h ^ low);
}

// A row's second key: its port, host name and (lower-case) map name.
struct NameKey {
  std::uint16_t port = 0;
  std::string_view hostname;
  std::string_view mapname;
};

NameKey name_key(const ServerEntry& entry) { return {entry.address.port, entry.hostname, entry.mapname}; }

std::size_t name_hash(const NameKey& key) {
  const std::size_t host = text_hash(key.hostname);
  const std::size_t map = text_hash(key.mapname);
  return host ^ (map * 0x9E3779B97F4A7C15ull) ^ (std::size_t{key.port} << 1);
}

bool same_name(const ServerEntry& row, const NameKey& key) {
  return row.address.port == key.port && row.hostname == key.hostname && row.mapname == key.mapname;
}

// The first row whose key is the one asked for (`same`), or kEmpty.
template <class Same>
std::uint32_t find_slot(const std::vector<LocalRowIndex::Slot>& slots, std::size_t hash, const Same& same) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const LocalRowIndex::Slot& slot = slots[i];
    if (slot.row == LocalRowIndex::kEmpty) return LocalRowIndex::kEmpty;
    if (slot.hash == hash && same(slot.row)) return slot.row;
  }
}

// Rows are added in order, so a key already there keeps its earlier row, which is returned.
template <class Same>
std::uint32_t insert_slot(std::vector<LocalRowIndex::Slot>& slots, std::size_t hash, std::uint32_t row, const Same& same) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    LocalRowIndex::Slot& slot = slots[i];
    if (slot.row == LocalRowIndex::kEmpty) {
      slot = {hash, row};
      return row;
    }
    if (slot.hash == hash && same(slot.row)) return slot.row;
  }
}

std::uint32_t append_name(std::string& names, std::string_view name) {
  const auto at = static_cast<std::uint32_t>(names.size());
  names.append(name);
  return at;
}

void index_row(LocalRowIndex& index, const std::vector<ServerEntry>& rows, std::uint32_t row) {
  const ServerEntry& entry = rows[row];
  insert_slot(index.by_address, AddressHash{}(entry.address), row,
              [&](std::uint32_t other) { return rows[other].address == entry.address; });
  const NameKey key = name_key(entry);
  index.first_of_name.push_back(
      insert_slot(index.by_name, name_hash(key), row, [&](std::uint32_t other) { return same_name(rows[other], key); }));
  const std::uint32_t hostname_at = append_name(index.names, entry.hostname);
  const std::uint32_t mapname_at = append_name(index.names, entry.mapname);
  index.keys.push_back({entry.address, hostname_at, static_cast<std::uint32_t>(entry.hostname.size()), mapname_at,
                        static_cast<std::uint32_t>(entry.mapname.size())});
}

void build_index(LocalRowIndex& index, const std::vector<ServerEntry>& rows) {
  // At most half full while the rows stay within kMaxLocalRows, the most a merge lets them grow to.
  const std::size_t slots = std::bit_ceil(2 * std::max(rows.size(), kMaxLocalRows));
  index.by_address.assign(slots, {});
  index.by_name.assign(slots, {});
  index.first_of_name.clear();
  index.keys.clear();
  index.names.clear();
  for (std::size_t row = 0; row < rows.size(); ++row) index_row(index, rows, static_cast<std::uint32_t>(row));
  index.current = true;
}

// Names of up to 16 bytes, as most are, compared as two overlapping loads each, without a library call.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return load_bytes(a, 8) == load_bytes(b, 8) && load_bytes(a + n - 8, 8) == load_bytes(b + n - 8, 8);
  if (n >= 4) return load_bytes(a, 4) == load_bytes(b, 4) && load_bytes(a + n - 4, 4) == load_bytes(b + n - 4, 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether the rows have, in order, exactly the keys the index was built from: then it is the index a build
// would give. Comparing the keys costs a fraction of hashing them again.
bool has_keys_of(const LocalRowIndex& index, const std::vector<ServerEntry>& rows) {
  if (index.keys.size() != rows.size()) return false;
  // The names lie within `names` as index_row wrote them: compared in place, sizes first.
  const char* const names = index.names.data();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const LocalRowIndex::RowKeys& keys = index.keys[row];
    const ServerEntry& entry = rows[row];
    if (!(entry.address == keys.address) || entry.hostname.size() != keys.hostname_size ||
        entry.mapname.size() != keys.mapname_size ||
        !same_bytes(entry.hostname.data(), names + keys.hostname_at, keys.hostname_size) ||
        !same_bytes(entry.mapname.data(), names + keys.mapname_at, keys.mapname_size)) {
      return false;
    }
  }
  return true;
}

// The index of the rows as they are now.
LocalRowIndex& current_index(ServerList& list) {
  LocalRowIndex& index = list.local_index;
  if (!index.checked) {
    if (!index.current || !has_keys_of(index, list.local_rows)) index.current = false;
    index.checked = true;
  }
  if (!index.current) build_index(index, list.local_rows);
  return index;
}

std::uint32_t find_address(const LocalRowIndex& index, const std::vector<ServerEntry>& rows, const net::Address& address) {
  return find_slot(index.by_address, AddressHash{}(address), [&](std::uint32_t row) { return rows[row].address == address; });
}

// The same server may answer the broadcast from its network address and the loopback query from 127.0.0.1:
// one row, kept under the first address unless that one is the loopback. The row is the first one that has
// the reply's address or its port, host name and map name. `fill(row)` writes the reply over the row it
// belongs to (every field of it), or over a new one.
template <class Fill>
void merge_local(ServerList& list, const net::Address& address, const NameKey& key, const Fill& fill) {
  std::vector<ServerEntry>& rows = list.local_rows;
  LocalRowIndex& index = current_index(list);
  const std::uint32_t by_address = find_address(index, rows, address);
  const std::uint32_t by_name =
      find_slot(index.by_name, name_hash(key), [&](std::uint32_t row) { return same_name(rows[row], key); });
  const std::uint32_t first = std::min(by_address, by_name);
  if (first == LocalRowIndex::kEmpty) {
    if (rows.size() >= kMaxLocalRows) return;
    fill(rows.emplace_back());
    index_row(index, rows, static_cast<std::uint32_t>(rows.size() - 1));
    return;
  }
  ServerEntry& row = rows[first];
  if (!is_loopback(row.address) && !(row.address == address)) return;
  // A row whose address or names change may no longer be the first of its old keys: built again when next needed.
  const bool same_keys = row.address == address && same_name(row, key);
  fill(row);  // into the row's own strings: a row's storage stays its own, so it never grows again
  if (!same_keys) index.current = false;
}

// Whether `lower` is `text` with its ASCII capitals made small, as the rows hold map names. From four bytes
// on, as words whose ends overlap.
bool is_lowered(std::string_view lower, std::string_view text) {
  const std::size_t n = text.size();
  if (lower.size() != n) return false;
  const char* a = lower.data();
  const char* b = text.data();
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (load_bytes(a + at, 8) != util::fold_ascii_word(load_bytes(b + at, 8))) return false;
    }
    return load_bytes(a + n - 8, 8) == util::fold_ascii_word(load_bytes(b + n - 8, 8));
  }
  if (n >= 4) {
    return load_bytes(a, 4) == util::fold_ascii_word(load_bytes(b, 4)) &&
           load_bytes(a + n - 4, 4) == util::fold_ascii_word(load_bytes(b + n - 4, 4));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != util::to_lower(b[i])) return false;
  }
  return true;
}

void take_info(ServerList& list, const ServerEntry& entry) {
  if (ServerEntry* favorite = find_row(list.favorites, entry.address)) *favorite = entry;
  if (!list.probed.empty() && list.probed.contains(entry.address)) {
    if (ServerEntry* row = find_row(list.internet_rows, entry.address)) *row = entry; else list.internet_rows.push_back(entry);
  }
  if (is_local_network(entry.address)) {
    merge_local(list, entry.address, name_key(entry), [&](ServerEntry& row) { row = entry; });
  }
}

// take_info of a reply read in place. A reply only the local list takes is written straight into its row;
// one a favourite or an internet row takes too is made a row first and copied to each.
void take_reply(ServerList& list, const InfoReply& reply, const net::Address& from, std::int32_t ping) {
  const bool elsewhere = find_row(list.favorites, from) != nullptr || (!list.probed.empty() && list.probed.contains(from));
  if (elsewhere || !is_local_network(from)) {
    reply.fill(from, ping, list.incoming);
    take_info(list, list.incoming);
    return;
  }
  // Most replies come from a server already listed under its address, with its names unchanged: the first
  // row of those names is then known without hashing them.
  std::vector<ServerEntry>& rows = list.local_rows;
  LocalRowIndex& index = current_index(list);
  const std::uint32_t by_address = find_address(index, rows, from);
  if (by_address != LocalRowIndex::kEmpty && rows[by_address].hostname == reply.text(kHostName) &&
      is_lowered(rows[by_address].mapname, reply.text(kMapName))) {
    const std::uint32_t first = index.first_of_name[by_address];
    ServerEntry& row = rows[first];
    // An earlier row of the same names has another address: only a loopback one is taken over, and re-keyed.
    if (first != by_address && !is_loopback(row.address)) return;
    reply.fill(from, ping, row);
    if (first != by_address) index.current = false;
    return;
  }
  // The index holds lower-case map names; `incoming` lends its storage for the reply's.
  std::string& mapname = list.incoming.mapname;
  mapname.assign(reply.text(kMapName));
  util::lower_in_place(mapname);
  const NameKey key{from.port, reply.text(kHostName), mapname};
  merge_local(list, from, key, [&](ServerEntry& row) { reply.fill(from, ping, row); });
}

bool is_master(const ServerList& list, const net::Address& from) {
  return std::ranges::find(list.masters, from) != list.masters.end();
}

void take_master(ServerList& list, MasterEvent& event) {
  if (!is_master(list, event.from)) return;
  BrowserSocket& socket = *list.socket;
  if (const auto* challenge = std::get_if<net::oob::Challenge>(&event.message)) {
    send_to_master(socket, event.from, net::oob::GetServers{challenge->challenge, net::oob::kProtocol});
    return;
  }
  const auto* servers = std::get_if<net::oob::Servers>(&event.message);
  if (servers == nullptr) return;
  socket.mark_sent();
  for (const net::Address& address : servers->addresses) {
    if (list.probed.size() >= kMaxProbed || list.probed.contains(address)) continue;
    list.probed.insert(address);
    send_getinfo(socket, address);
  }
}

void take_status(ServerList& list, StatusEvent& event) {
  if (!list.status_request || !(list.status_request->target == event.status.address)) return;
  list.status_request.reset();
  list.status = std::move(event.status);
}

void start_worker(ServerList& list, std::string_view masters_text) {
  // One answer, never more: the channel never fills.
  auto channel = std::make_shared<MasterChannel>(1);
  list.worker = channel;
  std::weak_ptr<MasterChannel> sender = channel;
  try {
    std::thread([sender, text = std::string(masters_text), resolve = list.seams.resolve] {
      platform::set_thread_name("master-lookup");
      std::vector<net::Address> masters = resolve_masters(text, resolve);
      // A newer refresh dropped the receiving end: the answer goes to nobody.
      if (const auto alive = sender.lock()) alive->try_send(std::move(masters));
    }).detach();
  } catch (const std::system_error&) {
    ORVIK_CHECK(false, "cannot start the master lookup thread");
  }
}

}  // namespace

// Over exactly what Address's == compares, read as words: the merge hashes every row each frame.
std::size_t AddressHash::operator()(const net::Address& address) const {
  std::uint64_t ip[2];
  std::memcpy(ip, address.ip.data(), sizeof ip);
  const std::uint64_t ports = std::uint64_t{address.port} | std::uint64_t{static_cast<std::uint8_t>(address.family)} << 16 |
                              std::uint64_t{address.flow_info} << 24;
  return mix(ip[0] ^ mix(ip[1] ^ mix(ports ^ (std::uint64_t{address.scope_id} << 32))));
}

bool is_local_network(const net::Address& address) {
  if (address.family == net::Address::Family::V6) return is_v6_loopback(address);
  return is_within(address, {10}, 8) || is_within(address, {127}, 8) || is_within(address, {169, 254}, 16) ||
         is_within(address, {172, 16}, 12) || is_within(address, {192, 168}, 16);
}

bool is_loopback(const net::Address& address) {
  if (address.family == net::Address::Family::V6) return is_v6_loopback(address);
  return address.ip[0] == 127;
}

std::vector<ServerEntry>& rows(ServerList& list, BrowserSource source) {
  switch (source) {
    case BrowserSource::Local: return list.local_rows;
    case BrowserSource::Internet: return list.internet_rows;
    case BrowserSource::Favorites: return list.favorites;
  }
  return list.local_rows;
}

bool ensure_socket(ServerList& list) {
  if (!list.socket) list.socket = list.seams.open_socket(*list.seams.clock);
  return list.socket.has_value();
}

std::vector<net::Address> resolve_masters(std::string_view masters_text, const Resolver& resolve) {
  std::vector<net::Address> masters;
  std::size_t words = 0;
  std::size_t at = 0;
  while (words < kMaxMasterWords) {
    while (at < masters_text.size() && util::is_ascii_space(masters_text[at])) ++at;
    if (at >= masters_text.size()) break;
    std::size_t end = at;
    while (end < masters_text.size() && !util::is_ascii_space(masters_text[end])) ++end;
    const std::string_view word = masters_text.substr(at, end - at);
    at = end;
    ++words;
    auto resolved = resolve(word, net::kMasterPort);
    if (!resolved) {
      if (resolved.error().kind == net::ResolveError::Kind::NoIpv4) {
        logging::warn(kTarget, "the master has no IPv4 address", {{"master", word}});
      } else {
        const std::string text = "cannot resolve the master: " + resolved.error().text();
        logging::warn(kTarget, text, {{"master", word}});
      }
      continue;
    }
    if (std::ranges::find(masters, *resolved) == masters.end()) masters.push_back(*resolved);
  }
  return masters;
}

bool refresh(ServerList& list, BrowserSource source, bool clear_local, std::string_view masters_text) {
  const std::chrono::nanoseconds now = list.seams.clock->now();
  if (list.last_refresh && list.last_refresh->source == source) {
    const std::chrono::nanoseconds gap = source == BrowserSource::Internet
                                             ? std::chrono::nanoseconds(kInternetRefreshGap)
                                             : std::chrono::nanoseconds(kRefreshGap);
    if (now - list.last_refresh->at < gap) return false;
  }
  list.last_refresh = LastRefresh{now, source};
  ensure_socket(list);
  if (source == BrowserSource::Local && clear_local) list.local_rows.clear();
  if (source == BrowserSource::Internet) {
    list.internet_rows.clear();
    list.probed.clear();
    list.masters.clear();
    list.no_master = false;
    list.worker.reset();
    if (!util::is_blank(masters_text)) start_worker(list, masters_text);
  }
  if (list.socket) {
    BrowserSocket& socket = *list.socket;
    socket.mark_sent();
    if (source == BrowserSource::Local) {
      for (const std::uint16_t port : kLocalPorts) {
        send_getinfo(socket, with_port(list.seams.broadcast, port));
        send_getinfo(socket, net::Address::v4({127, 0, 0, 1}, port));
      }
    } else if (source == BrowserSource::Favorites) {
      for (const ServerEntry& favorite : list.favorites) send_getinfo(socket, favorite.address);
    }
  }
  return true;
}

void poll(ServerList& list) {
  if (list.worker) {
    if (std::optional<std::vector<net::Address>> masters = list.worker->try_recv()) {
      list.worker.reset();
      list.masters = std::move(*masters);
      list.no_master = list.masters.empty();
      if (list.no_master) logging::warn(kTarget, "no master from cl_masters could be resolved");
      if (list.socket) {
        list.socket->mark_sent();
        for (const net::Address& master : list.masters) send_to_master(*list.socket, master, net::oob::GetChallenge{});
      }
    }
  }
  if (!list.socket) return;
  // Replies are merged as they are read, in place. A master's message sends queries and moves the send mark,
  // so it and everything after it wait until the socket is drained, as if every datagram had been read first.
  BrowserSocket& socket = *list.socket;
  list.local_index.checked = false;
  std::vector<BrowserEvent> later;
  drain(socket, std::nullopt, [&](std::span<const std::uint8_t> datagram, const net::Address& from, std::int32_t ping) {
    if (later.empty()) {
      InfoReply reply;
      const InfoRead read = gather_info_reply(datagram, from, socket.challenge, reply);
      if (read == InfoRead::Filled) take_reply(list, reply, from, ping);
      if (read != InfoRead::NotInfo) return;
    }
    std::optional<BrowserEvent> event = read_datagram(datagram, from, socket.challenge, ping);
    if (!event) return;
    if (auto* status = std::get_if<StatusEvent>(&*event); status != nullptr && later.empty()) {
      take_status(list, *status);
      return;
    }
    later.push_back(std::move(*event));
  });
  for (BrowserEvent& event : later) {
    if (auto* info = std::get_if<InfoEvent>(&event)) {
      take_info(list, info->entry);
    } else if (auto* status = std::get_if<StatusEvent>(&event)) {
      take_status(list, *status);
    } else if (auto* master = std::get_if<MasterEvent>(&event)) {
      take_master(list, *master);
    }
  }
  if (list.status_request) {
    StatusRequest& request = *list.status_request;
    const std::chrono::nanoseconds now = list.seams.clock->now();
    if (now - request.pending_since >= kStatusRetry) {
      if (request.tries >= kStatusTries) {
        const std::string server = net::format_address(request.target);
        logging::warn(kTarget, "server status request got no answer",
                      {{"server", logging::Display{server}}, {"tries", request.tries}});
        list.status_request.reset();
      } else {
        send_getstatus(*list.socket, request.target);
        request.pending_since = now;
        request.tries += 1;
      }
    }
  }
  if (list.sort_direction != SortDirection::None) sort(list);
}

void refresh_status(ServerList& list, const net::Address& address) {
  list.status.reset();
  list.status_request.reset();
  if (!ensure_socket(list)) return;
  send_getstatus(*list.socket, address);
  list.status_request = StatusRequest{list.seams.clock->now(), address, 1};
}

void ping(ServerList& list, const net::Address& address) {
  if (!ensure_socket(list)) return;
  list.socket->mark_sent();
  send_getinfo(*list.socket, address);
}

}  // namespace client::serverlist
