// The effects self-test, `orvik --fx-selftest`: plays effects on the install's real content without a
// window and checks what the effect layer draws and how it ends. It loads the map's content and render
// world, builds the client-side collision world over its clip map, finds a test spot (a drawn, walkable
// floor) and then runs its checks in a fixed order, each on an effect state of its own. A check never stops
// at the first bad value: it records its measurements under fixed keys and appends one line per missed
// limit; only a failed set-up step ends the run early, with that one message. Client only.
//
//   const auto result = fx_selftest::run(install, "mp_ruins", make_game);
//   if (!result) fmt::print(stderr, "fx selftest failed: {}\n", fmt::join(result.error(), "; "));
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/zone/gfx_world.h"
#include "client/fx_selftest/bolted.h"
#include "content/registry.h"
#include "fx/vec.h"
#include "sim/cm/trace_world.h"

namespace fx_selftest {

inline constexpr std::string_view kDefaultMap = "mp_ruins";
inline constexpr std::string_view kTestWeapon = "ak47_mp";
// The checks' effect states advance in frames of this length, at absolute times from the check's start.
inline constexpr std::int32_t kFrameMs = 50;
// The explosion point stands this high over the test spot.
inline constexpr float kBlastHeight = 60;

// The report object when every check passed, else every failure in the order the checks ran. The
// bolted-effects checks run the server game that `make_game` makes; without one they fail.
std::expected<nlohmann::json, std::vector<std::string>> run(const std::filesystem::path& install,
                                                             const std::string& map,
                                                             const BoltedGameMaker& make_game = {});

// What the checks leave: the measurements by key (in byte order of the keys) and the failure lines.
struct Report {
  nlohmann::json metrics = nlohmann::json::object();
  std::vector<std::string> failures;
};
// Told the name of each step as it begins ("set-up", then each check's, "explosion" to "bolted effects", in
// the run's order) and "end" once the run is over: a caller that times the run reads each step's share from
// the gaps between the calls.
using StepWatch = std::function<void(std::string_view step)>;
// The checks' report, or the one message of the set-up step or the fatal check that stopped the run.
std::expected<Report, std::string> run_checks(const std::filesystem::path& install, const std::string& map,
                                              const BoltedGameMaker& make_game = {}, const StepWatch& watch = {});

// Where the checks play: a walkable floor point with drawn geometry under it, its normal, and the point
// kBlastHeight above it.
struct TestSpot {
  fx::Vec3 floor{};
  fx::Vec3 normal{};
  fx::Vec3 blast{};
};
// The first of 40 × 40 columns over the bounds (x outer) whose downward point trace hits a floor with a
// normal z above 0.9, not starting in solid, with a drawn, markable world triangle within 2 units of it.
std::optional<TestSpot> find_test_spot(const sim::cm::TraceWorld& world, const assets::zone::GfxWorld& render_world);
// The first of 60 × 60 columns (x outer) whose floor is level for 200 units around it: eight floors at 45°
// steps, each found from 40 units over the centre's height, lie within 20 units of it.
std::optional<fx::Vec3> find_wide_floor(const sim::cm::TraceWorld& world, const assets::zone::GfxWorld& render_world);
// The first of 16 headings, 22.5° apart and 10° up, whose 1,000-unit trace from `from` is clear: its view
// angles (pitch, yaw, roll in degrees).
std::optional<fx::Vec3> find_open_air(const sim::cm::TraceWorld& world, const fx::Vec3& from);

// The kinds of the elements of the first effect of the content (in its listing order) whose name matches,
// ASCII case ignored, counted by kind name ("sprite_billboard", ..., "runner"); none without such an effect.
std::optional<nlohmann::json> element_kinds(const content::ContentRegistry& content, std::string_view name);
std::string_view element_kind_name(std::uint8_t code);

}  // namespace fx_selftest
