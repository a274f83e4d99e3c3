// Collatz sequences: the steps each start takes to reach 1, summed, and the longest.
main() {
  n = 3000 * getdvarint("scale");
  total = 0;
  longest = 0;
  for (start = 1; start <= n; start++) {
    x = start;
    steps = 0;
    while (x != 1) {
      if (x % 2 == 0)
        x = int(x / 2);
      else
        x = 3 * x + 1;
      steps++;
    }
    total += steps;
    if (steps > longest)
      longest = steps;
  }
  iprintln(total + " " + longest);
}
