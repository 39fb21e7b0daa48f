#!/usr/bin/env python3
"""mutate.py's own rules: which statements it deletes, and which tests a change runs.

    python3 tools/mutate_test.py [BUILD_DIR]

The second rule is checked against the test list of a configured build (build/default unless
BUILD_DIR is given): skipped, with status 77, where there is none.
"""

import importlib.util
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SPEC = importlib.util.spec_from_file_location("mutate", HERE / "mutate.py")
mutate = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(mutate)

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parent / "build" / "default"


def deleted(source):
    """`source` with each statement mutate.py deletes taken out, one mutant per line."""
    text = source + "\n"
    return [text[:start] + text[end:] for _, start, end, _, what
            in mutate.mutants_of_text(text, "src/x.cpp") if what == "statement deleted"]


class StatementDeletion(unittest.TestCase):
    def test_each_kind_of_line(self):
        rows = [
            # (line, what remains once its statement is deleted; None: nothing is deleted)
            ("    error_ = ERROR_WRITE_FAULT;", "    "),
            ("    error_ = ERROR_WRITE_FAULT;  // a console that takes nothing",
             "      // a console that takes nothing"),
            ("    Flush(); /* the rest */", "     /* the rest */"),
            ("    Put(\"a//b\");", "    "),
            ("    Put(\"a//b\");  // c", "      // c"),
            ("    count++;  // one more", "      // one more"),
            ("    const int x = 1;  // a declaration stays", None),
            ("    return 0;  // so does a return of a value", None),
            ("    // Flush();", None),
            ("    Call(a,  // a statement over two lines", None),
        ]
        for line, remains in rows:
            with self.subTest(line=line):
                self.assertEqual(deleted(line), [] if remains is None else [remains + "\n"])


def ctest_names(*filters):
    listing = subprocess.run(["ctest", "--test-dir", str(BUILD), "-N", *filters],
                             capture_output=True, text=True, check=True).stdout
    return [line.split(": ", 1)[1].strip() for line in listing.splitlines()
            if line.lstrip().startswith("Test") and ": " in line]


def selected(rel):
    """The default preset's tests that mutate.py runs for a change of `rel`."""
    tests, excluded = {p: (t, e) for p, t, e in mutate.presets_for(rel)}["default"]
    return ctest_names(*(["-R", tests] if tests else []), "-E", excluded,
                       "-LE", mutate.UNCHANGED_LABEL)


@unittest.skipUnless((BUILD / "CTestTestfile.cmake").exists(), f"no configured build at {BUILD}")
class TestsRun(unittest.TestCase):
    def test_a_change_of_the_program_runs_none_of_the_release_tests(self):
        release = ctest_names("-L", "release")
        if not release:
            self.skipTest("this build has no test of label release")
        for rel in ("src/platform/posix/stdout.cpp", "src/echo/entry.h",
                    "src/platform/windows/byte_out.cpp"):
            with self.subTest(rel=rel):
                self.assertEqual(set(selected(rel)) & set(release), set())

    def test_a_posix_change_runs_its_tests_and_the_differential_but_not_windows_only_ones(self):
        names = selected("src/platform/posix/stdout.cpp")
        everything = ctest_names()
        for prefix in ("Cases/ProcessTable.", "Kinds/PosixBlockEdge.", "signals", "doc_examples_"):
            with self.subTest(prefix=prefix):
                self.assertTrue(any(n.startswith(prefix) for n in names))
        for part in ("Differential.",):
            with self.subTest(part=part):
                self.assertEqual([n for n in names if part in n],
                                 [n for n in everything if part in n])
        for part in ("Console.", "ConsoleTable.", "WriteError.", "mutate_rules"):
            with self.subTest(part=part):
                self.assertEqual([n for n in names if part in n], [])

    def test_a_windows_change_runs_only_the_native_tests_of_the_windows_builds(self):
        names = selected("src/platform/windows/byte_out.cpp")
        self.assertNotEqual(names, [])
        for name in names:
            with self.subTest(name=name):
                # With the Wine prefix's set-up, which CTest adds for the tests that require it.
                self.assertRegex(name, mutate.WINDOWS_FROM_NATIVE + "|^wine_crash_debugger_off$")


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)
