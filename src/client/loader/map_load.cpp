/*
 * Writes the debug line run_map_load asks for when its send fails.
 */
#include "client/loader/map_load.h"

namespace loader {

void note_abandoned_load(std::string_view map) {
  logging::debug("orvik::loader", "the map load finished after it was abandoned", {{"map", map}});
}

}  // namespace loader
