#include "client/shell/owner_draw_items.h"

#include "client/shell/ui_env.h"

namespace shell {

// The shell's own items land with their painters; until then the ids the HUD leaves draw nothing.
void info_text(ShellUiEnv&, const ui::UiState&, ui::DrawContext&, const ::assets::zone::MenuItem&, const ui::PixelRect&,
               const ui::Rgba&) {}

}  // namespace shell
