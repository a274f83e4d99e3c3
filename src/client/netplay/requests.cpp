/*
 * Fills the HUD from the netplay state once per update and sends the score requests that follow
 * from it, and carries out single requests: a remote console command, a strike on a nearby prop,
 * and the channel volume commands. The score requests go through two separate timers kept in
 * Netplay, one for the player's open scoreboard and one for the server's notice that scores are
 * stale. Channel volumes run from command text through a shock file to the sound state. The
 * parsing helpers turn malformed words into nullopt or 0 instead of failing.
 */
#include "client/netplay/requests.h"

#include <cctype>
#include <charconv>

#include "logging/dedup.h"
#include "logging/log.h"
#include "net/connection.h"
#include "net/oob.h"
#include "net/server_command.h"
#include "util/ascii.h"

namespace netplay {
namespace {

constexpr std::string_view kTarget = "orvik::netplay";

// A timer that was never set is due at once, so a first request does not wait out a period.
bool timer_due(const std::optional<std::uint64_t>& timer, std::uint64_t now, std::uint64_t period) {
  return !timer || now - *timer >= period;
}

// The words are views into the given text and are valid only as long as it is. Runs of blanks,
// also at either end, yield no empty words.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Accepts one leading '+' and one to three digits up to 255: "+12" gives 12, while "256", "0012"
// and "-1" give nothing. The length limit also keeps the sum from overflowing.
std::optional<std::uint8_t> priority_of(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty() || word.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// A missing word, a number out of range or trailing characters, as in "12x", all mean 0.
std::int32_t fade_of(const std::vector<std::string_view>& words, std::size_t index) {
  if (index >= words.size()) return 0;
  std::int32_t value = 0;
  const std::string_view w = words[index];
  const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
  return error == std::errc{} && end == w.data() + w.size() ? value : 0;
}

}  // namespace

void update_hud(Netplay& netplay, Hud& hud) {
  net::ServerConnection& connection = netplay.connection;
  const std::uint64_t now = net::client::now_ms(connection);
  hud.refresh(netplay, now, netplay.view);
  hud.server_text = netplay.server_text;
  hud.items = netplay.hud_items;
  const std::optional<std::uint8_t> shock =
      netplay.look_state ? netplay.look_state->running_shock(netplay.play.server_time) : std::nullopt;
  hud.shock_running = shock.has_value();
  hud.shock_screen = shock.value_or(0);

  auto* connected = std::get_if<net::connection::Connected>(&connection.state);
  // The first comparison guards the subtraction: the times are unsigned, and a last_heard ahead of
  // now would wrap to a huge gap.
  hud.connection_interrupted = connected != nullptr && now > connection.last_heard &&
                               now - connection.last_heard > kInterruptedAfterMs;

  if (hud.scoreboard_shown && hud.wants_scores) {
    if (timer_due(netplay.scores_requested, now, kScoreboardRequestMs)) {
      netplay.scores_requested = now;
      net::client::send_command(connection, "score");
    }
  } else if (!hud.scoreboard_shown) {
    // Hiding the scoreboard clears the timer, so opening it again asks for scores without waiting.
    netplay.scores_requested.reset();
  }

  net::ui::GameState* game_state = nullptr;
  if (connected) game_state = &connected->session->game_state;
  if (auto* demo = std::get_if<net::connection::PlayingDemo>(&connection.state)) game_state = &demo->playback->game_state;
  // The exchange clears the flag as it reads it, so one notice leads to at most one request. It
  // must come after the null check.
  if (game_state != nullptr && std::exchange(game_state->scores_stale, false) &&
      timer_due(netplay.server_scores_requested, now, kServerRequestMs)) {
    netplay.server_scores_requested = now;
    net::client::send_command(connection, "score");
  }
}

void send_rcon(Netplay& netplay, std::string_view password, std::string_view command) {
  // A password that cannot be sent is refused before encoding, and the log gets the reason but not
  // the password.
  if (const auto fault = net::oob::password_fault(password)) {
    logging::warn(kTarget, "rcon not sent: the password cannot be sent", {{"reason", *fault}});
    return;
  }
  if (!netplay.connection.socket) return;
  const auto bytes = net::oob::encode(net::oob::Rcon{std::string(password), std::string(command)});
  netplay.connection.socket->send(netplay.connection.server, bytes);
}

std::expected<void, std::string> strike_prop(Netplay& netplay, MapServices& services) {
  if (!netplay.view) return std::unexpected("no view to strike a prop from");
  if (!services.strike_nearest(netplay.dynamic_props, netplay.view->origin)) {
    return std::unexpected("no prop on the map can move");
  }
  return {};
}

// The name comes from command text and becomes part of a file path, so one that is too long or not
// plain is replaced by the default file.
std::string shock_path(std::string_view name) {
  if (name.size() <= kMaxShockNameBytes && net::ui::is_plain_map_name(name)) return "shock/" + std::string(name) + ".shock";
  return "shock/default.shock";
}

// Returns whether the text was taken as a channel volume command, not whether volumes changed.
// "chanvol 5" without a name is taken and does nothing, while a bad priority gives false.
bool channel_volume_command(std::string_view text, SoundState& sound, ShockFiles& shocks) {
  const auto words = words_of(text);
  if (words.size() < 2 || (words[0] != "chanvol" && words[0] != "chanvoloff")) return false;
  const auto priority = priority_of(words[1]);
  if (!priority) return false;
  if (words[0] == "chanvoloff") {
    sound.deactivate_channel_volumes(*priority, fade_of(words, 2));
    return true;
  }
  if (words.size() < 3) return true;
  auto list = shocks.channel_volumes(shock_path(words[2]));
  // Covers a well-formed name whose file yields no list; shock_path has already replaced malformed
  // names.
  if (!list) list = shocks.channel_volumes("shock/default.shock");
  if (!list) return true;
  const auto names = sound.channel_names();
  // Volumes run parallel to the channel names and start at the default, so channels the file does
  // not mention still get a value. Unknown names in the file are ignored, and for a repeated name
  // the last entry wins.
  std::vector<float> volumes(names.size(), kDefaultChannelVolume);
  for (const auto& [name, volume] : *list) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (util::iequals(names[i], name)) volumes[i] = volume;
    }
  }
  sound.set_channel_volumes(*priority, volumes, fade_of(words, 3));
  return true;
}

}  // namespace netplay
