// Field reads and writes of a struct and of an entity in a loop.
main() {
  n = 300000 * getdvarint("scale");
  s = spawnstruct();
  s.x = 0;
  s.y = 1;
  s.hits = 0;
  e = getent(1);
  e.health = 100;
  for (i = 0; i < n; i++) {
    s.x = s.x + s.y;
    s.hits++;
    e.health = e.health - 1;
    if (e.health < 0)
      e.health = 100;
  }
  iprintln(s.x + " " + s.hits + " " + e.health);
}
