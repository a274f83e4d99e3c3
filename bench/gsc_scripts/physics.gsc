// A ball dropped under gravity, bouncing with loss, stepped at a fixed rate.
main() {
  steps = 300000 * getdvarint("scale");
  y = 10.0;
  vy = 0.0;
  dt = 0.016;
  bounces = 0;
  for (s = 0; s < steps; s++) {
    vy = vy - 9.8 * dt;
    y = y + vy * dt;
    if (y < 0.0) {
      y = 0.0 - y;
      vy = 0.0 - vy * 0.8;
      bounces++;
      if (vy < 0.5)
        vy = 12.0;
    }
  }
  iprintln(bounces + " " + int(y * 100));
}
