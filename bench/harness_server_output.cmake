# A dedicated server's output read into its line store and log beside std::getline over the same pipe, and
# how soon a waiter on the store wakes once its marker line is written.
orvik_bench(harness_server_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/harness_server_output_bench.cpp
            DEPS orvik_harness_stages_common orvik_platform orvik_testkit)
