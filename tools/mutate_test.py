#!/usr/bin/env python3
"""mutate.py's own rules: which tokens it changes, which statements it deletes, and which tests a
change runs.

    python3 tools/mutate_test.py [BUILD_DIR]

The last rule is checked against the test list of a configured build (build/default unless
BUILD_DIR is given): skipped where there is none. The status is 77 only when every test was
skipped.
"""

import importlib.util
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
MUTATE_PY = importlib.util.spec_from_file_location("mutate", HERE / "mutate.py")
mutate = importlib.util.module_from_spec(MUTATE_PY)
MUTATE_PY.loader.exec_module(mutate)


def mutated(source, keep):
    """`source` once for each of mutate.py's changes for which `keep(what)` holds."""
    text = source + "\n"
    return [text[:m.start] + m.replacement + text[m.end:]
            for m in mutate.mutants_of_text(text, "src/x.cpp") if keep(m.what)]


def changed(source):
    return mutated(source, lambda what: what != "statement deleted")


def deleted(source):
    return mutated(source, lambda what: what == "statement deleted")


class TokenChanges(unittest.TestCase):
    def test_each_kind_of_token(self):
        rows = [
            # (line, the lines its changes make, in the order they are made)
            ("    a = b < c;", ["    a = b <= c;", "    a = b > c;"]),
            ("    a = b == c;", ["    a = b != c;"]),
            ("    a = b && c;", ["    a = b || c;"]),
            ("    a += 2;", ["    a -= 2;", "    a += 3;", "    a += 1;"]),
            ("    a = 0x10;", ["    a = 0x11;", "    a = 0xF;"]),
            ("    a = 10u;", ["    a = 11u;", "    a = 9u;"]),
            ("    a = 0;", ["    a = 1;"]),
            ("    a = 'a';", ["    a = 'b';"]),
            ("    a = '\\n';", ["    a = '\\t';"]),
            ("    a = !b;", ["    a = b;"]),
            ("    a = true;", ["    a = false;"]),
            ("    if (x) {", ["    if (!(x)) {"]),
            ("    while (x) {", ["    while (!(x)) {"]),
            ("    if (auto n = f(); n) {", ["    if (auto n = f(); !(n)) {"]),
            # Left alone: a template's angle brackets, a pointer, a reference, a string, a
            # comment, the preprocessor, a compile-time check.
            ("    std::vector<int>* v = &w;", []),
            ("    Put(\"a < 1\");  // b < 2", []),
            ("#if A < 2", []),
            ("    static_assert(A < 2);", []),
        ]
        for line, changes in rows:
            with self.subTest(line=line):
                self.assertEqual(changed(line), [c + "\n" for c in changes])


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


def ctest_names(build, *filters):
    listing = subprocess.run(["ctest", "--test-dir", str(build), "-N", *filters],
                             capture_output=True, text=True, check=True).stdout
    return [line.split(": ", 1)[1].strip() for line in listing.splitlines()
            if line.lstrip().startswith("Test") and ": " in line]


class TestsRun(unittest.TestCase):
    build = HERE.parent / "build" / "default"

    def setUp(self):
        if not (self.build / "CTestTestfile.cmake").exists():
            self.skipTest(f"no configured build at {self.build}")

    def selected(self, rel):
        """The default preset's tests that mutate.py runs for a change of `rel`."""
        preset = next(p for p in mutate.presets_for(rel) if p.name == "default")
        return ctest_names(self.build, *(["-R", preset.tests] if preset.tests else []),
                           "-E", preset.excluded, "-LE", mutate.UNCHANGED_LABEL)

    def test_a_change_of_the_program_runs_none_of_the_release_tests(self):
        release = ctest_names(self.build, "-L", "release")
        if not release:
            self.skipTest("this build has no test of label release")
        for rel in ("src/platform/posix/stdout.cpp", "src/echo/entry.h",
                    "src/platform/windows/byte_out.cpp"):
            with self.subTest(rel=rel):
                self.assertEqual(set(self.selected(rel)) & set(release), set())

    def test_a_posix_change_runs_its_tests_and_the_differential_but_not_windows_only_ones(self):
        names = self.selected("src/platform/posix/stdout.cpp")
        everything = ctest_names(self.build)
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
        names = self.selected("src/platform/windows/byte_out.cpp")
        self.assertNotEqual(names, [])
        # The native tests that run the Windows builds (and the arm64 differential, which their
        # regex names too), and the Wine prefix's set-up, which CTest adds for those that need it.
        runs_windows = ("Builds/Differential.", "Arm64Differential.", "Builds/Console.",
                        "Cases/ConsoleTable.", "Locales/WriteError.", "wine_crash_debugger_off")
        for name in names:
            with self.subTest(name=name):
                self.assertTrue(name.startswith(runs_windows), name)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        TestsRun.build = Path(sys.argv[1])
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
