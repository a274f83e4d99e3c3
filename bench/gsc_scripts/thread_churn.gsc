// Many short-lived threads: each frame starts a batch of workers; a third of them wait a frame, and each
// adds to a level field and ends.
worker(n) {
  if (n % 3 == 0)
    wait 0.05;
  level.done += n % 7;
}

main() {
  frames = 10 * getdvarint("scale");
  level.done = 0;
  for (f = 0; f < frames; f++) {
    for (i = 0; i < 1000; i++)
      thread worker(i);
    wait 0.05;
  }
  wait 0.1;
  iprintln(level.done);
}
