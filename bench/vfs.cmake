orvik_bench(vfs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vfs_bench.cpp DEPS orvik_assets_vfs orvik_testkit)
