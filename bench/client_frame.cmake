# One frame of the client's frame driver on steps that do nothing, beside calling those steps alone.
orvik_bench(client_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_frame_bench.cpp DEPS orvik_client_app orvik_testkit)
