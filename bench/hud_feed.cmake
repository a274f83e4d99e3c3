# The background layer and the message windows over one busy frame: four full windows re-wrapped on every
# draw, eight chat lines, a crosshair and 20 background elements, beside the same frame with the window lines
# wrapped once beforehand (what a cached wrap would save).
orvik_bench(hud_feed SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hud_feed_bench.cpp DEPS orvik_client_hud orvik_testkit_ui2d orvik_testkit)
