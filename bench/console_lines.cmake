# The console lines new since an earlier read, over a 1,000-line window with 0, 1 and 500 new lines, beside a
# search for the same overlap built on std::ranges::search.
orvik_bench(console_lines SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/console_lines_bench.cpp DEPS orvik_harness_control orvik_testkit)
