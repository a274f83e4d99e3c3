/*
 * Builds a server's file list as messages and collects it again on the client. answer_page numbers
 * the offered files; fetch_file_list sends a request, waits for a datagram and passes it down
 * through take_datagram, take_reply and check_file_list, which fills one slot per file until
 * complete_list can return the whole list. A ManifestFetch carries the state from pass to pass,
 * and a challenge must be learnt before the list can be asked for. describe_file stands apart from
 * the fetch and judges a path by its text alone.
 */
#include "net/manifest.h"

#include <algorithm>
#include <array>

#include "assets/vfs/game_folders.h"
#include "net/connectionless.h"
#include "util/ascii.h"
#include "util/base64.h"

namespace net::manifest {
namespace {

using namespace std::chrono_literals;

constexpr auto kFetchTimeout = 60s;
constexpr auto kRequestInterval = 500ms;
// Handed to each recv. It is short against kRequestInterval, so the loop gets to look at the
// cancel flag, the deadline and the next request between waits.
constexpr auto kReceiveWait = 50ms;
constexpr std::size_t kMaxFileNameBytes = 64;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

bool is_file_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// The limit covers the last path part with its extension, so 61 letters and ".ff" just fit.
// Refusing a leading dot also rules out "." and "..".
bool is_offerable_file_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxFileNameBytes && name.front() != '.' &&
         std::ranges::all_of(name, is_file_name_char);
}

// A mod's fastfiles are offered by their stem (a "_load" companion counts as its map), its archives by
// their extension alone.
bool is_offered_in_mod(std::string_view lowered) {
  if (lowered.ends_with(".ff")) {
    std::string_view stem = lowered.substr(0, lowered.size() - 3);
    // "x_load" is judged as "x", while a bare "_load" leaves an empty stem for is_safe_name.
    if (stem.size() > 4 && stem.ends_with("_load")) stem.remove_suffix(5);
    if (assets::vfs::is_safe_name(stem)) return true;
  }
  return lowered.ends_with(".zqd");
}

void send(Transport& transport, const Address& server, const OobMessage& message) {
  transport.send(server, oob::encode(message));
}

}  // namespace

std::vector<oob::Manifest> answer_page(std::span<const File> files, std::string_view www) {
  if (files.empty()) return {oob::Manifest{0, 0, File{}, std::string(www)}};
  // The cap of 64 also keeps the two casts to 16 bits below from losing anything.
  const std::size_t count = std::min(files.size(), kMaxFiles);
  std::vector<oob::Manifest> page;
  page.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    page.push_back(oob::Manifest{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(count), files[i],
                                 std::string(www)});
  }
  return page;
}

std::expected<void, std::string> check_file_list(FileListState& state, std::uint16_t index, std::uint16_t count,
                                                 const File& file, std::string_view www) {
  // This must come before the slots are made: it keeps a claimed count from allocating more than
  // 64 of them.
  if (count > kMaxFiles) return fail(kTooLong);
  if (!state.slots) state.slots.emplace(count);
  auto& slots = *state.slots;
  if (count != slots.size()) return fail(kChanged);
  // An empty list has no places, so index and file go unread here. The slots are set but hold
  // nothing, which complete_list takes as a finished list.
  if (count == 0) {
    state.www = www;
    return {};
  }
  if (index >= count) return fail(kMalformed);
  if (file.size > kMaxFileBytes) return fail(kFileTooLarge);
  // Stored before the sum is taken, so a repeated message replaces its old size instead of adding
  // to it. After a kListTooLarge refusal the entry is still in the state.
  slots[index] = file;
  // At most 64 sizes of at most 2^28 each: the sum cannot overflow.
  std::uint64_t total = 0;
  for (const auto& slot : slots) total += slot ? slot->size : 0;
  if (total > kMaxListBytes) return fail(kListTooLarge);
  state.www = www;
  return {};
}

std::optional<FileList> complete_list(const FileListState& state) {
  // Slots that were never set mean no message has been taken yet, which differs from a set but
  // empty vector, the finished list of a server offering nothing.
  if (!state.slots) return std::nullopt;
  FileList list;
  list.files.reserve(state.slots->size());
  for (const auto& slot : *state.slots) {
    if (!slot) return std::nullopt;
    list.files.push_back(*slot);
  }
  list.www = state.www;
  return list;
}

FetchStep take_reply(ManifestFetch& fetch, OobMessage message) {
  if (const auto* challenge = std::get_if<oob::Challenge>(&message)) {
    fetch.challenge = challenge->challenge;
    // Makes the next pass send GetManifest at once instead of waiting out the request interval.
    fetch.request_due = true;
    return std::nullopt;
  }
  if (auto* error = std::get_if<oob::Error>(&message)) {
    // The comparison is exact: this one text drops the challenge and starts over with
    // GetChallenge, and any other error text ends the fetch.
    if (error->text != netsv::kBadChallenge) return std::unexpected(std::move(error->text));
    fetch.challenge.reset();
    fetch.request_due = true;
    return std::nullopt;
  }
  if (const auto* entry = std::get_if<oob::Manifest>(&message)) {
    if (auto taken = check_file_list(fetch.list, entry->index, entry->count, entry->file, entry->www); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    // An empty optional here is still a success and tells the loop to carry on.
    return complete_list(fetch.list);
  }
  return std::nullopt;
}

FetchStep take_datagram(ManifestFetch& fetch, std::span<const std::uint8_t> datagram) {
  auto message = oob::decode(datagram);
  if (!message) return std::nullopt;
  return take_reply(fetch, std::move(*message));
}

std::expected<FileList, std::string> fetch_file_list(Transport& transport, const Address& server,
                                                     const std::atomic<bool>& cancel, const platform::Clock& clock) {
  std::array<std::uint8_t, kRecvBufferBytes> buffer;
  ManifestFetch fetch;
  const auto start = clock.now();
  auto last_request = start;
  for (;;) {
    if (cancel.load()) return fail(kCancelled);
    const auto now = clock.now();
    if (now - start > kFetchTimeout) return fail(kNoAnswer);
    if (fetch.request_due || now - last_request > kRequestInterval) {
      if (fetch.challenge) {
        send(transport, server, oob::GetManifest{*fetch.challenge});
      } else {
        send(transport, server, oob::GetChallenge{});
      }
      fetch.request_due = false;
      last_request = now;
    }
    const RecvResult got = transport.recv(buffer, kReceiveWait);
    if (!got) return std::unexpected(got.error().message());
    // A wait that brought nothing and a datagram from another address both go back to the top,
    // where cancel and the deadline are checked again.
    if (!*got || (*got)->from != server) continue;
    FetchStep step = take_datagram(fetch, std::span(buffer).first((*got)->size));
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step) return std::move(**step);
  }
}

std::optional<std::string> describe_file(std::string_view mod_folder, std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view folder = path.substr(0, slash);
  const std::string_view name = path.substr(slash + 1);
  if (!is_offerable_file_name(name)) return std::nullopt;

  // The folder must equal the mod folder as a whole, so a file in a subfolder fails here. Once it
  // matches, a refused name ends the matter without trying the user map rule.
  if (!mod_folder.empty() && assets::vfs::is_valid_dir_name(mod_folder) && util::iequals(folder, mod_folder)) {
    if (!is_offered_in_mod(util::to_lower(name))) return std::nullopt;
    std::string offered(mod_folder);
    offered += '/';
    offered += name;
    return offered;
  }
  constexpr std::string_view kUserMaps = "usermaps/";
  if (folder.starts_with(kUserMaps)) {
    const std::string_view map = folder.substr(kUserMaps.size());
    // For "usermaps/mp_x/mp_x_load.ff" map is "mp_x" and rest is "_load.ff"; "mp_y.ff" in the same
    // folder fails the prefix test.
    if (!assets::vfs::is_safe_name(map) || !name.starts_with(map)) return std::nullopt;
    const std::string_view rest = name.substr(map.size());
    if (rest == ".zqd" || rest == ".ff" || rest == "_load.ff") return std::string(path);
  }
  return std::nullopt;
}

std::string base64(std::span<const std::uint8_t> bytes) { return util::base64_encode(bytes); }

std::string build_tag() {
  constexpr std::string_view kGame = "Vexa MP ";
  constexpr std::string_view kVersion = "2.4";
  constexpr std::string_view kBuild = " build orvik-0.0.0 ";
  constexpr std::string_view kSystem = "windows";
  constexpr std::string_view kArchitecture = "x86_64";
  std::string tag;
  for (const std::string_view piece : {kGame, kVersion, kBuild, kSystem, std::string_view("-"), kArchitecture}) {
    tag += piece;
  }
  return tag;
}

}  // namespace net::manifest
