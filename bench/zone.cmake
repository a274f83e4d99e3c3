orvik_bench(zone SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zone_bench.cpp DEPS orvik_assets_zone orvik_testkit orvik_testkit_clipmap orvik_testkit_gfxworld orvik_testkit_weapon ISAL::ISAL ZLIB::ZLIB)
