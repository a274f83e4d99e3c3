/*
 * Carries out the shell's by-name menu calls, the change to another mod, the loading screen and
 * the console's line store. The state is kept in the `Shell` passed in: the menu functions look a
 * name up in `shell.ui` and hand over to the `ui` runtime, and `reload_ui` replaces that same
 * state. Drawing needs the batcher and the image cache, and the function that draws into a target
 * does nothing without them.
 */
#include "client/shell/shell.h"

#include <algorithm>
#include <utility>

#include "client/shell/create.h"
#include "client/ui/assets.h"
#include "client/ui/items.h"
#include "client/ui/runtime.h"
#include "client/ui/script_menus.h"
#include "render/ui2d/ui2d.h"
#include "util/ascii.h"

namespace shell {

// Works in two halves: everything that can fail is built in locals first, then moved into the
// shell. A new step that can fail belongs before the first assignment to `shell`, or an error
// would leave it half replaced.
std::expected<void, std::string> reload_ui(Shell& shell, std::string_view mod_name, std::uint32_t width,
                                           std::uint32_t height, ui::UiEnv& env) {
  auto files = content::open_game_files(shell.install_root, mod_name);
  if (!files) return std::unexpected("cannot open the install: " + files.error().detail);
  auto store = ui::assets::load_mod_zones(*files);
  if (!store) return std::unexpected(std::move(store.error()));
  ui::assets::add_loaded_zones(*store);
  // The tables must be read before the next line, which moves the store into the UI state.
  MapTables tables = load_map_tables(*store, &*files);
  ui::UiState ui = ui::build(std::move(*store), width, height);
  // The texture cache reads through a search path of its own; it is opened before anything is replaced.
  std::unique_ptr<render::texture::TextureCache> textures;
  if (shell.gpu) {
    auto texture_files = content::open_game_files(shell.install_root, mod_name);
    if (!texture_files) return std::unexpected("cannot open the install: " + texture_files.error().detail);
    textures = std::make_unique<render::texture::TextureCache>(render::texture::new_cache(
        std::make_shared<const assets::vfs::Vfs>(std::move(texture_files->mounts)), std::nullopt));
  }

  if (textures) {
    // The images and their loader read through the old texture cache, so they are dropped before
    // it is replaced; afterwards they would refer to a destroyed cache.
    shell.images.reset();
    shell.image_loader.reset();
    shell.textures = std::move(textures);
    reset_image_cache(shell);
  }
  shell.ui = std::move(ui);
  shell.ui.active = true;
  shell.install_files = std::move(*files);
  shell.mod_name = std::string(mod_name);
  shell.tables = std::move(tables);
  shell.mods.clear();
  // The new UI state knows nothing of the shell's context, so it is set again before "main" opens
  // under it.
  shell.ui.menu_context = shell.menu_context;
  ui::menu_open(shell.ui, env, "main");
  return {};
}

std::int32_t stat(const Shell& shell, std::int64_t index) {
  // The negative test comes first because the cast would turn -1 into a huge unsigned number.
  if (index < 0 || static_cast<std::uint64_t>(index) >= shell.stats.size()) return 0;
  return shell.stats[static_cast<std::size_t>(index)];
}

void open_menu(Shell& shell, ui::UiEnv& env, std::string_view name) {
  // The context is set even when no menu has that name, and it stays until the next call here or a
  // reload.
  shell.ui.menu_context = name == "scoreboard" ? ui::kContextScoreboard : shell.menu_context;
  ui::menu_open(shell.ui, env, name);
}

void close_menu(Shell& shell, ui::UiEnv& env, std::string_view name) {
  if (const auto menu = ui::find_menu(shell.ui, name)) ui::close_menu(shell.ui, env, *menu);
}

void run_menu_script(Shell& shell, ui::UiEnv& env, std::string_view name, std::string_view script) {
  if (const auto menu = ui::find_menu(shell.ui, name)) ui::menu_action(shell.ui, env, *menu, std::nullopt, script);
}

void draw_loading_screen(const Shell& shell, ui::DrawContext& ctx, ui::LoadingScreenInfo info) {
  // `info` is a copy, so a heading set by the caller is discarded here without touching the
  // caller's own.
  info.heading.clear();
  for (const MapRow& row : shell.tables.maps) {
    if (util::iequals(row.name, info.map_name)) {
      info.heading = row.display_name;
      break;
    }
  }
  ui::draw_loading_screen(shell.ui, ctx, info);
}

void draw_loading_screen(Shell& shell, std::uint32_t width, std::uint32_t height,
                         const render::gpuapi::TextureView& target, ui::LoadingScreenInfo info) {
  if (!shell.ui2d || !shell.images) return;
  render::ui2d::begin_frame(*shell.ui2d, width, height);
  ui::BatchContext ctx(*shell.ui2d, *shell.images);
  draw_loading_screen(shell, ctx, std::move(info));
  render::ui2d::flush(*shell.ui2d, target, render::gpuapi::Color{0, 0, 0, 1});
}

}  // namespace shell

namespace shell {

void print_console(Shell& shell, std::string_view text) {
  if (shell.no_print) return;
  // "a\r\nb\n" adds "a" and "b": after the last LF nothing is left and the loop ends. A lone "\n"
  // adds one empty line, and an empty text adds none.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR is removed only in front of an LF; one that ends the text without an LF is kept.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    shell.console_lines.emplace_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  // Trimmed once after the loop, so a long print may exceed the limit for a moment. With 300 lines
  // the first 44 go and 256 remain.
  if (shell.console_lines.size() > kConsoleLines) {
    shell.console_lines.erase(shell.console_lines.begin(),
                              shell.console_lines.end() - static_cast<std::ptrdiff_t>(kConsoleLines));
  }
}

std::vector<std::string> missing_images(const Shell& shell) {
  std::vector<std::string> names;
  if (shell.ui2d) names = shell.ui2d->missing_images;
  if (shell.images) names.insert(names.end(), shell.images->refused().begin(), shell.images->refused().end());
  // The 2D layer lists a name again once the texture cache forgot its images and it failed anew.
  std::ranges::sort(names);
  // `unique` removes only neighbouring repeats, which is why the names are sorted first. It
  // returns the leftover tail, whose start is the new end of the list.
  names.erase(std::ranges::unique(names).begin(), names.end());
  return names;
}

}  // namespace shell
