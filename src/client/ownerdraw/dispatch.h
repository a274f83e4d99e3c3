// The HUD menus' owner-draw items: the shell offers every owner-draw id here first; the ids of the HUD are
// handled (counted in the HUD state's `drawn` and drawn by their item routine) and everything else is left
// to the shell's own owner-draws. The HUD items draw only while the HUD state is live and `hud_enable` is
// on, except the microphone meter, which the voice settings menu shows at any time.
//
//   const bool handled = ownerdraw::draw({hud, dvars, env}, ui, ctx, item, rect, colour);
//
// Client only; main thread, inside the menu painter's pass.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "assets/zone/menu.h"
#include "client/hud/view.h"
#include "client/hudstate/state.h"
#include "client/input/cvar.h"
#include "client/ownerdraw/settings.h"
#include "client/ui/draw.h"
#include "client/ui/env.h"
#include "client/ui/items.h"
#include "client/ui/state.h"

namespace ownerdraw {

// What the shell hands the dispatcher: the client's HUD state, its dvars, the key binds (through the
// shell's UiEnv) and the compass objectives of the client game state's view.
struct DrawEnv {
  hudstate::HudState& hud;
  const input::DvarTable& dvars;
  const ui::UiEnv& keys;
  std::span<const ::hud::ObjectiveView> objectives{};
};

// The key texts the hints show, as the player reads them.
struct HintKeys {
  std::string breath;   // first bound of "+holdbreath", "+melee_breath", "+breath_sprint"
  std::string stand;    // first bound of "+gostand", "+moveup"
  std::string use;      // "+activate"
  std::string grenade;  // "+frag"
};
HintKeys hint_keys(const ui::UiEnv& keys, const ui::UiAssets& store);

// One item's drawing inputs; it owns nothing.
struct OwnerDrawContext {
  const ui::UiState& paint;
  ui::DrawContext& ui2d;
  const ::assets::zone::MenuItem& item;
  std::uint32_t id = 0;
  HudSettings settings;
  ui::PixelRect rect;
  ui::Rgba colour{1, 1, 1, 1};
  const HintKeys* keys = nullptr;  // set for the hints (71, 72, 80)
};

// True when `id` is one of the HUD's owner-draws, whether or not anything is drawn for it.
bool handles(std::uint32_t id);

// Handles the item when its id is the HUD's: true then, false (nothing read or drawn) otherwise.
bool draw(const DrawEnv& env, const ui::UiState& paint, ui::DrawContext& ui2d, const ::assets::zone::MenuItem& item,
          std::uint32_t id, const ui::PixelRect& rect, const ui::Rgba& colour);

// The localized text of the key, or the key itself when the store has none.
std::string localize_or_key(const ui::UiState& paint, std::string_view key);
// The weapon's name, and " / " with its second name when it has one, each localized or kept as the key.
std::string weapon_text(const ui::UiState& paint, const hudstate::WeaponHud& weapon);

}  // namespace ownerdraw
