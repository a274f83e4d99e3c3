// What the client's effects self-test looks for in the synthetic install: the map it plays on (mp_ruins as
// main_job_install() draws it, maps.h: open to the sky, so a trace from the top of the world finds its floor,
// with a crate standing in the open as a static model), the names its bolted-effects checks bolt, and the ways
// the install's effects may be broken for the tests of the failures it reports. The effects and weapons
// themselves are the install's own (weapons_content.h).
#pragma once

#include <string_view>

#include "testkit/install/synthetic_install.h"

namespace testkit {

inline constexpr std::string_view kFxSelftestMap = "mp_ruins";
// The crate, in the south-east quarter of the room, away from the wall and the ledge.
inline constexpr ZoneWriter::Vec3 kFxCrateOrigin{400, -300, 0};
inline constexpr ZoneWriter::Vec3 kFxCrateMins{-24, -24, 0};
inline constexpr ZoneWriter::Vec3 kFxCrateMaxs{24, 24, 32};

// What the bolted-effects checks bolt and to what: the only effect with a long-lived element that follows its
// effect, the first model with a "tag_origin", the plane, and the projectile model of "c4_mp", tagged "tag_fx".
inline constexpr std::string_view kFxBoltedEffect = "misc/fx_selftest_bolted_glow";
inline constexpr std::string_view kFxBoltedModel = "aa_fx_selftest_bolt_prop";
inline constexpr std::string_view kFxBoltedPlane = "vehicle_mig29_desert";
inline constexpr std::string_view kFxBoltedCharge = "projectile_fx_selftest_c4";

// How the install's effects may be broken, for the tests of the failures the self-test reports
// (main_job_install(faults)).
struct FxContentFaults {
  bool explosion_never_ends = false;  // the explosion's sprite lives far past the 90 s the check waits
  bool without_explosion = false;     // no explosion effect at all
};

}  // namespace testkit
