// Threads guarded by endons: each worker waits for its round's value, then wakes the guard it started and
// starts another; every tenth frame a reset ends the guards that are waiting, and at the end every owner
// dies.
guard(owner) {
  owner endon("death");
  level endon("reset");
  owner waittill("go");
}

worker(owner, k) {
  owner endon("death");
  for (;;) {
    thread guard(owner);
    level waittillmatch("round", k % 4);
    owner notify("go");
    level.rounds++;
  }
}

main() {
  frames = 10 * getdvarint("scale");
  level.rounds = 0;
  owners = [];
  for (i = 0; i < 500; i++) {
    owners[i] = spawnstruct();
    thread worker(owners[i], i);
  }
  for (f = 0; f < frames; f++) {
    level notify("round", f % 4);
    if (f % 10 == 9)
      level notify("reset");
    wait 0.05;
  }
  for (i = 0; i < 500; i++)
    owners[i] notify("death");
  wait 0.05;
  iprintln(level.rounds);
}
