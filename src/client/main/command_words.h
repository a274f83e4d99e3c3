// The two command-text operations the command line needs from the client's console grammar: the quoted
// form of a word and the words of a set command. They stand in one place so that the parser reads them
// the way the console does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client::main {

// In double quotes, with a double quote and a backslash escaped and a line end written as \n.
std::string quote_word(std::string_view text);
// The words of the text's first command when its first word is set, seta, sets or setu (any case).
std::optional<std::vector<std::string>> set_command_words(std::string_view text);

}  // namespace client::main
