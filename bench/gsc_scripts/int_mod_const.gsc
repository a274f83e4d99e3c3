// Remainders by constants that are not powers of two: a congruential generator, a checksum kept below a
// prime and a count of one residue class.
main() {
  n = 100000 * getdvarint("scale");
  x = 1;
  check = 0;
  threes = 0;
  for (i = 0; i < n; i++) {
    x = (x * 1103 + 12345) % 1000003;
    check = (check * 31 + x % 1009) % 65521;
    if (x % 3 == 1)
      threes++;
  }
  iprintln(check + " " + threes + " " + x);
}
