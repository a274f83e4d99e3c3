# The server list feeder's rows: the browser dvars read and a full local list filtered, beside the plain
# filter loop over the same rows with a filter made once.
orvik_bench(shell_browser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_browser_bench.cpp
            DEPS orvik_client_shell orvik_client_input orvik_client_serverlist orvik_testkit)
