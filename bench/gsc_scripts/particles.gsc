// An array of structs, each moved and bounced inside a box every step.
main() {
  steps = 400 * getdvarint("scale");
  parts = [];
  for (i = 0; i < 200; i++) {
    p = spawnstruct();
    p.x = i % 17;
    p.y = i % 13;
    p.dx = 1 + i % 3;
    p.dy = 2 - i % 5;
    p.hits = 0;
    parts[i] = p;
  }
  for (s = 0; s < steps; s++) {
    for (i = 0; i < parts.size; i++) {
      p = parts[i];
      p.x += p.dx;
      p.y += p.dy;
      if (p.x < 0 || p.x > 100) {
        p.dx = 0 - p.dx;
        p.hits++;
      }
      if (p.y < 0 || p.y > 100) {
        p.dy = 0 - p.dy;
        p.hits++;
      }
    }
  }
  total = 0;
  for (i = 0; i < parts.size; i++)
    total += parts[i].hits + parts[i].x;
  iprintln(total);
}
