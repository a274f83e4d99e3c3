// The console's print channels: 25 named channels, of which the user shows or hides any by name with the
// wildcards * and ?, through the commands con_channellist, con_visiblechannellist, con_showchannel and
// con_hidechannel. The client and the server each keep their own visibility mask and hand it to the command
// handler; the client's console shows log warnings and errors only while the channel "error" is visible.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

// Bit i set: channel i is visible. Bit 0 belongs to dontfilter, which is never listed.
using ChannelMask = std::uint32_t;

inline constexpr std::array<std::string_view, 25> kChannelNames = {
    "dontfilter", "error", "gamenotify", "boldgame", "subtitle", "obituary", "logfile_only", "console_only",
    "gfx",        "sound", "files",      "devgui",   "profile",  "ui",       "client",       "server",
    "system",     "playerweap", "ai",    "anim",     "physics",  "fx",       "leaderboards", "parserscript",
    "script"};

enum class WildcardCase : std::uint8_t { Ignore, Exact };
// Whether ? stands for any one character or only for itself (patterns that hold ? as a plain byte, such as
// the hardware names of the preset table).
enum class WildcardQuestion : std::uint8_t { AnyOne, Plain };

// The whole name must match: * matches any run (also none), ? any one character, every other character the
// same one, ignoring ASCII case unless `Exact` asks for equal bytes. One linear matcher for every listing
// that filters names, so that all of them answer a pattern the same way.
bool wildcard_match(std::string_view pattern, std::string_view name, WildcardCase letter_case = WildcardCase::Ignore,
                    WildcardQuestion question = WildcardQuestion::AnyOne);

// Shows or hides every channel the pattern matches; returns the reply lines.
std::vector<std::string> set_channel_visibility(ChannelMask& mask, std::string_view pattern, bool show);

// A program's starting mask: every named channel visible.
ChannelMask show_all_channels();

// The four channel commands, the command name as typed: none when it is none of them (the caller tries its
// other commands), else the reply lines in order.
std::optional<std::vector<std::string>> con_visiblechannellist(ChannelMask& mask, std::string_view command,
                                                               std::span<const std::string> args);

}  // namespace logging
