// Texts joined from words and numbers in a loop, measured and started again.
main() {
  n = 60000 * getdvarint("scale");
  total = 0;
  text = "";
  for (i = 0; i < n; i++) {
    text = text + "p" + i % 100 + ":" + (i * 3) % 17 + ";";
    if (text.size > 120) {
      total += text.size;
      text = "row " + i;
    }
  }
  iprintln(total + " " + text);
}
