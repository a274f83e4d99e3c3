/*
 * Builds the client's shell from an install and remakes its drawing side after a lost device.
 * Creation runs in stages: UI zones and map tables, then HUD records and the server list, then the
 * live dvars, and last the drawing side if a GPU context was given. Both paths get their batcher
 * and texture cache from one helper, which returns the pair or an error. The image loader is built
 * on that pair, so it is dropped before the pair is replaced and made again afterwards.
 */
#include "client/shell/create.h"

#include <algorithm>
#include <utility>

#include "assets/vfs/listings.h"
#include "client/hud/hudstate.h"
#include "client/hud/layout.h"
#include "client/hud/names/names.h"
#include "client/serverlist/favorites.h"
#include "client/shell/browser.h"
#include "client/shell/default_dvars.h"
#include "client/shell/tables.h"
#include "client/ui/assets.h"
#include "logging/log.h"
#include "logging/setup.h"

namespace shell {
namespace {

constexpr int kLastLanguage = 14;

std::string open_error(const assets::IoError& error) { return "cannot open the install: " + error.detail; }

// The indices of the languages the install's archives hold, sorted, each once.
std::vector<std::uint8_t> install_languages(const content::Vfs& files) {
  std::vector<std::uint8_t> out;
  for (const assets::vfs::Language language : assets::vfs::available_languages(files.mounts)) {
    // The range check comes before the narrowing cast, which would turn 256 into 0. 14 itself is
    // kept.
    if (language >= 0 && language <= kLastLanguage) out.push_back(static_cast<std::uint8_t>(language));
  }
  std::ranges::sort(out);
  // std::unique drops only neighbouring equals, hence the sort first: {3, 0, 3} becomes {0, 3, 3},
  // then {0, 3}.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Owns the new pair until the caller moves it into the shell. Only the pointers move; the objects
// keep their addresses.
struct DrawingSide {
  std::unique_ptr<render::ui2d::Ui2d> ui2d;
  std::unique_ptr<render::texture::TextureCache> textures;
};

util::Result<DrawingSide> make_drawing_side(const std::shared_ptr<const render::gpu::GpuContext>& gpu,
                                            render::gpuapi::TextureFormat format, content::Vfs files) {
  auto batcher = render::ui2d::new_ui2d(gpu, format);
  if (!batcher) return std::unexpected(std::move(batcher.error()));
  DrawingSide side;
  side.ui2d = std::make_unique<render::ui2d::Ui2d>(std::move(*batcher));
  // The mounts are moved into the cache's own file view, so each call uses up one opened install.
  side.textures = std::make_unique<render::texture::TextureCache>(render::texture::new_cache(
      std::make_shared<const assets::vfs::Vfs>(std::move(files.mounts)), std::nullopt));
  return side;
}

}  // namespace

void reset_image_cache(Shell& shell) {
  // The images go before the loader they were made over. Without a drawing side both stay null.
  shell.images.reset();
  shell.image_loader.reset();
  if (!shell.ui2d || !shell.textures) return;
  shell.image_loader = std::make_unique<netplay::Ui2dImageLoader>(*shell.ui2d, *shell.textures);
  shell.images = std::make_unique<netplay::UiImages>(*shell.image_loader);
}

std::expected<std::unique_ptr<Shell>, std::string> create(const CreateArgs& args, input::InputState& input) {
  const InstallRecord& install = args.install;
  // The zones, tables and fastfile checks read through an install opened for them alone: the shell's own
  // opens below decide whether it keeps install files.
  auto zone_files = content::open_game_files(install.root, install.mod_name);
  if (!zone_files) return std::unexpected(open_error(zone_files.error()));
  auto store = ui::assets::load_mod_zones(*zone_files);
  if (!store) return std::unexpected(std::move(store.error()));
  ui::assets::add_loaded_zones(*store);
  // Needs the store and the zone files together, so it runs before the store is moved into the
  // menu system below.
  MapTables tables = load_map_tables(*store, &*zone_files);

  auto shell = std::make_unique<Shell>();
  shell->clock = args.clock;
  shell->start_instant = args.clock->now();
  shell->tables = std::move(tables);

  // The HUD's records start from the defaults, not from what the command line or a profile set: those
  // reach them through the frame's own reads.
  input::DvarTable defaults;
  register_default_dvars(defaults);
  shell->hud_layout = hud::layout::hud_settings(defaults);
  shell->scoreboard_settings = hud::layout::scoreboard_settings(defaults);
  shell->debug_corner = hudstate::debug_corner_settings(defaults);
  shell->name_settings = netplay::name_draw_settings(defaults);
  shell->hud_view.feeds.layout = shell->hud_layout;
  shell->server_list.seams = args.browser_seams;
  shell->own_browser = std::make_unique<ServerListFeed>(input);
  // A plain pointer to the feed; own_browser keeps it alive.
  shell->browser = shell->own_browser.get();

  if (auto files = args.open_install(install.root, install.mod_name)) {
    shell->install_files = std::move(*files);
  } else {
    logging::warn("orvik::shell", "install files unavailable to the shell: " + files.error().detail,
                  {{"root", install.root.string()}});
  }
  shell->install_root = install.root;
  shell->mod_name = install.mod_name;

  logging::enable_console_sink();
  client::serverlist::load_favorites(shell->server_list, input::config_dir(input));
  // Runs on the caller's table: a ui_netGametype already set to 7 stays 7, while a missing
  // ui_netGametypeName is added as "war".
  register_default_dvars(input.dvars);

  // A separate open, because the shell keeps the files of the one above and the drawing side
  // consumes these.
  auto files = args.open_install(install.root, install.mod_name);
  if (!files) return std::unexpected(open_error(files.error()));
  if (args.gpu) shell->adapter_name = args.gpu->adapter.info().name;
  // Read now, since the mounts are moved away when the drawing side is made.
  shell->languages = install_languages(*files);

  shell->ui = ui::build(std::move(*store), args.width, args.height);

  if (args.gpu) {
    auto side = make_drawing_side(args.gpu, args.format, std::move(*files));
    if (!side) return std::unexpected(side.error().text());
    shell->gpu = args.gpu;
    shell->ui2d = std::move(side->ui2d);
    shell->textures = std::move(side->textures);
    reset_image_cache(*shell);
  }
  shell->ui.active = true;
  return shell;
}

std::expected<void, std::string> rebuild_gpu_resources(Shell& shell, std::shared_ptr<const render::gpu::GpuContext> gpu,
                                                       render::gpuapi::TextureFormat format) {
  // Both steps that can fail work on locals and come before the first change to the shell, so an
  // error leaves the old drawing side in place.
  auto files = content::open_game_files(shell.install_root, shell.mod_name);
  if (!files) return std::unexpected(open_error(files.error()));
  auto side = make_drawing_side(gpu, format, std::move(*files));
  if (!side) return std::unexpected(side.error().text());
  // The loader holds the old batcher and cache: it goes first.
  shell.images.reset();
  shell.image_loader.reset();
  shell.gpu = std::move(gpu);
  shell.ui2d = std::move(side->ui2d);
  shell.textures = std::move(side->textures);
  // Both pointers are already null here, so this only builds the loader and an empty image map
  // over the new pair.
  reset_image_cache(shell);
  return {};
}

}  // namespace shell
