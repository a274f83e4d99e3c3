// Effects that last and the effect content itself: a smoke grenade's sight blocking, an artillery blast's
// clouds, and an audit of every loaded effect's visuals.
#include <algorithm>

#include <fmt/format.h>

#include "assets/zone/xmodel.h"
#include "client/effects/mapfx.h"
#include "client/effects/update.h"
#include "client/fx_selftest/detail/checks.h"
#include "client/fx_selftest/helpers.h"
#include "client/fx_selftest/smoke_sight.h"

namespace fx_selftest::detail {
namespace {

namespace z = assets::zone;

constexpr std::string_view kSmoke = "smoke/smoke_grenade_11sec_mp";
constexpr std::string_view kArtillery = "explosions/artilleryexp_dirt_brown";
constexpr int kLastingFrames = 400;  // 20 s
constexpr float kSightLength = 400;
constexpr std::size_t kAnnouncedEffects = 99;
constexpr float kMapEffectHeight = 200;
constexpr int kLoopFrames = 60;

// A kind the effect does not have counts as 0 instead of throwing.
std::uint64_t kind_count(const nlohmann::json& kinds, std::string_view kind) {
  const auto it = kinds.find(std::string(kind));
  return it == kinds.end() ? 0 : it->get<std::uint64_t>();
}

std::string name_of(const z::SharedText& name) { return name ? *name : std::string("?"); }

// A reference no zone resolved keeps its name behind a leading comma.
bool unresolved(const std::shared_ptr<const z::Material>& material) {
  // A null reference counts as unresolved too, while a material that exists but has no name
  // passes.
  return !material || (material->name && material->name->starts_with(','));
}

// Every loaded effect: the common zones', then the map's, each zone's by name.
std::vector<std::shared_ptr<const z::FxEffectDef>> all_effects(const content::ContentRegistry& content) {
  std::vector<std::shared_ptr<const z::FxEffectDef>> out;
  for (const content::ZoneIndex* index : {&content.common, &content.map}) {
    // Sorting starts at this index's first entry, so the common effects stay ahead of the map's.
    // An effect held by both indexes appears twice in the result.
    const std::size_t first = out.size();
    for (const auto& [key, entry] : index->effects) {
      if (entry.payload) out.push_back(entry.payload);
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const auto& a, const auto& b) { return name_of(a->name) < name_of(b->name); });
  }
  return out;
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sort_unique(std::vector<std::string>& texts) {
  std::ranges::sort(texts);
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace

// The result tells only whether the effect was found. Every later failure is recorded through the
// run and the function still returns true.
bool check_smoke(const Run& run) {
  const std::optional<nlohmann::json> kinds = element_kinds(run.content, kSmoke);
  if (!kinds) {
    run.fail(fmt::format("effect {} is not in the content", kSmoke));
    return false;
  }
  run.metric("smoke_elements") = *kinds;
  // A wrong make-up of elements is recorded but does not end the check, so the drawing and sight
  // figures are still measured.
  if (kind_count(*kinds, "sprite_billboard") < 2 || kind_count(*kinds, "runner") != 1) {
    run.fail(fmt::format("{} is not a runner and sprites: {}", kSmoke, kinds_form(*kinds)));
  }
  effects::ClientEffects state = new_state(run);
  const fx::Vec3& blast = run.spot.blast;
  play_effect(state, kSmoke, blast, 0, 0);
  // The sight line starts in the middle of the smoke, at the explosion point, and runs 400 units
  // along x, the way the view faces at yaw 0.
  const fx::Vec3 sight_end{blast[0] + kSightLength, blast[1], blast[2]};
  effects::EffectDraws draws;
  std::uint64_t most = 0;
  // Starting at fully clear means that smoke which never blocks the line leaves 1 here and fails
  // the limit below.
  float clearest = 1;
  std::vector<SmokeSphere> spheres;
  for (int k = 1; k <= kLastingFrames; ++k) {
    step(run, state, k * kFrameMs, blast, 0, 0, draws);
    most = std::max(most, draws.counts.sprites);
    // The list is rebuilt each frame from the current blockers. Without the clear, spheres of
    // earlier frames would add up and make the smoke look denser than it is.
    spheres.clear();
    for (const fx::FxSightBlocker& b : state.system.sight_blockers) {
      spheres.push_back({.centre = b.position, .radius = b.radius, .transmittance = b.transparency});
    }
    const float seen = sight_visibility(spheres, blast, sight_end);
    if (seen < clearest) clearest = seen;
  }
  run.metric("smoke_quads_max") = most;
  run.metric("smoke_visibility_min") = number(clearest);
  if (most == 0) run.fail("the smoke grenade drew no sprite");
  // Only the clearest-to-darkest minimum over all frames matters: one frame at 0.5 or below is
  // enough to pass.
  if (clearest > 0.5f) run.fail(fmt::format("the line of sight through a smoke grenade stayed {} clear", clearest));
  return true;
}

void check_artillery_clouds(const Run& run) {
  // An effect missing from the content becomes an empty set of kinds, so it fails as having no
  // cloud element instead of stopping the run.
  const nlohmann::json kinds = element_kinds(run.content, kArtillery).value_or(nlohmann::json::object());
  run.metric("cloud_effect_elements") = kinds;
  if (kind_count(kinds, "cloud") == 0) {
    run.fail(fmt::format("effect {} has no cloud element: {}", kArtillery, kinds_form(kinds)));
  }
  effects::ClientEffects state = new_state(run);
  play_effect(state, kArtillery, run.spot.blast, 0, 0);
  effects::EffectDraws draws;
  std::uint64_t clouds = 0, quads = 0, meshed = 0;
  for (int k = 1; k <= kLastingFrames; ++k) {
    step(run, state, k * kFrameMs, run.spot.blast, 0, 0, draws);
    clouds = std::max(clouds, draws.counts.cloud_batches);
    quads = std::max(quads, draws.counts.sprites);
    // Counts the cloud batches actually present in the draw list, to hold against the counter the
    // draws report about themselves.
    const auto in_meshes = std::ranges::count_if(
        draws.batches, [](const effects::DrawBatch& batch) { return batch.kind == effects::BatchKind::Cloud; });
    meshed = std::max(meshed, static_cast<std::uint64_t>(in_meshes));
  }
  run.metric("cloud_effect_clouds_max") = clouds;
  run.metric("cloud_effect_quads_max") = quads;
  // The two maxima over the whole run are compared, not the counts of each frame. Four clouds at
  // most with three cloud meshes at most is a failure, and so is no cloud at all.
  if (clouds == 0 || clouds != meshed) {
    run.fail(fmt::format("{} drew {} clouds as {} cloud meshes", kArtillery, clouds, meshed));
  }
}

// Takes one looping effect through its life as a map entity: played for 60 frames, culled by
// distance, brought back, and stopped once its entity is gone. In between, a triggered effect is
// checked on the same state, with entities built by hand in place of a server's snapshot.
void check_map_effects(const Run& run) {
  std::optional<std::string> chosen;
  for (const auto& effect : all_effects(run.content)) {
    if (effect->looping_count == 0 || !effect->name) continue;
    const std::string& name = *effect->name;
    if (name.find("fire/") == std::string::npos && name.find("smoke") == std::string::npos) continue;
    // Taking the smallest name makes the choice independent of which zone holds the effect.
    if (!chosen || name < *chosen) chosen = name;
  }
  if (!chosen) {
    run.fail("the content has no looping fire or smoke effect");
    return;
  }
  effects::ClientEffects state = new_state(run);
  // The names a server announces, 99 of them, the chosen effect as effect 1.
  std::vector<std::string> names(kAnnouncedEffects);
  names[0] = *chosen;
  const fx::Vec3& view = run.spot.blast;
  net::EntityState looped{.number = 100, .type = net::entity_type::kLoopedEffect};
  // The entity hangs 200 units straight above the view point, a distance the cull test below
  // relies on.
  for (std::size_t k = 0; k < 3; ++k) looped.origin[k] = view[k] + (k == 2 ? kMapEffectHeight : 0);
  looped.angles[0] = 270;
  looped.model = 1;
  looped.move_word = 1000;
  std::uint64_t live_most = 0;
  std::size_t playing_most = 0;
  for (int k = 1; k <= kLoopFrames; ++k) {
    // The entities are applied before the update, so a loop started in this frame is also advanced
    // in it and its elements enter the maximum.
    effects::apply_map_fx(state, std::span(&looped, 1), names, view, k * kFrameMs);
    effects::update(state, k * kFrameMs, run.entity_world, run.entity_world);
    live_most = std::max(live_most, state.system.live_elements);
    playing_most = std::max(playing_most, effects::live_looped_count(state));
  }
  // For this looped entity the first velocity component serves as the cull range. At 100 the
  // effect, 200 units away, must stop; raised to 1000 one frame later, it must play again. Exactly
  // one live loop is expected then, so a duplicate start fails as well.
  looped.velocity[0] = 100;
  effects::apply_map_fx(state, std::span(&looped, 1), names, view, 3000);
  const std::size_t out_of_range = effects::live_looped_count(state);
  looped.velocity[0] = 1000;
  effects::apply_map_fx(state, std::span(&looped, 1), names, view, 3050);
  const std::size_t back_in_range = effects::live_looped_count(state);
  if (out_of_range != 0 || back_in_range != 1) {
    run.fail(fmt::format("looped effect cull: {} playing out of range, {} back in range", out_of_range, back_in_range));
  }

  net::EntityState triggered{.number = 101, .type = net::entity_type::kEffect, .flags = 1000};
  std::copy(std::begin(looped.origin), std::end(looped.origin), std::begin(triggered.origin));
  triggered.model = 1;
  triggered.event_sequence = 1;
  // Effect 1 is again the chosen one. The list passed here holds the triggered entity alone, and
  // the late time tests that an old trigger is still played when first seen.
  effects::apply_map_fx(state, std::span(&triggered, 1), names, view, 60000);
  if (played(state, "triggered_fx") != 1) run.fail("a triggered effect seen long after its trigger was not played");

  // An empty entity list stands for a snapshot in which the looped entity no longer exists; the
  // live count read further down must then be 0.
  effects::apply_map_fx(state, {}, names, view, 3050);
  run.metric("looped_fx_active_max") = playing_most;
  run.metric("looped_fx_live_elems_max") = live_most;
  if (playing_most == 0 || live_most == 0) run.fail(fmt::format("looped effect {} never spawned anything", *chosen));
  if (effects::live_looped_count(state) != 0) run.fail("a looped effect kept playing after its entity was gone");
}

// Walks the effects twice: first to collect visuals that did not resolve, then to list what the
// model elements hold. All metrics are written before any failure is raised, so a failing run
// still carries the full lists.
void check_effect_content(const Run& run) {
  const auto effects = all_effects(run.content);
  std::vector<std::string> materials, models;
  // The prefix names the effect, and for a model's materials the model too, so a line tells where
  // the reference sits. A null material is listed as "?".
  const auto audit_materials = [&](const std::string& prefix, const auto& list) {
    for (const auto& material : list) {
      if (unresolved(material)) materials.push_back(prefix + name_of(material ? material->name : nullptr));
    }
  };
  for (const auto& effect : effects) {
    const std::string d = name_of(effect->name);
    for (const z::FxElemDef& elem : *effect->elems) {
      if (const auto* list = std::get_if<z::FxMaterials>(&elem.visuals)) {
        audit_materials(d + ": ", *list->list);
      } else if (const auto* list = std::get_if<z::FxModels>(&elem.visuals)) {
        for (std::size_t i = 0; i < list->list->size(); ++i) {
          const auto& model = (*list->list)[i];
          if (!model) {
            // A null model has no name to report, so its position in the list identifies it.
            models.push_back(fmt::format("{}: visual {}: null model", d, i));
            continue;
          }
          const std::string name = name_of(model->name);
          if (name.starts_with(',')) models.push_back(fmt::format("{}: {}", d, name));
          // A model's materials are audited even when the model itself is an unresolved reference,
          // so one visual can add to both lists.
          audit_materials(fmt::format("{}: {}/", d, name), *model->materials);
        }
      } else if (const auto* list = std::get_if<z::FxDecals>(&elem.visuals)) {
        decal_lines(d, *list->list, materials);
      }
    }
  }
  // Several elements of an effect often share a material. Removing repeats makes the metrics and
  // failure counts give distinct lines: one bad material used by three sprite elements of an
  // effect counts once.
  sort_unique(materials);
  sort_unique(models);
  run.metric("unresolved_materials") = materials.size();
  run.metric("unresolved_models") = models.size();
  run.metric("unresolved_material_names") = materials;
  run.metric("unresolved_model_names") = models;

  std::vector<std::string> simulation_only, resolved;
  for (const auto& effect : effects) {
    const std::string d = name_of(effect->name);
    for (std::size_t e = 0; e < effect->elems->size(); ++e) {
      const auto* list = std::get_if<z::FxModels>(&(*effect->elems)[e].visuals);
      if (!list) continue;
      // A model element with an empty list has nothing to draw. It is reported as a metric only
      // and does not fail the check.
      if (list->list->empty()) simulation_only.push_back(fmt::format("{}: element {}", d, e));
      for (const auto& model : *list->list) {
        if (model) resolved.push_back(fmt::format("{}: element {}: {}", d, e, name_of(model->name)));
      }
    }
  }
  std::ranges::sort(simulation_only);
  sort_unique(resolved);
  run.metric("simulation_only_model_elements") = simulation_only.size();
  run.metric("simulation_only_model_names") = simulation_only;
  run.metric("resolved_model_names") = resolved;

  // Models and materials fail separately, so one run can report both.
  if (!models.empty()) {
    run.fail(fmt::format("{} effect model visual(s) did not resolve: {}", models.size(), fmt::join(models, ", ")));
  }
  if (!materials.empty()) {
    run.fail(fmt::format("{} effect material(s) are a reference nothing defines, their sprites are never drawn: {}",
                         materials.size(), fmt::join(materials, ", ")));
  }
}

}  // namespace fx_selftest::detail
