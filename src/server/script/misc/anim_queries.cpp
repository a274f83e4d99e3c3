// What scripts ask of the loaded animations: their length and their notes.
#include <fmt/format.h>

#include "content/registry.h"
#include "server/script/args.h"
#include "server/script/host.h"
#include "server/script/misc/misc.h"

namespace server::script {
namespace {

using gsc::HostResult;
using gsc::Value;

struct AnimRecord {
  float length = 0.0f;  // seconds
  std::shared_ptr<const content::AnimInfo> info;  // the notes; none when only the animation itself is known
};

// The animation argument as the loaded zones describe it. The zones keep the length and notes of every
// animation, also of those the server keeps no frames of.
Param<AnimRecord> param_anim_record(const Server& server, const BuiltinCall& call, std::size_t index) {
  if (index >= call.args.size() || call.args[index].kind() != gsc::ValueKind::Animation) {
    return detail::param_error(call, index, "an anim");
  }
  const content::ContentRegistry* registry = content_registry(server);
  if (auto info = registry ? content::find_slot5_asset(*registry, call.args[index].text().view()) : nullptr) {
    const float length = info->length;
    return AnimRecord{length, std::move(info)};
  }
  const auto parts = param_animation(server, call, index);
  if (!parts) return fail(parts);
  return AnimRecord{static_cast<float>((*parts)->num_frames) / (*parts)->rate_values[0], nullptr};
}

std::span<const content::Notetrack> notes_of(const AnimRecord& record) {
  if (!record.info) return {};
  return record.info->notetracks;
}

}  // namespace

namespace misc {

HostResult getanimlength(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto record = param_anim_record(host.server, call, 0);
  if (!record) return fail(record);
  return Value::make_float(record->length);
}

HostResult animhasnotetrack(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto note = param_string(call, 1);
  if (!note) return fail(note);
  const auto record = param_anim_record(host.server, call, 0);
  if (!record) return fail(record);
  for (const content::Notetrack& n : notes_of(*record)) {
    if (n.name && *n.name == *note) return Value::make_int(1);
  }
  return Value::make_int(0);
}

HostResult getnotetracktimes(ScriptHostContext& host, gsc::Vm&, const BuiltinCall& call) {
  const auto note = param_string(call, 1);
  if (!note) return fail(note);
  const auto record = param_anim_record(host.server, call, 0);
  if (!record) return fail(record);
  Value times = gsc::value::new_array();
  gsc::ScriptArray& out = gsc::value::make_unique_array(times);
  std::int32_t next = 0;
  for (const content::Notetrack& n : notes_of(*record)) {
    if (n.name && *n.name == *note) gsc::value::array_set(out, gsc::ArrayKey::from_int(next++), Value::make_float(n.time));
  }
  return times;
}

}  // namespace misc
}  // namespace server::script
