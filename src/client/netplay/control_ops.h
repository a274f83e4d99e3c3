// The game state's side of the control channel: the state document's game sections by name, the entity
// watch (started, replayed from the held snapshots, cleared), the effect demo, the default shell shock,
// subtitles, and the hand-out of newly precached models to the renderer. Each acts on a Netplay; the callers
// answer null or an error of their own when there is none.
//
//   document[name] = netplay::query(netplay, name);   // null for a name the game does not answer
//
// Client only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/netplay/netplay.h"
#include "devctrl/protocol.h"

namespace netplay {

inline constexpr std::string_view kWatchNeedsNumber = "watch needs the entity's number (or clear)";
inline constexpr std::string_view kWatchModel = "watch's model is a model index";
inline constexpr std::string_view kWatchFrom = "watch's from is a snapshot number";

// A section by its exact name: "fx", "net", "look", "sound", "watch", "player", "events", "report",
// "entities", "scoreboard"; null for any other. A read: a driver `wait` asks for the default sections
// every frame.
devctrl::Json query(const Netplay& netplay, std::string_view section);
// {"world": kind name → count, "own": predicted event code (decimal text) → count}.
devctrl::Json events_report(const Netplay& netplay);
// The watch's numbers and lists; null without a watch.
devctrl::Json report_watch(const Netplay& netplay);

// The level fade as the sound engine keeps it; none without a running engine or before a level fade.
std::optional<LevelFade> level_fade_probe(const Netplay& netplay);
// The control op "bobmark": the statistics' largest view bob starts again from 0.
void reset_bob_max(Netplay& netplay);

// {"clear": true} removes the watch; otherwise a start with "number", "model" and "from". On an error the
// old watch stays.
std::expected<devctrl::Json, std::string> watch(Netplay& netplay, const devctrl::Json& args);

// Replaces the demo's effect and clears its started flag, so it plays at once.
void set_fx_demo(Netplay& netplay, std::optional<std::string> name);
// Queues the server command ShellShock "default" for that long, as if the server had sent it.
void shellshock(Netplay& netplay, std::int32_t ms);
void show_subtitle(Netplay& netplay, std::string_view text, std::int32_t ms);
// Each precached model once per Netplay; an index is marked before its model is looked up, so a missing
// model is not looked up again.
std::vector<std::shared_ptr<const assets::zone::XModel>> take_new_models(Netplay& netplay);

}  // namespace netplay
