orvik_bench(download SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/download_bench.cpp DEPS orvik_net orvik_platform)
