# One paint of a synthetic front-end menu (80 items: texts, sliders, edit fields and a 20-row list box),
# into the test kit's recording context and into the 2D batcher's queue; and the shell's paint frame over it.
orvik_bench(ui_menu_paint SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_menu_paint_bench.cpp
            DEPS orvik_client_shell orvik_client_input orvik_client_ui_paint orvik_client_ui orvik_render_ui2d orvik_testkit_ui2d orvik_testkit orvik_util
            GTest::gtest)
