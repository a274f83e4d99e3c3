#version 450
// A volume texture slot (binding 0, sampler at 16).
layout(set = 0, binding = 0) uniform texture3D image;
layout(set = 0, binding = 16) uniform sampler image_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(sampler3D(image, image_sampler), vec3(uv, 0.5)); }
