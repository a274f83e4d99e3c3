/*
 * Fetches one listed file from a server over datagrams into a part file, and cuts the windows of
 * chunks that the serving side hands out. A download is a DownloadState whose phase either awaits
 * a challenge or awaits the chunks of one window; start sends the first request and take_chunk
 * then has to be called repeatedly until it yields Done or an error. Arriving datagrams and
 * expired deadlines both lead to request_next_chunk, which picks the next gap, renews the
 * challenge or finishes the sink. fetch_file drives that loop, and the part file takes its final
 * name only after the sink has accepted the whole content.
 */
#include "net/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "assets/crc/crc.h"
#include "assets/vfs/game_folders.h"
#include "logging/log.h"
#include "net/connectionless.h"
#include "net/manifest.h"
#include "platform/descriptor.h"
#include "util/ascii.h"

namespace net::download {
namespace {

constexpr std::string_view kTarget = "net::download";
constexpr std::size_t kMaxNameBytes = 64;
// Datagrams taken in one call at most, so that a flood cannot keep the timers and the cancel flag waiting.
constexpr std::size_t kMaxDatagramsPerCall = 1'024;

static_assert(kMaxFileBytes == manifest::kMaxFileBytes, "a file the list accepts is one the download accepts");

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }
std::string errno_text(int code) { return std::error_code(code, std::system_category()).message(); }

std::chrono::nanoseconds now_of(const DownloadState& state) { return state.clock->now(); }

void send(DownloadState& state, Transport& transport, const OobMessage& message) {
  transport.send(state.server, oob::encode(message));
}

// Each request replaces the phase, so the deadline and the count of tries start over together.
// Chunks that arrive while a challenge is awaited are dropped by take_datagram.
void ask_challenge(DownloadState& state, Transport& transport, std::uint32_t tries) {
  send(state, transport, oob::GetChallenge{});
  state.phase = WaitChallenge{tries, now_of(state) + kChallengeResend};
}

// Asks for the window at window_start and starts its count of newly stored chunks at 0. Needs a
// challenge already held in the state, since the request carries it.
void ask_window(DownloadState& state, Transport& transport) {
  send(state, transport, oob::GetFile{state.challenge, state.name, state.window_start});
  state.phase = WaitChunks{0, now_of(state) + kChunkResend};
}

// Rounds up, so a short last chunk counts as one: a total of 0 gives 0, kChunkBytes gives 1 and
// kChunkBytes + 1 gives 2.
std::uint64_t chunk_count(std::uint64_t total) { return (total + kChunkBytes - 1) / kChunkBytes; }

// Acts only on a deadline that has passed. An expired window goes through request_next_chunk with
// the count it gathered, so a window that brought even one new chunk counts as progress.
StepResult run_timers(DownloadState& state, Transport& transport, FileSink& sink) {
  const auto now = now_of(state);
  if (auto* waiting = std::get_if<WaitChunks>(&state.phase)) {
    if (now >= waiting->resend_at) return request_next_chunk(state, transport, sink, waiting->fresh);
    return Step::Continue;
  }
  auto& challenging = std::get<WaitChallenge>(state.phase);
  if (now >= challenging.resend_at) {
    // The first request is try 1, so the limit is the number of requests sent: with a limit of 3,
    // the third one still gets its full wait before the download fails.
    if (challenging.tries >= kMaxChallengeTries) return fail(manifest::kNoAnswer);
    ask_challenge(state, transport, challenging.tries + 1);
  }
  return Step::Continue;
}

// The phase must be WaitChunks, which take_datagram checks before it calls; std::get would throw
// otherwise. The first chunk fixes the total for the whole download, and a later chunk naming
// another total ends it.
StepResult take_file_chunk(DownloadState& state, Transport& transport, FileSink& sink, Progress& progress,
                           const oob::FileChunkView& chunk) {
  const std::uint64_t total = chunk.total;
  const std::uint64_t at = chunk.offset;
  const std::size_t length = chunk.data.size();
  if (state.total && total != *state.total) return fail(kFileChanged);
  if (!state.total) {
    // The total is the server's word, so it is bounded before the table of received flags is
    // allocated from it.
    if (total > kMaxFileBytes) return fail(kFileTooLarge);
    state.total = total;
    state.received.assign(chunk_count(total), 0);
    progress.total.store(total);
    if (auto begun = sink.begin(total); !begun) return std::unexpected(std::move(begun.error()));
  }
  const std::uint64_t fresh = std::get<WaitChunks>(state.phase).fresh;
  // An empty file has no chunk to store: the received table is empty, so request_next_chunk finds
  // no gap and finishes the sink at once.
  if (total == 0) return request_next_chunk(state, transport, sink, fresh);

  // The size this chunk must have: kChunkBytes, or what is left at the end. With a total of two
  // and a half chunks, the one at 2 * kChunkBytes must hold half a chunk. An offset past the end
  // gives 0, which keeps the unsigned subtraction from wrapping.
  const std::uint64_t expected = at >= total ? 0 : std::min<std::uint64_t>(total - at, kChunkBytes);
  const std::uint64_t window_end = std::min(state.window_start + kWindowBytes, total);
  const bool is_whole_chunk = at % kChunkBytes == 0 && length == expected;
  if (is_whole_chunk && at >= state.window_start && at < window_end) {
    std::uint64_t stored = fresh;
    auto& flag = state.received[at / kChunkBytes];
    // A repeated chunk is neither written nor counted again, so progress.stored adds up each byte
    // once. The flag is set only after the write succeeded.
    if (flag == 0) {
      if (auto written = sink.write(at, chunk.data); !written) return std::unexpected(std::move(written.error()));
      flag = 1;
      progress.stored.fetch_add(length);
      ++stored;
    }
    const auto first = state.received.begin() + static_cast<std::ptrdiff_t>(state.window_start / kChunkBytes);
    // One past the window's last chunk. The count rounds up, so a short chunk at the end of the
    // file is part of the search.
    const auto last = state.received.begin() + static_cast<std::ptrdiff_t>(chunk_count(window_end));
    if (std::find(first, last, 0) != last) {
      // Chunks are still missing, so the deadline is moved on from this arrival; when it passes,
      // the rest is asked for again from the first gap.
      state.phase = WaitChunks{stored, now_of(state) + kAfterChunkResend};
      return Step::Continue;
    }
    return request_next_chunk(state, transport, sink, stored);
  }
  // A late copy from an earlier window: everything before window_start is stored already, so this
  // is expected and not worth a warning.
  if (is_whole_chunk && at < state.window_start) {
    logging::debug(kTarget, "stale download chunk dropped", {{"at", at}});
    return Step::Continue;
  }
  static logging::dedup::DedupSite site;
  logging::warn(site, "chunk", kTarget, "unexpected download chunk dropped",
                {{"at", at}, {"len", length}, {"expected", expected}});
  return Step::Continue;
}

// The part file: sized once the length is known, written chunk by chunk at each chunk's place, and checked
// against the server's list before it may become the destination.
class PartFile final : public FileSink {
 public:
  PartFile(platform::Fd fd, std::filesystem::path path, const File& listed)
      : fd_(std::move(fd)), path_(std::move(path)), listed_(listed) {}

  std::expected<void, std::string> begin(std::uint64_t total) override {
    if (total != listed_.size) return fail(kFileChanged);
    // Giving the file its full length first lets chunks land in any order, each at its own offset.
    if (::ftruncate(fd_.get(), static_cast<off_t>(total)) != 0) return std::unexpected(errno_text(errno));
    return {};
  }
  std::expected<void, std::string> write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (auto written = platform::write_all_at(fd_.get(), offset, bytes); !written) {
      return std::unexpected(written.error().message());
    }
    return {};
  }
  // Reads the file back through its path, so it checks what the file holds and not what was passed
  // to write. Size and checksum must both match the list.
  std::expected<void, std::string> finish() override {
    const auto sum = assets::crc::file_checksum(path_);
    if (!sum) return std::unexpected(sum.error().text());
    if (sum->size != listed_.size || sum->crc != listed_.crc) return fail(kChecksumMismatch);
    return {};
  }
  void close() { fd_.reset(); }

 private:
  platform::Fd fd_;
  std::filesystem::path path_;
  File listed_;
};

// A mod's folder name as it may stand below the download folder: one the install would take, and since
// the server chose it, also short, printable ASCII and free of wildcards, so any file system can hold it.
bool is_plain_folder(std::string_view folder) {
  constexpr std::string_view kWildcards = "*?\"<>|";
  return assets::vfs::is_mod_folder_name(folder) && folder.size() <= kMaxNameBytes &&
         std::ranges::all_of(folder, [&](char c) {
           return c >= 0x20 && c <= 0x7E && kWildcards.find(c) == std::string_view::npos;
         });
}

bool has_allowed_extension(std::string_view file) {
  return util::iends_with(file, ".ff") || util::iends_with(file, ".zqd");
}

}  // namespace

// Keeps a pointer to the clock, which must therefore outlive the state. The challenge time set
// here is replaced when the answer arrives.
DownloadState start(Transport& transport, const Address& server, std::string name, const platform::Clock& clock) {
  DownloadState state;
  state.name = std::move(name);
  state.server = server;
  state.clock = &clock;
  state.challenge_time = clock.now();
  ask_challenge(state, transport, 1);
  return state;
}

// Datagrams from other addresses, ones that do not decode and messages that do not fit the phase
// are ignored without an error; only an error message from the server itself or a failing chunk
// ends the download.
StepResult take_datagram(DownloadState& state, Transport& transport, FileSink& sink, Progress& progress,
                         const Address& from, std::span<const std::uint8_t> datagram) {
  if (from != state.server) return Step::Continue;
  // Chunks are most of what arrives: they are read in place, and only while they are awaited.
  if (const auto chunk = oob::peek_file_chunk(datagram)) {
    if (!std::holds_alternative<WaitChunks>(state.phase)) return Step::Continue;
    return take_file_chunk(state, transport, sink, progress, *chunk);
  }
  auto message = oob::decode(datagram);
  if (!message) return Step::Continue;
  if (std::holds_alternative<WaitChallenge>(state.phase)) {
    if (const auto* challenge = std::get_if<oob::Challenge>(&*message)) {
      state.challenge = challenge->challenge;
      state.challenge_time = now_of(state);
      // window_start is left as it is, so a challenge renewed halfway resumes at the same window.
      ask_window(state, transport);
      return Step::Continue;
    }
    if (auto* error = std::get_if<oob::Error>(&*message)) return std::unexpected(std::move(error->text));
    return Step::Continue;
  }
  if (auto* error = std::get_if<oob::Error>(&*message)) {
    // A refused challenge is the one server error that is survived: the flag makes
    // request_next_chunk ask for a new one. The round still counts as a request without progress
    // if it stored nothing, so a server that refuses every challenge ends in a timeout.
    if (error->text != netsv::kBadChallenge) return std::unexpected(std::move(error->text));
    state.renew = true;
    return request_next_chunk(state, transport, sink, std::get<WaitChunks>(state.phase).fresh);
  }
  return Step::Continue;
}

// Handles a batch of datagrams, and runs the timers once a receive comes back empty. Only the
// first receive is given first_wait. Continue means call again; an error or Done ends the batch
// early and is final.
StepResult take_chunk(DownloadState& state, Transport& transport, FileSink& sink, Progress& progress,
                      std::chrono::milliseconds first_wait) {
  RecvTimeout timeout = first_wait;
  for (std::size_t taken = 0; taken < kMaxDatagramsPerCall; ++taken) {
    const RecvResult got = transport.recv(state.buffer, timeout);
    timeout = std::nullopt;
    if (!got) return std::unexpected(got.error().message());
    if (!*got) return run_timers(state, transport, sink);
    const StepResult step = take_datagram(state, transport, sink, progress, (*got)->from,
                                          std::span(state.buffer).first((*got)->size));
    if (!step || *step == Step::Done) return step;
  }
  return Step::Continue;
}

// Moves the window to the first missing chunk, or finishes the sink when there is none. Until the
// first chunk has told the total, it simply asks for the same window again. `fresh` is the number
// of chunks the ending window newly stored.
StepResult request_next_chunk(DownloadState& state, Transport& transport, FileSink& sink, std::uint64_t fresh) {
  if (state.total) {
    // Every chunk before the window's start is stored: the first gap lies at or after it.
    const auto from = state.received.begin() + static_cast<std::ptrdiff_t>(state.window_start / kChunkBytes);
    const auto missing = std::find(from, state.received.end(), 0);
    if (missing == state.received.end()) {
      if (auto finished = sink.finish(); !finished) return std::unexpected(std::move(finished.error()));
      return Step::Done;
    }
    // With chunks 0, 1 and 3 stored, the window starts at 2 * kChunkBytes. Chunk 3 may then be
    // sent again and is skipped by its flag.
    state.window_start = kChunkBytes * static_cast<std::uint64_t>(missing - state.received.begin());
  }
  // Counts requests in a row that brought nothing new; one stored chunk sets it back to 0, so a
  // slow but moving download does not run into the limit.
  state.requests = fresh > 0 ? 0 : state.requests + 1;
  if (state.requests >= kMaxRequests) return fail(kTimedOut);
  // An ageing challenge is replaced before the next window is asked for, rather than waiting for
  // the server to refuse it.
  if (state.renew || now_of(state) - state.challenge_time > kChallengeLife) {
    state.renew = false;
    ask_challenge(state, transport, 1);
  } else {
    ask_window(state, transport);
  }
  return Step::Continue;
}

// The way to a Destination from names the server chose: the path must have the form
// top/folder/file, with a known top folder, or nothing is returned. For "mods/abc/x.ff" the
// slashes are at 4 and 8, which gives "mods", "abc" and "x.ff".
std::optional<Destination> Destination::under(const std::filesystem::path& download_folder,
                                              std::string_view mod_folder, std::string_view listed_name) {
  const auto offered = manifest::describe_file(mod_folder, listed_name);
  if (!offered) return std::nullopt;
  const std::string_view path = *offered;
  const std::size_t first = path.find('/');
  const std::size_t last = path.rfind('/');
  // Refuses paths with no slash or just one. A deeper path passes here but keeps its inner slashes
  // in `folder`, where the folder checks judge it.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const std::string_view top = path.substr(0, first);
  const std::string_view folder = path.substr(first + 1, last - first - 1);
  const std::string_view file = path.substr(last + 1);
  const bool folder_fits = top == "usermaps" ? is_valid_name(folder) : top == "mods" && is_plain_folder(folder);
  if (!folder_fits || !has_allowed_extension(file) || file.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  return Destination(download_folder / top / folder / file);
}

std::filesystem::path Destination::part_path() const {
  std::filesystem::path part = path_;
  // Appends to the file name instead of adding a path element: "x.ff" becomes "x.ff.part" in the
  // same folder, so the later rename stays within one file system.
  part += ".part";
  return part;
}

// Blocks until the file is in place, has failed or is cancelled. The cancel flag is read between
// batches, so it takes effect after the current take_chunk returns.
std::expected<void, std::string> fetch_file(Transport& transport, const Address& server, const File& listed,
                                            const Destination& destination, Progress& progress,
                                            const std::atomic<bool>& cancel, const platform::Clock& clock) {
  const std::filesystem::path part = destination.part_path();
  const auto cannot_create = [&](const std::string& why) { return std::unexpected(part.string() + ": " + why); };
  std::error_code folders;
  std::filesystem::create_directories(part.parent_path(), folders);
  if (folders) return cannot_create(folders.message());
  // O_TRUNC drops what an earlier attempt left, so a download starts from nothing. O_NOFOLLOW
  // makes the open fail if the part name is a symbolic link, instead of writing to the link's
  // target.
  platform::Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return cannot_create(errno_text(errno));

  PartFile sink(std::move(fd), part, listed);
  // Closes the descriptor before removing the part file. A failed removal is ignored so that the
  // caller gets the reason the download ended.
  const auto give_up = [&](std::string text) {
    sink.close();
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return std::unexpected(std::move(text));
  };
  DownloadState state = start(transport, server, listed.name, clock);
  for (;;) {
    if (cancel.load()) return give_up(std::string(manifest::kCancelled));
    StepResult step = take_chunk(state, transport, sink, progress, kReceiveWait);
    if (!step) return give_up(std::move(step.error()));
    if (*step == Step::Done) break;
  }
  sink.close();
  std::error_code renamed;
  // Done means that finish has matched size and checksum, so the destination name is only ever
  // given to a checked file. An existing file of that name is replaced in one step.
  std::filesystem::rename(part, destination.path(), renamed);
  if (renamed) return std::unexpected(renamed.message());
  return {};
}

// Reads at most one window from `offset` and cuts it into chunks. An offset past the end gives an
// empty list, not an error.
std::expected<std::vector<oob::FileChunk>, IoError> open_served_file(const std::filesystem::path& path,
                                                                     std::uint64_t offset) {
  const platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(IoError(errno, std::system_category()));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(IoError(errno, std::system_category()));
  const auto length = static_cast<std::uint64_t>(info.st_size);
  if (offset > length) return std::vector<oob::FileChunk>{};
  // One chunk without data still carries the length. For an empty file asked for at offset 0, this
  // is what tells the receiver that the total is 0 and lets it finish.
  if (offset == length) return std::vector<oob::FileChunk>{oob::FileChunk{length, offset, {}}};

  std::vector<std::uint8_t> window(static_cast<std::size_t>(std::min(length - offset, kWindowBytes)));
  const auto got = platform::read_at(fd.get(), offset, window);
  if (!got) return std::unexpected(got.error());
  // A file that shrank since it was measured gives what is still there.
  const std::span<const std::uint8_t> bytes = std::span(window).first(*got);
  std::vector<oob::FileChunk> chunks;
  chunks.reserve(chunk_count(bytes.size()));
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    const auto piece = bytes.subspan(at, std::min(kChunkBytes, bytes.size() - at));
    // Offsets count from the start of the file and the total is the measured length, even if the
    // read came up short.
    chunks.push_back(oob::FileChunk{length, offset + at, std::vector<std::uint8_t>(piece.begin(), piece.end())});
  }
  return chunks;
}

bool is_valid_name(std::string_view name) { return name.size() <= kMaxNameBytes && assets::vfs::is_safe_name(name); }

// Accepts only http and https in lower case, 7 to 256 bytes long. The byte range 33 to 126 leaves
// out spaces, control characters and everything beyond ASCII.
bool is_valid_url(std::string_view text) {
  if (text.size() < 7 || text.size() > 256) return false;
  if (!text.starts_with("http://") && !text.starts_with("https://")) return false;
  constexpr std::string_view kRefused = "\"<>\\`";
  return std::ranges::all_of(text, [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 33 && byte <= 126 && kRefused.find(c) == std::string_view::npos;
  });
}

// Leaves exactly one slash at the joint however many the base ends with: "base//" and "x" give
// "base/x". The name is added as it stands, without escaping.
std::string join_url(std::string_view base, std::string_view name) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url += '/';
  url += name;
  return url;
}

}  // namespace net::download
