#version 450
// A cube texture slot (binding 0, sampler at 16), looked up along +x.
layout(set = 0, binding = 0) uniform textureCube image;
layout(set = 0, binding = 16) uniform sampler image_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(samplerCube(image, image_sampler), vec3(1.0, uv * 2.0 - 1.0)); }
