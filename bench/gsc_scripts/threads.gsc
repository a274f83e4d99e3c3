// Many threads: half wait a frame at a time, half wait for an event that the main thread notifies.
sleeper(frames) {
  for (i = 0; i < frames; i++)
    wait 0.05;
  level.slept++;
}

listener() {
  level endon("stop");
  for (;;) {
    level waittill("tick", n);
    level.heard += n;
  }
}

main() {
  frames = 10 * getdvarint("scale");
  level.slept = 0;
  level.heard = 0;
  for (i = 0; i < 1000; i++) {
    thread sleeper(frames);
    thread listener();
  }
  for (f = 0; f < frames; f++) {
    level notify("tick", 1);
    wait 0.05;
  }
  level notify("stop");
  wait 0.05;
  iprintln(level.slept + " " + level.heard);
}
