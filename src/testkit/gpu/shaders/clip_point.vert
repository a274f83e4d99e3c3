#version 450
// A one-pixel point of its own colour where a matrix puts a world position; the GPU's clipping decides
// whether it is drawn.
layout(set = 0, binding = 0) uniform View { mat4 clip; } view;
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 out_colour;
void main() {
  out_colour = colour;
  gl_Position = view.clip * vec4(position, 1.0);
  gl_PointSize = 1.0;
}
