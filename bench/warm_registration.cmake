# Warm-up registration of a whole map's model materials, beside the same registration testing each material
# against the list of those already warmed.
orvik_bench(warm_registration SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/warm_registration_bench.cpp
            DEPS orvik_client_render orvik_assets_zone)
