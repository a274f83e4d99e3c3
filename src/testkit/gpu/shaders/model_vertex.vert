#version 450
// The 32-byte packed model vertex, its position taken as clip x and y (z 0.5): the vertex colour, stored
// blue first, lit by the packed normal's z.
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 stored_colour;
layout(location = 2) in vec4 packed_normal;
layout(location = 0) out vec4 out_colour;
void main() {
  const float nz = (packed_normal.z * 255.0 - 127.0) / 127.0;
  out_colour = vec4(stored_colour.bgr * (0.25 + 0.75 * max(nz, 0.0)), 1.0);
  gl_Position = vec4(position.xy, 0.5, 1.0);
}
