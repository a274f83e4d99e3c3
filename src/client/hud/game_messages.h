// The HUD's side of the game frame's messages: printed texts go to the message windows, chat lines to the
// chat, obituaries to the kill feed (and, for the local player's own kills and deaths, the centre message)
// of the shell's `HudView`, stamped with its clock. Each frame's obituary weapons get their kill icons
// looked up together before the lines are made.
//
//   hud::feed::GameMessages messages(view, ui.assets, registry);
//   netplay::live::GameParts parts{..., .messages = &messages};
//
// Server texts are localized as pieces, never used as format strings. Main thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/hud/view.h"
#include "client/netplay/hud_messages.h"
#include "client/ui/assets.h"
#include "content/registry.h"

namespace hud::feed {

// A print of kind normal goes to window 0 beside the kill feed, bold to window 1, console to no window.
inline constexpr std::uint32_t kGameMessageWindow = 0;
inline constexpr std::uint32_t kBoldMessageWindow = 1;

class GameMessages final : public netplay::HudMessages {
 public:
  GameMessages(HudView& view, const ui::UiAssets& strings, const content::ContentRegistry& content)
      : view_(view), strings_(strings), content_(content) {}

  void print(const net::ui::command::Print& print) override;
  void chat(const net::ui::command::Chat& chat) override;
  void obituaries(std::span<const net::ui::command::Obituary> obituaries) override;

 private:
  HudView& view_;
  const ui::UiAssets& strings_;
  const content::ContentRegistry& content_;
  std::vector<std::optional<std::string>> weapons_;  // the frame's obituary weapons, their room kept
};

}  // namespace hud::feed
