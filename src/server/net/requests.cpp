/*
 * Answers three kinds of request from the network: a file chunk, the manifest of offered files,
 * and a remote console command. The first two check the download cvar and then ask the services
 * for the finished file list; while there is none they send nothing, and the peer has to ask
 * again. The manifest answer also records the list in the network state, which later decides which
 * file names are served. The console path passes a throttle, then a password check, and sends back
 * whatever the server printed while the command ran.
 */
#include <string>

#include <fmt/format.h>

#include "logging/log.h"
#include "net/download.h"
#include "server/core/command_line.h"
#include "server/core/server.h"
#include "server/net/network.h"
#include "util/ascii.h"

namespace server {
namespace {

constexpr std::string_view kTarget = "server::server";
constexpr std::string_view kDownloadsOff = "Downloads are not enabled on this server";
constexpr std::string_view kNotAvailable = "That file is not available";
constexpr std::string_view kNoConsole = "The server must set 'rcon_password' for clients to use 'rcon'.\n";
constexpr std::string_view kPasswordMissing = "You must give the password: rcon <password> <command>\n";
constexpr std::string_view kWrongPassword = "Invalid password.\n";

enum class Verdict { Accepted, NoConsole, Missing, Wrong };

// The order matters: an unset password is reported before the given one is looked at, so an empty
// password never matches an empty setting.
Verdict rcon_verdict(const Server& server, std::string_view given) {
  const std::string_view password = cvar::get_string(server.cvars, "rcon_password");
  if (password.empty()) return Verdict::NoConsole;
  if (given.empty()) return Verdict::Missing;
  return same_password(password, given) ? Verdict::Accepted : Verdict::Wrong;
}

// Wording for the log; the peer gets the text from refusal_text instead.
std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::NoConsole: return "no rcon_password set";
    case Verdict::Missing: return "no password given";
    case Verdict::Wrong: return "wrong password";
    case Verdict::Accepted: break;
  }
  return "accepted";
}

std::string_view refusal_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::NoConsole: return kNoConsole;
    case Verdict::Missing: return kPasswordMissing;
    // Covers Wrong. Accepted would end up here too, so callers must ask only after a refusal.
    default: return kWrongPassword;
  }
}

// Read from the cvar at each request, so a change applies to the next one without a restart.
bool downloads_allowed(const Server& server) { return cvar::get_int(server.cvars, "sv_allowDownload") != 0; }

}  // namespace

void answer_file_request(Server& server, NetState& state, NetServer& net, const event::GetFile& event) {
  const net::netsv::GetFile& request = event.request;
  if (!downloads_allowed(server)) return netsv::send_oob_text(net, request.from, kDownloadsOff);
  // Passes false for refresh, while a manifest request passes true.
  const fastdl::DownloadList* table = state.services->offered_files(server, false);
  if (!table) {
    if (logging::enabled(logging::Level::Debug, kTarget)) {
      const std::string from = net::format_address(request.from);
      logging::debug(kTarget, "file requested before the file list is ready",
                     {{"from", logging::Display{from}}, {"file", request.name}});
    }
    return;
  }
  // The name from the network only ever selects an offered entry, byte for byte.
  if (const auto it = table->paths.find(request.name); it != table->paths.end()) {
    // The path comes from the table entry, so no path is ever built from the requested name.
    state.services->send_file_chunk(net, request.from, it->second, request.offset);
    return;
  }
  if (logging::enabled(logging::Level::Warn, kTarget)) {
    // Static, so repeats are tracked across calls and not per request. The peer still gets its
    // refusal, whether or not the line is logged.
    static logging::dedup::DedupSite site;
    const std::string from = net::format_address(request.from);
    logging::warn(site, "not-on-offer", kTarget, "download of a file not on offer",
                  {{"from", logging::Display{from}}, {"file", request.name}});
  }
  netsv::send_oob_text(net, request.from, kNotAvailable);
}

void answer_manifest_request(Server& server, NetState& state, NetServer& net, const event::GetManifest& event) {
  const net::Address& from = event.request.from;
  if (!downloads_allowed(server)) return netsv::send_oob_text(net, from, kDownloadsOff);
  std::optional<std::string> www;
  const std::string_view base = util::trim(cvar::get_string(server.cvars, "sv_wwwBaseURL"));
  // A redirect address is included only if the cvar is on and the trimmed address is valid.
  // Otherwise www stays empty and the manifest is still sent. The copy is needed because base is
  // just a view of the cvar's text.
  if (cvar::get_int(server.cvars, "sv_wwwDownload") != 0 && net::download::is_valid_url(base)) www = std::string(base);
  const fastdl::DownloadList* table = state.services->offered_files(server, true);
  if (!table) {
    if (logging::enabled(logging::Level::Debug, kTarget)) {
      const std::string peer = net::format_address(from);
      logging::debug(kTarget, "manifest requested before the file list is ready", {{"from", logging::Display{peer}}});
    }
    return;
  }
  // The connectionless dispatch serves "getfile" only for names of the list a client was last shown.
  net.offered = table->entries;
  state.services->answer_manifest(net, from, table->entries, std::move(www));
}

void answer_rcon(Server& server, NetState& state, const event::Rcon& request) {
  const std::string from = net::format_address(request.from);
  // Comes before the password is looked at, so a throttled request learns nothing about its guess
  // and gets no reply.
  if (!state.rcon_throttle.admit(request.from, server.clock->now())) {
    static logging::dedup::DedupSite site;
    logging::warn(site, "rcon", kTarget, "rcon request dropped by the throttle", {{"from", logging::Display{from}}});
    return;
  }
  const Verdict verdict = rcon_verdict(server, request.password);
  const bool accepted = verdict == Verdict::Accepted;
  // The throttle is told about success as well as failure, and before any command runs.
  state.rcon_throttle.record_verdict(request.from, accepted);
  if (!accepted) {
    logging::warn(kTarget, "rcon with a bad password", {{"from", logging::Display{from}}, {"verdict", verdict_name(verdict)}});
  }
  // Printed before the capture starts, so this line is not part of the reply. The command goes
  // through masked_command first.
  print(server, fmt::format("{}Rcon from {}:\n{}\n", accepted ? "" : "Bad ", from, masked_command(request.command)));

  // From here until the reset, printed text is collected for the reply. Refusals take the same
  // route, so both cases share the sending code below.
  server.print_capture = std::string();
  if (accepted) {
    // One request may hold several commands. An error is printed into the reply and the remaining
    // commands still run.
    for (const std::string& command : split_commands(request.command)) {
      if (auto error = exec_command(server, tokenize_command(command))) print(server, *error + "\n");
      // Flushed after each command while the capture is still open, so that its output belongs to
      // this reply.
      flush_console_output(server);
    }
  } else {
    print(server, refusal_text(verdict));
  }
  const std::string output = std::move(*server.print_capture);
  server.print_capture.reset();
  // Without a network there is nobody to answer, but the commands have already run.
  if (!state.net) return;
  for (const net::oob::Print& piece : net::oob::split_text(output)) {
    // Only the right password proves anything: a refusal goes within the budget of unproven peers.
    if (accepted) {
      state.net->transport->send(request.from, net::oob::encode(piece));
    } else if (!netsv::send_unproven(*state.net, request.from, net::oob::encode(piece))) {
      // Once a piece is refused, the rest of the reply is dropped.
      return;
    }
  }
}

}  // namespace server
