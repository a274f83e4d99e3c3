# mp_tiny's main-view draw list built from 5,000 surface and 500 static model items, and 2,000 of its draws
# recorded into a pass, beside recording them with every state set for every draw; on lavapipe.
orvik_bench(renderer_lists SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/renderer_lists_bench.cpp
            DEPS orvik_render_renderer orvik_render_cull orvik_render_world orvik_render_world_geometry orvik_render_gpu
                 orvik_render_gpuapi orvik_render_texture orvik_testkit orvik_testkit_gpu orvik_testkit_install)
