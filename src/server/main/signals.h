// The process's signals: SIGPIPE is ignored (a closed standard output or peer is an error value, never the
// end of the server); the first SIGINT or SIGTERM asks the server to quit through the console input
// thread, a second one ends the process at once by the signal's own default action.
#pragma once

namespace server::main {

// Installs the handlers once and returns the descriptor that turns readable at the first SIGINT or SIGTERM;
// -1 when it cannot be made, and then those signals end the process at once as they would by default.
int install_signal_handlers();

}  // namespace server::main
