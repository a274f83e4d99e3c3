// Keeping a library's workers off the real-time scheduler.
#pragma once

namespace platform {

// The calling thread gives up the right to make threads real-time, for a thread that starts a library's workers:
// some libraries make their workers real-time when they find themselves running as root, and real-time workers
// take the processors from everything else (the frame loop, the software renderer's threads) whenever they have
// work. Threads it starts afterwards have no such right either; the rest of the process keeps it. The right is
// each thread's own on Linux, so this is for threads started for the purpose. False where the system refuses.
bool forgo_real_time();

}  // namespace platform
