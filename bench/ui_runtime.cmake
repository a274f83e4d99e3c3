# The cursor dispatch of the running menus over three open menus of 60 items, and the per-frame shown test
# of each, beside a plain hit test of the same 180 rectangles.
orvik_bench(ui_runtime SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_runtime_bench.cpp
            DEPS orvik_client_ui orvik_testkit)
