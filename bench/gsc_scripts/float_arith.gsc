// Float arithmetic in a loop: a damped recurrence and a running sum.
main() {
  n = 500000 * getdvarint("scale");
  x = 0.5;
  v = 0.0;
  for (i = 0; i < n; i++) {
    x = x * 1.0001 + 0.25;
    if (x > 100.0)
      x = x - 99.5;
    v = v + x * 0.5 - x / 3.0;
    if (v > 1000.0)
      v = v - 1000.0;
  }
  iprintln(int(v));
}
