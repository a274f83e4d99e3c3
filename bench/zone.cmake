orvik_bench(zone SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zone_bench.cpp DEPS orvik_assets_zone orvik_testkit ISAL::ISAL ZLIB::ZLIB)
