// Line, sight and box traces for scripts. They read the level's collision world and change nothing.
#include <array>
#include <cmath>
#include <string_view>

#include "server/core/game.h"
#include "server/script/args.h"
#include "server/script/funcs/funcs.h"
#include "server/script/host.h"

namespace server::script {
namespace {

// The mask decides what a trace can hit. Bullet and sight masks may be narrowed by trace_args,
// while the physics mask is used as it stands.
constexpr std::uint32_t kBulletMask = 0x2806831;
constexpr std::uint32_t kSightMask = 0x2801803;
constexpr std::uint32_t kPhysicsMask = 0x820011;
// A hit-characters flag of 0 narrows the mask to this, which drops the player bodies among others.
constexpr std::uint32_t kNoCharactersMask = 0x807FFF;
constexpr std::string_view kNoMap = "no map is loaded";

// As both corners of a box this gives it no size, so a sweep with it follows a single point.
constexpr Vec3 kPoint{};
// The box is 30 wide, 30 deep and 70 high. Its lowest z is 0, so a traced position is the middle
// of the box's underside.
constexpr Vec3 kPlayerMins{-15.0f, -15.0f, 0.0f};
constexpr Vec3 kPlayerMaxs{15.0f, 15.0f, 70.0f};

// By the surface type in bits 20 to 24 of the surface flags.
constexpr std::array<std::string_view, 32> kSurfaceNames = {
    "default", "bark",    "brick",    "carpet",  "cloth",   "concrete", "dirt",   "flesh",
    "foliage", "glass",   "grass",    "gravel",  "ice",     "metal",    "mud",    "paper",
    "plaster", "rock",    "sand",     "snow",    "water",   "wood",     "asphalt", "ceramic",
    "plastic", "rubber",  "cushion",  "fruit",   "paintedmetal", "default", "default", "default"};
// Guards the order of the table: a name added or dropped near the front would shift the later
// ones. The "default" entries at the end bring it to 32, so a five-bit index cannot run past it.
static_assert(kSurfaceNames[21] == "wood" && kSurfaceNames[28] == "paintedmetal");

// The values index kKeyNames and TraceTexts::keys, so the order here and in kKeyNames must stay
// the same.
enum class TraceKey : std::uint8_t { Fraction, Position, Entity, Normal, SurfaceType };
constexpr std::array<std::string_view, 5> kKeyNames = {"fraction", "position", "entity", "normal", "surfacetype"};

// The result's keys and texts are made once per thread and shared by every result after, so a trace
// allocates only its array.
struct TraceTexts {
  std::array<gsc::StringHandle, kKeyNames.size()> keys;
  std::array<gsc::StringHandle, kSurfaceNames.size()> surfaces;
  gsc::StringHandle none;
  TraceTexts() {
    for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = gsc::value::make_text(kKeyNames[k]);
    for (std::size_t s = 0; s < surfaces.size(); ++s) surfaces[s] = gsc::value::make_text(kSurfaceNames[s]);
    none = gsc::value::make_text("none");
  }
};

// Built on a thread's first use and kept until that thread ends, so no handle in it is shared
// between threads through this table.
const TraceTexts& trace_texts() {
  thread_local const TraceTexts texts;
  return texts;
}

gsc::ArrayKey key(TraceKey k) { return gsc::ArrayKey::from_text(trace_texts().keys[static_cast<std::size_t>(k)]); }

// Must be asked before server.game is used, since the pointer can be null and a game can exist
// without a world.
bool has_map(const Server& server) { return server.game != nullptr && server.game->has_world(); }

// f is not clamped: 0 gives a, and a value above 1 would go past b.
Vec3 lerp(const Vec3& a, const Vec3& b, float f) {
  return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

Vec3 unit_direction(const Vec3& from, const Vec3& to) {
  const Vec3 d = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // When start and end coincide there is no direction; dividing by the zero length would give NaN
  // in each component.
  if (length == 0.0f) return {};
  return {d[0] / length, d[1] / length, d[2] / length};
}

gsc::Value vector(const Vec3& v) { return gsc::Value::make_vector(v[0], v[1], v[2]); }

// Shared by the two yes-or-no traces, which differ just in their mask. Arguments are read before
// the map is checked, so a bad argument is reported even with no map loaded.
gsc::HostResult sight_passed(ScriptHostContext& host, const BuiltinCall& call, std::uint32_t mask) {
  const auto args = trace_args(call, mask);
  if (!args) return fail(args);
  if (!has_map(host.server)) return std::unexpected(std::string(kNoMap));
  const bool passed = host.server.game->sight_trace_passed(args->start, args->end, kPoint, kPoint, args->ignored,
                                                           kNoEntity, args->mask);
  return gsc::Value::make_int(passed ? 1 : 0);
}

}  // namespace

// Reads start, end, the hit-characters flag and an optional entity to ignore. The first three are
// required, and the first bad one decides the error.
Param<TraceArgs> trace_args(const BuiltinCall& call, std::uint32_t mask) {
  const auto start = param_vector(call, 0);
  if (!start) return fail(start);
  const auto end = param_vector(call, 1);
  if (!end) return fail(end);
  const auto hit_characters = param_int(call, 2);
  if (!hit_characters) return fail(hit_characters);
  TraceArgs args{to_floats(*start), to_floats(*end), kNoEntity, mask};
  if (call.args.size() >= 4) {
    // A fourth argument that names no live entity is not an error; the trace then ignores nobody.
    if (const auto ignored = live_entity_number(call, 3)) args.ignored = *ignored;
  }
  // The AND can only take bits away, so the caller's mask is never widened: 0x2806831 becomes
  // 0x806831. Any flag other than 0 leaves the mask whole.
  if (*hit_characters == 0) args.mask &= kNoCharactersMask;
  return args;
}

// Sweeps a box from start to end and returns where it stopped, not what it struck. No entity is
// left out of the sweep.
Param<Vec3> physics_trace(const Server& server, const BuiltinCall& call, const Vec3& mins, const Vec3& maxs) {
  const auto start = param_vector(call, 0);
  if (!start) return fail(start);
  const auto end = param_vector(call, 1);
  if (!end) return fail(end);
  if (!has_map(server)) return std::unexpected(std::string(kNoMap));
  const Vec3 from = to_floats(*start);
  const Vec3 to = to_floats(*end);
  const WorldTrace trace = server.game->sweep_box(from, to, mins, maxs, kNoEntity, kPhysicsMask);
  // The fraction is the share of the path covered: from z 100 to z 0, a fraction of 0.25 ends at z
  // 75.
  return lerp(from, to, trace.fraction);
}

namespace funcs {

// Returns an array with fraction, position, normal and surfacetype, and an entity key when one was
// struck. Scripts must therefore expect that key to be missing.
gsc::HostResult bullettrace(ScriptHostContext& host, gsc::Vm& vm, const BuiltinCall& call) {
  const auto args = trace_args(call, kBulletMask);
  if (!args) return fail(args);
  const Server& server = host.server;
  if (!has_map(server)) return std::unexpected(std::string(kNoMap));
  const WorldTrace trace = server.game->trace_line(args->start, args->end, args->ignored, args->mask);
  // An ordered test: a NaN fraction takes the hit's side.
  const bool missed = trace.fraction >= 1.0f;

  gsc::Value result = gsc::value::new_array();
  gsc::ScriptArray& array = gsc::value::make_unique_array(result);
  gsc::value::array_set(array, key(TraceKey::Fraction), gsc::Value::make_float(trace.fraction));
  gsc::value::array_set(array, key(TraceKey::Position), vector(lerp(args->start, args->end, trace.fraction)));
  // The world, nothing, or a number that names no live slot leaves the key out.
  if (trace.entity < server.level.entities.size() && server.level.entities[trace.entity].in_use()) {
    // The number is checked against the table size and for a slot in use before it becomes a
    // script value, so the script is not handed an entity that does not exist.
    gsc::value::array_set(array, key(TraceKey::Entity), game::entity_value(vm, trace.entity));
  }
  // A miss has no surface, so the normal key then carries the unit direction of the trace itself,
  // or zeros if start and end are equal.
  gsc::value::array_set(array, key(TraceKey::Normal),
                        vector(missed ? unit_direction(args->start, args->end) : trace.normal));
  const TraceTexts& texts = trace_texts();
  // Surface flags of 0x1500000 shift down to 21, which is "wood". The 0x1F keeps higher flag bits
  // out of the index. A miss gives "none", which differs from the "default" of a struck surface of
  // type 0.
  const gsc::StringHandle& surface = missed ? texts.none : texts.surfaces[(trace.surface_flags >> 20) & 0x1F];
  gsc::value::array_set(array, key(TraceKey::SurfaceType), gsc::Value::make_string(surface));
  return result;
}

gsc::HostResult bullettracepassed(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return sight_passed(host, call, kBulletMask);
}

gsc::HostResult sighttracepassed(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  return sight_passed(host, call, kSightMask);
}

gsc::HostResult physicstrace(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto end = physics_trace(host.server, call, kPoint, kPoint);
  if (!end) return fail(end);
  return vector(*end);
}

// Same path as physicstrace but with the player's box, so it can stop earlier, where a point would
// slip through a gap narrower than the box.
gsc::HostResult playerphysicstrace(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto end = physics_trace(host.server, call, kPlayerMins, kPlayerMaxs);
  if (!end) return fail(end);
  return vector(*end);
}

}  // namespace funcs
}  // namespace server::script
