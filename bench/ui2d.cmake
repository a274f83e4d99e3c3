# The 2D batcher on lavapipe: one frame of 10,000 quads over 20 images and 2,000 glyphs of text, queued and
# flushed, beside the same frame drawn with a draw call per quad.
orvik_bench(ui2d SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui2d_bench.cpp
            DEPS orvik_render_ui2d orvik_render_texture orvik_render_gpu orvik_render_gpuapi orvik_testkit_font
                 orvik_testkit_gpu orvik_testkit)
