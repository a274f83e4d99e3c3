# The run bundle of a 64 MiB run folder (logs and incompressible screenshots) beside zlib's level-6 deflate
# of the same bytes alone, in memory.
orvik_bench(harness_bundle SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/harness_bundle_bench.cpp
            DEPS orvik_harness_bundle orvik_testkit ZLIB::ZLIB)
