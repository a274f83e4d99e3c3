// One notify a frame that many threads wait for, each taking the notify's value.
listener() {
  level endon("stop");
  for (;;) {
    level waittill("tick", n);
    level.heard += n;
  }
}

main() {
  frames = 10 * getdvarint("scale");
  level.heard = 0;
  for (i = 0; i < 2000; i++)
    thread listener();
  for (f = 0; f < frames; f++) {
    level notify("tick", 1);
    wait 0.05;
  }
  level notify("stop");
  wait 0.05;
  iprintln(level.heard);
}
