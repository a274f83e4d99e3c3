// The server browser's state: the three lists the join menus show (servers on the local network, servers
// the masters named, the player's favourites), the refresh of one source, the master exchange, the status
// request with its retries and the console's one-off info query. The shell owns one `ServerList` and drives
// it from the main thread: `poll` every frame, `refresh`, `refresh_status`, `ping` and the favourite
// operations from its console commands and menu actions; its list feeders read the rows directly and take
// `status` out each frame. Nothing here blocks: master names are resolved on a short-lived worker thread
// of each internet refresh, which sends its one answer and ends (it is never joined).
//
//   client::serverlist::ServerList list;
//   serverlist::load_favorites(list, config_folder);
//   serverlist::refresh(list, BrowserSource::Local, true, cl_masters);
//   serverlist::poll(list);  // every frame
//
// A master's answers count only from a master this refresh resolved and asked, and an internet reply only
// from a server such an answer named; a refresh asks at most 256 of them.
#pragma once

#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "client/serverlist/browser_socket.h"
#include "net/address.h"
#include "net/master.h"
#include "platform/clock.h"
#include "util/channel.h"

namespace client::serverlist {

enum class BrowserSource : std::uint8_t { Local = 0, Internet = 1, Favorites = 2 };
enum class SortDirection : std::uint8_t { None, Ascending, Descending };

inline constexpr std::size_t kMaxLocalRows = 256;
inline constexpr std::size_t kMaxFavorites = 128;
inline constexpr std::size_t kMaxProbed = 256;
inline constexpr std::size_t kMaxMasterWords = 5;
inline constexpr std::array<std::uint16_t, 4> kLocalPorts = {28960, 28961, 28962, 28963};
inline constexpr std::uint32_t kStatusTries = 8;
inline constexpr std::chrono::milliseconds kStatusRetry{500};
inline constexpr std::chrono::milliseconds kRefreshGap{1500};
inline constexpr std::chrono::seconds kInternetRefreshGap{5};
inline constexpr std::string_view kNoMasterText = "Cannot find the master server (cl_masters)";

// "host[:port]" to one IPv4 address (net::resolve_ipv4); may block.
using Resolver = std::function<std::expected<net::Address, net::ResolveError>(std::string_view text,
                                                                             std::uint16_t default_port)>;
// What the list opens its socket with.
using SocketOpener = std::function<std::optional<BrowserSocket>(const platform::Clock& clock)>;

// What the list takes from its surroundings; a test puts an in-process network and a fake clock here.
struct BrowserSeams {
  const platform::Clock* clock = &platform::system_clock();
  SocketOpener open_socket = [](const platform::Clock& clock) { return serverlist::open_socket(clock); };
  Resolver resolve = [](std::string_view text, std::uint16_t port) { return net::resolve_ipv4(text, port); };
  // Where the local query goes beside 127.0.0.1 (its port is replaced by each local port).
  net::Address broadcast = net::Address::v4({255, 255, 255, 255}, 0);
};

struct AddressHash {
  std::size_t operator()(const net::Address& address) const;
};

struct LastRefresh {
  std::chrono::nanoseconds at{};
  BrowserSource source = BrowserSource::Local;
};

struct StatusRequest {
  std::chrono::nanoseconds pending_since{};
  net::Address target;
  std::uint32_t tries = 0;
};

// merge_local's look-up of the local rows: the first row of each address and of each (port, host name, map
// name), as a scan of the rows in order finds them, so that a reply is merged without comparing it with
// every row. Open addressing over storage kept between polls, kept current through a poll's merges. The
// keys it was built from are kept beside it: a poll's first merge builds it afresh only when the rows no
// longer have them in that order (the rows may have been sorted or changed since).
struct LocalRowIndex {
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t row = kEmpty;
  };
  // One indexed row's keys, its names held in `names`.
  struct RowKeys {
    net::Address address;
    std::uint32_t hostname_at = 0;
    std::uint32_t hostname_size = 0;
    std::uint32_t mapname_at = 0;
    std::uint32_t mapname_size = 0;
  };
  std::vector<Slot> by_address;
  std::vector<Slot> by_name;
  std::vector<std::uint32_t> first_of_name;  // for each row, the first row with its port and names
  std::vector<RowKeys> keys;
  std::string names;
  bool current = false;  // built, and kept through every merge since
  bool checked = false;  // found to match the rows since the poll began
};

// One message from the master worker: the resolved masters.
using MasterChannel = util::Channel<std::vector<net::Address>>;

struct ServerList {
  std::shared_ptr<MasterChannel> worker;  // the pending resolution of the last internet refresh
  std::vector<ServerEntry> local_rows;
  std::vector<ServerEntry> favorites;
  std::vector<ServerEntry> internet_rows;
  std::vector<net::Address> masters;
  std::vector<std::string> favorite_lines;
  std::optional<BrowserSocket> socket;
  std::optional<ServerStatus> status;  // the shell takes it out each frame
  std::optional<std::filesystem::path> favorites_path;
  std::optional<LastRefresh> last_refresh;
  std::optional<StatusRequest> status_request;
  std::optional<net::Address> selected;  // the shell's only
  std::uint32_t sort_key = 0;
  SortDirection sort_direction = SortDirection::None;
  std::unordered_set<net::Address, AddressHash> probed;
  bool no_master = false;
  bool print_status = false;  // the shell's only

  BrowserSeams seams;
  // A favourites file that exists but could not be read is not written over (favorites.h).
  bool favorites_writable = true;
  bool favorites_refusal_told = false;
  // The sort's scratch rows, kept so that a frame's sort allocates nothing.
  std::vector<ServerEntry> sort_scratch;
  // The reply being read and merged: its strings keep their storage from one reply to the next.
  ServerEntry incoming;
  LocalRowIndex local_index;
};

// An IPv4 address in 10/8, 127/8, 169.254/16, 172.16/12 or 192.168/16, or ::1.
bool is_local_network(const net::Address& address);
// 127/8 or ::1.
bool is_loopback(const net::Address& address);

// The row list of a source (ui_netSource 0, 1, 2).
std::vector<ServerEntry>& rows(ServerList& list, BrowserSource source);

// Opens the socket when there is none; false when that failed.
bool ensure_socket(ServerList& list);

// False, and nothing else done, when the last refresh of the same source was too recent.
bool refresh(ServerList& list, BrowserSource source, bool clear_local, std::string_view masters_text);
void poll(ServerList& list);
void refresh_status(ServerList& list, const net::Address& address);
// One info query (the console's ping). It moves the send mark, so that the answer's ping counts from it.
void ping(ServerList& list, const net::Address& address);

// The master worker's work: at most five words of the text, each resolved with port 28950 by default,
// repeats left out; the failures warned on the calling thread.
std::vector<net::Address> resolve_masters(std::string_view masters_text, const Resolver& resolve);

}  // namespace client::serverlist
