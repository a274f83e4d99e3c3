// Calls as methods on self and two functions that call each other.
is_even(n) {
  if (n == 0)
    return 1;
  return is_odd(n - 1);
}

is_odd(n) {
  if (n == 0)
    return 0;
  return is_even(n - 1);
}

// Adds a step to the counter's total and gives the new total.
step(amount) {
  self.total += amount;
  return self.total;
}

main() {
  rounds = 20000 * getdvarint("scale");
  c = spawnstruct();
  c.total = 0;
  evens = 0;
  last = 0;
  for (r = 0; r < rounds; r++) {
    evens += is_even(r % 25);
    last = c step(r % 7);
  }
  iprintln(evens + " " + last);
}
