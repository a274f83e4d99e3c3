/*
 * Turns a map's two level scripts into spawned effects and a list of loop sounds by searching the
 * text for fixed patterns. load_map_effects drives the work: read_mapping builds a table from
 * effect key to effect path, split_createfx cuts the second script into entries, and read_one_shot
 * joins an entry with the table to make a placement. Spawning comes last, after the entries have
 * been read. The parsing helpers return views into the script text, so the holders that own the
 * texts must outlive those views.
 */
#include "client/ambient/ambient.h"

#include <algorithm>
#include <limits>

#include "logging/log.h"
#include "sim/skel/math.h"
#include "util/ascii.h"
#include "util/decimal.h"
#include "util/saturate.h"
#include "util/utf8.h"

namespace ambient {
namespace {

constexpr std::string_view kEffectPrefix = "level._effect[";
constexpr std::string_view kLoadFx = "loadfx";
constexpr std::string_view kOneShotMarker = "ent = maps\\mp\\_utility::createOneshotEffect";
constexpr std::string_view kLoopSoundMarker = "ent = maps\\mp\\_createfx::createLoopSound();";
// split_createfx steps over either marker with kOneShotMarker.size(), so the two lengths must stay
// equal or loop sound entries would start at the wrong place.
static_assert(kOneShotMarker.size() == 43 && kLoopSoundMarker.size() == 43);

using Mapping = std::map<std::string, std::string, std::less<>>;

// substr throws for a position beyond the end, so such a position gives an empty view here
// instead.
std::string_view after(std::string_view text, std::size_t position) {
  return position >= text.size() ? std::string_view{} : text.substr(position);
}

std::string_view drop_leading_space(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\v\f\r");
  return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

// The first quoted text after the quoted key, or none.
std::optional<std::string_view> quoted_after(std::string_view entry, std::string_view quoted_key) {
  const auto at = entry.find(quoted_key);
  if (at == std::string_view::npos) return std::nullopt;
  return first_quoted(after(entry, at + quoted_key.size()));
}

// Takes what lies between the first "=" after the key and the next ";", so "delay" ] = -15; gives
// -15. A word in place of the number gives none.
std::optional<float> delay_seconds(std::string_view entry) {
  const auto key = entry.find("\"delay\"");
  if (key == std::string_view::npos) return std::nullopt;
  const auto equals = entry.find('=', key);
  if (equals == std::string_view::npos) return std::nullopt;
  const auto end = entry.find(';', equals);
  if (end == std::string_view::npos) return std::nullopt;
  return util::parse_float(util::trim_unicode(entry.substr(equals + 1, end - equals - 1)));
}

fx::Axes axes_of(const std::array<float, 3>& angles) {
  const sim::skel::Axes a = sim::skel::angle_vectors({angles[0], angles[1], angles[2]});
  // angle_vectors yields a right vector while fx::Axes wants left in second place, hence the
  // negation.
  return {fx::Vec3{a.forward[0], a.forward[1], a.forward[2]}, fx::Vec3{-a.right[0], -a.right[1], -a.right[2]},
          fx::Vec3{a.up[0], a.up[1], a.up[2]}};
}

// The definition a path names; a reference to another zone's effect counts as missing.
fx::EffectDefRef usable_def(const fx::FxSystem& system, std::string_view path) {
  if (!system.library) return nullptr;
  fx::EffectDefRef def = fx::find_def(*system.library, path);
  if (def && def->name && def->name->starts_with(',')) return nullptr;
  return def;
}

std::optional<std::string_view> read_text(const content::ContentRegistry& content, const std::string& path,
                                          std::string_view missing, std::string_view not_utf8, std::string_view map,
                                          bool with_path, assets::zone::SharedText& holder) {
  // The caller's holder owns the text and the returned view points into it, so the holder must
  // live as long as the view is used.
  holder = content::find_rawfile_text(content, path);
  std::string_view problem;
  if (!holder) {
    problem = missing;
  } else if (!util::is_valid_utf8(*holder)) {
    problem = not_utf8;
  } else {
    return std::string_view(*holder);
  }
  if (with_path) {
    logging::warn(kTarget, problem, {{"map", map}, {"path", std::string_view(path)}});
  } else {
    logging::warn(kTarget, problem, {{"map", map}});
  }
  return std::nullopt;
}

void read_mapping(std::string_view text, std::string_view map, Mapping& mapping) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Advances before any continue, so a skipped line cannot stall the loop. A last line without a
    // newline leaves the text empty and ends it.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = drop_leading_space(line);
    // The prefix must open the line, which also rules out a definition behind "//".
    if (!line.starts_with(kEffectPrefix)) continue;
    const std::string_view rest = line.substr(kEffectPrefix.size());
    const auto load = rest.find(kLoadFx);
    if (load == std::string_view::npos) continue;
    // Looks for the key only before loadfx. With an unquoted key, a search of the whole line would
    // take the effect path for the key; this way the line is skipped without a warning.
    const std::optional<std::string_view> key = first_quoted(rest.substr(0, load));
    if (!key) continue;
    const std::string_view call = after(rest, load + kLoadFx.size());
    const auto paren = call.find('(');
    const std::optional<std::string_view> path =
        paren == std::string_view::npos ? std::nullopt : first_quoted(after(call, paren + 1));
    if (!path) {
      logging::warn(kTarget, "malformed map effect definition", {{"map", map}});
      continue;
    }
    // A key defined twice keeps its last path.
    mapping.insert_or_assign(std::string(*key), std::string(*path));
  }
}

// The reason a one-shot entry is not placed, or none with the placement filled in.
std::optional<std::string_view> read_one_shot(std::string_view entry, const Mapping& mapping, const fx::FxSystem& system,
                                              std::string_view map, std::string_view createfx_path,
                                              AmbientPlacement& out) {
  // The checks run in a fixed order and the first failure decides the warning, so an entry with
  // several faults is reported once.
  const auto origin = parse_vector(entry, "\"origin\"");
  if (!origin) return "createfx effect has no origin";
  const auto angles = parse_vector(entry, "\"angles\"");
  if (!angles) return "createfx effect has no angles";
  const auto key = quoted_after(entry, "\"fxid\"");
  if (!key) return "createfx effect has no effect key";
  const auto seconds = delay_seconds(entry);
  if (!seconds) return "createfx effect has no delay";
  const auto mapped = mapping.find(*key);
  if (mapped == mapping.end()) {
    logging::warn(kTarget, "createfx effect key has no mapping", {{"map", map}, {"path", createfx_path}, {"key", *key}});
    // An empty reason tells load_map_effects that the entry is refused but already logged, because
    // this warning carries a field the caller does not have.
    return std::string_view{};
  }
  if (!usable_def(system, mapped->second)) {
    logging::warn(kTarget, "createfx effect definition is missing",
                  {{"map", map}, {"path", createfx_path}, {"effect", std::string_view(mapped->second)}});
    return std::string_view{};
  }
  // The handle stays 0 until the spawn pass. The delay is scaled in double and then narrowed with
  // saturation: -15 s gives -15000, while 1e10 s gives 1e13 and ends at 2147483647.
  out = {.effect = mapped->second,
         .origin = *origin,
         .axes = axes_of(*angles),
         .handle = 0,
         .delay_ms = util::saturating_int(static_cast<double>(*seconds) * 1000.0)};
  return std::nullopt;
}

std::int32_t start_time(std::int32_t now, std::int32_t delay) {
  // Adds in 64 bits because a saturated delay would overflow 32: at time 500, a delay of
  // 2147483647 sums to 2147484147 and is clamped to 2147483647. A delay of -15000 gives -14500, a
  // start before the current time.
  const std::int64_t sum = std::int64_t{now} + delay;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<std::string_view> first_quoted(std::string_view text) {
  const auto open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

std::optional<std::array<float, 3>> parse_vector(std::string_view entry, std::string_view quoted_key) {
  const auto key = entry.find(quoted_key);
  if (key == std::string_view::npos) return std::nullopt;
  // Starts behind the key, so a parenthesis earlier in the entry is not taken for the vector.
  const auto open = entry.find('(', key + quoted_key.size());
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = entry.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = entry.substr(open + 1, close - open - 1);
  std::array<float, 3> out{};
  std::size_t count = 0;
  while (true) {
    const auto comma = inside.find(',');
    const auto value = util::parse_float(util::trim_unicode(inside.substr(0, comma)));
    // The count is tested before the write, so a fourth number is refused instead of being stored
    // past the array. An empty piece, as in ( 1, , 3 ), fails to parse.
    if (!value || count == out.size()) return std::nullopt;
    out[count++] = *value;
    // Must come before remove_prefix: npos + 1 wraps to 0, and the last piece would be read again.
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  if (count != out.size()) return std::nullopt;
  return out;
}

std::vector<CreatefxEntry> split_createfx(std::string_view text) {
  // The entries are views into text, which the caller must keep alive.
  std::vector<CreatefxEntry> entries;
  const auto next_marker = [&](std::size_t from) -> std::pair<std::size_t, EntryKind> {
    const auto one_shot = text.find(kOneShotMarker, from);
    const auto loop = text.find(kLoopSoundMarker, from);
    // npos is the largest size_t, so a marker that is not found loses to one that is. With neither
    // found, the position is npos and the loop below ends.
    return loop < one_shot ? std::pair{loop, EntryKind::LoopSound} : std::pair{one_shot, EntryKind::OneShot};
  };
  auto [at, kind] = next_marker(0);
  while (at != std::string_view::npos) {
    const std::size_t begin = at + kOneShotMarker.size();
    const auto [next, next_kind] = next_marker(begin);
    entries.push_back({kind, text.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin)});
    at = next;
    kind = next_kind;
  }
  return entries;
}

AmbientEffects load_map_effects(const content::ContentRegistry& content, fx::FxSystem& system) {
  AmbientEffects out;
  if (!content.map_name) return out;
  const std::string_view map = *content.map_name;

  assets::zone::SharedText mapping_holder;
  const auto mapping_text = read_text(content, "maps/mp/" + std::string(map) + "_fx.gsc", "map effect mapping is missing",
                                      "map effect mapping is not UTF-8", map, false, mapping_holder);
  // Without a mapping no key can be resolved, so the createfx script is not looked up and its loop
  // sounds are given up too.
  if (!mapping_text) return out;
  Mapping mapping;
  read_mapping(*mapping_text, map, mapping);

  const std::string createfx_path = "maps/createfx/" + std::string(map) + "_fx.gsc";
  assets::zone::SharedText createfx_holder;
  const auto createfx_text = read_text(content, createfx_path, "map createfx file is missing",
                                       "map createfx file is not UTF-8", map, true, createfx_holder);
  if (!createfx_text) return out;
  const std::vector<CreatefxEntry> entries = split_createfx(*createfx_text);

  for (const CreatefxEntry& entry : entries) {
    if (entry.kind != EntryKind::OneShot) continue;
    AmbientPlacement placement;
    const auto refused = read_one_shot(entry.text, mapping, system, map, createfx_path, placement);
    if (!refused) {
      out.placements.push_back(std::move(placement));
    } else if (!refused->empty()) {
      logging::warn(kTarget, *refused, {{"map", map}, {"path", std::string_view(createfx_path)}});
    }
  }

  // Goes over both kinds of entry, so a one-shot with a sound alias and an origin adds a loop
  // sound as well, even when its effect was refused above.
  for (const CreatefxEntry& entry : entries) {
    const auto alias = quoted_after(entry.text, "\"soundalias\"");
    const auto origin = parse_vector(entry.text, "\"origin\"");
    if (alias && origin) {
      if (out.loop_sounds.size() >= kMaxLoopSounds) {
        logging::warn(kTarget, "Too many client ent sounds.  Increase MAX_CLIENT_ENT_SOUNDS.", {{"map", map}});
        // Going on instead of stopping gives each sound past the limit its own warning and still
        // checks the later entries.
        continue;
      }
      out.loop_sounds.push_back({*origin, std::string(*alias)});
    } else if (entry.kind == EntryKind::LoopSound) {
      logging::warn(kTarget, "createfx loop sound has no origin or alias", {{"map", map}});
    }
  }

  for (AmbientPlacement& placement : out.placements) {
    const fx::EffectDefRef def = usable_def(system, placement.effect);
    if (!def) continue;
    const fx::FxPlacement at{.origin = {placement.origin[0], placement.origin[1], placement.origin[2]},
                             .axes = placement.axes};
    placement.handle = fx::spawn(system, def, at, start_time(system.now_msec, placement.delay_ms));
    // A failed spawn leaves the placement in the result with handle 0 but adds nothing to either
    // count map.
    if (placement.handle == 0) continue;
    out.spawn_counts[placement.effect] += 1;
    out.play_counts.try_emplace(placement.effect, 0);
  }
  return out;
}

}  // namespace ambient
