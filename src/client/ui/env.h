// What the menu system asks of the shell and of the drawing layer. The shell's environment grows here
// operation by operation as the menu routines that use them land; the font measures stand in for the
// drawing layer's until it provides its own.
#pragma once

#include <string>
#include <string_view>

#include "assets/zone/font.h"

namespace ui {

class UiEnv {
 public:
  virtual ~UiEnv() = default;
  // The dvar's text, empty when there is no such dvar.
  virtual std::string dvar_text(std::string_view name) const = 0;
};

namespace paint {

// The text's width in pixels at the text scale: the sum of its glyphs' advances (a character the font
// lacks adds nothing).
float text_width(const ::assets::zone::Font& font, std::string_view text, float text_scale);
// The font's line height in pixels at the text scale.
float text_height(const ::assets::zone::Font& font, float text_scale);

}  // namespace paint
}  // namespace ui
