#!/usr/bin/env python3
"""Runs check-layering on small planted trees, and on the real tree when its root is given."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, 'check-layering')
REAL_ROOT = None


def run_checker(root):
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return result.returncode, result.stdout


class PlantedTree(unittest.TestCase):
    """A three-module tree, base, mid, top in this order, that passes until a test plants a fault in it."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write('CMakeLists.txt', """
            # lowest first
            set(ORVIK_MODULES
              base testkit mid
              top)
            """)
        self.write('src/base/CMakeLists.txt', 'orvik_module(base DEPS fmt::fmt)')
        self.write('src/base/base.h', '#pragma once\n#include <string>\n')
        self.write('src/base/base.cpp', '#include "base/base.h"\n')
        self.write('src/testkit/CMakeLists.txt', 'orvik_module(testkit DEPS orvik_base GTest::gtest)')
        self.write('src/testkit/kit.h', '#include "base/base.h"\n')
        self.write('src/mid/CMakeLists.txt', 'orvik_module(mid DEPS orvik_base)')
        self.write('src/mid/mid.h', '#include "base/base.h"\n')
        self.write('src/mid/mid.cpp', '#include "mid/mid.h"\n#include "mid/detail/inner.h"\n')
        self.write('src/mid/detail/inner.h', '#pragma once\n')
        self.write('src/mid/mid_test.cpp', '#include "mid/detail/inner.h"\n#include "testkit/kit.h"\n')
        self.write('src/top/CMakeLists.txt', 'orvik_module(top DEPS orvik_mid orvik_base TEST_DEPS orvik_testkit)')
        self.write('src/top/top.cpp', '#include "mid/mid.h"\n#include "base/base.h"\n')
        self.write('bench/top.cmake',
                   'orvik_bench(top SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/top_bench.cpp DEPS orvik_mid ZLIB::ZLIB)')
        self.write('bench/top_bench.cpp', '#include "mid/mid.h"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(textwrap.dedent(text))

    def append(self, path, text):
        with open(os.path.join(self.root, path), 'a') as f:
            f.write(text)

    def assert_faults(self, *expected):
        code, out = run_checker(self.root)
        self.assertEqual(code, 1, out)
        for text in expected:
            self.assertIn(text, out)

    def test_clean_tree_passes(self):
        code, out = run_checker(self.root)
        self.assertEqual((code, out), (0, ''))

    def test_upward_include_fails(self):
        self.append('src/base/base.cpp', '#include "mid/mid.h"\n')
        self.assert_faults('src/base/base.cpp:2: includes "mid/mid.h": mid is not in the DEPS of base',
                           'mid comes after base in ORVIK_MODULES')

    def test_include_outside_deps_fails_even_downward(self):
        self.write('src/top/CMakeLists.txt', 'orvik_module(top DEPS orvik_mid)')
        self.assert_faults('src/top/top.cpp:2: includes "base/base.h": base is not in the DEPS of top')

    def test_other_modules_detail_header_fails(self):
        self.append('src/top/top.cpp', '#include "mid/detail/inner.h"\n')
        self.assert_faults('src/top/top.cpp:3: includes "mid/detail/inner.h", internal to mid')

    def test_detail_header_fails_in_a_benchmark(self):
        self.append('bench/top_bench.cpp', '#include "mid/detail/inner.h"\n')
        self.assert_faults('bench/top_bench.cpp:2: includes "mid/detail/inner.h", internal to mid')

    def test_unused_dep_fails(self):
        self.write('src/mid/CMakeLists.txt', 'orvik_module(mid DEPS orvik_base orvik_testkit)')
        self.assert_faults('mid lists testkit in DEPS but includes none of it')

    def test_dep_above_the_module_fails(self):
        self.write('src/base/CMakeLists.txt', 'orvik_module(base DEPS orvik_mid)')
        self.assert_faults('base depends on mid, which does not come before it in ORVIK_MODULES')

    def test_testkit_only_in_tests(self):
        self.append('src/mid/mid.cpp', '#include "testkit/kit.h"\n')
        self.assert_faults('src/mid/mid.cpp:3: includes "testkit/kit.h": testkit is not in the DEPS of mid')

    def test_tests_may_reach_test_deps_only(self):
        self.write('src/top/top_test.cpp', '#include "testkit/kit.h"\n#include "top/top.h"\n')
        self.assertEqual(run_checker(self.root)[0], 0)
        self.write('src/mid/mid_test.cpp', '#include "top/top.h"\n')
        self.assert_faults('src/mid/mid_test.cpp:1: includes "top/top.h": top is not in the DEPS or TEST_DEPS')

    def test_benchmark_include_outside_its_deps_fails(self):
        self.append('bench/top_bench.cpp', '#include "top/top.h"\n')
        self.assert_faults('bench/top_bench.cpp:2: includes "top/top.h": top is not in the DEPS of benchmark top')

    def test_shared_module_may_not_reach_the_server(self):
        self.write('CMakeLists.txt', 'set(ORVIK_MODULES base testkit mid server/core shared client/listen top)')
        self.write('src/server/core/CMakeLists.txt', 'orvik_module(server DEPS orvik_base)')
        self.write('src/server/core/server.h', '#include "base/base.h"\n')
        self.write('src/client/listen/CMakeLists.txt', 'orvik_module(client_listen DEPS orvik_server)')
        self.write('src/client/listen/listen.cpp', '#include "server/core/server.h"\n')
        self.assertEqual(run_checker(self.root), (0, ''))
        self.write('src/shared/CMakeLists.txt', 'orvik_module(shared DEPS orvik_server)')
        self.write('src/shared/shared.cpp', '#include "server/core/server.h"\n')
        self.assert_faults('shared depends on server/core: only the server, the listen server and the programs may')

    def test_testing_headers_only_in_tests(self):
        self.write('src/mid/testing/fixture.h', '#include "testkit/kit.h"\n#include "mid/mid.h"\n')
        self.write('src/top/top_test.cpp', '#include "mid/testing/fixture.h"\n')
        self.write('src/top/CMakeLists.txt', 'orvik_module(top DEPS orvik_mid orvik_base TEST_DEPS orvik_mid)')
        self.assertEqual(run_checker(self.root), (0, ''))
        self.append('src/top/top.cpp', '#include "mid/testing/fixture.h"\n')
        self.assert_faults('src/top/top.cpp:3: includes "mid/testing/fixture.h", test support, from code that is not a test')

    def test_include_of_no_module_fails(self):
        self.append('src/mid/mid.cpp', '#include "mid.h"\n')
        self.assert_faults('src/mid/mid.cpp:3: includes "mid.h", which is in no module')


@unittest.skipUnless(os.environ.get('ORVIK_SOURCE_DIR'), 'no source tree given')
class RealTree(unittest.TestCase):
    def test_real_tree_passes(self):
        code, out = run_checker(os.environ['ORVIK_SOURCE_DIR'])
        self.assertEqual((code, out), (0, ''))


if __name__ == '__main__':
    unittest.main()
