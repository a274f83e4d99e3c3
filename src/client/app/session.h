// A session's beginning and end: `begin_map_load` hands a map to the map-load thread and sets up the
// loading state the frame driver shows; `end_session` tears down all that belongs to the current map and
// connection (network session, pending loads, listen server, renderer) and brings the player back to the
// main menu, in a fixed order and harmlessly twice. The file-system restart opens the game files again for
// a changed `fs_game` while the player is in the menus, and the server mod switch makes the client's mod
// match a server's before it loads the server's map. Errors the player must see go to the error popup.
// Main thread only. The parts of the client these reach (netplay, menus, the renderer, the sound engine,
// the map-load thread's real work) come in through `SessionSteps`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/connect.h"  // kErrorMenu: one name for the popup, shared with the requests
#include "client/display/client_options.h"
#include "client/display/dvars.h"
#include "client/listen/listen.h"
#include "client/loader/map_thread.h"
#include "devctrl/protocol.h"
#include "net/connection.h"
#include "platform/clock.h"

namespace app {

inline constexpr std::string_view kAppTarget = "orvik::app";
inline constexpr std::string_view kMainMenu = "main";

// What a dropped renderer could not prepare: material name to reason, and image names.
struct RendererFailures {
  std::map<std::string, std::string> materials;
  std::set<std::string> images;
};

class SessionSteps {
 public:
  virtual ~SessionSteps() = default;
  virtual display::Dvars& dvars() = 0;
  // Menus: none of the menu calls is made when the application has none.
  virtual bool has_menus() const = 0;
  virtual void close_all_menus() = 0;
  virtual void open_menu(std::string_view name) = 0;
  virtual void clear_menu_in_game_flags() = 0;
  // The map-load thread: the request with the display settings, renderer options and surface format the
  // application adds; a running load is abandoned first.
  virtual void start_map_load(loader::MapLoadRequest request) = 0;
  virtual void abandon_map_load() = 0;
  // The game: the netplay state's connection (none without one), and its end.
  virtual net::ServerConnection* netplay_connection() = 0;
  virtual void drop_netplay() = 0;
  // A map download in progress and a demo waiting to be played are forgotten.
  virtual void drop_download_and_demo() = 0;
  // The game view's field-of-view ratio back to 1 and the view override's roll to 0.
  virtual void reset_view() = 0;
  // The renderer's failures, none when there was no renderer; the renderer is gone afterwards.
  virtual std::optional<RendererFailures> drop_renderer() = 0;
  // The window's cursor grab set to none (an error ignored).
  virtual void release_pointer_grab() = 0;
  // Cursor visibility refreshed and the input state told the pointer is not locked.
  virtual void refresh_pointer() = 0;
  // The game files for the install, language and mod, opened in place of the current ones.
  virtual std::expected<void, std::string> open_game_files(const std::filesystem::path& install,
                                                           std::string_view language, std::string_view fs_game) = 0;
  // The menus rebuilt from the files (the menu "main" opened).
  virtual std::expected<void, std::string> reload_ui() = 0;
  // The sound engine and its loader; the next join starts them again from the new files.
  virtual void drop_sound() = 0;
};

// One map load as the loading screen follows it.
struct LoadingState {
  std::string map;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;  // (millionths, stage), filled by the load
  std::chrono::nanoseconds started{};
  std::uint32_t frames = 0;
  std::uint32_t slow_frames = 0;
};

struct Session {
  SessionSteps* steps = nullptr;
  const platform::Clock* clock = &platform::system_clock();
  std::optional<LoadingState> loading;
  std::string loading_key;
  std::string current_map;
  std::optional<listen::ListenServer> listen_server;
  RendererFailures kept_failures;
  bool pointer_grabbed = false;
  std::string game_folder;  // the mod folder whose files are in use; empty for the base game
  std::string texture_setting;
};

// The caller's slot for a control request waiting on the session.
using PendingRequest = std::optional<devctrl::ControlRequest>;

// What the start of a client asked to host hands the listen server: the map, game type, mod and bots of the
// command line, no extra cvars and no rotation, bot_count 0, a port the system chooses, "map" not "devmap".
listen::ListenSettings start_listen_settings(const display::ClientOptions& options);
// The `--bots` count as the listen server takes it (capped to its word); none when the option is not given.
std::optional<std::uint32_t> hosted_bots(const display::ClientOptions& options);

// `fs_game` when it is a valid folder name, else the empty text.
std::string current_mod(const display::Dvars& dvars);

void begin_map_load(const std::filesystem::path& install, Session& session, std::string_view map,
                    std::string_view loading_key, loader::ServerTarget target);
void end_session(PendingRequest& pending, Session& session);
void change_map(const std::filesystem::path& install, PendingRequest& pending, Session& session, std::string_view map,
                std::string_view loading_key, loader::ServerTarget target);
void show_error(Session& session, std::string_view text);
void drop_renderer(Session& session);

void restart_file_system(const std::filesystem::path& install, std::string_view language, Session& session);
// Nothing on success, else the error text the caller shows.
std::expected<void, std::string> apply_server_mod(const std::filesystem::path& install, PendingRequest& pending,
                                                  Session& session, std::string_view language,
                                                  std::string_view server_mod);

}  // namespace app
