orvik_bench(zone_records SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zone_records_bench.cpp
            DEPS orvik_assets_zone orvik_testkit ISAL::ISAL ZLIB::ZLIB)
