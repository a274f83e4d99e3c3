# In-game downloads on the server: a pass answering 64 file requests of 32 KiB each beside bare reads of the
# same windows, and a 64-file manifest answer with its staleness check beside rebuilding the list.
orvik_bench(fastdl SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fastdl_bench.cpp
  DEPS orvik_server_net orvik_server_fastdl orvik_net orvik_testkit)
