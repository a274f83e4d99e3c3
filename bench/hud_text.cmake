# Server texts through the HUD's expansion, beside a plain find-and-replace pass over the same text.
orvik_bench(hud_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hud_text_bench.cpp DEPS orvik_client_hud orvik_testkit)
