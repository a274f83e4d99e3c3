#version 450
// A material texture slot as the texture group binds it: texture at binding 0, its sampler at 16.
layout(set = 0, binding = 0) uniform texture2D image;
layout(set = 0, binding = 16) uniform sampler image_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(sampler2D(image, image_sampler), uv); }
