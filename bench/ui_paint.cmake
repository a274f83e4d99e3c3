# One frame of the UI's painters over the scene (64 world icons, 64 names with rank badges, the performance
# overlay, the console panel and the vote prompt), into the test kit's recording context and into the 2D
# batcher's queue.
orvik_bench(ui_paint SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_paint_bench.cpp
            DEPS orvik_client_ui orvik_render_ui2d orvik_testkit_ui2d orvik_testkit orvik_util)
