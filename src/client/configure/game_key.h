// The installed game's key value, which unlocks the sealed stats files of stock profiles. It is fetched
// afresh for every sealed file and handed on only as key material; it is never logged, shown, written or
// kept. Where it is looked for is configured, with nothing built in: the key paths, and on Linux the key
// source, a registry text such as the system.reg of the Wine prefix the game was installed in. With no
// setting the answer is "not found", and a sealed file then falls back to the default stats.
//
//   auto material = configure::query_game_key(settings);  // none when no path gives a usable value
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/mpdata_crypt/seal.h"
#include "platform/registry.h"

namespace configure {

inline constexpr std::string_view kGameKeyValueName = "vexakey";

struct GameKeySettings {
  std::vector<std::string> key_paths;                // registry keys under the local machine, tried in order
  std::optional<std::filesystem::path> key_source;  // registry text read instead of the system registry
};

// Key material from a value's data: exactly 20 ASCII letters and digits (white space around it aside),
// of which the first 16 are used in their own case; none for anything else.
std::optional<mpdata_crypt::KeyMaterial> key_from_value(std::string_view data);

// Key material from what the registry tool prints for one key: the first non-blank line that begins, in
// ASCII lower case and after leading white space, with the value name is the value line, and its last word
// is the value. None when there is no such line or the word is not a key value.
std::optional<mpdata_crypt::KeyMaterial> key_from_tool_output(std::string_view tool_output);

// Each configured key path in turn through the registry; the first usable value wins.
std::optional<mpdata_crypt::KeyMaterial> query_game_key(const platform::Registry& registry,
                                                         const GameKeySettings& settings);
// The same through the configured key source when one is set (an unreadable source finds nothing), else
// through the system registry.
std::optional<mpdata_crypt::KeyMaterial> query_game_key(const GameKeySettings& settings);

}  // namespace configure
