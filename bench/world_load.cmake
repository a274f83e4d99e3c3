# A map's render world loaded from its three zones, beside the zone reader walking the same zones with the
# same filters and handing what it reads to nothing.
orvik_bench(world_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/world_load_bench.cpp
            DEPS orvik_render_world orvik_assets_zone orvik_testkit orvik_testkit_install orvik_testkit_clipmap
                 orvik_testkit_gfxworld)
