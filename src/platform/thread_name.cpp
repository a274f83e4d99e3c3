/*
 * Sets and reads the calling thread's name through pthreads.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

void set_thread_name(std::string_view name) {
  // A longer name would be refused whole with ERANGE, not shortened.
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
  char buffer[16] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace platform
