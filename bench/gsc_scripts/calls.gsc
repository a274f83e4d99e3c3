// Recursive calls.
fib(n) {
  if (n < 2)
    return n;
  return fib(n - 1) + fib(n - 2);
}

main() {
  rounds = getdvarint("scale");
  total = 0;
  for (r = 0; r < rounds; r++)
    total += fib(24);
  iprintln(total);
}
