# The server's network pass: an intake of 1,024 datagrams and a flush to 64 clients, beside the allocating
# receive and a flush without config-string batches.
orvik_bench(netsv SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netsv_bench.cpp
            DEPS orvik_server orvik_server_net orvik_net orvik_testkit)
