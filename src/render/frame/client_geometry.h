// Geometry client code builds while it fills a frame's inputs: world-space quads appended to a dynamic vertex
// list, beams (eight-sided tubes between two points) as dynamic meshes, the view-projection that takes a
// world point of a frame straight to clip space, and the clear-mode words of the settings.
//
//   render::renderer::push_world_quad(vertices, a, b, c, d);
//   if (auto beam = render::renderer::beam_mesh(material, {start, end, radius, colour})) meshes.push_back(*beam);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/zone/material.h"
#include "render/cull/matrix.h"
#include "render/renderer/frame.h"
#include "render/skin/dynamic.h"

namespace render::renderer {

// Appends the two triangles (a, b, c) and (a, c, d) of corners given in order around the quad.
void push_world_quad(std::vector<DynamicVertex>& vertices, const DynamicVertex& a, const DynamicVertex& b,
                     const DynamicVertex& c, const DynamicVertex& d);

struct BeamParameters {
  Vec3 start{};
  Vec3 end{};
  float radius = 0;
  std::uint32_t colour = 0;  // RGBA, red in the lowest byte
};
// An unlit octagonal tube reaching a radius past each end, faded from start to end; none for a beam shorter
// than 0.01 or thinner than 0.001.
std::optional<DynamicMesh> beam_mesh(std::shared_ptr<const assets::zone::Material> material,
                                     const BeamParameters& beam);

// World point → clip space of the frame's camera, the near plane at 4 whatever the settings say.
Mat4 view_projection(const FrameScene& scene, float aspect);

inline constexpr std::uint8_t kUnknownClearMode = 255;
// "never", "dev-only blink", "blink", "steady", "fog color" (any letter case) or a digit 0 to 4.
std::uint8_t parse_clear_mode(std::string_view text);

}  // namespace render::renderer
