# Materials on lavapipe: pipeline cache hits beside a plain locked map, constant banks for 1,000 draws beside
# one constant at a time, one material's preparation, and warming 400 pipelines on 1, 2 and 4 workers beside
# raw pipeline creation on as many threads.
orvik_bench(material SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/material_bench.cpp
            DEPS orvik_render_material orvik_render_texture orvik_render_gpu orvik_render_gpuapi orvik_assets_zone
                 orvik_testkit_gpu orvik_testkit_sm3 orvik_testkit)
