// What the HUD counts while the client runs, for the client's report. For now it holds the texts the HUD
// drew untranslated; the other counters join it with the statistics pass.
#pragma once

#include <string>
#include <vector>

namespace hud {

struct HudStats {
  // Texts that looked like a leftover localization key, in first-seen order, each once.
  std::vector<std::string> unresolved;
};

}  // namespace hud
