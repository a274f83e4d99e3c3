// Square roots by Newton's method, iterated until the change is below a tolerance, and summed.
main() {
  n = 20000 * getdvarint("scale");
  tolerance = 0.0001;
  sum = 0.0;
  iterations = 0;
  for (i = 1; i <= n; i++) {
    x = i * 0.25;
    r = x;
    change = x;
    while (change > tolerance) {
      next = (r + x / r) * 0.5;
      change = r - next;
      r = next;
      iterations++;
    }
    sum += r;
  }
  iprintln(iterations + " " + int(sum));
}
