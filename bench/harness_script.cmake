# The console-script stage's frame hook (a ticks.csv row, the resident size every 30th frame) beside the
# bare tick row it wraps.
orvik_bench(harness_script SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/harness_script_bench.cpp
            DEPS orvik_harness_script orvik_harness_perf orvik_server orvik_testkit)
