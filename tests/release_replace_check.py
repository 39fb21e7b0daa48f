#!/usr/bin/env python3
"""A release folder only ever holds a whole release, the earlier one or the new one, whatever fails,
wherever a run is stopped and whatever happens to the folder's path; and a run writes into the
folder it opened and nowhere else.

    release_replace_check.py FAMILY

tools/release.sh runs on the bench of tests/release_bench.py (a stand-in build; the sums, the
signature and the replacement the release's own). Each family is a table: one row, the folder as
set up, the fault and its moment, the exit status and the folder expected afterwards. Every row
that fails is listed; a family that cannot run here exits 77 saying why.
  failures   a tool missing or failing, the build failing or signalled, the sums' writing failing
             or signalled, a step of the
             replacement failing: the earlier release as it was, to the byte, with its signature
  signals    a signal during the replacement or at its report: the new release whole
  runs       a file dropped in during the build, two runs at once, a held lock, a new, empty or
             linked folder, GNUPGHOME in the folder
  moved      the folder or its parent swapped for a link during the build or at a step, a link
             made at a new folder's name: the run ends in the folder it opened, or stops
  kills      SIGKILL of the whole run before each change it makes in the folder, then a rerun:
             no file of the earlier release ever lost, and the new release alone at the end
  saved      a user's file saved at each name a run frees in the folder: kept
  journal    what a stopped run left (its journal: rolled back or forward, saying so in one line;
             a user's file at a freed name never replaced) and hidden folders no run's own
             (no journal, one that cannot be read or does not match, a mount point): refused
  readonly   (root, a tmpfs) the folder's file system read-only from each change on, then
             writable again and a rerun: nothing lost, and the new release alone at the end
  immutable  (root, chattr) an earlier file immutable or append-only, the folder append-only
  mounts     (root) a file mounted over an earlier one; a second run through a bind mount
  full       (root, a tmpfs) the folder a small file system: the run stops before any change
  others     (root, nobody) another user who can write the folder's parent, or takes a name on
             the way in a sticky folder, during the run
"""
import dataclasses
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys

from release_bench import (At, Build, Count, Fail, Hook, Kill, Save, Send, Skip, Stall, Stub,
                           contents_under, digest, group_of, listed, main, needs_root,
                           signature_of, snapshot)

# Every run is signed, with the stand-in gpg's key.
SIGNED = (("TESSALO_GPG_KEY", "check"),)


def killed(number):
    """The exit status of a run that signal NUMBER ended (signal.SIGx)."""
    return 128 + number


class Releases:
    """The folders of a family: world/releases/out, the folder the runs write into, and the two
    earlier releases it can be set up with, signed: "earlier" (version 0.9.0, whose files the new
    release removes) and "same" (version 1.0.0 of another build, replaced name for name)."""

    def __init__(self, bench):
        self.bench = bench
        self.parent = bench.world / "releases"
        self.out = self.parent / "out"
        self.kept = {}
        for which, version in (("earlier", "0.9.0"), ("same", "1.0.0")):
            bench.version(version)
            shutil.rmtree(self.parent, ignore_errors=True)
            run = bench.release(self.out, settings=SIGNED, build=Build(label="old"))
            if run.status != 0:
                raise RuntimeError(f"the earlier release {version} could not be made: {run}")
            self.kept[which] = bench.bench / which
            shutil.copytree(self.out, self.kept[which], symlinks=True)
        bench.version("1.0.0")
        self.names = bench.names("1.0.0")

    def set_up(self, which="earlier"):
        """The folder holding the earlier release WHICH ("earlier", "same"), or nothing ("new":
        not there; "empty"), and nothing else in world/."""
        emptied(self.bench.world)
        self.parent.mkdir(exist_ok=True)
        if which in ("earlier", "same"):
            shutil.copytree(self.kept[which], self.out, symlinks=True)
        elif which == "empty":
            self.out.mkdir()

    def earlier_files(self, which="earlier"):
        """The earlier release's files, by content: what must never be lost."""
        return {digest(self.kept[which] / name) for name in os.listdir(self.kept[which])}

    def whole(self, folder=None, besides=None, hidden=False):
        """What is wrong with FOLDER (default: the folder) as the new release, whole and signed,
        an entry named BESIDES aside, and with HIDDEN, what a run left in hidden entries too;
        None if nothing is."""
        folder = folder or self.out
        wanted = sorted(self.names + ["SHA256SUMS", "SHA256SUMS.asc"])
        there = sorted(name for name in os.listdir(folder)
                       if name != besides and not (hidden and name.startswith(".")))
        if there != wanted:
            return f"not exactly a release's files: {there}"
        check = subprocess.run(["sha256sum", "--check", "--quiet", "SHA256SUMS"], cwd=folder,
                               capture_output=True, check=False)
        if check.returncode != 0:
            return "SHA256SUMS does not hold"
        for name in self.names:
            if (folder / name).read_text().splitlines()[0] != f"{name} new":
                return f"{name} is not from the new build"
        if (folder / "SHA256SUMS.asc").read_text() != signature_of(folder):
            return "SHA256SUMS.asc does not sign SHA256SUMS"
        return None

    def whole_alone(self):
        """What is wrong with the folder as the new release, alone in world/releases."""
        problem = self.whole()
        if problem is None and listed(self.parent) != [b"out"]:
            problem = f"beside the folder: {listed(self.parent)}"
        return problem

    def state(self):
        return snapshot(self.bench.world)

    def lost(self, which="earlier"):
        """The earlier release's files found nowhere in the folder (hidden folders included)."""
        return self.earlier_files(which) - contents_under(self.out)


def emptied(folder):
    """Removes what FOLDER holds; a file system mounted in it stays, emptied."""
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if os.path.ismount(path):
            emptied(path)
        elif os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


# failures ---------------------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Failure:
    """A run with a fault: exit status EXIT and the earlier release as it was; or, IN_PLACE, a run
    that puts the new release in place but cannot remove all of its own work: exit status 0,
    saying what is left, and the next run leaves the new release alone."""
    what: str
    exit: int
    in_place: bool = False
    build: Build = Build()
    stub: Stub | None = None
    hook: Hook | None = None
    settings: tuple = ()
    without: str = ""  # a tool taken off PATH


def family_failures(bench):
    releases = Releases(bench)
    rows = [
        Failure("gpg missing, a key given", 127, without="gpg"),
        # The sums written into the stage, failing or signalled (the first SHA256SUMS a run makes).
        Failure("writing SHA256SUMS failing", 1, hook=Hook("create", "SHA256SUMS", Fail())),
        Failure("gpg failing", 1, stub=Stub("gpg", "SHA256SUMS", Fail())),
        Failure("the build failing half-way", 1, build=Build(fail_at=4)),
        Failure("the build making a file no release holds", 1, build=Build(extra=("notes.txt",))),
        Failure("SIGINT at the start of the build", killed(signal.SIGINT),
                build=Build(signal=signal.SIGINT, signal_at=1)),
        Failure("SIGINT at the end of the build", killed(signal.SIGINT),
                build=Build(signal=signal.SIGINT, signal_at=7)),
        Failure("SIGTERM during the build", killed(signal.SIGTERM),
                build=Build(signal=signal.SIGTERM, signal_at=4)),
        Failure("SIGINT while SHA256SUMS is written", killed(signal.SIGINT),
                hook=Hook("create", "SHA256SUMS", Send(signal.SIGINT))),
        Failure("SIGINT during signing", killed(signal.SIGINT),
                stub=Stub("gpg", "*", Send(signal.SIGINT))),
        # Every signal that would end the run ends it as SIGINT does.
        Failure("SIGQUIT during the build", killed(signal.SIGQUIT),
                build=Build(signal=signal.SIGQUIT, signal_at=4)),
        Failure("SIGPIPE at the start of the build", killed(signal.SIGPIPE),
                build=Build(signal=signal.SIGPIPE, signal_at=1)),
        Failure("SIGUSR1 at the end of the build", killed(signal.SIGUSR1),
                build=Build(signal=signal.SIGUSR1, signal_at=7)),
        Failure("SIGALRM during the build", killed(signal.SIGALRM),
                build=Build(signal=signal.SIGALRM, signal_at=3)),
        Failure("SIGXFSZ during signing", killed(signal.SIGXFSZ),
                stub=Stub("gpg", "*", Send(signal.SIGXFSZ))),
        Failure("SIGRTMIN+2 during signing", killed(signal.SIGRTMIN + 2),
                stub=Stub("gpg", "*", Send(signal.SIGRTMIN + 2))),
        # The replacement failing at a move (a rename or a link making the name, of a new file
        # coming in or of an earlier one going aside): every step done so far is undone.
        Failure("the first move of SHA256SUMS failing", 1,
                hook=Hook("place", "SHA256SUMS", Fail())),
        Failure("the first move of the first file failing", 1,
                hook=Hook("place", "tessalo-1.0.0.tar.gz", Fail())),
        Failure("the first move of the last file failing", 1,
                hook=Hook("place", "tessalo-1.0.0-windows-x86.zip", Fail())),
        Failure("the first move of SHA256SUMS.asc failing", 1,
                hook=Hook("place", "SHA256SUMS.asc", Fail())),
        # A removal failing (of a file by any name ending so: an earlier file moved aside is
        # removed under another name), once the new release is in place.
        Failure("a removal of a signature failing", 0, in_place=True,
                hook=Hook("remove", "*SHA256SUMS.asc", Fail())),
        Failure("a removal of an earlier file failing", 0, in_place=True,
                hook=Hook("remove", "*tessalo-0.9.0-linux-arm64.tar.gz", Fail())),
    ]
    failures = []
    for row in rows:
        if not bench.wanted(row.what):
            continue
        releases.set_up("earlier")
        before = releases.state()
        settings = SIGNED + row.settings
        if row.without:
            settings += (("PATH", bench.path_without(row.without)),)
        run = bench.release(releases.out, settings=settings, build=row.build, stub=row.stub,
                            hook=row.hook)
        if (row.stub or row.hook) and not run.reached:
            failures.append(f"{row.what}: the step was never reached: nothing was injected")
        elif row.in_place:
            if run.status != row.exit or not run.says("next run removes"):
                failures.append(f"{row.what}: not exit status 0 saying what is left: {run}")
                continue
            again = bench.release(releases.out, settings=SIGNED)
            problem = releases.whole_alone() if again.status == 0 else f"{again}"
            if problem:
                failures.append(f"{row.what}, run again: {problem}")
        elif run.status != row.exit:
            failures.append(f"{row.what}: exit status {run.status}, not {row.exit}: {run}")
        elif releases.state() != before:
            failures.append(f"{row.what}: the earlier release is not as it was")
    # A folder whose name is not UTF-8: the replacement's message names it by its bytes.
    what = "a move failing, in a folder whose name is not UTF-8"
    if bench.wanted(what):
        releases.set_up("new")
        cafe = os.fsencode(releases.parent) + b"/caf\xe9"
        shutil.copytree(os.fsencode(releases.kept["earlier"]), cafe, symlinks=True)
        before = releases.state()
        run = bench.release(os.fsdecode(cafe), settings=SIGNED,
                            hook=Hook("place", "SHA256SUMS", Fail()))
        if run.status != 1 or not run.says_bytes(cafe + b" ") or releases.state() != before:
            failures.append(f"{what}: not failed naming the folder by its bytes, the earlier "
                            f"release as it was: {run}")
    # From where every failure left it, the next run makes the new release whole.
    releases.set_up("earlier")
    run = bench.release(releases.out, settings=SIGNED)
    problem = releases.whole_alone() if run.status == 0 else f"{run}"
    if problem:
        failures.append(f"the release after the failures: {problem}")
    return failures


# signals ----------------------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Signalled:
    what: str
    stub: Stub | None = None
    hook: Hook | None = None
    build: Build = Build()
    tmpdir_the_folder: bool = False


def family_signals(bench):
    """Signals while the new release takes the earlier one's place, or at its report: none stops
    it, and it is whole."""
    releases = Releases(bench)
    x86_64 = "tessalo-1.0.0-linux-x86_64.tar.gz"
    rows = [
        Signalled("SIGINT at the first move of SHA256SUMS",
                  hook=Hook("place", "SHA256SUMS", Send(signal.SIGINT))),
        Signalled("SIGINT at the first move of a file",
                  hook=Hook("place", x86_64, Send(signal.SIGINT))),
        Signalled("SIGTERM at a removal of an earlier file",
                  hook=Hook("remove", "*tessalo-0.9.0.tar.gz", Send(signal.SIGTERM))),
        Signalled("SIGQUIT at the first move of SHA256SUMS",
                  hook=Hook("place", "SHA256SUMS", Send(signal.SIGQUIT))),
        Signalled("SIGPIPE at the first move of a file",
                  hook=Hook("place", x86_64, Send(signal.SIGPIPE))),
        Signalled("SIGUSR1 at a removal of an earlier file",
                  hook=Hook("remove", "*tessalo-0.9.0.tar.gz", Send(signal.SIGUSR1))),
        Signalled("SIGUSR2 at the first move of SHA256SUMS.asc",
                  hook=Hook("place", "SHA256SUMS.asc", Send(signal.SIGUSR2))),
        Signalled("SIGRTMIN+2 at the first move of the first file",
                  hook=Hook("place", "tessalo-1.0.0.tar.gz", Send(signal.SIGRTMIN + 2))),
        Signalled("SIGTERM at the report, once the release is in place",
                  stub=Stub("ls", "*", Send(signal.SIGTERM))),
        Signalled("SIGHUP at the report, once the release is in place",
                  stub=Stub("ls", "*", Send(signal.SIGHUP))),
        # Temporary files of the build's tools, with TMPDIR the folder itself.
        Signalled("TMPDIR in the folder", build=Build(temp_file=True), tmpdir_the_folder=True),
    ]
    failures = []
    for row in rows:
        if not bench.wanted(row.what):
            continue
        releases.set_up("earlier")
        settings = SIGNED + ((("TMPDIR", str(releases.out)),) if row.tmpdir_the_folder else ())
        run = bench.release(releases.out, settings=settings, stub=row.stub, hook=row.hook,
                            build=row.build)
        if (row.stub or row.hook) and not run.reached:
            failures.append(f"{row.what}: the step was never reached: nothing was injected")
        elif run.status != 0:
            failures.append(f"{row.what}: {run}")
        elif problem := releases.whole_alone():
            failures.append(f"{row.what}: {problem}")
    return failures


# runs -------------------------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Untouched:
    """A run into the folder set up as WHICH ("earlier", "empty", or "none": not even the folder
    above it there) that ends with exit status EXIT and leaves world/ as it was: nothing made, not
    even the folders above a new folder, once the file its build drops in (if any) is taken out."""
    what: str
    which: str
    exit: int
    build: Build = Build()
    stub: Stub | None = None


def family_runs(bench):
    releases = Releases(bench)
    failures = []
    out = releases.out

    rows = [
        # A file of someone else's that appears in the folder while the release is built: the
        # folder is taken again before anything in it is replaced, and refused.
        Untouched("a file written into the folder during the build", "earlier", 2,
                  build=Build(drop=str(out / "notes.txt"))),
        Untouched("a new folder, gpg failing", "none", 1, stub=Stub("gpg", "SHA256SUMS", Fail())),
        Untouched("a new folder, SIGINT", "none", killed(signal.SIGINT),
                  build=Build(signal=signal.SIGINT, signal_at=3)),
        # An empty folder stays the same folder, empty after a failure.
        Untouched("an empty folder, SIGINT", "empty", killed(signal.SIGINT),
                  build=Build(signal=signal.SIGINT, signal_at=5)),
    ]
    for row in rows:
        if not bench.wanted(row.what):
            continue
        releases.set_up("new" if row.which == "none" else row.which)
        if row.which == "none":
            shutil.rmtree(releases.parent)
        before = releases.state()
        run = bench.release(out, settings=SIGNED, build=row.build, stub=row.stub)
        if run.status != row.exit:
            failures.append(f"{row.what}: exit status {run.status}, not {row.exit}: {run}")
            continue
        if row.build.drop:
            if not os.path.isfile(row.build.drop):
                failures.append(f"{row.what}: the file dropped in is gone")
                continue
            os.unlink(row.build.drop)
        if releases.state() != before:
            failures.append(f"{row.what}: something was left or changed")

    # The default folder, build/release, in a project that has no build/ yet: the run makes
    # build/ for its own work before the release folder in it, and takes it on the way there.
    what = "the default folder in a project without build/"
    if bench.wanted(what):
        shutil.rmtree(bench.project / "build", ignore_errors=True)
        run = bench.run(["bash", "tools/release.sh"], settings=SIGNED)
        problem = run.status != 0 and f"exit status {run.status}: {run}"
        problem = problem or releases.whole(bench.project / "build" / "release")
        if problem:
            failures.append(f"{what}: {problem}")
        shutil.rmtree(bench.project / "build", ignore_errors=True)

    # A hidden folder named like a finished run's that the user's file is in, there before the
    # run or made during its build: no run's own, so left as it is, and the folder refused.
    for what, before_the_run in (("a folder named like a finished run's, holding the user's file",
                                  True),
                                 ("a folder named like a finished run's, holding the user's file, "
                                  "made during the build", False)):
        if not bench.wanted(what):
            continue
        releases.set_up("earlier")
        notes = out / ".tessalo-release.done.0123456789ab" / "notes.txt"
        build = Build()
        if before_the_run:
            notes.parent.mkdir()
            notes.write_text("mine\n")
        else:
            build = Build(drop=str(notes))
        before = releases.state()
        run = bench.release(out, settings=SIGNED, build=build)
        if run.status != 2:
            failures.append(f"{what}: not refused: {run}")
        elif not notes.is_file() or notes.read_text() != "mine\n":
            failures.append(f"{what}: the user's file is gone: {run}")
        elif before_the_run and releases.state() != before:
            failures.append(f"{what}: the folder changed")

    # 80,000 files named like other versions' tarballs beside a release: an earlier release too
    # big for a command line, replaced whole.
    what = "80,000 files of other versions beside a release"
    if bench.wanted(what):
        releases.set_up("earlier")
        for number in range(80000):
            (out / f"tessalo-0.{number}.0.tar.gz").touch()
        run = bench.release(out, settings=SIGNED)
        problem = releases.whole_alone() if run.status == 0 else f"{run}"
        if problem:
            failures.append(f"{what}: {problem}")

    # Two runs at once. The first stops in its build until it is let go. Meanwhile a second run
    # into the same folder, of this project or of another at another version, into a folder
    # beside it, or from the same project into a folder elsewhere, is refused (exit status 2)
    # and changes nothing; then the first ends whole. So is a run while the lock is held.
    releases.set_up("earlier")
    project2 = bench.top / "project2"
    shutil.copytree(bench.project, project2, symlinks=True)
    lists = project2 / "CMakeLists.txt"
    lists.write_text(lists.read_text().replace("project(tessalo VERSION 1.0.0",
                                               "project(tessalo VERSION 1.1.0"))
    first = bench.start_release(out, settings=SIGNED, build=Build(stall=True))
    if not first.stalled():
        failures.append(f"the first of two runs did not reach its build: {first.end()}")
        return failures
    before = releases.state()
    seconds = [(bench.project, out), (project2, out), (project2, releases.parent / "beside"),
               (bench.project, bench.world / "others" / "out")]
    for project, folder in seconds:
        what = f"a second run from {project.name} into {folder}"
        run = bench.run(["bash", "tools/release.sh", str(folder)], settings=SIGNED, cwd=project)
        if run.status != 2:
            failures.append(f"{what}: {run}")
        elif not run.says(r"^release.*: refusing .*: another release is being made .*; run "
                          "again when it is done"):
            failures.append(f"{what}: no clear refusal: {run}")
        elif releases.state() != before:
            failures.append(f"{what}: something changed")
    run = first.go()
    if run.status != 0:
        failures.append(f"the first of two runs: {run}")
    elif problem := releases.whole_alone():
        failures.append(f"the first of two runs: {problem}")
    before = releases.state()
    held = os.open(releases.parent, os.O_RDONLY)
    fcntl.flock(held, fcntl.LOCK_EX)
    run = bench.release(out, settings=SIGNED)
    os.close(held)
    if run.status != 2 or releases.state() != before:
        failures.append(f"a run while the lock is held: not refused, or something changed: {run}")

    # An empty folder is written into, not replaced.
    releases.set_up("empty")
    inode = os.stat(out).st_ino
    run = bench.release(out, settings=SIGNED)
    if run.status != 0 or os.stat(out).st_ino != inode:
        failures.append(f"an empty folder: replaced, or {run}")
    elif problem := releases.whole_alone():
        failures.append(f"an empty folder: {problem}")
    # A link to a folder is followed: the release is written into the folder it leads to.
    releases.set_up("new")
    elsewhere = bench.world / "elsewhere" / "out"
    elsewhere.mkdir(parents=True)
    os.symlink(elsewhere, releases.parent / "link")
    run = bench.release(releases.parent / "link", settings=SIGNED)
    if run.status != 0 or not os.path.islink(releases.parent / "link"):
        failures.append(f"a link to a folder: replaced, or {run}")
    elif problem := releases.whole(elsewhere):
        failures.append(f"a link to a folder: {problem}")

    # gpg's home in the folder, or under it: nothing of gpg's lands there. The run either refuses
    # before building, leaving the folder as it was, or gives gpg a home of its own and makes the
    # release whole.
    link = bench.world / "link-to-out"
    homes = [("GNUPGHOME the folder itself", str(out), "earlier"),
             ("GNUPGHOME the folder, spelt with a trailing slash", f"{out}/", "earlier"),
             ("GNUPGHOME a folder under the folder", str(out / "keys"), "earlier"),
             ("GNUPGHOME a link to the folder", str(link), "earlier"),
             ("GNUPGHOME the folder, a new one", str(out), "new")]
    for what, home, which in homes:
        releases.set_up(which)
        os.symlink(out, link)
        before = releases.state()
        run = bench.release(out, settings=SIGNED + (("GNUPGHOME", home),))
        if run.status == 2:
            if releases.state() != before:
                failures.append(f"{what}: refused, but the folder changed")
        elif run.status != 0:
            failures.append(f"{what}: neither refused (2) nor whole (0): {run}")
        else:
            link.unlink()
            if problem := releases.whole_alone():
                failures.append(f"{what}: {problem}")
    return failures


# moved ------------------------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Swap:
    what: str
    at: Hook | None  # the step, stalling, at which the swap is made; None: during the build
    swapped: str  # "folder" or "parent"
    other: str  # what the link leads to: "earlier" (a folder holding an earlier release), "empty"


def family_moved(bench):
    """The folder, while the run is under way (a sync tool, a second shell of the user's), moved
    aside and a link put at its name, to another folder of the user's. The other folder is left
    as it was; the run ends in the folder it opened, or stops."""
    releases = Releases(bench)
    out = releases.out
    during_build = None  # no step named: the build stalls, and the swap is made then
    at_sums = Hook("place", "SHA256SUMS", Stall())
    rows = [
        Swap("the folder swapped for a link to an earlier release, during the build",
             during_build, "folder", "earlier"),
        Swap("the folder swapped for a link to an earlier release, at the first move of SHA256SUMS",
             at_sums, "folder", "earlier"),
        Swap("the folder swapped for a link to an empty folder, during the build",
             during_build, "folder", "empty"),
        Swap("the folder swapped for a link to an empty folder, at the first move of SHA256SUMS",
             at_sums, "folder", "empty"),
        Swap("the parent swapped for a link to a folder holding an earlier release, during the "
             "build", during_build, "parent", "earlier"),
        Swap("the parent swapped for a link, at the first move of SHA256SUMS", at_sums, "parent",
             "earlier"),
        # A folder that is not there yet: during the build, a link is put at its name (where the
        # run has made the folder already, the folder is moved aside first).
        Swap("a link to an earlier release made at a new folder's name during the build",
             during_build, "new folder", "earlier"),
        Swap("a link to an empty folder made at a new folder's name during the build",
             during_build, "new folder", "empty"),
    ]
    failures = []
    for row in rows:
        if not bench.wanted(row.what):
            continue
        releases.set_up("new" if row.swapped == "new folder" else "earlier")
        other = bench.world / "other"
        other.mkdir()
        if row.other == "earlier":
            shutil.copytree(releases.kept["earlier"], other / "out", symlinks=True)
        else:
            (other / "out").mkdir()
        other_before = snapshot(other)
        opened = bench.world / "opened"
        opened_before = snapshot(out) if row.swapped != "new folder" else None
        running = bench.start_release(out, settings=SIGNED, build=Build(stall=row.at is None),
                                      hook=row.at)
        if not running.stalled():
            failures.append(f"{row.what}: the run ended before the step named: {running.end()}")
            continue
        if row.swapped == "parent":
            os.rename(releases.parent, bench.world / "opened-parent")
            os.symlink(other, releases.parent)
            opened = bench.world / "opened-parent" / "out"
        elif os.path.lexists(out):
            os.rename(out, opened)
            os.symlink(other / "out", out)
        else:
            os.symlink(other / "out", out)
            opened = None
        run = running.go()
        if snapshot(other) != other_before:
            failures.append(f"{row.what}: the folder the link leads to changed ({run})")
        elif opened is None:
            if run.status == 0:
                failures.append(f"{row.what}: the run wrote through the link: {run}")
        elif run.status == 0:
            if problem := releases.whole(opened):
                failures.append(f"{row.what}: the run succeeded, but in the folder it opened: "
                                f"{problem}")
        elif opened_before is not None and snapshot(opened) != rebased(opened_before, out, opened):
            failures.append(f"{row.what}: the run failed ({run.status}), and the folder it "
                            "opened changed")
        if row.swapped == "parent":
            os.unlink(releases.parent)
    return failures


def rebased(shot, old, new):
    """A snapshot of folder OLD as it reads where the folder is now at NEW."""
    old, new = os.fsencode(old), os.fsencode(new)
    return [(new + entry[0][len(old):],) + entry[1:] for entry in shot]


# kills, saved, readonly: a fault at each change --------------------------------------------------

def count_changes(bench, releases, which="earlier"):
    """The changes a clean run makes in the folder set up with WHICH: (number, call, path,
    freed), from the hook's count; the folder is left holding the new release."""
    if not os.path.isdir("/proc/self/fd"):
        raise Skip("no /proc here: the hook places each change in a folder through /proc/self/fd")
    releases.set_up(which)
    run = bench.release(releases.out, settings=SIGNED, hook=Count(releases.out))
    changes = bench.changes()
    if run.status != 0 or not changes:
        raise RuntimeError(f"a clean run to count the changes failed or changed nothing: {run}")
    return changes


def named(change, folder):
    number, call, path, _ = change
    return f"change {number} ({call} {os.path.relpath(path, folder)})"


def family_kills(bench):
    """SIGKILL of the whole run (as a crash or a power cut stops it) before each change it makes
    in the folder, one row a change: no file of the earlier release is lost, and a normal rerun
    ends with the new release alone in the folder."""
    releases = Releases(bench)
    changes = count_changes(bench, releases)
    failures = []
    for change in changes:
        what = f"SIGKILL before {named(change, releases.out)} of {len(changes)}"
        if not bench.wanted(what):
            continue
        releases.set_up("earlier")
        run = bench.release(releases.out, settings=SIGNED, hook=At(change[0], Kill(), releases.out))
        if not run.reached:
            failures.append(f"{what}: the run never made that change: {run}")
            continue
        if run.status != killed(signal.SIGKILL):
            failures.append(f"{what}: not killed: {run}")
        # Until the new release is whole in the folder, every earlier file is there, at its
        # name or put aside.
        if (lost := releases.lost()) and releases.whole(hidden=True) is not None:
            failures.append(f"{what}: {len(lost)} earlier file(s) lost after the kill, the new "
                            "release not whole")
            continue
        again = bench.release(releases.out, settings=SIGNED)
        if again.status != 0:
            lost = releases.lost()
            failures.append(f"{what}, run again: {again}" +
                            (f"  and {len(lost)} earlier file(s) lost" if lost else ""))
        elif problem := releases.whole_alone():
            failures.append(f"{what}, run again: {problem}")
    return failures


def family_saved(bench):
    """A user's file saved at a name the run has just freed in the folder, one row a freed name of
    a clean run, over each earlier release: the user's file is kept as it is, and no file of the
    earlier release is lost. Where the name is one the new release needs, the run fails (exit
    status 1); else it ends with the new release in place beside the user's file."""
    releases = Releases(bench)
    failures = []
    for which in ("earlier", "same"):
        changes = count_changes(bench, releases, which)
        new = set(releases.names) | {"SHA256SUMS", "SHA256SUMS.asc"}
        for change in changes:
            freed = change[3]
            if freed is None:
                continue
            what = f"a user's file saved at {freed}, freed by {named(change, releases.out)}, " \
                   f"over the {which} release"
            expected = 1 if freed in new else 0
            if not bench.wanted(what):
                continue
            releases.set_up(which)
            run = bench.release(releases.out, settings=SIGNED,
                                hook=At(change[0], Save(), releases.out))
            record = bench.bench / "saved"
            saved = releases.out / os.fsdecode(record.read_bytes()) if record.exists() else None
            if not run.reached or saved is None:
                failures.append(f"{what}: the run never made that change: {run}")
            elif not saved.is_file() or saved.read_text() != "the user's file\n":
                failures.append(f"{what}: the user's file was not kept ({run.status})")
            elif (lost := releases.lost(which)) and releases.whole(besides=saved.name, hidden=True):
                failures.append(f"{what}: {len(lost)} earlier file(s) lost, the new release not "
                                f"whole ({run.status})")
            elif run.status != expected:
                failures.append(f"{what}: exit status {run.status}, not {expected}: {run}")
            elif expected == 0 and (problem := releases.whole(besides=saved.name)):
                failures.append(f"{what}: {problem}")
    return failures


def family_readonly(bench):
    """The folder's file system made read-only just before each change of a run (a failing disk,
    a remount), one row a change; once it is writable again, no file of the earlier release is
    lost, and a normal rerun ends with the new release alone in the folder."""
    if os.geteuid() != 0:
        raise Skip("not run as root: making a file system read-only needs a mount of its own")
    releases = Releases(bench)
    bench.mount_tmpfs(releases.parent, "16m")
    changes = count_changes(bench, releases)
    failures = []
    for change in changes:
        what = f"read-only from {named(change, releases.out)} of {len(changes)}"
        if not bench.wanted(what):
            continue
        releases.set_up("earlier")
        running = bench.start_release(releases.out, settings=SIGNED,
                                      hook=At(change[0], Stall(), releases.out))
        if not running.stalled():
            failures.append(f"{what}: the run never made that change: {running.end()}")
            continue
        remount = remount_as(releases.parent, "ro")
        run = running.go()
        remount_as(releases.parent, "rw")
        if remount:
            failures.append(f"{what}: the file system could not be made read-only: {remount}")
            continue
        if (lost := releases.lost()) and releases.whole(hidden=True) is not None:
            failures.append(f"{what}: {len(lost)} earlier file(s) lost, the new release not "
                            f"whole ({run})")
            continue
        if run.status == 0 and (problem := releases.whole(hidden=True)):
            failures.append(f"{what}: exit status 0, but {problem}")
        again = bench.release(releases.out, settings=SIGNED)
        if again.status != 0:
            failures.append(f"{what}, writable again and run again: {again}")
        elif problem := releases.whole_alone():
            failures.append(f"{what}, writable again and run again: {problem}")
    return failures


def remount_as(folder, mode):
    """Remounts the file system at FOLDER MODE (ro, rw); what went wrong, or ""."""
    done = subprocess.run(["mount", "-o", f"remount,{mode}", str(folder)], capture_output=True,
                          text=True, check=False)
    return done.stderr.strip() if done.returncode else ""


# journal: what a stopped run left, and what only looks so -----------------------------------------

JOURNAL_HEADER = "tessalo release journal\n"


@dataclasses.dataclass(frozen=True)
class Hidden:
    """A hidden folder, .tessalo-release.0123456789ab, beside the earlier release, holding HELD
    (name: text): the run either finishes it (exit status 0, the new release alone) or refuses
    the folder (2), leaving it as it is, naming the hidden folder and never telling the user to
    remove anything."""
    what: str
    held: tuple
    exit: int


@dataclasses.dataclass(frozen=True)
class Stopped:
    """A run killed at the first CALL of a file named NAME (as a crash would stop it): the next
    run says in one line that it rolled the stopped run SAYS ("back", "forward", or "" for no
    line), and ends with the new release alone. With MINE, the user saves a file at that name
    first: the next run refuses (2) naming the hidden folder, keeps the user's file and every
    earlier file, and once the user's file is moved away, the run after ends whole."""
    call: str
    name: str
    says: str
    mine: str = ""


def family_journal(bench):
    releases = Releases(bench)
    out = releases.out
    hidden = out / ".tessalo-release.0123456789ab"
    rows = [
        Hidden("an empty hidden folder (a run stopped before its journal)", (), 0),
        Hidden("a journal that was never whole (no state)",
               (("journal", JOURNAL_HEADER + "earlier SHA256SUMS\nnew SHA256SUMS\nstate copying\n"),),
               0),
        Hidden("a journal cut short in its first line", (("journal", JOURNAL_HEADER[:10]),), 0),
        Hidden("a hidden folder holding the user's file and no journal",
               (("notes.txt", "mine\n"),), 2),
        Hidden("a journal that is not one", (("journal", "not a journal\n"),
                                             ("earlier.SHA256SUMS", "sums\n")), 2),
        Hidden("a journal beside a file it does not name",
               (("journal", JOURNAL_HEADER + "earlier SHA256SUMS\nstate replacing\n"),
                ("notes.txt", "mine\n")), 2),
        Hidden("a journal naming an earlier file that is nowhere",
               (("journal", JOURNAL_HEADER + "earlier tessalo-0.8.0.tar.gz\nstate replacing\n"),), 2),
        Hidden("a journal whose state was never written, beside a new file",
               (("journal", JOURNAL_HEADER + "earlier SHA256SUMS\nnew SHA256SUMS\n"),
                ("SHA256SUMS", "x\n")), 2),
    ]
    failures = []
    for row in rows:
        if not bench.wanted(row.what):
            continue
        releases.set_up("earlier")
        hidden.mkdir(mode=0o700)
        for name, text in row.held:
            (hidden / name).write_text(text)
        before = releases.state()
        run = bench.release(out, settings=SIGNED)
        if row.exit == 0:
            problem = releases.whole_alone() if run.status == 0 else f"{run}"
            if problem:
                failures.append(f"{row.what}: {problem}")
        elif run.status != 2:
            failures.append(f"{row.what}: not refused: {run}")
        elif releases.state() != before:
            failures.append(f"{row.what}: the folder changed")
        elif hidden.name not in run.err or re.search(r"\bremove", run.err):
            failures.append(f"{row.what}: no message naming the hidden folder, or one telling "
                            f"the user to remove: {run}")

    stops = [
        Stopped("make", ".tessalo-release.*", ""),
        Stopped("place", "earlier.SHA256SUMS", "back"),
        Stopped("place", "earlier.tessalo-0.9.0.tar.gz", "back"),
        Stopped("place", "earlier.tessalo_0.9.0_arm64.deb", "back", mine="tessalo-0.9.0.tar.gz"),
        Stopped("place", "tessalo-1.0.0.tar.gz", "back", mine="SHA256SUMS"),
        Stopped("place", "tessalo-1.0.0-windows-x86.zip", "back"),
        Stopped("place", "SHA256SUMS", "back", mine="tessalo_0.9.0_amd64.deb"),
        Stopped("place", "SHA256SUMS", "back"),
        Stopped("remove", "earlier.tessalo-0.9.0.tar.gz", "forward"),
        Stopped("remove", "journal", "forward"),
        Stopped("remove", ".tessalo-release.*", ""),
    ]
    mine_aside = bench.bench / "mine"
    for stop in stops:
        what = f"killed at the first {stop.call} of {stop.name}" + \
            (f", then the user's file at {stop.mine}" if stop.mine else "")
        if not bench.wanted(what):
            continue
        releases.set_up("earlier")
        run = bench.release(out, settings=SIGNED, hook=Hook(stop.call, stop.name, Send(signal.SIGKILL)))
        if not run.reached or run.status != killed(signal.SIGKILL):
            failures.append(f"{what}: never killed there: {run}")
            continue
        if stop.mine:
            (out / stop.mine).write_text("mine\n")
            run = bench.release(out, settings=SIGNED)
            if run.status != 2 or ".tessalo-release." not in run.err or \
                    re.search(r"\bremove", run.err):
                failures.append(f"{what}: not refused naming the hidden folder: {run}")
            elif (out / stop.mine).read_text() != "mine\n" or releases.lost():
                failures.append(f"{what}: the user's file or an earlier one replaced: {run}")
            os.rename(out / stop.mine, mine_aside)
        run = bench.release(out, settings=SIGNED)
        lines = [line for line in run.err.splitlines() if "stopped run" in line]
        if stop.says and (len(lines) != 1 or f"rolled {stop.says}" not in lines[0]):
            failures.append(f"{what}: the next run did not say in one line that it rolled "
                            f"{stop.says}: {run}")
        elif problem := (releases.whole_alone() if run.status == 0 else f"{run}"):
            failures.append(f"{what}, run again: {problem}")

    return failures


# immutable, mounts, full: root's faults ---------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Stuck:
    what: str
    name: str  # the earlier file that cannot be moved
    which: str  # the earlier release: "earlier" or "same"
    attribute: str = ""  # chattr's attribute (+i, +a); else a read-only file mounted over it


def family_immutable(bench):
    needs_root("chattr +i and +a")
    bench.needs("chattr")
    probe = bench.world / "probe"
    probe.touch()
    if subprocess.run(["chattr", "+i", str(probe)], capture_output=True).returncode != 0:
        raise Skip(f"the file system of {bench.world} takes no chattr +i")
    subprocess.run(["chattr", "-i", str(probe)], check=True)
    probe.unlink()
    releases = Releases(bench)
    rows = [
        Stuck("an earlier file made immutable", "tessalo-0.9.0.tar.gz", "earlier", "+i"),
        Stuck("an earlier file made append-only", "tessalo-0.9.0-windows-x86.zip", "earlier", "+a"),
        Stuck("the earlier SHA256SUMS made immutable", "SHA256SUMS", "earlier", "+i"),
        Stuck("the earlier signature made immutable", "SHA256SUMS.asc", "earlier", "+i"),
        Stuck("a file the new release renames over made immutable", "tessalo_1.0.0_arm64.deb",
              "same", "+i"),
        Stuck("a file the new release renames over made append-only",
              "tessalo-1.0.0-windows-x86.zip", "same", "+a"),
    ]
    failures = []
    for row in rows:
        releases.set_up(row.which)
        path = str(releases.out / row.name)
        subprocess.run(["chattr", row.attribute, path], check=True)
        stuck = stuck_runs(bench, releases, row)
        subprocess.run(["chattr", "-" + row.attribute[1:], path], check=True)
        failures += stuck
        if stuck:
            continue
        run = bench.release(releases.out, settings=SIGNED)
        problem = releases.whole_alone() if run.status == 0 else f"{run}"
        if problem:
            failures.append(f"{row.what}, the file made plain again: {problem}")
    # The folder itself append-only: no name in it can go, so it is refused before the build,
    # holding an earlier release or nothing.
    for which in ("earlier", "empty"):
        releases.set_up(which)
        if subprocess.run(["chattr", "+a", str(releases.out)], capture_output=True).returncode:
            raise Skip(f"the file system of {bench.world} takes no chattr +a on a folder")
        before = releases.state()
        run = bench.release(releases.out, settings=SIGNED)
        subprocess.run(["chattr", "-a", str(releases.out)], check=True)
        if run.status != 2 or not run.says("append-only"):
            failures.append(f"the folder append-only, {which}: not refused with the reason: {run}")
        elif releases.state() != before:
            failures.append(f"the folder append-only, {which}: the folder changed")
    return failures


def stuck_runs(bench, releases, row):
    """A run, and a second, with an earlier file that cannot be moved: each fails, the earlier
    release as it was."""
    before = releases.state()
    for attempt in ("", ", run again"):
        run = bench.release(releases.out, settings=SIGNED)
        if run.status == 0:
            return [f"{row.what}{attempt}: exit status 0, with a file it could not replace"]
        if releases.state() != before:
            return [f"{row.what}{attempt}: the earlier release is not as it was ({run})"]
    return []


def family_mounts(bench):
    needs_root("a bind mount")
    bench.needs("mount", "umount")
    probe, probe2 = bench.world / "probe", bench.world / "probe2"
    probe.touch()
    probe2.touch()
    if subprocess.run(["mount", "--bind", str(probe), str(probe2)], capture_output=True).returncode:
        raise Skip("no bind mount may be made here")
    subprocess.run(["umount", str(probe2)], check=True)
    releases = Releases(bench)
    readonly = bench.bench / "readonly"
    readonly.write_text("mine\n")
    # A read-only file mounted over a release's file: no rename or removal of it (EBUSY).
    rows = [
        Stuck("a file mounted over an earlier file", "tessalo-0.9.0-linux-x86_64.tar.gz", "earlier"),
        Stuck("a file mounted over the earlier SHA256SUMS", "SHA256SUMS", "earlier"),
        Stuck("a file mounted over the earlier signature", "SHA256SUMS.asc", "earlier"),
        Stuck("a file mounted over a file the new release renames over",
              "tessalo_1.0.0_amd64.deb", "same"),
    ]
    failures = []
    for row in rows:
        releases.set_up(row.which)
        target = str(releases.out / row.name)
        subprocess.run(["mount", "--bind", "-o", "ro", str(readonly), target], check=True)
        before = releases.state()
        run = bench.release(releases.out, settings=SIGNED)
        if run.status == 0:
            failures.append(f"{row.what}: exit status 0, with a file it could not replace")
        elif releases.state() != before:
            failures.append(f"{row.what}: the earlier release is not as it was ({run})")
        subprocess.run(["umount", target], check=True)

    # A folder elsewhere bind-mounted at a finished run's hidden folder's name: not the run's
    # own, so the folder is refused and what the mount shows is left as it is.
    what = "a folder elsewhere mounted at a finished run's hidden folder's name"
    if bench.wanted(what):
        releases.set_up("earlier")
        elsewhere = bench.bench / "elsewhere"
        elsewhere.mkdir()
        (elsewhere / "notes.txt").write_text("mine\n")
        hidden = releases.out / ".tessalo-release.done.0123456789ab"
        hidden.mkdir()
        subprocess.run(["mount", "--bind", str(elsewhere), str(hidden)], check=True)
        run = bench.release(releases.out, settings=SIGNED)
        subprocess.run(["umount", str(hidden)], check=True)
        if run.status != 2 or not (elsewhere / "notes.txt").is_file():
            failures.append(f"{what}: not refused, or the folder elsewhere emptied: {run}")

    # A hidden folder that is a mount point, holding a journal: no run's own.
    what = "a hidden folder that is a mount point, holding a journal"
    if bench.wanted(what):
        releases.set_up("earlier")
        hidden = releases.out / ".tessalo-release.0123456789ab"
        elsewhere = bench.bench / "journalled"
        elsewhere.mkdir(exist_ok=True)
        (elsewhere / "journal").write_text(JOURNAL_HEADER + "state committed\n")
        hidden.mkdir(mode=0o700)
        subprocess.run(["mount", "--bind", str(elsewhere), str(hidden)], check=True)
        run = bench.release(releases.out, settings=SIGNED)
        subprocess.run(["umount", str(hidden)], check=True)
        if run.status != 2 or "mount point" not in run.err:
            failures.append(f"{what}: not refused saying it is a mount point: {run}")
        elif os.listdir(elsewhere) != ["journal"] or releases.lost():
            failures.append(f"{what}: something removed: {run}")

    # A second run into the same folder through a bind mount of it, while the first is in its
    # build: refused, and nothing changes.
    releases.set_up("earlier")
    bound = bench.bench / "bound"
    bound.mkdir()
    first = bench.start_release(releases.out, settings=SIGNED, build=Build(stall=True))
    if not first.stalled():
        return failures + [f"the first of two runs did not reach its build: {first.end()}"]
    subprocess.run(["mount", "--bind", str(releases.out), str(bound)], check=True)
    before = releases.state()
    run = bench.release(bound, settings=SIGNED)
    subprocess.run(["umount", str(bound)], check=True)
    if run.status != 2 or not run.says("another release is being made") or \
            releases.state() != before:
        failures.append(f"a second run through a bind mount of the folder: not refused, or "
                        f"something changed: {run}")
    run = first.go()
    if run.status != 0:
        failures.append(f"the first of two runs, beside a bind mount: {run}")
    return failures


def family_full(bench):
    """The folder a 64 KiB file system holding an earlier release (nine files of a page each): a
    new release larger than the file system, or one that fits it but not beside the earlier one.
    The run stops before anything of the earlier release is touched."""
    needs_root("mounting a file system")
    releases = Releases(bench)
    rows = [("a new release larger than the file system", 20000),
            ("a new release that fits, but not beside the earlier one", 6000)]
    failures = []
    for what, pad in rows:
        releases.set_up("new")
        bench.mount_tmpfs(releases.out, "64k")
        for name in os.listdir(releases.kept["earlier"]):
            shutil.copy2(releases.kept["earlier"] / name, releases.out / name)
        before = releases.state()
        run = bench.release(releases.out, settings=SIGNED, build=Build(pad=pad))
        if run.status == 0:
            failures.append(f"{what}: exit status 0")
        elif releases.state() != before:
            failures.append(f"{what}: the earlier release is not as it was ({run})")
        bench.unmount(releases.out)
    return failures


# others -----------------------------------------------------------------------------------------

def as_nobody(*command):
    return subprocess.run(command, user="nobody", group=group_of("nobody"), extra_groups=[],
                          capture_output=True, check=False)


@dataclasses.dataclass(frozen=True)
class Intrusion:
    what: str
    at: Hook | None  # the step, stalling, at which nobody moves; None: during the build
    move: str  # nobody's move: swap_folder, swap_stage, folder_at_name
    open_to_all: str  # the folder made writable by every user: "parent" or "folder"


def family_others(bench):
    """nobody, who may write the folder's parent or the folder (0777), acts while root's run is
    under way: such a folder is refused before anything is built; a run that went on is let meet
    the move, to show what it would cost. In root's sticky folder, nobody takes a name on the way
    to a new folder just before root's run makes it: the run stops."""
    needs_root("becoming nobody")
    os.chmod(bench.top, 0o711)
    if as_nobody("test", "-x", str(bench.world)).returncode:
        raise Skip(f"nobody cannot reach {bench.world}: a folder above it is closed to others")
    releases = Releases(bench)
    out = releases.out
    rootonly = bench.bench / "rootonly"
    rootonly.mkdir(mode=0o700)
    rows = [
        Intrusion("nobody swaps the folder for a link to root's earlier release",
                  None, "swap_folder", "parent"),
        Intrusion("nobody swaps the staging folder for a link to root's folder",
                  None, "swap_stage", "parent"),
        Intrusion("nobody makes a folder at a release file's name at the first move of SHA256SUMS",
                  Hook("place", "SHA256SUMS", Stall()), "folder_at_name", "folder"),
    ]
    failures = []
    for row in rows:
        releases.set_up("earlier")
        os.chmod(releases.parent if row.open_to_all == "parent" else out, 0o777)
        shutil.rmtree(rootonly / "out", ignore_errors=True)
        shutil.copytree(releases.kept["earlier"], rootonly / "out", symlinks=True)
        root_before = snapshot(rootonly)
        before = releases.state()
        running = bench.start_release(out, settings=SIGNED, build=Build(stall=row.at is None),
                                      hook=row.at)
        if running.stalled():
            nobody_moves(row.move, releases, rootonly)
            run = running.go()
            failures.append(f"{row.what}: the run went on in a folder another user can change "
                            f"({run.status})")
            if snapshot(rootonly) != root_before:
                failures.append(f"{row.what}: root's other folder changed")
            continue
        run = running.end()
        opened = releases.parent if row.open_to_all == "parent" else out
        if run.status != 2:
            failures.append(f"{row.what}: not refused: {run}")
        elif not any(str(opened) in line and "writ" in line.lower()
                     for line in run.err.splitlines()):
            failures.append(f"{row.what}: no refusal naming the folder and why: {run}")
        elif releases.state() != before:
            failures.append(f"{row.what}: the earlier release is not as it was")

    sticky = bench.world / "sticky"
    races = [("nobody puts a link to root's earlier release at the folder's name", "out",
              sticky / "out", sticky / "out", "link"),
             ("nobody makes a folder open to all on the way", "new", sticky / "new" / "out",
              sticky / "new", "open folder")]
    for what, name, folder, taken, move in races:
        releases.set_up("new")
        sticky.mkdir(mode=0o1777)
        os.chmod(sticky, 0o1777)
        shutil.rmtree(rootonly / "out", ignore_errors=True)
        shutil.copytree(releases.kept["earlier"], rootonly / "out", symlinks=True)
        root_before = snapshot(rootonly)
        running = bench.start_release(folder, settings=SIGNED, hook=Hook("make", name, Stall()))
        if not running.stalled():
            failures.append(f"{what}: the run never made {name}: {running.end()}")
            continue
        if move == "link":
            as_nobody("ln", "-s", str(rootonly / "out"), str(taken))
        else:
            as_nobody("mkdir", "-m", "777", str(taken))
        run = running.go()
        if run.status != 2:
            failures.append(f"{what}: not refused: {run}")
        if snapshot(rootonly) != root_before:
            failures.append(f"{what}: root's other folder changed")
        if os.lstat(taken).st_uid != 65534 or listed(sticky) != [os.fsencode(taken.name)]:
            failures.append(f"{what}: nobody's entry not left as it was: {listed(sticky)}")
        elif not os.path.islink(taken) and os.listdir(taken):
            failures.append(f"{what}: the run made {os.listdir(taken)} in nobody's folder")
    return failures


def nobody_moves(move, releases, rootonly):
    if move == "swap_folder":
        as_nobody("sh", "-c", 'mv "$1" "$1.mine" && ln -s "$2" "$1"', "sh", str(releases.out),
                  str(rootonly / "out"))
    elif move == "swap_stage":
        for name in os.listdir(releases.parent):
            if name.startswith(".tessalo-release."):
                stage = str(releases.parent / name)
                as_nobody("sh", "-c", 'mv "$1" "$1.mine" && ln -s "$2" "$1"', "sh", stage,
                          str(rootonly / "out"))
    elif move == "folder_at_name":
        as_nobody("mkdir", str(releases.out / "tessalo-1.0.0.tar.gz"))


FAMILIES = {
    "failures": family_failures,
    "signals": family_signals,
    "runs": family_runs,
    "moved": family_moved,
    "kills": family_kills,
    "journal": family_journal,
    "saved": family_saved,
    "readonly": family_readonly,
    "immutable": family_immutable,
    "mounts": family_mounts,
    "full": family_full,
    "others": family_others,
}

if __name__ == "__main__":
    sys.exit(main(FAMILIES, sys.argv, "release replacement"))
