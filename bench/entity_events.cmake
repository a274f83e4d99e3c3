# The client's scan of a snapshot for new entity events, beside a bare walk over the same entities.
orvik_bench(entity_events SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/entity_events_bench.cpp
            DEPS orvik_client_events orvik_testkit_net orvik_testkit)
