# The HUD's per-frame work: the view fill and the foreground pass over a busy frame, beside a fill into a
# fresh view each frame (what copying everything, unchanged or not, costs).
orvik_bench(hud_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hud_frame_bench.cpp DEPS orvik_client_hud orvik_net orvik_testkit_ui2d orvik_testkit)
