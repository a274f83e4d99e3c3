/*
 * Carries out what the console commands ask for by reaching through `CommandModules` into the
 * input, netplay, shell, sound and listen modules. The pointers to netplay, shell, sound and
 * install are read from their slots on each call, so a method must test them every time and must
 * not keep one for later. Where a part is absent, the method gives an empty answer, an error or no
 * action, and the command's caller words the message. Text for the player collects in the
 * routing's console output, which is bounded here.
 */
#include "client/app/live_commands.h"

#include <chrono>
#include <numbers>
#include <utility>
#include <variant>

#include "client/input/config.h"
#include "client/input/sun.h"
#include "client/listen/listen.h"
#include "client/netplay/recording.h"
#include "client/netplay/requests.h"
#include "client/shell/ui_env.h"
#include "client/ui/assets.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "net/address.h"
#include "net/demo.h"
#include "util/check.h"

namespace app {

namespace {

// The connection is a member of the netplay state, so the pointer lives no longer than that state
// does.
const net::ServerConnection* connection_of(const netplay::Netplay* netplay) {
  return netplay != nullptr ? &netplay->connection : nullptr;
}

// "sun/<name>.sun" back to the name the sun files take; none for any other shape.
std::optional<std::string_view> sun_name(std::string_view path) {
  constexpr std::string_view kPrefix = "sun/", kSuffix = ".sun";
  // The size test refuses "sun/.sun", whose 8 characters are all prefix and suffix. "sun/dusk.sun"
  // has 12 and yields the 4 from index 4, "dusk". Folder steps are not looked at: "sun/../up.sun"
  // yields "../up", which `input::save_sun` has to judge.
  if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix) || path.size() <= kPrefix.size() + kSuffix.size()) {
    return std::nullopt;
  }
  return path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
}

}  // namespace

void LiveCommandSteps::append_console_line(std::string line) {
  // The frame prints the output once it presents; a runaway script must not grow it meanwhile.
  std::vector<std::string>& output = m_.routing.command_output;
  output.push_back(std::move(line));
  if (output.size() > kConsoleLineLimit) {
    // Drops from the front, so the newest lines survive; one line over the limit costs the single
    // oldest one.
    output.erase(output.begin(), output.end() - static_cast<std::ptrdiff_t>(kConsoleLineLimit));
  }
}

// Connected alone is not enough: until the first snapshot arrives there is no player state, and
// the session counts as inactive.
bool LiveCommandSteps::session_active() const {
  const net::ServerConnection* connection = connection_of(m_.netplay);
  return connection != nullptr && std::holds_alternative<net::connection::Connected>(connection->state) &&
         !connection->view.frames.empty();
}

std::optional<SnapshotPlayer> LiveCommandSteps::newest_player() const {
  const net::ServerConnection* connection = connection_of(m_.netplay);
  // Unlike `session_active` this does not ask for the Connected state; a snapshot still held by
  // the connection is enough. The emptiness test also guards `back()` below.
  if (connection == nullptr || connection->view.frames.empty()) return std::nullopt;
  const auto& player = connection->view.frames.back().frame.player_state;
  // Whether one plays or watches is the spectator byte's; the player flags hold the stance, which says nothing
  // of it.
  return SnapshotPlayer{.movement_type = player.move_type, .flags = player.follow_hint_flags};
}

std::optional<ViewPose> LiveCommandSteps::valid_view() const {
  if (m_.netplay == nullptr || !m_.netplay->view) return std::nullopt;
  const netplay::View& view = *m_.netplay->view;
  // The angles are stored pitch first, then yaw.
  return ViewPose{.origin = view.origin, .yaw = view.angles[1], .pitch = view.angles[0]};
}

void LiveCommandSteps::set_view_pitch(float degrees) {
  if (m_.netplay != nullptr) m_.netplay->view_pitch = degrees;
}

std::string LiveCommandSteps::server_address() const {
  const net::ServerConnection* connection = connection_of(m_.netplay);
  return connection != nullptr ? net::format_address(connection->server) : std::string();
}

std::optional<std::string> LiveCommandSteps::config_string(std::uint32_t index) const {
  const net::ServerConnection* connection = connection_of(m_.netplay);
  if (connection == nullptr) return std::nullopt;
  const net::ui::GameState* state = netplay::game_state_of(*connection);
  // An index past the end and an empty string both come back as none, so a caller walking the
  // indices sees just the strings that are set.
  if (state == nullptr || index >= state->config_strings.size() || state->config_strings[index].empty()) {
    return std::nullopt;
  }
  return state->config_strings[index];
}

void LiveCommandSteps::send_command(std::string_view text) {
  if (m_.netplay != nullptr) (void)net::client::send_command(m_.netplay->connection, text);
}

void LiveCommandSteps::send_rcon(std::string_view password, std::string_view text) {
  if (m_.netplay != nullptr) netplay::send_rcon(*m_.netplay, password, text);
}

std::expected<void, std::string> LiveCommandSteps::record_demo(std::string_view path) {
  if (m_.netplay == nullptr) return std::unexpected(std::string("not connected to a server"));
  return netplay::record_demo(*m_.netplay, path);
}

bool LiveCommandSteps::finish_demo() {
  // False without netplay as well as when there was no demo to finish, so the caller needs one
  // message for both.
  return m_.netplay != nullptr && net::client::finish_demo(m_.netplay->connection.demo);
}

void LiveCommandSteps::open_quick_message() {
  if (m_.shell == nullptr) return;
  shell::Shell& shell = *m_.shell;
  shell::ShellUiEnv env(shell, m_.input);
  // The order matters: closing after opening would take the new menu away too. The cursor is then
  // dispatched at the middle of the real screen, once the menu is there to receive it.
  ui::close_all_menus(shell.ui, env);
  shell::open_menu(shell, env, "quickmessage");
  ui::dispatch_cursor(shell.ui, env, shell.ui.placement.real_width / 2, shell.ui.placement.real_height / 2);
}

std::string LiveCommandSteps::localize(std::string_view key) {
  if (m_.shell != nullptr) {
    if (const auto text = ui::find_localized(m_.shell->ui.assets, key)) return std::string(*text);
  }
  // An unknown key, or a client without a shell, shows the key itself, so the caller always has a
  // text to print.
  return std::string(key);
}

void LiveCommandSteps::queue_listen_command(std::string_view text) { listen::queue_command(text); }

void LiveCommandSteps::queue_listen_console_line(std::string_view line) {
  if (listen::queue_console_line(line)) return;
  // The server stopped, or its queue is gone: the line takes the unknown word's way instead of vanishing.
  const auto commands = input::config::split_commands(line);
  // A line that splits into no command is dropped here; the test keeps `front()` off an empty
  // list.
  if (!commands.empty()) forward_unknown_command(*this, m_.input, commands.front());
}

std::int64_t LiveCommandSteps::unix_seconds() const {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 gives a negative count, which is raised to 0.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::optional<SoundListener> LiveCommandSteps::listener() const {
  // The sound state follows the netplay's view while a session runs and the menus' listener otherwise.
  if (m_.sound == nullptr) return std::nullopt;
  return SoundListener{.origin = m_.sound->listener_origin, .yaw = m_.sound->listener_yaw};
}

// Two things can be missing: the sound state itself, or an engine that is ready within it.
bool LiveCommandSteps::sound_ready() { return m_.sound != nullptr && sound::ready_engine(*m_.sound) != nullptr; }

bool LiveCommandSteps::has_alias(std::string_view alias) {
  if (m_.sound == nullptr) return false;
  const audio::AudioEngine* engine = sound::ready_engine(*m_.sound);
  return engine != nullptr && audio::bank::has_alias(engine->bank, alias);
}

void LiveCommandSteps::play_alias_at(std::string_view alias, const std::array<float, 3>& point) {
  if (m_.sound != nullptr) (void)sound::play_alias(*m_.sound, alias, {.position = point});
}

std::vector<std::string> LiveCommandSteps::eq_command(std::span<const std::string> words) {
  if (m_.sound == nullptr) return {};
  return sound::eq_command(*m_.sound, words);
}

std::optional<std::vector<std::string>> LiveCommandSteps::image_list() {
  if (m_.install == nullptr) return std::nullopt;
  // The shell's images are those of its UI store; the map's are every image the map's zones registered,
  // by name in load order.
  std::vector<std::pair<std::string, image_list::SharedImage>> cached;
  if (m_.shell != nullptr) {
    // The image pointers are shared with the store, so the list keeps them alive while it prints.
    for (const auto& [name, image] : m_.shell->ui.assets.images) cached.emplace_back(name, image);
  }
  std::vector<std::pair<std::string, std::vector<image_list::SharedImage>>> map_images;
  if (m_.netplay != nullptr) {
    for (const auto& [name, providers] : m_.netplay->content_registry.db.table(assets::zone::DbTable::Images)) {
      // Makes one empty slot for each provider and fills them by index below, which keeps the
      // providers' order. The reference holds through the inner loop because `map_images` grows
      // again only with the next name.
      std::vector<image_list::SharedImage>& images = map_images.emplace_back(name, providers.size()).second;
      for (std::size_t n = 0; n < providers.size(); ++n) {
        // The cast is unchecked and relies on the Images table holding nothing but `GfxImage`
        // records.
        images[n] = std::static_pointer_cast<const assets::zone::GfxImage>(providers[n].record);
      }
    }
  }
  return image_list::print(cached, map_images, m_.install->mounts);
}

bool LiveCommandSteps::reload_material_images(std::string_view name) {
  // An empty `std::function` throws when called, so the hook is tested first; no renderer reads as
  // "not found".
  return m_.renderer.reload_material_images && m_.renderer.reload_material_images(name);
}

std::optional<SunLoad> LiveCommandSteps::load_sun_file(std::string_view path) {
  const auto name = sun_name(path);
  if (!name) return std::nullopt;
  // Taken before loading, because `load_sun` writes the dvars and the old values could not be
  // compared afterwards.
  const std::string before = input::sun_text(m_.input.dvars);
  auto loaded = input::load_sun(m_.input, *name);
  if (!loaded) return std::nullopt;
  // An incomplete file still sets what it has, but only a whole sun reaches the world.
  return SunLoad{.lines = std::move(loaded->messages),
                 .changed = loaded->complete && input::sun_text(m_.input.dvars) != before};
}

std::expected<void, SunSaveError> LiveCommandSteps::save_sun_file(std::string_view path) {
  const auto name = sun_name(path);
  // A path that is not of the "sun/<name>.sun" shape is reported like one that leaves the user
  // folder, with the path as given.
  if (!name) return std::unexpected(SunSaveError{.failure = SunSaveFailure::LeavesUserFolder, .path = std::string(path)});
  auto saved = input::save_sun(m_.input, *name);
  if (saved) return {};
  switch (saved.error().kind) {
    case input::SunErrorKind::NoConfigFolder:
      return std::unexpected(SunSaveError{.failure = SunSaveFailure::NoUserFolder, .path = {}});
    case input::SunErrorKind::RefusedPath:
      return std::unexpected(SunSaveError{.failure = SunSaveFailure::LeavesUserFolder, .path = saved.error().detail});
    case input::SunErrorKind::TextTooLong:
    case input::SunErrorKind::WriteFailure:
      // Both kinds leave the switch for the general `CannotWrite` below, which carries no path.
      break;
  }
  return std::unexpected(SunSaveError{.failure = SunSaveFailure::CannotWrite, .path = {}});
}

void LiveCommandSteps::read_sun_dvars() {
  if (m_.renderer.read_sun_dvars) m_.renderer.read_sun_dvars();
}

void LiveCommandSteps::register_sun_materials() {
  if (m_.renderer.register_sun_materials) m_.renderer.register_sun_materials();
}

}  // namespace app
