#version 450
// A volume texture (binding 0, sampler at 16) sampled at the coordinates of a uniform block (binding 1).
layout(set = 0, binding = 0) uniform texture3D image;
layout(set = 0, binding = 16) uniform sampler image_sampler;
layout(set = 0, binding = 1) uniform At { vec4 coordinates; } at;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(sampler3D(image, image_sampler), at.coordinates.xyz); }
