# The driver's per-tick and per-frame CSV rows beside fprintf into an 8 KiB stdio buffer, and the strict
# report reader beside the JSON library's own tree parse of the same result.json.
orvik_bench(harness_perf SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/harness_perf_bench.cpp
            DEPS orvik_harness_perf orvik_harness_report orvik_testkit)
