// The effect layer in the tests: a registry filled with effects of real contents (one-shot sprites that
// live a while, a looping trail), an impact table whose rows hold distinct effects, and a state made from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/effects/state.h"
#include "content/registry.h"
#include "fx/testing/defs.h"
#include "testkit/content/registry_filler.h"

namespace effects::testing {

inline fx::EffectDefRef sprite_def(const std::string& name) {
  return fx::testing::make_def({.name = name, .one_shot = {{.life = {100000, 0}}}});
}
// A looping effect with a trail element: what the demonstration effect circles with.
inline fx::EffectDefRef trail_def(const std::string& name) {
  return fx::testing::make_def(
      {.name = name,
       .looping = {{.type = fx::testing::kTrail, .spawn = {50, 1}, .visuals = {"trail_mat"}, .trail = fx::testing::TrailSpec{}}}});
}
inline fx::EffectDefRef looping_def(const std::string& name) {
  return fx::testing::make_def({.name = name, .looping = {{.spawn = {100, 1}, .life = {100000, 0}}}});
}

// Twelve rows; row r's flesh column c is "row<r>/flesh<c>", its surface column s "row<r>/surface<s>".
struct ImpactRows {
  std::vector<assets::zone::ImpactFxEntry> rows;
  ImpactRows() : rows(12) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].flesh_effects.size(); ++c) {
        rows[r].flesh_effects[c] = sprite_def("row" + std::to_string(r) + "/flesh" + std::to_string(c));
      }
      for (std::size_t s = 0; s < rows[r].surface_effects.size(); ++s) {
        rows[r].surface_effects[s] = sprite_def("row" + std::to_string(r) + "/surface" + std::to_string(s));
      }
    }
  }
};

// A registry holding these common effects and, when given, this impact table.
inline content::ContentRegistry registry_with(const std::vector<fx::EffectDefRef>& common,
                                              const std::vector<assets::zone::ImpactFxEntry>* rows = nullptr) {
  content::ContentRegistry registry = content::new_registry();
  testkit::RegistryFiller filler(registry, content::zone_tag::kCommon);
  for (const fx::EffectDefRef& def : common) filler.effect(def);
  if (rows) filler.impact_table(*rows);
  return registry;
}

}  // namespace effects::testing
