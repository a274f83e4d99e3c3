// Shared between the files of the logging module only; other modules use log.h, setup.h and capture.h.
#pragma once

#include <memory>

#include "logging/consumer.h"
#include "logging/filter.h"

namespace logging::internal {

// The process-wide stack: the consumers that every event passing the filter reaches, in order. Once
// installed it stays for the rest of the process.
struct Stack {
  ConsumerList consumers;
};

// Installs the stack as the process-wide default; false (and nothing installed) when one is installed.
bool install_stack(std::unique_ptr<Stack> stack);

// Makes the filter the active one for every thread at once. Replaced filters stay alive, since another
// thread may be deciding with one right now.
void set_active_filter(Filter filter);

// The calling thread's own destination, which takes every event of the thread in place of the process-wide
// stack and without filtering (event capture); null for none. Returns the previous one.
Consumer* set_thread_destination(Consumer* destination);

// True while this thread hands an event to the consumers of the process-wide stack.
bool is_emitting();

}  // namespace logging::internal
