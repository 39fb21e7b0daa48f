#!/usr/bin/env python3
"""One-token changes of the program's sources, each built and run against the test suite.

A change that no test notices is either equivalent (nothing a user can observe changes) or a
missing test. The script lists the changes it can make, takes a sample of them, and for each one
edits the file, builds, runs the suite, and puts the file back, however the run ends.

    tools/mutate.py --list                       every change it would make
    tools/mutate.py --sample 150 --seed 1        a sample, spread over the files
    tools/mutate.py --only 'utf8.cpp:95:*'       the changes of one line (a glob on the id)
    tools/mutate.py --ids-from survivors.tsv     the changes listed in an earlier report
    tools/mutate.py --files 'src/platform/windows/*' --native-tests '(Console|WriteError).*x64'
                                                 Windows files, fewer native tests
    tools/mutate.py --files 'src/text/scan*' --tests 'Scan\.' --targets tessalo_unit_tests
                                                 those changes against a few tests alone

Each change is built and tested in the presets that compile its file: POSIX files in `default`,
Windows files in `windows-x64` (whose suite runs under Wine) and in `default` too when the native
suite runs that build (the differential and console tests); shared files in `default`. Each
runs only the tests the change can alter: never the release's (label `release`), and for a file
outside src/platform/windows/, which rebuilds no Windows program, none that runs only those.
`--preset NAME` replaces that choice (`asan` shows an overflow that the output does not).
`--tests REGEX` (ctest -R) and `--label NAME` (ctest -L) run part of each suite, `--targets` builds
only the programs that part needs: the question is then whether those tests notice the change.
Configure the presets first (cmake --preset NAME). The report is a tab-separated file, one line
a change: id, preset, result (killed, survived, no-build, timeout), the first test that failed.
"""

import argparse
import bisect
import fnmatch
import os
import random
import re
import signal
import subprocess
import sys
import time
from itertools import chain
from pathlib import Path
from typing import NamedTuple

ROOT = Path(__file__).resolve().parent.parent

# Tests that no change of src/ can change, left out for every change: those of label `release`
# (the release scripts, the installed layout, the hardening marks), the manual page's rendering,
# what is read from tessalo.exe's file rather than run, and this tool's own rules; valgrind runs
# the program only as the process tests before it did.
UNCHANGED_LABEL = "release"
UNCHANGED_TESTS = "valgrind|man_page|pe_marks|version_resource|mutate_rules"

RELATIONAL = {"<": ["<=", ">"], "<=": ["<", ">="], ">": [">=", "<"], ">=": [">", "<="],
              "==": ["!="], "!=": ["=="]}
ARITHMETIC = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["*"], "<<": [">>"],
              ">>": ["<<"], "&": ["|"], "|": ["&"], "^": ["|"], "&&": ["||"], "||": ["&&"],
              "++": ["--"], "--": ["++"], "+=": ["-="], "-=": ["+="], "|=": ["&="],
              "&=": ["|="]}
KEYWORDS = {"true": ["false"], "false": ["true"], "break": ["continue"],
            "continue": ["break"]}

TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<number>0[xX][0-9A-Fa-f']+[uUlL]*|\d[\d']*[uUlL]*)
  | (?P<word>[A-Za-z_]\w*)
  | (?P<op><<=|>>=|->|::|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||\+=|-=|\|=|&=|[-+*/%<>&|^!=])
""", re.VERBOSE | re.DOTALL)

# Lines left alone: the preprocessor and compile-time checks.
SKIPPED_LINE = re.compile(r"^\s*(#|static_assert|template\s*<)")
# A statement that can go: a call, an assignment, an increment, a jump, on a line of its own
# (matched on the line's code: a comment after it is left out, and stays).
DELETABLE = re.compile(r"^\s*(?!return\b[^;]|const\b|constexpr\b|auto\b|static\b|using\b|"
                       r"char|int|bool|std::|DWORD|HANDLE|wchar_t|unsigned|void\b|"
                       r"case\b|default\b)"
                       r"[\w:.\[\]>*()-]+\s*(\(|=|\+=|-=|\+\+|--|;|\[).*;\s*$")


def files_of(patterns):
    chosen = []
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        rel = str(path.relative_to(ROOT))
        if not patterns or any(fnmatch.fnmatch(rel, p) for p in patterns):
            chosen.append(path)
    return chosen


def char_changes(token):
    match = re.match(r"((?:u8|u|U|L)?)'(.*)'$", token)
    prefix, body = match.group(1), match.group(2)
    if body.startswith("\\"):
        simple = {"\\\\": "]", "\\n": "\\t", "\\t": "\\n", "\\0": "\\1", "\\r": "\\n",
                  "\\a": "\\b", "\\b": "\\a", "\\\"": "'", "\\'": "\""}
        return [prefix + "'" + simple[body] + "'"] if body in simple else []
    if len(body) != 1:
        return []
    return [prefix + "'" + chr(ord(body) + 1) + "'"]


def number_changes(token):
    match = re.match(r"(0[xX][0-9A-Fa-f']+|\d[\d']*)([uUlL]*)$", token)
    digits, suffix = match.group(1).replace("'", ""), match.group(2)
    value = int(digits, 16) if digits[:2] in ("0x", "0X") else int(digits)
    spell = (lambda v: hex(v).upper().replace("0X", "0x")) if digits[:2] in ("0x", "0X") else str
    changes = [spell(value + 1) + suffix]
    if value > 0:
        changes.append(spell(value - 1) + suffix)
    return changes


def code_of(line):
    """The line without the comment that ends it: where its code ends, a `//` in a string kept."""
    for match in TOKEN.finditer(line):
        if match.lastgroup == "comment":
            return line[:match.start()].rstrip()
    return line


class Mutant(NamedTuple):
    """One change: `replacement` for text[start:end] of the file its id names."""
    ident: str  # file:line:what, with #2, #3... for a second same change on a line
    start: int
    end: int
    replacement: str
    what: str  # e.g. "<-><=", "if negated", "statement deleted"

    @property
    def file(self):
        return self.ident.split(":")[0]


class Edit(NamedTuple):
    """A change found in a text, before it is named."""
    line: int
    start: int
    end: int
    replacement: str
    what: str


def mutants_of(path):
    """Every change of the file."""
    return mutants_of_text(path.read_text(), str(path.relative_to(ROOT)))


def mutants_of_text(text, rel):
    """The changes of `text`, the file at `rel` from the root, each with its id."""
    seen = {}
    for edit in chain(token_changes(text), negated_conditions(text), deleted_statements(text)):
        key = (edit.line, edit.what)
        seen[key] = seen.get(key, 0) + 1
        ident = f"{rel}:{edit.line}:{edit.what}" + (f"#{seen[key]}" if seen[key] > 1 else "")
        yield Mutant(ident, edit.start, edit.end, edit.replacement, edit.what)


def line_starts(text):
    return [0] + [m.end() for m in re.finditer("\n", text)]


def line_of(starts, offset):
    """The number, from 1, of the line at `offset`, given the offsets where the lines start."""
    return bisect.bisect_right(starts, offset)


def token_changes(text):
    """An operator, a number, a character or a keyword swapped for another; a `!` deleted."""
    starts, lines = line_starts(text), text.split("\n")
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        token = match.group()
        line = line_of(starts, match.start())
        source_line = lines[line - 1]
        if kind in ("comment", "string") or SKIPPED_LINE.match(source_line):
            continue
        if "extern \"C\"" in source_line or "__attribute__" in source_line:
            continue
        changes = []
        if kind == "op":
            before = text[match.start() - 1:match.start()]
            after = text[match.end():match.end() + 1]
            if token == "!":
                changes = [""]
            elif token in ("++", "--"):
                changes = ARITHMETIC[token]
            elif before == " " and after == " ":
                # The sources are formatted so that a binary operator has a blank on each side;
                # a pointer, a reference or a template's angle brackets do not.
                changes = RELATIONAL.get(token, []) + ARITHMETIC.get(token, [])
        elif kind == "number":
            changes = number_changes(token)
        elif kind == "char":
            changes = char_changes(token)
        elif kind == "word":
            changes = KEYWORDS.get(token, [])
        for replacement in changes:
            yield Edit(line, match.start(), match.end(), replacement,
                       f"{token}->{replacement or 'deleted'}")


def negated_conditions(text):
    """`if (c)` and `while (c)` become `if (!(c))`; after an init-statement, the condition
    alone."""
    starts, lines = line_starts(text), text.split("\n")
    for match in re.finditer(r"\b(if|while)\s*\(", text):
        line = line_of(starts, match.start())
        if SKIPPED_LINE.match(lines[line - 1]) or lines[line - 1].lstrip().startswith("//"):
            continue
        depth, start, end = 1, match.end(), None
        for i in range(match.end(), len(text)):
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
                if depth == 0:
                    end = i
                    break
            elif text[i] == ";" and depth == 1:
                start = i + 1
        if end is None:
            continue
        condition = text[start:end]
        lead = len(condition) - len(condition.lstrip())
        yield Edit(line, start + lead, end, "!(" + condition.strip() + ")",
                   f"{match.group(1)} negated")


def deleted_statements(text):
    """A statement that DELETABLE matches goes; the comment after it stays."""
    offset = 0
    for number, source_line in enumerate(text.split("\n"), 1):
        code = code_of(source_line)
        if (DELETABLE.match(code) and not SKIPPED_LINE.match(code)
                and not re.search(r"= (delete|default);", code)):
            start = offset + len(code) - len(code.lstrip())
            yield Edit(number, start, offset + len(code), "", "statement deleted")
        offset += len(source_line) + 1


# The tests of the native suite that run the Windows builds; of them, those that run nothing else,
# which a change outside src/platform/windows/ cannot change: it rebuilds no Windows program.
WINDOWS_FROM_NATIVE = "Differential|Console|WriteError"
WINDOWS_ONLY_NATIVE = "Console|WriteError"


# What each preset builds for a change: the program and the test programs that run it. The
# benchmarks, the valgrind copy and the programs that only run the Windows builds are left out.
TARGETS = {
    "default": ["tessalo", "tessalo_unit_tests", "tessalo_process_tests", "tessalo_memory_tests",
                "tessalo_start_floor"],
}


class Preset(NamedTuple):
    """A preset to build a change in, and which tests of its suite to run."""
    name: str
    tests: str  # a ctest -R regex, "" for all
    excluded: str  # a ctest -E regex


def presets_for(rel, native_tests=WINDOWS_FROM_NATIVE):
    """The presets to build for a change of `rel`."""
    if "/windows/" in rel:
        return [Preset("windows-x64", "", UNCHANGED_TESTS),
                Preset("default", native_tests, UNCHANGED_TESTS)]
    return [Preset("default", "", UNCHANGED_TESTS + "|" + WINDOWS_ONLY_NATIVE)]


def run(command, timeout, log):
    log.write("$ " + " ".join(command) + "\n")
    log.flush()
    try:
        done = subprocess.run(command, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT,
                              timeout=timeout)
        return done.returncode
    except subprocess.TimeoutExpired:
        return None


def first_failure(log_path):
    text = Path(log_path).read_text(errors="replace")
    failed = re.findall(r"^\s*\d+ - (\S+).*\((?:Failed|Timeout|SEGFAULT|Subprocess aborted|"
                        r"Child aborted|Exception)[^)]*\)\s*$", text, re.MULTILINE)
    return failed[0] if failed else ""


def test_mutant(mutant, presets, timeout, log_dir, *, tests, label, targets, test_timeout):
    """Builds and tests `mutant` in each of `presets`; `tests` (ctest -R), `label` (ctest -L) and
    `targets` (the programs to build), when given, replace each preset's own; `timeout` is for a
    suite, `test_timeout` for one test. Returns the result and the first test that failed."""
    path = ROOT / mutant.file
    original = path.read_bytes()
    text = original.decode()
    log_path = log_dir / (re.sub(r"[^\w.-]", "_", mutant.ident) + ".log")
    result, failing = "survived", ""
    try:
        path.write_text(text[:mutant.start] + mutant.replacement + text[mutant.end:])
        with open(log_path, "w") as log:
            for preset in presets:
                # The part of a suite a preset picks (the native tests of a Windows change) needs
                # programs TARGETS leaves out: it builds them all.
                built = targets or ([] if preset.tests else TARGETS.get(preset.name, []))
                command = ["cmake", "--build", "--preset", preset.name, "-j2"]
                if run(command + (["--target"] + built if built else []), 900, log) != 0:
                    result = "no-build"
                    break
            else:
                for preset in presets:
                    command = ["ctest", "--preset", preset.name, "-j2", "--stop-on-failure",
                               "--timeout", str(test_timeout), "-E", preset.excluded,
                               "-LE", UNCHANGED_LABEL]
                    chosen = tests or preset.tests
                    command += ["-R", chosen] if chosen else []
                    command += ["-L", label] if label else []
                    status = run(command, timeout, log)
                    if status is None:
                        result = "timeout"
                        break
                    if status != 0:
                        result, failing = "killed", first_failure(log_path)
                        break
    finally:
        path.write_bytes(original)
        os.utime(path)  # newer than the mutant's objects, so the next build recompiles it
    return result, failing


def main():
    # An interrupt or a kill ends the run through the `finally` that puts the file back. A shell
    # that starts the script in the background may have it ignore SIGINT: SIGTERM works as well.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(130))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", nargs="*", default=[],
                        help="globs on paths from the root, e.g. 'src/text/*'")
    parser.add_argument("--exclude", nargs="*", default=[], help="globs of files to leave out")
    parser.add_argument("--list", action="store_true", help="print the changes and stop")
    parser.add_argument("--sample", type=int, default=0, help="how many changes (0: all)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", help="a glob on the change ids")
    parser.add_argument("--ids-from", help="a report whose first column lists the ids to run")
    parser.add_argument("--preset", help="build and test in this preset alone")
    parser.add_argument("--native-tests", default=WINDOWS_FROM_NATIVE,
                        help="for a Windows file, the native tests to run (a ctest -R regex), "
                        "e.g. '(Console|WriteError).*x64' to leave out the emulated 32-bit runs")
    parser.add_argument("--tests", help="run only the tests whose names match (ctest -R)")
    parser.add_argument("--label", help="run only the tests with this label (ctest -L)")
    parser.add_argument("--targets", nargs="*", default=[],
                        help="build these targets alone (e.g. the test programs --tests runs)")
    parser.add_argument("--timeout", type=int, default=1800, help="seconds for one suite run")
    parser.add_argument("--test-timeout", type=int, default=300,
                        help="seconds for one test, after which it fails (a change that hangs)")
    parser.add_argument("--report", default="build/mutate/report.tsv")
    parser.add_argument("--resume", action="store_true",
                        help="add to the report, leaving out the changes it lists")
    args = parser.parse_args()

    paths = [p for p in files_of(args.files)
             if not any(fnmatch.fnmatch(str(p.relative_to(ROOT)), x) for x in args.exclude)]
    mutants = [m for path in paths for m in mutants_of(path)]
    if not args.list and subprocess.run(["git", "diff", "--quiet", "HEAD", "--", "src"],
                                        cwd=ROOT).returncode != 0:
        # Each change is made in the file itself: a change of one's own there would be lost in
        # the report's meaning, and a commit made meanwhile could take a changed file with it.
        print("mutate.py: src/ has uncommitted changes; commit or stash them first",
              file=sys.stderr)
        return 2
    if args.only:
        mutants = [m for m in mutants if fnmatch.fnmatch(m.ident, args.only)]
    if args.ids_from:
        wanted = {line.split("\t")[0] for line in Path(args.ids_from).read_text().splitlines()}
        mutants = [m for m in mutants if m.ident in wanted]
    if args.sample and args.sample < len(mutants):
        # Every file gets two changes (or all it has), the rest are drawn from all changes alike,
        # so that a file gets its share of the sample by its size.
        rng = random.Random(args.seed)
        by_file = {}
        for m in mutants:
            by_file.setdefault(m.file, []).append(m)
        chosen, rest = [], []
        for group in by_file.values():
            rng.shuffle(group)
            chosen += group[:2]
            rest += group[2:]
        rng.shuffle(rest)
        mutants = sorted(chosen + rest[:max(0, args.sample - len(chosen))], key=lambda m: m.ident)
    if args.list:
        for m in mutants:
            print(m.ident)
        print(f"{len(mutants)} changes", file=sys.stderr)
        return 0

    report = ROOT / args.report
    log_dir = report.parent / "logs"
    log_dir.mkdir(parents=True, exist_ok=True)
    counts = {}
    if args.resume and report.exists():
        done = {line.split("\t")[0] for line in report.read_text().splitlines()}
        mutants = [m for m in mutants if m.ident not in done]
    with open(report, "a" if args.resume else "w") as out:
        for index, mutant in enumerate(mutants, 1):
            presets = ([Preset(args.preset, "", UNCHANGED_TESTS)] if args.preset
                       else presets_for(mutant.file, args.native_tests))
            began = time.monotonic()
            result, failing = test_mutant(mutant, presets, args.timeout, log_dir,
                                          tests=args.tests, label=args.label,
                                          targets=args.targets, test_timeout=args.test_timeout)
            counts[result] = counts.get(result, 0) + 1
            names = "+".join(p.name for p in presets)
            line = f"{mutant.ident}\t{names}\t{result}\t{failing}"
            out.write(line + "\n")
            out.flush()
            print(f"[{index}/{len(mutants)}] {line}\t{time.monotonic() - began:.0f}s", flush=True)
    print(" ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
