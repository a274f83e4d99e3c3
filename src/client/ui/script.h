// The menus' script language split into commands: 'play mouse_click; setdvar ui_x 1; open main' gives
// (play, mouse_click), (setdvar, ui_x, 1), (open, main). The common commands take a known number of words,
// so they may follow one another without ';'; every other command runs to the next ';'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::script {

using Command = std::vector<std::string>;

// Never fails; an unclosed quote takes the rest of the text as one word and is logged.
std::vector<Command> parse(std::string_view text);

// The word count of a command word (ASCII case ignored), the command word included; 0 for an open-ended one.
std::size_t word_count(std::string_view command_word);

}  // namespace ui::script
