#include <string>
#include <vector>

#include "harness/main/commands.h"
#include "util/sanitizers.h"

#if ORVIK_ASAN
// The stage child's crash handler must see the faults a crashing stage makes; the sanitizer would take them
// first and end the process in its own way.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigill=0:handle_sigfpe=0:handle_sigbus=0";
}
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return harness::main(words);
}
