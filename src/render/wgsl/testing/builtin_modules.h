// Test support: the built-in modules the 2D batcher ("ui2d"), the sun probe ("sun probe") and the
// renderer's alpha fill ("alpha fill") will make, until those passes exist;
// with the gamma pass's own module they are the built-ins every test of the front end compiles. The alpha
// fill's text takes its alpha ("0.0" or "1.0") in the place of {ALPHA}.
#pragma once

#include <string>
#include <string_view>

namespace render::wgsl::testing {

inline constexpr std::string_view kUi2dModule = R"(// The 2D batcher: textured, coloured quads in target pixels.
struct Globals {
    size: vec2<f32>,
    pad: vec2<f32>,
}
@group(0) @binding(0) var<uniform> g: Globals;
@group(1) @binding(0) var tex: texture_2d<f32>;
@group(1) @binding(1) var samp: sampler;

struct Out {
    @builtin(position) pos: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) color: vec4<f32>,
}

@vertex
fn vs(@location(0) pos: vec2<f32>, @location(1) uv: vec2<f32>, @location(2) color: vec4<f32>) -> Out {
    var out: Out;
    out.pos = vec4<f32>(pos.x / g.size.x * 2.0 - 1.0, 1.0 - pos.y / g.size.y * 2.0, 0.0, 1.0);
    out.uv = uv;
    out.color = color;
    return out;
}

@fragment
fn fs(v: Out) -> @location(0) vec4<f32> {
    return v.color * textureSample(tex, samp, v.uv);
}
)";

inline constexpr std::string_view kSunProbeModule = R"(// The sun probe's quads: drawn at the sun's depth inside occlusion queries, writing no colour.
@vertex
fn vs(@location(0) position: vec3<f32>) -> @builtin(position) vec4<f32> {
    return vec4<f32>(position, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
    return vec4<f32>(0.0);
}
)";

inline constexpr std::string_view kAlphaFillModule = R"(// The alpha fill: one triangle over the target that writes a fixed alpha.
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((2u * i) & 2u) * 2.0 - 1.0;
    let y = f32(i & 2u) * 2.0 - 1.0;
    return vec4<f32>(x, y, 0.0, 1.0);
}

@fragment
fn fs() -> @location(0) vec4<f32> {
    return vec4<f32>(0.0, 0.0, 0.0, {ALPHA});
}
)";

inline std::string alpha_fill_module(std::string_view alpha) {
  std::string text(kAlphaFillModule);
  text.replace(text.find("{ALPHA}"), 7, alpha);
  return text;
}

}  // namespace render::wgsl::testing
