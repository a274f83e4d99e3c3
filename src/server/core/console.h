// Console text outside the run loop's buffer: running a text of commands at once, the listen client's
// console lines that belong to the in-process server, configuration files (the work of "exec"), and the
// start-up words of a listen server.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct Server;

// The server's console commands, in the order "cmdlist" shows them.
inline constexpr std::array<std::string_view, 65> kCommandNames = {
    "set", "seta", "sets", "setu", "exec", "echo", "wait", "quit", "killserver", "vstr", "map", "devmap",
    "map_restart", "fast_restart", "map_rotate", "status", "serverinfo", "systeminfo", "bots", "expect", "until",
    "devtele", "devrun", "devgrenade", "devhardpoint", "devradar", "devheli", "devkill", "devshoot", "devbotfire",
    "devobjective", "devline", "clientkick", "tempbanclient", "devperk", "banclient", "onlykick", "kick",
    "tempbanuser", "banuser", "unbanuser", "dumpuser", "say", "tell", "heartbeat", "gamecompletestatus", "toggle",
    "togglep", "reset", "setfromdvar", "dvar_bool", "dvar_int", "dvar_float", "cvarlist", "dvarlist", "dvardump",
    "setperk", "writeconfig", "writedefaults", "meminfo", "cmdlist", "con_showchannel", "con_hidechannel",
    "con_channellist", "con_visiblechannellist"};

// The first failing command's error text; the commands after it do not run.
std::optional<std::string> exec_text(Server& server, std::string_view text);
// None when the line is not for the server, else what the server printed while running it.
std::optional<std::string> exec_server_line(Server& server, std::string_view line);
bool is_server_command(std::string_view word);
// Queues the file's commands at the front of the buffer, or "couldn't exec {}".
std::optional<std::string> exec_config_file(Server& server, std::string_view name);
std::vector<std::string> listen_start_args(std::uint16_t port, std::optional<std::string_view> mod_name);

}  // namespace server
