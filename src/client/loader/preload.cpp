/*
 * Walks the content registry for everything a map may draw and passes the result to the renderer's
 * sink. gather_preload fills one PreloadLists in a fixed order: weapons, the two character sets,
 * models matched by prefix, the collision map, then effects. Null models and materials are dropped
 * on the way in, so the lists hold only valid pointers, while repeats stay in for the sink to sort
 * out. load_player_models gathers first and then makes the three sink calls. The warm-up functions
 * stand apart and work from the first spawn point alone.
 */
#include "client/loader/preload.h"

#include <algorithm>
#include <unordered_set>

#include "assets/zone/clipmap.h"
#include "assets/zone/weapon_def.h"
#include "logging/dedup.h"
#include "logging/log.h"

namespace loader {
namespace {

constexpr std::string_view kTarget = "orvik::loader";
constexpr std::array<std::string_view, 3> kCharacterPrefixes = {"viewhands_", "body_mp_", "head_mp_"};

using Model = std::shared_ptr<const assets::zone::XModel>;
using Material = std::shared_ptr<const assets::zone::Material>;

void add(std::vector<Model>& models, const Model& model) {
  if (model) models.push_back(model);
}

void add_named(std::vector<Model>& models, const content::ContentRegistry& content, std::string_view name) {
  if (!name.empty()) add(models, content::find_xmodel(content, name));
}

// The text between the n-th pair of double quotes (n from 0), or none.
std::optional<std::string_view> quoted(std::string_view line, int n) {
  // Each round resumes after the last closing quote, so pairs cannot overlap. For "model"
  // "prop_crate", pair 0 spans quotes 0 and 6, the search goes on from 7, and pair 1 spans quotes
  // 8 and 19.
  std::size_t from = 0;
  for (int i = 0;; ++i) {
    const std::size_t open = line.find('"', from);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // An empty pair gives an empty view, which is distinct from the none returned when quotes run
    // out.
    if (i == n) return line.substr(open + 1, close - open - 1);
    from = close + 1;
  }
}

// An element whose visuals hold none of the three alternatives adds nothing.
void add_effect_visuals(PreloadLists& lists, const assets::zone::FxElemDef& element) {
  if (const auto* models = std::get_if<assets::zone::FxModels>(&element.visuals)) {
    if (!models->list) return;
    for (const Model& model : *models->list) add(lists.models, model);
  } else if (const auto* materials = std::get_if<assets::zone::FxMaterials>(&element.visuals)) {
    if (!materials->list) return;
    // The element type is consulted for plain materials only; decal materials go to
    // effect_materials whatever the type.
    auto& into = element.elem_type == 4 ? lists.clouds : lists.effect_materials;
    for (const Material& material : *materials->list) {
      if (material) into.push_back(material);
    }
  } else if (const auto* decals = std::get_if<assets::zone::FxDecals>(&element.visuals)) {
    if (!decals->list) return;
    for (const assets::zone::DecalMaterials& pair : *decals->list) {
      for (const Material& material : pair.materials) {
        if (material) lists.effect_materials.push_back(material);
      }
    }
  }
}

}  // namespace

std::vector<std::string> placed_model_names(std::string_view entity_text) {
  std::vector<std::string> names;
  // Holds views into the caller's text rather than copies. They stay valid because remove_prefix
  // below moves the view and leaves the characters alone.
  std::unordered_set<std::string_view> seen;
  while (!entity_text.empty()) {
    const std::size_t end = entity_text.find('\n');
    std::string_view line = entity_text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto key = quoted(line, 0);
    const auto value = key && *key == "model" ? quoted(line, 1) : std::nullopt;
    // The insert stands last so that only accepted values enter the set; the result gets owned
    // copies that outlive the text.
    if (value && !value->empty() && !value->starts_with('*') && seen.insert(*value).second) names.emplace_back(*value);
    // The last line may lack a newline. Without this break, end + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    entity_text.remove_prefix(end + 1);
  }
  return names;
}

PreloadLists gather_preload(const content::ContentRegistry& content, std::span<const CharacterNames, 2> characters) {
  PreloadLists lists;
  for (const std::string& name : content::iter_weapon_names(content)) {
    const auto weapon = content::find_weapon(content, name);
    if (!weapon) continue;
    // The gun model of each model option, the world model of each, and the hands drawn with the view model:
    // what the view model, a dropped weapon and a player's hand draw. The client draws neither the four-model
    // list nor the single model further on in the record.
    for (const Model& model : weapon->refs.view_models) add(lists.models, model);
    for (const Model& model : weapon->refs.models_0x2bc) {
      add(lists.models, model);
      // A held or dropped weapon draws the content's model of that name, which is another record than the
      // weapon's own when the weapon names its world model only.
      if (!model || !model->name) continue;
      // Compares records by address, not by name: the same record is not added twice here, but a
      // different one of the same name is.
      if (const Model drawn = content::find_xmodel(content, *model->name); drawn && drawn != model) lists.models.push_back(drawn);
    }
    add(lists.models, weapon->refs.hand_model);
  }
  for (const CharacterNames& set : characters) {
    // An empty or unknown name is passed over without a warning, unlike a model the map places.
    add_named(lists.models, content, set.body);
    add_named(lists.models, content, set.head);
    add_named(lists.models, content, set.view_hands);
  }
  for (const std::string_view prefix : kCharacterPrefixes) {
    for (const std::string& name : content::find_xmodels_matching(content, prefix)) add_named(lists.models, content, name);
  }
  if (const auto clip = content::find_clip_map(content)) {
    for (const auto& defs : clip->dyn_entity_defs) {
      if (!defs) continue;
      for (const assets::zone::DynamicEntityDef& def : *defs) add(lists.models, def.model);
    }
    if (clip->map_ents) {
      const auto& bytes = clip->map_ents->entity_string;
      // The view borrows the bytes, which clip keeps alive for this block. Their count is passed
      // along, so no terminator is needed.
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      for (const std::string& name : placed_model_names(text)) {
        if (const Model model = content::find_xmodel(content, name)) {
          lists.models.push_back(model);
        } else {
          // Names are already unique within one call; the static site carries over to later calls,
          // since gathering can run again for a new renderer.
          static logging::dedup::DedupSite site;
          logging::warn(site, name, kTarget, "the map places a model the content does not have", {{"model", name}});
        }
      }
    }
  }
  for (const std::string& name : content::iter_slot12_names(content)) {
    const auto* effect = content::find_in(content, &content::ZoneIndex::effects, name);
    if (effect == nullptr || !*effect || !(*effect)->elems) continue;
    for (const assets::zone::FxElemDef& element : *(*effect)->elems) add_effect_visuals(lists, element);
  }
  return lists;
}

void load_player_models(PreloadSink& renderer, const content::ContentRegistry& content,
                        std::span<const CharacterNames, 2> characters) {
  const PreloadLists lists = gather_preload(content, characters);
  renderer.add_models(lists.models);
  // Called even when the list is empty, so clouds from an earlier load are replaced.
  renderer.set_cloud_materials(lists.clouds);
  renderer.add_effect_materials(lists.effect_materials);
}

std::array<float, 3> warm_up_player_origin(std::span<const std::array<float, 3>> spawn_points, std::uint32_t set) {
  // An empty span has no front(), so the zeroed array stands in for it.
  const std::array<float, 3> at = spawn_points.empty() ? std::array<float, 3>{} : spawn_points.front();
  return {at[0] + 80.0f + 40.0f * static_cast<float>(set), at[1], at[2]};
}

std::array<float, 3> warm_up_eye(std::span<const std::array<float, 3>> spawn_points) {
  const std::array<float, 3> at = spawn_points.empty() ? std::array<float, 3>{} : spawn_points.front();
  // The eye keeps the spawn point's x, so set 0 stands 80 units and set 1 120 units along x from
  // it.
  return {at[0], at[1], at[2] + 60.0f};
}

}  // namespace loader
