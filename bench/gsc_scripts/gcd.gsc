// Greatest common divisors by Euclid's remainders.
main() {
  n = 20000 * getdvarint("scale");
  total = 0;
  for (i = 1; i < n; i++) {
    a = i * 7 + 3;
    b = i % 97 + 12;
    while (b != 0) {
      t = a % b;
      a = b;
      b = t;
    }
    total = total + a;
  }
  iprintln(total);
}
