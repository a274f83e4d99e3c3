# The client's image cache on names it has made images for, beside the UI store's material look-up that a
# painter would otherwise call each frame.
orvik_bench(ui_images SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_images_bench.cpp
            DEPS orvik_client_netplay_images orvik_client_ui orvik_testkit)
