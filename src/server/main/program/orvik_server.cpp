/*
 * Passes the command line on to server::main::entry and returns its result as the exit status.
 */
#include "server/main/entry.h"

int main(int argc, char** argv) { return server::main::entry(argc, argv); }
