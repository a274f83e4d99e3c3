# The asset-load stage's readers over one zone of 2,000 materials and a localized string, beside the drain
# of the same body, and the sweep's sampling of one animation.
orvik_bench(asset_load SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/asset_load_bench.cpp
            DEPS orvik_harness_stages_server orvik_assets_zone orvik_testkit_install orvik_testkit fmt::fmt)
