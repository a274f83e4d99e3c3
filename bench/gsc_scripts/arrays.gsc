// An array filled and summed, as large as the live-variable limit allows.
main() {
  rounds = 10 * getdvarint("scale");
  total = 0;
  for (round = 0; round < rounds; round++) {
    a = [];
    for (i = 0; i < 50000; i++)
      a[i] = i % 256;
    for (i = 0; i < a.size; i++)
      total += a[i];
  }
  iprintln(total);
}
