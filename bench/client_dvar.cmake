# Reading a client dvar as a number by name, beside the dedicated server's cvar read of the same table.
orvik_bench(client_dvar SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_dvar_bench.cpp
            DEPS orvik_client_input orvik_server orvik_testkit)
