// Remainders and quotients of negative numbers and by negative divisors, which keep the dividend's sign and
// truncate: a walk that swings either side of zero, split by positive and negative divisors and put back
// together.
main() {
  n = 100000 * getdvarint("scale");
  v = 1;
  sum = 0;
  spread = 0;
  negative = 0;
  broken = 0;
  for (i = 0; i < n; i++) {
    v = (v * 75 + 74) % 65537 - 32768;
    r = v % -97;
    q = int(v / -97);
    if (q * -97 + r != v)
      broken++;
    if (r < 0)
      negative++;
    sum = (sum + r * 3 - q) % 1000003;
    spread = (spread + v % 1000 - i % -13 + (-v) % 7) % -100003;
  }
  iprintln(sum + " " + spread + " " + negative + " " + broken + " " + v);
}
