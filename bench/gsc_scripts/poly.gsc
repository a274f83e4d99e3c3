// A cubic evaluated by Horner's rule along a range, and the values summed.
main() {
  n = 200000 * getdvarint("scale");
  sum = 0.0;
  for (i = 0; i < n; i++) {
    x = i * 0.0001;
    y = ((2.5 * x - 1.25) * x + 0.5) * x - 3.0;
    sum = sum + y;
    if (sum > 1000000.0)
      sum = sum - 1000000.0;
  }
  iprintln(int(sum));
}
