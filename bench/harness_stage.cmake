# The stage's log check over a day's worth of log lines beside a getline-and-stringstream reader of the same
# file, the trace layer's cost per event beside the log line the writer formats for the same event, and the
# screenshot reader on a window-sized picture beside libpng's own decode of it to RGB; the HUD stage's
# night-vision comparison and the graphics stage's picture checks beside plain passes over the same pictures.
find_package(PNG REQUIRED)
orvik_bench(harness_stage SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/harness_stage_bench.cpp
            DEPS orvik_harness_control orvik_harness_logcheck orvik_harness_stages_client_hud orvik_harness_trace orvik_logging orvik_platform
                 orvik_testkit PNG::PNG)
