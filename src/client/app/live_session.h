// A session's start and end over the real modules: the input state's dvars and pointer lock, the shell's
// menus and its UI reload, the netplay state and its connection, the download job and the demo waiting to
// play, the sound state, the game files and the window's pointer grab. The netplay, the shell and the
// sound state come and go, so each is reached through the slot that owns it. The map-load thread's GPU
// work, the renderer and the game view belong to the composition, which hands them in as `SessionHooks`;
// an empty hook is a part the client does not have (a headless client has no renderer to drop).
//
//   app::LiveSessionSteps steps({.input = input, .shell = shell_slot, .netplay = app_netplay, ...});
//   session.steps = &steps;
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "client/app/game_settings.h"
#include "client/app/session.h"
#include "client/app/start.h"
#include "client/app/video.h"
#include "client/input/state.h"
#include "client/loader/download.h"
#include "client/netplay/netplay.h"
#include "client/shell/shell.h"
#include "client/sound/sound.h"
#include "content/game_files.h"

namespace app {

struct SessionHooks {
  // The request goes to the map-load thread with the display settings, renderer options and surface format.
  std::function<void(loader::MapLoadRequest)> start_map_load;
  std::function<void()> abandon_map_load;
  std::function<std::optional<RendererFailures>()> drop_renderer;
  std::function<void()> reset_view;
};

struct SessionModules {
  input::InputState& input;
  shell::Shell* const& shell;  // none in a headless client
  std::unique_ptr<netplay::Netplay>& netplay;
  std::optional<download::DownloadJob>& download;
  std::optional<std::string>& pending_demo;
  std::optional<sound::SoundState>& sound;
  std::optional<content::Vfs>& game_files;
  const std::optional<Running>& running;  // the window, for the pointer grab
  VideoSteps* const& video;               // the cursor's visibility
  SessionHooks hooks;
};

class LiveSessionSteps final : public SessionSteps {
 public:
  explicit LiveSessionSteps(SessionModules modules) : m_(std::move(modules)), dvars_(m_.input.dvars) {}

  display::Dvars& dvars() override { return dvars_; }
  bool has_menus() const override { return m_.shell != nullptr; }
  void close_all_menus() override;
  void open_menu(std::string_view name) override;
  void clear_menu_in_game_flags() override;
  void start_map_load(loader::MapLoadRequest request) override;
  void abandon_map_load() override;
  net::ServerConnection* netplay_connection() override;
  void drop_netplay() override { m_.netplay.reset(); }
  void drop_download_and_demo() override;
  void reset_view() override;
  std::optional<RendererFailures> drop_renderer() override;
  void release_pointer_grab() override;
  void refresh_pointer() override;
  std::expected<void, std::string> open_game_files(const std::filesystem::path& install, std::string_view language,
                                                   std::string_view fs_game) override;
  std::expected<void, std::string> reload_ui() override;
  void drop_sound() override { m_.sound.reset(); }

 private:
  SessionModules m_;
  TableDvars dvars_;
};

}  // namespace app
