orvik_bench(control SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/control_bench.cpp DEPS orvik_devctrl orvik_harness_control orvik_platform orvik_testkit)
