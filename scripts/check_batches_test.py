#!/usr/bin/env python3
"""Runs check-batches on a small planted module, two test files at a time."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-batches')

# What each test file holds: its includes, then the body of `namespace m { namespace { ... } }`.
HELPER = 'int twice(int x) { return 2 * x; }\n'
OVERLOAD = 'int twice(long x) { return 2 * int(x); }\n'
FLAG = 'constexpr int kFlag = 1;\n'
HELPERS_CLASS = 'struct Rig final : Base {};\n'
ALIAS = 'using Bytes = std::vector<unsigned char>;\n'
OTHER_ALIAS = 'using Bytes = std::string;\n'
USING = 'using ::testing::ElementsAre;\n'
LOCAL_USING = 'void f() {\n  using namespace m::codes;\n}\n'
LITERALS = 'using namespace std::chrono_literals;\n'


def file_text(body, includes='', outer='m'):
    return f'{includes}\nnamespace {outer} {{\nnamespace {{\n\n{body}\n}}  // namespace\n}}  // namespace {outer}\n'


class PlantedModule(unittest.TestCase):
    def check(self, files, cmake='orvik_module(m DEPS fmt::fmt)', headers=None, args=(), configured=None):
        with tempfile.TemporaryDirectory() as root:
            for path, text in {'src/m/CMakeLists.txt': cmake, **files, **(headers or {})}.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, 'w') as f:
                    f.write(textwrap.dedent(text))
            command = [sys.executable, CHECKER, *args, root]
            if configured is not None:
                with open(os.path.join(root, 'plan.txt'), 'w') as f:
                    f.write(''.join(f'{batch}\n' for batch in configured))
                command += ['--against', os.path.join(root, 'plan.txt')]
            result = subprocess.run(command, capture_output=True, text=True)
            return result.returncode, result.stdout

    def test_pairs_of_files(self):
        # (first file, second file, refused?)
        cases = [
            (file_text(HELPER), file_text(FLAG), False),
            (file_text(HELPER), file_text(HELPER), True),
            (file_text(HELPER), file_text(OVERLOAD), True),  # the overload a call could silently pick
            (file_text(HELPER), file_text(HELPER, outer='m::inner'), False),  # another namespace
            (file_text(HELPERS_CLASS), file_text(HELPERS_CLASS), True),
            (file_text(FLAG), file_text('const int kFlag = 2;\n'), True),
            (file_text(ALIAS), file_text(ALIAS), False),
            (file_text(ALIAS), file_text(OTHER_ALIAS), True),
            (file_text(USING), file_text(USING), False),
            (file_text(LOCAL_USING), file_text(FLAG), True),
            (file_text(LITERALS), file_text(LITERALS), False),
            (file_text('  int indented_member(int);\n'), file_text('  int indented_member(int);\n'), False),
        ]
        for first, second, refused in cases:
            with self.subTest(first=first, second=second):
                code, out = self.check({'src/m/a_test.cpp': first, 'src/m/b_test.cpp': second})
                self.assertEqual(code, 1 if refused else 0, out)

    def test_listed_files_are_left_out(self):
        files = {'src/m/a_test.cpp': file_text(HELPER), 'src/m/b_test.cpp': file_text(HELPER),
                 'src/m/c_test.cpp': file_text(LOCAL_USING)}
        code, out = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn('`m::twice` is also declared by src/m/b_test.cpp', out)
        self.assertIn('src/m/c_test.cpp: pulls a namespace in', out)
        code, out = self.check(files, cmake='orvik_module(m DEPS fmt::fmt\n'
                                            '             UNBATCHED_TESTS b_test.cpp c_test.cpp)')
        self.assertEqual(code, 0, out)

    def test_a_local_header_speaks_for_its_includers(self):
        header = {'src/m/rig_test.h': '#pragma once\n' + file_text(FLAG)}
        includer = file_text(HELPER, includes='#include "m/rig_test.h"\n')
        cases = [
            (file_text(FLAG), True),  # beside an includer, the header's flag is declared twice
            (file_text(HELPER.replace('twice', 'thrice')), False),
            (file_text('', includes='#include "m/rig_test.h"\n'), False),  # both include it once
        ]
        for other, refused in cases:
            with self.subTest(other=other):
                code, out = self.check({'src/m/a_test.cpp': includer, 'src/m/b_test.cpp': other}, headers=header)
                self.assertEqual(code, 1 if refused else 0, out)

    def test_subfolders_without_a_module_of_their_own_belong_to_it(self):
        files = {'src/m/a_test.cpp': file_text(HELPER), 'src/m/family/b_test.cpp': file_text(HELPER),
                 'src/m/sub/c_test.cpp': file_text(HELPER), 'src/m/sub/CMakeLists.txt': 'orvik_module(m_sub)'}
        code, out = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn('src/m/a_test.cpp: `m::twice` is also declared by src/m/family/b_test.cpp;', out)
        self.assertNotIn('sub/c_test.cpp', out)


    def test_library_files_in_batches(self):
        files = {'src/m/a.cpp': file_text(HELPER), 'src/m/b.cpp': file_text(OVERLOAD),
                 'src/m/c.cpp': file_text(FLAG), 'src/m/d.cpp': '#define TWICE(x) (2 * (x))\n' + file_text(''),
                 'src/m/e.cpp': file_text('int long_one();\n' + '\n' * 1000),
                 'src/m/f.cpp': file_text(LOCAL_USING), 'src/m/g_test.cpp': file_text(HELPER),
                 # a call from m::inner meant for a's or b's m::twice would find this one first
                 'src/m/h.cpp': file_text(HELPER, outer='m::inner'),
                 'src/m/i.cpp': file_text(ALIAS), 'src/m/j.cpp': file_text(ALIAS, outer='m::inner'),
                 'src/m/k.cpp': file_text('using Act = int;\n'),  # of its own, and the header's below
                 'src/m/l.cpp': '#include "m/steps.h"\nnamespace m {\n\nint thrice(int x) { return 3 * x; }\n\n'
                                '}  // namespace m\n'}
        header = {'src/m/steps.h': '#pragma once\nnamespace m {\n\nstruct Act {};\nint thrice(int x);\n\n'
                                   '}  // namespace m\n'}
        code, out = self.check(files, headers=header, args=['--batches', '3'])
        self.assertEqual(code, 0, out)
        self.assertEqual(out.splitlines(), ['src/m/a.cpp src/m/c.cpp src/m/i.cpp', 'src/m/b.cpp src/m/j.cpp src/m/l.cpp'])
        # A tree configured before the sources changed must be configured again.
        cases = [
            (['src/m/a.cpp src/m/c.cpp'], ''),
            (['src/m/a.cpp src/m/b.cpp'], 'src/m/a.cpp: declares `m::twice` as src/m/b.cpp does, but the tree was '
                                          'configured to compile them together; run cmake again\n'
                                          'src/m/b.cpp: declares `m::twice` as src/m/a.cpp does, but the tree was '
                                          'configured to compile them together; run cmake again\n'),
            (['src/m/c.cpp src/m/e.cpp'], 'src/m/e.cpp: has 1000 lines or more, but the tree was configured to '
                                          'compile them together; run cmake again\n'),
            (['src/m/c.cpp src/m/k.cpp'], 'src/m/k.cpp: declares `m::Act` of its own, as a header of its module '
                                          'does, but the tree was configured to compile them together; run cmake '
                                          'again\n'),
        ]
        for plan, faults in cases:
            with self.subTest(plan=plan):
                code, out = self.check(files, headers=header, args=['--batches', '3'], configured=plan)
                self.assertEqual((code, out), (1 if faults else 0, faults))

    def test_enumerators_and_system_headers_keep_files_apart(self):
        files = {'src/m/a.cpp': file_text('enum Kind : int {\n  kZero = 0,\n  kFloat = 18,\n};\n'),
                 'src/m/b.cpp': file_text('constexpr int kFloat = 1;\n'),
                 'src/m/c.cpp': file_text(FLAG), 'src/m/d.cpp': file_text(HELPER, includes='#include <sys/socket.h>\n'),
                 'src/m/e.cpp': file_text('enum class Scoped {\n  kFloat,\n};\n'),
                 'src/m/f.cpp': file_text(HELPER.replace('twice', 'thrice'), includes='#include <sys/types.h>\n')}
        code, out = self.check(files, args=['--batches', '8'])
        self.assertEqual((code, out), (0, 'src/m/a.cpp src/m/c.cpp src/m/e.cpp src/m/f.cpp\n'))


if __name__ == '__main__':
    unittest.main()
