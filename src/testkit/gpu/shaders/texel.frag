#version 450
// The texel under the pixel, unfiltered: target and texture have one size.
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 1) uniform sampler point;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(sampler2D(image, point), ivec2(gl_FragCoord.xy), 0); }
