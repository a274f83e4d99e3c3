// Integer arithmetic with + - * / % and comparisons in a counted loop.
main() {
  n = 1000000 * getdvarint("scale");
  acc = 0;
  big = 0;
  for (i = 1; i < n; i++) {
    acc = acc + i % 7 * 3 - 1;
    if (i % 3 == 0 && i / 4 > 1000)
      big++;
    if (acc > 100000)
      acc = acc - 100000;
  }
  iprintln(acc + " " + big);
}
