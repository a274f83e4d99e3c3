orvik_bench(zqi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zqi_bench.cpp DEPS orvik_assets_zqi orvik_testkit)
