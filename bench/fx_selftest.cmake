# The effects self-test's checks on the synthetic install, as the client runs them: one run, with each
# step's share of its time.
orvik_bench(fx_selftest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fx_selftest_bench.cpp
            DEPS orvik_client_fx_selftest orvik_client_listen_bolted orvik_testkit orvik_testkit_install)
