// The brush models of a render world read from a fastfile, which lists none: the surfaces past the static
// ones are the movable geometry, each run of them drawn by the collision model whose bounds hold it.
//
//   world.brush_models = render::brush_models_of(world, *clip_map);   // when the world names none
#pragma once

#include <vector>

#include "assets/zone/clipmap.h"
#include "assets/zone/gfx_world.h"

namespace render {

// One entry per collision model (model 0, the world itself, has no surfaces). A surface past the static
// count joins the first model from 1 on whose bounds, grown by one unit, hold its bounds; a model's surfaces
// must follow one another, and a surface that would break its model's run, or that no model holds, is
// left undrawn with a warning.
std::vector<assets::zone::BrushModel> brush_models_of(const assets::zone::GfxWorld& world,
                                                      const assets::zone::Clipmap& clip_map);

}  // namespace render
