// Quotients by constants that are not powers of two: each number's digits in base 10 and in base 7 taken
// off one by one and summed, and the number written back reversed.
main() {
  rounds = getdvarint("scale");
  sum10 = 0;
  sum7 = 0;
  mirrors = 0;
  for (round = 0; round < rounds; round++) {
    for (i = 1; i <= 10000; i++) {
      x = i * 37 + round;
      reversed = 0;
      while (x > 0) {
        d = x % 10;
        sum10 += d;
        reversed = reversed * 10 + d;
        x = int(x / 10);
      }
      if (reversed % 37 == 0)
        mirrors++;
      y = i + round;
      while (y > 0) {
        sum7 += y % 7;
        y = int(y / 7);
      }
    }
  }
  iprintln(sum10 + " " + sum7 + " " + mirrors);
}
