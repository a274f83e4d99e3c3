// Strings built from numbers and pieces, measured and dropped.
main() {
  n = 100000 * getdvarint("scale");
  count = 0;
  line = "";
  for (i = 0; i < n; i++) {
    s = "item" + i + "_" + i % 10;
    count += s.size;
    line = line + "x" + i % 10;
    if (line.size > 200) {
      count += line.size;
      line = "";
    }
  }
  iprintln(count);
}
