// The shell: the client's front-end object, owner of the menu system's state and of what the menus, the
// console and the HUD read through it: the map and game-type tables, the install files, the display and
// language lists, the stats table and the HUD's layout records. This holds the record and the by-name menu
// entry points the application calls each frame; the menu services the shell answers with are handed in
// as the call's `UiEnv`.
//
//   shell::open_menu(shell, env, "main");
//   shell::draw_loading_screen(shell, width, height, target, {.map_name = "mp_ruins", .progress = 0.5f});
//
// Client only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/vfs/game_folders.h"
#include "client/console/completion.h"
#include "client/console/input_line.h"
#include "client/hud/debug.h"
#include "client/hud/hudstate.h"
#include "client/hud/layout.h"
#include "client/hud/names/names.h"
#include "client/hud/stats.h"
#include "client/hud/view.h"
#include "client/hudstate/state.h"
#include "client/netplay/images/images.h"
#include "client/profile/profile.h"
#include "client/serverlist/server_list.h"
#include "client/shell/game_view.h"
#include "client/shell/requests.h"
#include "client/shell/tables.h"
#include "client/ui/draw.h"
#include "client/ui/env.h"
#include "client/ui/loading_screen.h"
#include "client/ui/state.h"
#include "content/game_files.h"
#include "net/master.h"
#include "platform/clock.h"
#include "render/gpu/context.h"
#include "render/gpuapi/gpuapi.h"
#include "render/texture/texture.h"
#include "render/ui2d/ui2d.h"
#include "util/string_hash.h"

namespace shell {

inline constexpr std::size_t kStatCount = 4000;
// The console print lines the shell keeps, newest last.
inline constexpr std::size_t kConsoleLines = 256;

struct DisplayMode {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const DisplayMode&) const = default;
};

// Until the display settings hand over the adapter's own list.
inline constexpr std::array<DisplayMode, 16> kDefaultDisplayModes = {{
    {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 720}, {1280, 768}, {1280, 800}, {1280, 960},
    {1280, 1024}, {1360, 768}, {1440, 900}, {1600, 900}, {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
}};

// The scoreboard's rows as the client game state leaves them each frame, and the first line the player
// scrolled to (from 1; 0 counts as 1). Whether it shows, and the end of the match, are the game view's.
struct ScoreboardScroll {
  std::vector<hud::ScoreboardRow> rows;
  std::uint32_t top = 0;  // the first line shown, from 1; 0 while the board is down
};

struct Shell {
  ui::UiState ui;
  // 0 front end, 1 in game; copied into the UiState by every menu the shell opens.
  std::uint8_t menu_context = 0;

  std::filesystem::path install_root;
  std::string mod_name;  // empty for none
  // Absent when the install could not be opened for the shell.
  std::optional<content::Vfs> install_files;
  std::string adapter_name;

  // The drawing side, made by `create` and replaced after a lost device; a shell made without a GPU (the
  // tests') has none and draws through the caller's context. The image cache map reads through the
  // batcher and the texture cache and is made anew whenever the texture cache is replaced.
  std::shared_ptr<const render::gpu::GpuContext> gpu;
  std::unique_ptr<render::ui2d::Ui2d> ui2d;
  std::unique_ptr<render::texture::TextureCache> textures;
  std::unique_ptr<netplay::Ui2dImageLoader> image_loader;
  std::unique_ptr<netplay::UiImages> images;

  MapTables tables;
  std::vector<assets::vfs::ModEntry> mods;  // filled when the mod menu asks, emptied at every UI reload
  std::vector<DisplayMode> display_modes{kDefaultDisplayModes.begin(), kDefaultDisplayModes.end()};
  std::vector<std::int32_t> refresh_rates{60};
  std::vector<std::uint8_t> languages{0};

  std::vector<std::int32_t> stats = std::vector<std::int32_t>(kStatCount, 0);
  // The active profile, and the names the profile menus list.
  profile::Profile profile;
  std::vector<std::string> profile_names;

  hud::layout::HudLayout hud_layout;
  hud::scores::ScoreboardSettings scoreboard_settings;

  // Work for the application loop, taken whole once per frame.
  std::vector<ShellRequest> requests;
  std::vector<std::string> console_lines;  // oldest first, at most kConsoleLines after a print
  bool no_print = false;                  // while cl_noprint is not 0
  // The line the console and the chat prompts edit, and the configuration files its completion offers.
  console::ConsoleInput console_input;
  console::ConfigFileCache console_config_files;
  ScoreboardScroll scoreboard;
  // The print paths' settings and the game's players (server_events.h).
  std::int32_t centre_print_ms = 3000;
  std::int32_t clock_ms = 0;  // the shell's frame time, stamped on HUD lines
  std::vector<std::string> player_names;   // by client number
  std::vector<std::uint8_t> player_teams;  // by client number: 0 free, 1 axis, 2 allies, 3 spectator
  std::uint8_t own_team = 0;
  std::vector<std::pair<std::string, std::string>> renames;  // (old, new), filled by the game state
  // The HUD's frame view and state, the overhead names, and the settings the frame reads them with; the
  // client game state refreshes the view and the state, the shell's frame update and paint the rest.
  hud::HudView hud_view;
  hudstate::HudState hud_state;
  hud::names::NameState names;
  hud::names::NameSettings name_settings;
  hudstate::DebugCornerSettings debug_corner;
  // The frame's primitive count, stored by the application for the debug overlay.
  std::uint64_t primitive_count = 0;
  // Kept by the application frame.
  bool connected = false;
  std::string server_address;
  // The server browser the console's ping, serverstatus, localservers and globalservers drive; the lookup
  // turns the typed server names into addresses.
  client::serverlist::ServerList server_list;
  net::HostLookup host_lookup = net::system_lookup;
  bool status_requested = false;  // set by serverstatus, cleared by the status printer
  // What the menus read of the game, refreshed each frame by the game state and the HUD.
  GameView game;
  std::optional<std::uint16_t> own_client;
  // The browser behind the server feeders (none lists no servers), the status rows of the last status
  // answer, and the rows of the current frame's cell calls.
  BrowserFeed* browser = nullptr;
  // The browser `create` makes over the server list and the input state's filter dvars; `browser` points
  // at it unless a caller puts another in its place.
  std::unique_ptr<BrowserFeed> own_browser;
  std::vector<std::array<std::string, 4>> status_rows;
  std::vector<const client::serverlist::ServerEntry*> server_rows;
  // The looping menu sounds handed over at the previous painted frame.
  std::vector<std::string> loop_sounds;
  // What the list feeders' selections chose; the vote, mod and mute rows are checked by their users.
  std::optional<net::Address> selected_server;
  std::int32_t selected_vote_player = 0;
  std::int32_t selected_mod = 0;
  std::int32_t selected_mute_player = 0;
  std::vector<std::uint16_t> muted_clients;
  // The clock of the time-based commands and the instant the shell was made.
  const platform::Clock* clock = &platform::system_clock();
  std::chrono::nanoseconds start_instant = clock->now();
};

// Adds the text's lines to the console print lines (a CR before each LF goes with it; no empty last line),
// then drops the oldest beyond kConsoleLines; nothing while the no-print flag is set.
void print_console(Shell& shell, std::string_view text);

// Rebuilds the UI for another mod after the file system was restarted, then opens "main". The install is
// opened once, for the zones, the tables and the shell alike, and everything new is put in place only at
// the end: a failure ("cannot open the install: …" or the zone loader's own error) leaves the shell as it
// was. The language list, display lists and stats stay.
std::expected<void, std::string> reload_ui(Shell& shell, std::string_view mod_name, std::uint32_t width,
                                           std::uint32_t height, ui::UiEnv& env);

// The images the menus and the HUD drew white because they could not be had, sorted, each once: those the
// 2D layer could not load and names never looked for.
std::vector<std::string> missing_images(const Shell& shell);

// An index outside the table reads 0.
std::int32_t stat(const Shell& shell, std::int64_t index);

// Only the exact name "scoreboard" marks the context 3 (the scoreboard shown over the game); any other
// name, the scoreboard's in other letter case too, takes the shell's context. The menu is then opened by
// its case-folded name.
void open_menu(Shell& shell, ui::UiEnv& env, std::string_view name);
// A name that matches no menu does nothing.
void close_menu(Shell& shell, ui::UiEnv& env, std::string_view name);
// Runs the text as an action of that menu with no item; a name that matches no menu does nothing.
void run_menu_script(Shell& shell, ui::UiEnv& env, std::string_view name, std::string_view script);

// The heading is the display name of the map table's first row whose name equals the map ignoring ASCII
// case, empty for a map it lacks.
void draw_loading_screen(const Shell& shell, ui::DrawContext& ctx, ui::LoadingScreenInfo info);
// The loading screen into a frame target through the shell's batcher: a 2D frame of the target's size, the
// screen drawn, and the batch flushed over the target cleared to opaque black, so nothing of the previous
// frame shows where the picture leaves gaps. Nothing without a drawing side.
void draw_loading_screen(Shell& shell, std::uint32_t width, std::uint32_t height,
                         const render::gpuapi::TextureView& target, ui::LoadingScreenInfo info);

}  // namespace shell
