// Remainders and quotients by divisors that vary: each number's divisors below a bound counted, the other
// remainders summed, and a power taken modulo a number that changes with it.
main() {
  n = 2000 * getdvarint("scale");
  divisors = 0;
  rest = 0;
  powers = 0;
  for (i = 1; i <= n; i++) {
    for (j = 2; j < 40; j++) {
      r = i % j;
      if (r == 0)
        divisors++;
      else
        rest = rest + r * j;
    }
    if (rest > 1000000)
      rest = rest - 1000000;
    m = i % 1000 + 2;
    base = i % m;
    p = 1;
    for (e = 0; e < 12; e++)
      p = p * base % m;
    powers = (powers + p - int(i / m)) % 1000003;
  }
  iprintln(divisors + " " + rest + " " + powers);
}
