#pragma once

#include <string>
#include <string_view>

namespace platform {

// Names the calling thread for debuggers and process listings (cut to the system's 15 characters).
void set_thread_name(std::string_view name);
std::string current_thread_name();

}  // namespace platform
