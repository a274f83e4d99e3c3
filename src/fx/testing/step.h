// A stand-in emission step for the tests of the pool and of what drives it: looping emitters spawn on
// their interval until the loop ends, an element starts at its birth and dies when its life is over, and a
// runner (type 10) asks for each effect it names at its position, once, and is gone.
//
//   fx::FxSystem system = fx::new_system(library, fx::testing::simple_step);
#pragma once

#include <algorithm>
#include <cmath>

#include "fx/spawn.h"
#include "fx/system.h"

namespace fx::testing {

inline void simple_step(FxSystem& system, FxEffect& effect, std::int32_t now, FxWorld&,
                        std::vector<FxSpawnRequest>& requests) {
  const auto& elems = *effect.def->elems;
  for (std::size_t i = 0; i < effect.next_spawn_msec.size() && i < elems.size(); ++i) {
    const std::int32_t interval = std::max(elems[i].spawn[0], 1);
    std::int32_t& next = effect.next_spawn_msec[i];
    while (next <= now && next <= effect.loop_end_msec) {
      spawn_elem(system, effect, i, next);
      const std::int64_t after = std::int64_t{next} + interval;
      if (after > effect.loop_end_msec) {
        next = effect.loop_end_msec == kForever ? kForever : effect.loop_end_msec + 1;
        break;
      }
      next = static_cast<std::int32_t>(after);
    }
  }
  for (FxElem& e : effect.elements) {
    if (e.dead || now < e.birth_msec) continue;
    const assets::zone::FxElemDef& d = elems[e.def_index];
    if (!e.started) {
      e.started = 1;
      if (d.elem_type == 10) {
        if (const auto* names = std::get_if<assets::zone::FxEffects>(&d.visuals)) {
          for (const auto& name : *names->list) {
            if (!name) continue;
            if (EffectDefRef def = find_def(*system.library, *name)) {
              requests.push_back({def, {e.origin, effect.placement.axes}, e.birth_msec});
            }
          }
        }
        e.dead = 1;
        continue;
      }
    }
    e.updated_msec = now;
    if (static_cast<float>(now - e.birth_msec) >= e.life_msec) e.dead = 1;
  }
  effect.last_update_msec = now;
}

}  // namespace fx::testing
