# The UI store's material look-up, which folds the asked name into a fresh text, beside a case-ignoring map
# that compares without folding.
orvik_bench(ui_assets SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_assets_bench.cpp DEPS orvik_client_ui orvik_util orvik_testkit)
