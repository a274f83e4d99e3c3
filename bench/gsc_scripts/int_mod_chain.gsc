// Bare remainder chains: a running sum and a congruential generator, each step's sum or product taken
// modulo a prime, so every step waits on the remainder of the one before with nothing else in the loop.
main() {
  n = 100000 * getdvarint("scale");
  s = 0;
  x = 1;
  for (i = 0; i < n; i++) {
    s = (s + i) % 1000003;
    x = x * 1103 % 1000003;
  }
  iprintln(s + " " + x);
}
