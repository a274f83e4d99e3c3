// The list of files a server offers for download. A client asks for it with "getmanifest" and a challenge;
// the server answers with one "manifest" message per file (its place, the list's length, name, size and
// checksum, and the server's web address for fast downloads), and answers every repeated request with the
// whole list again. The client collects the messages into a `FileListState` until every place is filled,
// holding the list to the limits below whatever the server claims.
//
//   auto list = net::manifest::fetch_file_list(socket, server, cancel);   // files in list order, www
//   for (const File& f : list->files) if (!net::manifest::describe_file(mod, f.name)) ... refuse it
//
// The names in a list come from the server: `describe_file` says which ones may be offered at all, and the
// download code writes only where `net::download::Destination` allows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "net/file.h"
#include "net/oob.h"
#include "net/transport.h"
#include "platform/clock.h"

namespace net::manifest {

inline constexpr std::size_t kMaxFiles = 64;
inline constexpr std::uint64_t kMaxFileBytes = 268'435'456;
inline constexpr std::uint64_t kMaxListBytes = 2'147'483'648;

inline constexpr std::string_view kCancelled = "Download cancelled";
inline constexpr std::string_view kNoAnswer = "The server does not answer";
inline constexpr std::string_view kTooLong = "The server's file list is too long";
inline constexpr std::string_view kChanged = "The server's file list changed";
inline constexpr std::string_view kMalformed = "The server's file list is malformed";
inline constexpr std::string_view kFileTooLarge = "A file of the server is too large";
inline constexpr std::string_view kListTooLarge = "The server's files are too large";

// What a client holds while a list arrives. `slots` is fixed by the first message taken.
struct FileListState {
  std::optional<std::vector<std::optional<File>>> slots;
  std::string www;
};

struct FileList {
  std::vector<File> files;  // in list order
  std::string www;
  bool operator==(const FileList&) const = default;
};

// The server's answer: one message per offered file, at most kMaxFiles; one message with count 0 when it
// offers nothing.
std::vector<oob::Manifest> answer_page(std::span<const File> files, std::string_view www);

// Takes one manifest message into the state, or says why the list cannot be taken.
std::expected<void, std::string> check_file_list(FileListState& state, std::uint16_t index, std::uint16_t count,
                                                 const File& file, std::string_view www);

// The list once every place holds a file.
std::optional<FileList> complete_list(const FileListState& state);

// The client's side of a fetch between two requests: what it learnt and whether a request should leave now.
struct ManifestFetch {
  FileListState list;
  std::optional<std::uint32_t> challenge;
  bool request_due = true;
};

// Nothing while the list is incomplete, the list once it is, or the reason the fetch ends.
using FetchStep = std::expected<std::optional<FileList>, std::string>;

// One connectionless message from the server.
FetchStep take_reply(ManifestFetch& fetch, OobMessage message);
// One datagram from the server, any bytes at all: what does not decode is ignored.
FetchStep take_datagram(ManifestFetch& fetch, std::span<const std::uint8_t> datagram);

// Asks the server for its list until it is complete, the server refuses, the cancel flag is set or a
// minute has passed; requests repeat every half second.
std::expected<FileList, std::string> fetch_file_list(Transport& transport, const Address& server,
                                                     const std::atomic<bool>& cancel,
                                                     const platform::Clock& clock = platform::system_clock());

// The path under which a file may be offered: a fastfile or archive directly in the mod folder `mod_folder`
// ("mods/<name>", empty for none; the path's folder compared ignoring ASCII case, the result spelt with
// `mod_folder`), or a user map's own fastfiles and archive under usermaps/<map>/. Nothing for anything else.
std::optional<std::string> describe_file(std::string_view mod_folder, std::string_view path);

std::string base64(std::span<const std::uint8_t> bytes);

// The version text both programs publish.
std::string build_tag();

}  // namespace net::manifest
