// Turret arc limits, aim assist on brush models and the laser sight: flags and limits that the turret
// logic, the snapshots and the clients read.
#include <algorithm>
#include <cmath>

#include "server/game/turret.h"
#include "server/script/args.h"
#include "server/script/entity/entity.h"
#include "server/script/host.h"

namespace server::script::entity {
namespace {

// Script methods that set a turret's four arc limits and switch an entity's aim assist and laser
// flags. The public handlers carry no logic: they forward to set_arc, set_aim_assist or set_laser
// with a fixed side or a fixed 1 or 0. Each helper first resolves self to an entity number, then
// runs its own checks, and writes its field last, so a refused call changes nothing. Success
// returns a default value, and failure returns the error text.
enum class ArcSide : std::uint8_t { Left, Right, Top, Bottom };

// Top and right limits are 0 or below, bottom and left 0 or above, whatever the sign given; a NaN opens
// no arc, as a negative does not.
float stored_limit(ArcSide side, float degrees) {
  // The test must come before the clamp: std::min and std::max return their first argument when a
  // comparison with NaN is false, so a NaN would otherwise be stored as the limit.
  if (std::isnan(degrees)) return 0.0f;
  const bool negated = side == ArcSide::Right || side == ArcSide::Top;
  // A right arc of 45 gives min(-45, 0) = -45, and one of -10 gives min(10, 0) = 0. A left arc of
  // 60 stays 60, and one of -10 becomes 0.
  return negated ? std::min(-degrees, 0.0f) : std::max(degrees, 0.0f);
}

gsc::HostResult set_arc(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, const BuiltinCall& call,
                        ArcSide side) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  // The turret check precedes the argument, so an entity without turret data gets the turret error
  // even when the degrees are missing or of the wrong type.
  TurretInfo* turret = host.server.level.entities[*n].turret.get();
  if (turret == nullptr) return std::unexpected(std::string("entity is not a turret"));
  const auto degrees = param_float(call, 0);
  if (!degrees) return fail(degrees);
  const float limit = stored_limit(side, *degrees);
  switch (side) {
    case ArcSide::Left: turret->left_arc = limit; break;
    case ArcSide::Right: turret->right_arc = limit; break;
    case ArcSide::Top: turret->top_arc = limit; break;
    case ArcSide::Bottom: turret->bottom_arc = limit; break;
  }
  return gsc::Value{};
}

gsc::HostResult set_aim_assist(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, std::uint8_t on) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  GameEntity& e = host.server.level.entities[*n];
  // The check guards both directions: disabling is refused on other shapes too, although it would
  // only write 0.
  if (e.shape.tag != 1) return std::unexpected(std::string("Currently only supported on entities with brush models"));
  e.aim_assist = on;
  return gsc::Value{};
}

gsc::HostResult set_laser(ScriptHostContext& host, std::uint16_t self, std::uint8_t kind, std::uint8_t on) {
  const auto n = self_entity(host.server, self, kind);
  if (!n) return fail(n);
  // Unlike aim assist, the laser has no shape or turret condition; resolving self is the only
  // check.
  host.server.level.entities[*n].laser = on;
  return gsc::Value{};
}

}  // namespace

gsc::HostResult setleftarc(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                           const BuiltinCall& call) {
  return set_arc(host, self, kind, call, ArcSide::Left);
}

gsc::HostResult setrightarc(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                            const BuiltinCall& call) {
  return set_arc(host, self, kind, call, ArcSide::Right);
}

gsc::HostResult settoparc(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                          const BuiltinCall& call) {
  return set_arc(host, self, kind, call, ArcSide::Top);
}

gsc::HostResult setbottomarc(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                             const BuiltinCall& call) {
  return set_arc(host, self, kind, call, ArcSide::Bottom);
}

gsc::HostResult enableaimassist(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                const BuiltinCall&) {
  return set_aim_assist(host, self, kind, 1);
}

gsc::HostResult disableaimassist(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind,
                                 const BuiltinCall&) {
  return set_aim_assist(host, self, kind, 0);
}

gsc::HostResult laseron(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return set_laser(host, self, kind, 1);
}

gsc::HostResult laseroff(ScriptHostContext& host, gsc::Vm&, std::uint16_t self, std::uint8_t kind, const BuiltinCall&) {
  return set_laser(host, self, kind, 0);
}

}  // namespace server::script::entity
