// orvik, the game client.
#include "client/main/entry.h"

int main(int argc, char** argv) { return client::main::entry(argc, argv); }
