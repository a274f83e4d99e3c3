// A random walk in 16.16 fixed point: a small multiplicative generator drives the steps, which are scaled,
// damped and wrapped with integer multiplies, shifts and remainders.
main() {
  n = 100000 * getdvarint("scale");
  seed = 12345;
  pos = 0;
  vel = 0;
  crossings = 0;
  for (i = 0; i < n; i++) {
    seed = seed * 75 % 65537;
    step = seed % 4096 - 2048;
    vel = (vel * 15 >> 4) + (step >> 2);
    pos = pos + vel;
    if (pos > 655360 || pos < -655360) {
      pos = pos % 655360;
      crossings++;
    }
  }
  iprintln(crossings + " " + (pos >> 16));
}
