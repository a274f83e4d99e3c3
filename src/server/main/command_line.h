// orvik-server's command line. Three passes each take their options out of the list and leave the rest,
// in order, for the next: the control options, the install folder, then the options that stand for a cvar
// (each becomes "+set" <cvar> <value>). Whatever remains ("+set", "+exec", "+map", unknown options) reaches
// the server unchanged, after the defaults "+set g_log games_mp.log" and the cvar options' words.
//
// An option's value follows its first "=" in the same argument, or else is the next argument, whatever
// that holds; it is missing only at the end of the list.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server::main {

struct CvarOption {
  std::string_view option;
  std::string_view cvar;
};

inline constexpr std::array<CvarOption, 4> kCvarOptions = {{
    {"--webtransport", "net_wt"},
    {"--wt-cert", "net_wt_cert"},
    {"--wt-key", "net_wt_key"},
    {"--wt-info", "net_wt_info"},
}};

inline constexpr std::string_view kUsage =
    "usage: orvik-server [--install dir] [+set name value] [+exec file.cfg] [+map name]\n"
    "       [--webtransport [host:]port [--wt-cert cert.pem --wt-key key.pem] [--wt-info info.json]]\n"
    "       [--control port [--control-file address-file]]\n"
    "install: --install, $VEXA_PATH, the folder orvik remembered, Steam, ./VEXA\n"
    "control: line JSON on loopback TCP; port 0 picks a free port (off by default)\n";

struct CommandLine {
  std::optional<std::uint16_t> control_port;
  std::optional<std::filesystem::path> control_file;
  std::optional<std::filesystem::path> install;
  // The start-up words without the sv_pure ones, which go in front just before the server is made.
  std::vector<std::string> words;
};

// The arguments without the program's name; a refusal is the text to print.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args);

// Any word exactly "--help" or "-h", wherever it stands (also as the value of a "+set").
bool asks_for_help(std::span<const std::string> words);

// The words the server is made with: "+set sv_pure 1" first.
std::vector<std::string> server_words(std::span<const std::string> words);

}  // namespace server::main
