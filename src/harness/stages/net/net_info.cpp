/*
 * Starts one server per case, asks it for its info over UDP and judges the keys that come back,
 * then starts one more for the console variables. run first builds two mirrored install trees in a
 * scratch folder, which the cases choose through Case::Root. serve brings up server and socket,
 * ask sends the query and runs the server until the answer is in, and check_info compares it;
 * judge_cases sorts the outcomes into notes and failures. Answers arrive only while ask or
 * rcon_exchange gives the server time, since both ends share the same loop.
 */
#include "harness/stages/net/net_info.h"

#include <algorithm>
#include <functional>
#include <ranges>
#include <utility>

#include <fmt/format.h>

#include "harness/bundle/zip_writer.h"
#include "harness/stages/common/net_server.h"
#include "net/oob.h"
#include "platform/clock.h"
#include "server/core/console.h"
#include "server/core/cvar.h"
#include "server/core/server.h"
#include "util/ascii.h"

namespace harness {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace stages {
namespace {

constexpr std::string_view kArchiveText = "net-info\n";

util::Result<void> io_fault(const fs::path& path, const std::error_code& error) {
  return util::fail(fmt::format("{}: {}", path.string(), error.message()));
}

}  // namespace

util::Result<void> link_path(const fs::path& target, const fs::path& link) {
  std::error_code error;
  // Some platforms tell links to folders from links to files, so the kind of the target decides
  // the call. Whatever is_directory leaves in error is overwritten by the call that makes the
  // link.
  if (fs::is_directory(target, error)) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  if (error) return io_fault(link, error);
  return {};
}

// The destination is a real folder holding links to the source's entries, so files added to it
// stay out of the source. This goes one level deep: a folder inside it is a link, and writing
// below that link would reach the source.
util::Result<void> mirror_folder(const fs::path& source, const fs::path& destination, std::span<const std::string_view> leave_out) {
  std::error_code error;
  if (fs::create_directories(destination, error); error) return io_fault(destination, error);
  fs::directory_iterator entries(source, error);
  if (error) return io_fault(source, error);
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    // Left-out names are compared ignoring case. The caller can then create a real folder of that
    // name, which an existing link would prevent.
    if (std::ranges::any_of(leave_out, [&](std::string_view left) { return util::iequals(name, left); })) continue;
    if (auto linked = link_path(entry.path(), destination / name); !linked) return linked;
  }
  return {};
}

util::Result<void> write_test_zqd(const fs::path& path, std::string_view inner) {
  bundle::ZipWriter zip;
  // The writer's calls have a fixed order: open the file, begin the entry, add its bytes, end the
  // entry, finish the archive. The first failing step ends the function.
  if (auto done = zip.open(path); !done) return done;
  if (auto done = zip.begin(inner); !done) return done;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kArchiveText.data());
  if (auto done = zip.add(std::span(bytes, kArchiveText.size())); !done) return done;
  if (auto done = zip.end(); !done) return std::unexpected(done.error());
  if (auto done = zip.finish(); !done) return std::unexpected(done.error());
  return {};
}

// Returns all the print texts received, joined in order of arrival, or an empty string when none
// came.
std::string rcon_exchange(server::Server& server, net::UdpTransport& socket, const net::Address& to, std::string_view password,
                          std::string_view command) {
  (void)socket.send_to(to, net::oob::encode(net::oob::Rcon{.password = std::string(password), .command = std::string(command)}));
  std::string reply;
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  // Counts slices of server time and not the wall clock. It uses up the whole 700 ms even after a
  // first answer, because a reply may be spread over several packets.
  for (auto left = 700ms; left > 0ms; left -= net_info::kSlice) {
    server::run_for(server, net_info::kSlice);
    for (;;) {
      const auto got = socket.recv(buffer, 0ms);
      if (!got || !*got) break;
      const auto message = net::oob::decode(std::span(buffer).first((*got)->size));
      if (const auto* print = message ? std::get_if<net::oob::Print>(&*message) : nullptr) reply += print->text;
    }
  }
  return reply;
}

}  // namespace stages

namespace net_info {
namespace {

constexpr std::string_view kName = "net-info";

// Makes three start words of each pair: {"net_port", "0"} becomes +set, net_port, 0. The words are
// copied, so the views in the list need not live on.
std::vector<std::string> set_words(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::vector<std::string> words;
  for (const auto& [name, value] : pairs) {
    words.emplace_back("+set");
    words.emplace_back(name);
    words.emplace_back(value);
  }
  return words;
}

// The same two names are used for the folders run creates and for the cases that refer to them, so
// both sides have to be built from the one fixture word.
const std::string kCustomMap = fmt::format("mp_{}", kFixtureWord);
const std::string kModGame = fmt::format("mods/{}", kFixtureWord);

// An expected value of nullopt means the key must be absent, while a key not listed may have any
// value. In this table mod is 1 when the server is impure, has an additional archive or runs the
// custom map, and 0 for a pure server on the plain install.
std::vector<Case> case_list() {
  std::vector<Case> list;
  list.push_back({"pure dedicated server", Case::Root::Install,
                  set_words({{"net_port", "0"}, {"sv_pure", "1"}, {"sv_keywords", kFixtureWord}}), "mp_ruins",
                  {{"mapname", "mp_ruins"}, {"pure", "1"}, {"game", std::nullopt}, {"hw", "2"}, {"mod", "0"},
                   {"hc", std::nullopt}, {"od", std::nullopt}}});
  list.push_back({"listen server", Case::Root::Install, server::listen_start_args(0, std::nullopt), "mp_ruins",
                  {{"pure", "1"}, {"hw", "6"}, {"mod", "0"}}});
  list.push_back({"impure dedicated server", Case::Root::Install, set_words({{"net_port", "0"}, {"sv_pure", "0"}}), "mp_ruins",
                  {{"pure", std::nullopt}, {"hw", "2"}, {"mod", "1"}}});
  list.push_back({"impure dedicated server running a mod with an ZQD", Case::Root::ModMirror,
                  set_words({{"net_port", "0"}, {"sv_pure", "0"}, {"fs_game", kModGame}}), "mp_ruins",
                  {{"pure", std::nullopt}, {"game", kModGame}, {"hw", "2"}, {"mod", "1"}}});
  list.push_back({"pure dedicated server with an extra ZQD in main", Case::Root::ExtraMirror,
                  set_words({{"net_port", "0"}, {"sv_pure", "1"}}), "mp_ruins", {{"pure", "1"}, {"mod", "1"}}});
  // Uses the mod tree for its usermaps folder and does not set fs_game, so mod is 1 here because
  // of the map and not because of a running mod.
  list.push_back({"pure dedicated server running a custom map", Case::Root::ModMirror, set_words({{"net_port", "0"}, {"sv_pure", "1"}}),
                  kCustomMap, {{"mapname", kCustomMap}, {"pure", "1"}, {"mod", "1"}}});
  list.push_back({"pure dedicated hardcore server", Case::Root::Install,
                  set_words({{"net_port", "0"}, {"sv_pure", "1"}, {"scr_hardcore", "1"}}), "mp_ruins",
                  {{"hc", "1"}, {"od", std::nullopt}, {"mod", "0"}}});
  return list;
}

// What one query needs, owned together: when it goes out of scope the socket closes and the server
// ends, so the next case starts from nothing.
struct Served {
  std::unique_ptr<server::Server> server;
  net::Address address;
  net::UdpTransport socket;
};

// The server with its map, and the stage's socket; the error text of the step that failed.
std::expected<Served, std::string> serve(const fs::path& install, std::span<const std::string> words, std::string_view map,
                                         const fs::path& data_folder) {
  auto made = stages::new_server(install, words, data_folder);
  if (!made) return std::unexpected(std::move(made.error()));
  const std::string line = fmt::format("map {}", map);
  // The map is started before the socket is made, so a bad map is reported as the console's own
  // error and not as a query that got no answer.
  if (auto error = server::exec_text(**made, line)) return std::unexpected(fmt::format("{}: {}", line, *error));
  const auto address = stages::local_address(**made);
  if (!address) return std::unexpected(std::string("the server has no UDP socket"));
  // Port 0 lets the system pick a free port on the loopback address.
  auto socket = net::transport::bind_socket(net::Address::v4({127, 0, 0, 1}, 0));
  if (!socket) return std::unexpected(socket.error().message());
  return Served{.server = std::move(*made), .address = *address, .socket = std::move(*socket)};
}

// Asks at once and every 0.5 s for 10 s; the answer of the server's port that `take` accepts.
template <class Answer>
std::optional<Answer> ask(Served& served, const net::OobMessage& query, bool keep_latest) {
  const platform::Clock& clock = platform::system_clock();
  const auto start = clock.now();
  // The first pass sends at once because the send time begins at the start.
  auto next_send = start;
  std::optional<Answer> answer;
  std::vector<std::uint8_t> buffer(net::kRecvBufferBytes);
  while (clock.now() - start < kAnswerWait) {
    if (clock.now() >= next_send) {
      (void)served.socket.send_to(served.address, net::oob::encode(query));
      // Adds to the planned time and not to the current one, so a slow pass does not shift the
      // later sends.
      next_send += kSendEvery;
    }
    server::run_for(*served.server, kSlice);
    for (;;) {
      const auto got = served.socket.recv(buffer, 0ms);
      if (!got || !*got) break;
      // Drops packets from other ports before they are decoded.
      if ((*got)->from.port != served.address.port) continue;
      auto message = net::oob::decode(std::span(buffer).first((*got)->size));
      if (auto* wanted = message ? std::get_if<Answer>(&*message) : nullptr) {
        answer = std::move(*wanted);
        // Without keep_latest the first fitting answer wins. With it the drain goes on, and a
        // later answer in the same batch replaces an earlier one.
        if (!keep_latest) return answer;
      }
    }
    // Reached after a full drain. The loop leaves as soon as there is an answer, so the return
    // below it gives nullopt for the time-out.
    if (answer) return answer;
  }
  return answer;
}

// The position is used just for comparing order; nullopt marks a key that is not in the list.
std::optional<std::size_t> position_of(std::string_view key) {
  const auto it = std::ranges::find(kKeyOrder, key);
  if (it == kKeyOrder.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kKeyOrder.begin());
}

// One of the two is set: the failure that stopped the checks, or the note once they have all
// passed.
struct StockResult {
  std::optional<std::string> failure;
  std::optional<std::string> note;
};

// Checks are made in sequence on one server, and the first failure ends them. The values are read
// from the server itself after each rcon command, so a friendly reply cannot hide a setting that
// did not take.
StockResult stock_dvars(const fs::path& install, const fs::path& data_folder, const std::string& password) {
  const auto fail = [](std::string text) { return StockResult{.failure = fmt::format("stock dvars: {}", text), .note = {}}; };
  auto served = serve(install, set_words({{"net_port", "0"}, {"rcon_password", password}}), "mp_ruins", data_folder);
  if (!served) return fail(std::move(served.error()));
  const auto status = ask<net::oob::StatusResponse>(*served, net::oob::GetStatus{.challenge = kChallenge}, true);
  if (!status) return fail("no statusResponse within 10s");
  const auto fs_game = stages::find_info(status->info, "fs_game");
  const auto flood = stages::find_info(status->info, "sv_floodProtect");
  if (!fs_game || !flood) {
    // Names the key that is missing; when both are, it names fs_game.
    return fail(fmt::format("getstatus has no {}: {}", fs_game ? "sv_floodProtect" : "fs_game", stages::join_info_keys(status->info)));
  }
  server::Server& server = *served->server;
  // Has to hold before the cheat-protected variable is tried below, since the refusal expected
  // there depends on cheats being off.
  if (const std::string cheats = cvar_text(server, "sv_cheats"); cheats != "0") {
    return fail(fmt::format("sv_cheats is {} after map", stages::quoted(cheats)));
  }
  const auto exchange = [&](std::string_view command) {
    return stages::rcon_exchange(server, served->socket, served->address, password, command);
  };
  std::string reply = exchange("set sv_reconnectlimit 60");
  if (const std::string value = cvar_text(server, "sv_reconnectlimit"); value != "60") {
    return fail(fmt::format("rcon set sv_reconnectlimit 60 left {} ({})", stages::quoted(value), stages::quoted(reply)));
  }
  reply = exchange("set sv_voice 7");
  // The variable is a Bool, so any number but 0 is to be stored as 1: 7 goes in and 1 comes out.
  if (const std::string value = cvar_text(server, "sv_voice"); value != "1") {
    return fail(fmt::format("rcon set sv_voice 7 stored {}, want the Bool 1 ({})", stages::quoted(value), stages::quoted(reply)));
  }
  reply = exchange("set g_mantleBlockTimeBuffer 0");
  // Looks for the sentence within the reply, as other text may surround it.
  if (reply.find("g_mantleBlockTimeBuffer is cheat protected.") == std::string::npos) {
    return fail(fmt::format("'set g_mantleBlockTimeBuffer 0 answered {}", stages::quoted(reply)));
  }
  // A refusal in words is not enough: the value has to be 500 still, not the 0 that was asked for.
  if (const std::string value = cvar_text(server, "g_mantleBlockTimeBuffer"); value != "500") {
    return fail(fmt::format("the refused set changed g_mantleBlockTimeBuffer to {}", stages::quoted(value)));
  }
  return {.failure = {},
          .note = fmt::format("stock dvars: getstatus fs_game={} sv_floodProtect={}; rcon sv_reconnectlimit 60, sv_voice 7 -> 1, {}",
                              stages::optional_quoted(fs_game), stages::optional_quoted(flood), util::trim(reply))};
}

}  // namespace

std::vector<Case> cases() { return case_list(); }

// Getting the info is left to query, so the judging itself needs no server. Each case adds one
// line, to the failures or to the notes, and a failing case does not stop those after it.
Judged judge_cases(std::span<const Case> list, const CaseQuery& query) {
  Judged judged;
  for (const Case& c : list) {
    const auto info = query(c);
    if (!info) {
      judged.failures.push_back(fmt::format("{}: {}", c.description, info.error()));
    } else if (auto fault = check_info(*info, kChallenge, c.expected)) {
      judged.failures.push_back(fmt::format("{}: {} ({})", c.description, *fault, stages::join_info_keys(*info)));
    } else {
      judged.notes.push_back(fmt::format("{}: {}", c.description, stages::join_info_keys(*info)));
    }
  }
  return judged;
}

// Returns the first fault found. The form of the list is checked before the values, so an unknown
// or misplaced key is reported even where the expected values would fit.
std::optional<std::string> check_info(const net::InfoList& info, std::uint32_t challenge, std::span<const Expected> expected) {
  const std::string challenge_text = std::to_string(challenge);
  // The value is compared as decimal text, so for a challenge of 7 the reply must hold "7" and not
  // "07". The test for an empty list comes first because front() needs an element.
  if (info.empty() || info.front().key != "challenge" || info.front().value != challenge_text) {
    return fmt::format("the first key is not challenge={}", challenge_text);
  }
  std::size_t previous = 0;
  for (const net::InfoPair& pair : info | std::views::drop(1)) {
    const std::optional<std::size_t> position = position_of(pair.key);
    if (!position) return fmt::format("`{}` is not a key the server's info reply sends", pair.key);
    // Positions must rise strictly: 2, 5, 9 passes, while 2, 9, 5 and a repeated 5, 5 fail. As
    // previous starts at 0, the key at position 0 cannot appear after the first pair. Gaps are
    // fine, since keys may be left out.
    if (*position <= previous) return fmt::format("`{}` is out of the server's info reply's order", pair.key);
    previous = *position;
  }
  for (const Expected& entry : expected) {
    const auto found = stages::find_info(info, entry.key);
    const std::optional<std::string> wanted = entry.value ? std::optional<std::string>(*entry.value) : std::nullopt;
    // Both sides are optionals, so an absent key equals an expected nullopt, and a key that is
    // present with an empty value does not.
    if (found != wanted) {
      return fmt::format("`{}` is {}, the original's is {}", entry.key, stages::optional_quoted(found), stages::optional_quoted(wanted));
    }
  }
  return std::nullopt;
}

util::Result<StageReport> run(const StageCtx& ctx) {
  if (!ctx.install) {
    StageReport report = StageReport::make(std::string(kName), Status::Skipped);
    report.reason = "install not found";
    return report;
  }
  const fs::path& install = *ctx.install;
  const fs::path ruins = install / "zone" / "english" / "mp_ruins.ff";
  // The custom map is this file linked under another name, so without it the scratch trees cannot
  // be built. The error_code form keeps a missing path from throwing.
  if (std::error_code error; !fs::is_regular_file(ruins, error)) {
    return StageReport::failed(std::string(kName), "the install has no zone/english/mp_ruins.ff for the custom map");
  }
  auto scratch = stages::ScratchFolder::create(fmt::format("orvik-{}-", kFixtureWord));
  if (!scratch) return std::unexpected(std::move(scratch.error()));
  const fs::path mod_root = scratch->path() / "mod";
  const fs::path extra_root = scratch->path() / "extra";
  const std::string word(kFixtureWord);
  {
    // mods and usermaps are left out of the mirror so that they can be made as real folders here.
    // As links they would lead into the install, and the test's archives would be written there.
    const std::array<std::string_view, 2> mod_left = {"mods", "usermaps"};
    const std::array<std::string_view, 1> main_left = {"main"};
    const fs::path mod_folder = mod_root / "mods" / word;
    const fs::path map_folder = mod_root / "usermaps" / kCustomMap;
    std::error_code error;
    const auto folder = [&](const fs::path& path) -> util::Result<void> {
      if (fs::create_directories(path, error); error) return util::fail(fmt::format("{}: {}", path.string(), error.message()));
      return {};
    };
    // The steps depend on their order: a tree is mirrored first, then its folders are made, then
    // archives and links are put in them. For the extra tree main is left out and then mirrored by
    // itself, so zq_30.zqd lies beside the linked files and not in the install. The first failing
    // step ends the stage with an error.
    for (const auto& step : std::initializer_list<std::function<util::Result<void>()>>{
             [&] { return stages::mirror_folder(install, mod_root, mod_left); },
             [&] { return folder(mod_folder); },
             [&] { return stages::write_test_zqd(mod_folder / fmt::format("zz_{}.zqd", word), fmt::format("{}_mod.txt", word)); },
             [&] { return folder(map_folder); },
             [&] { return stages::link_path(ruins, map_folder / fmt::format("{}.ff", kCustomMap)); },
             [&] { return stages::write_test_zqd(map_folder / fmt::format("{}.zqd", kCustomMap), fmt::format("{}_map.txt", word)); },
             [&] { return stages::mirror_folder(install, extra_root, main_left); },
             [&] { return stages::mirror_folder(install / "main", extra_root / "main", {}); },
             [&] { return stages::write_test_zqd(extra_root / "main" / "zq_30.zqd", fmt::format("{}_main.txt", word)); }}) {
      if (auto done = step(); !done) return std::unexpected(std::move(done.error()));
    }
  }

  // Returns a reference to one of three paths that live until run ends; the explicit return type
  // avoids a copy per case.
  const auto root_of = [&](const Case& c) -> const fs::path& {
    return c.root == Case::Root::Install ? install : c.root == Case::Root::ModMirror ? mod_root : extra_root;
  };
  const std::vector<Case> list = cases();
  // The server lives inside this call, so one case's server is gone before the next one starts.
  // The first answer is enough here, hence keep_latest is false.
  Judged judged = judge_cases(list, [&](const Case& c) -> std::expected<net::InfoList, std::string> {
    auto served = serve(root_of(c), c.words, c.map, ctx.stage_dir);
    if (!served) return std::unexpected(std::move(served.error()));
    auto info = ask<net::oob::InfoResponse>(*served, net::oob::GetInfo{.challenge = kChallenge}, false);
    if (!info) return std::unexpected(std::string("no infoResponse within 10s"));
    return std::move(info->info);
  });
  std::vector<std::string> failures = std::move(judged.failures);
  StageReport report = StageReport::make(std::string(kName), Status::Passed);
  report.notes = std::move(judged.notes);

  // The console password is this run's own: the fixture word is printed in every report.
  auto password = stages::random_secret("ni", "q");
  if (!password) return std::unexpected(std::move(password.error()));
  // Runs whatever the cases gave, so one report shows the faults of both parts.
  StockResult stock = stock_dvars(install, ctx.stage_dir, *password);
  if (stock.failure) failures.push_back(std::move(*stock.failure));
  if (stock.note) report.notes.push_back(std::move(*stock.note));

  // The status turns to failed only here, after all checks. The notes of the cases that passed
  // stay in the report, and the reasons are joined as "first; second".
  if (!failures.empty()) {
    report.status = Status::Failed;
    std::string reason;
    for (const std::string& failure : failures) {
      if (!reason.empty()) reason += "; ";
      reason += failure;
    }
    report.reason = std::move(reason);
  }
  return report;
}

}  // namespace net_info
}  // namespace harness
