orvik_bench(gpu SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gpu_bench.cpp DEPS orvik_render_gpuapi orvik_testkit_gpu orvik_testkit)
