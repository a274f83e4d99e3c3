# One frame of the model showcase: nine player models in their nine states (two of them stepped by their
# own 30 Hz clocks), their held weapons composed onto their tags, and the weapon's view model in its cycle,
# gathered into one list of draw records; beside it the same models posed straight through the models
# library into a fresh list per frame, the way a caller without the stage's kept room would. Then the parts
# as the renderer's model list, kept from frame to frame, beside a fresh list of converted records.
orvik_bench(client_showcase SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/client_showcase_bench.cpp
            DEPS orvik_client_app orvik_client_loader orvik_client_showcase orvik_client_models orvik_content orvik_testkit orvik_testkit_install)
