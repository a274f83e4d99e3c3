# Texture uploads (as blocks, and expanded) beside memcpy and a plain expand-and-upload, and the cache hits;
# on lavapipe.
orvik_bench(texture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/texture_bench.cpp
            DEPS orvik_render_texture orvik_render_material orvik_render_gpu orvik_render_gpuapi orvik_assets_zqi
                 orvik_testkit_gpu orvik_testkit)
