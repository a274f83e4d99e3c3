#version 450
// Constants in three groups, each bound with a dynamic offset per draw.
layout(set = 0, binding = 0) uniform View { vec4 offset; } view;
layout(set = 1, binding = 0) uniform Object { vec4 scale; } object;
layout(set = 2, binding = 0) uniform Tint { vec4 colour; } tint;
layout(location = 0) in vec3 position;
layout(location = 0) out vec4 out_colour;
void main() {
  out_colour = tint.colour;
  gl_Position = vec4(position * object.scale.xyz + view.offset.xyz, 1.0);
}
