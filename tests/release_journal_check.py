#!/usr/bin/env python3
"""The release folder after a stop: a run killed at a change inside the folder loses no file of
the earlier release, and the next run puts the folder right by itself (the journal), never over
a user's entry; hidden folders no journal claims are left alone; settings the formats cannot
hold are refused before the build; a folder writable by the user's private group is the user's.

    release_journal_check.py FAMILY     kills | journal | settings | trust | scale

tools/release.sh runs in a copy of the project whose build is a stand-in writing small files of
the release's names. Each family is a table of rows; every row that fails is reported, and the
script exits 1 once all have run; 77 (skipped) where the family cannot run here, saying why."""
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
STANDIN = """#!/bin/sh
set -eu
out=$(eval echo \\${$#})
tools=$(dirname "$0")
for name in $(sh "$tools/release_names.sh" "$(sh "$tools/project_version.sh")"); do
    echo "$name ${LABEL:-new}" >"$out/$name"
done
"""
EPOCH = "1700000000"
failed = []


def fail(row, why, run=None):
    failed.append(f"{row}: {why}")
    print(f"FAILED: {row}: {why}", file=sys.stderr)
    if run is not None:
        sys.stderr.write("".join(f"  | {line}\n" for line in os.fsdecode(run.stderr).splitlines()))


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


class Project:
    """A copy of the project with the stand-in build, a folder of releases, and earlier ones."""

    def __init__(self, work):
        self.work, self.root = work, os.path.join(work, "project")
        os.makedirs(self.root)
        shutil.copytree(os.path.join(SOURCE, "tools"), os.path.join(self.root, "tools"))
        shutil.copy(os.path.join(SOURCE, "CMakeLists.txt"), self.root)
        with open(os.path.join(self.root, "tools", "release_build.sh"), "w") as build:
            build.write(STANDIN)
        self.out = os.path.join(work, "releases", "out")

    def version(self, version):
        path = os.path.join(self.root, "CMakeLists.txt")
        with open(path) as f:
            text = re.sub(r"project\(tessalo VERSION [0-9.]+", f"project(tessalo VERSION {version}", f.read())
        with open(path, "w") as f:
            f.write(text)

    def run(self, folder=None, **settings):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TESSALO_")}
        env["SOURCE_DATE_EPOCH"] = EPOCH
        env.update(settings)
        return subprocess.run(["bash", "tools/release.sh", folder or self.out], cwd=self.root, env=env,
                              capture_output=True, start_new_session=True)

    def earlier(self):
        """The folder made anew, holding the earlier release (0.9.0); the project at 1.0.0."""
        shutil.rmtree(os.path.join(self.work, "releases"), ignore_errors=True)
        self.version("0.9.0")
        run = self.run(LABEL="old")
        assert run.returncode == 0, run.stderr
        self.version("1.0.0")
        return contents(self.out)


def contents(folder):
    """Every file under FOLDER, by its path there: its bytes."""
    found = {}
    for here, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(here, name), "rb") as f:
                found[os.path.relpath(os.path.join(here, name), folder)] = f.read()
    return found


def whole_new(project, row, run):
    """The folder holds the new release alone, and nothing lies beside it."""
    files = contents(project.out)
    names = sorted(os.listdir(project.out))
    if run.returncode != 0:
        fail(row, f"exit status {run.returncode}, not 0", run)
    elif any(n.startswith(".") for n in names) or "SHA256SUMS" not in files:
        fail(row, f"not a release alone: {names}", run)
    elif any(not f.endswith(b" new\n") for n, f in files.items() if n != "SHA256SUMS") or \
            subprocess.run(["sha256sum", "--check", "--quiet", "SHA256SUMS"], cwd=project.out,
                           capture_output=True).returncode:
        fail(row, f"not the new release whole: {names}", run)
    elif os.listdir(os.path.dirname(project.out)) != ["out"]:
        fail(row, f"beside the folder: {os.listdir(os.path.dirname(project.out))}", run)
    else:
        return True
    return False


def kept(earlier, folder):
    """Every earlier file is in FOLDER, by its name or as earlier.NAME in a hidden folder."""
    now = contents(folder)
    return all(any(data == now.get(p) for p in [name] + [p for p in now if p.endswith("/earlier." + name)])
               for name, data in earlier.items())


def family_kills(work):
    """A run killed (SIGKILL of its whole process group, as a crash would stop it) at a change
    inside the folder: the rename of a named file aside, the link of a new one in, a removal, the
    hidden folder's making. The earlier release loses nothing; the next run rolls back or forward,
    says which in one line, and ends with the new release alone. A user's file at a freed name
    is never replaced: that run refuses (2), naming the hidden folder, and the one after the
    user moved it away ends whole."""
    if not shutil.which("cc"):
        skip("no C compiler (cc) to build tests/release_hook.c")
    project = Project(work)
    hook = os.path.join(work, "hook.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", hook, os.path.join(SOURCE, "tests", "release_hook.c"), "-ldl"], check=True)
    rows = [  # the change the kill lands on, the line the next run says, a user's file at a freed name
        ("make .tessalo-release.*", None, None),
        ("place earlier.SHA256SUMS", "rolled back", None),
        ("place earlier.tessalo-0.9.0.tar.gz", "rolled back", None),
        ("place earlier.tessalo_0.9.0_arm64.deb", "rolled back", "tessalo-0.9.0.tar.gz"),
        ("place tessalo-1.0.0.tar.gz", "rolled back", "SHA256SUMS"),
        ("place tessalo-1.0.0-windows-x86.zip", "rolled back", None),
        ("place SHA256SUMS", "rolled back", "tessalo_0.9.0_amd64.deb"),
        ("place SHA256SUMS", "rolled back", None),
        ("remove earlier.tessalo-0.9.0.tar.gz", "rolled forward", None),
        ("remove journal", "rolled forward", None),
        ("remove .tessalo-release.*", None, None),
    ]
    for change, says, mine in rows:
        row = f"killed at {change}" + (f", a user's file at {mine}" if mine else "")
        earlier = project.earlier()
        reached = os.path.join(work, "reached")
        run = project.run(LD_PRELOAD=hook, RELEASE_HOOK_DIR=work, RELEASE_HOOK=f"{change} 9")
        if not os.path.exists(reached) or run.returncode != -signal.SIGKILL:
            fail(row, f"never killed there (exit status {run.returncode})", run)
            continue
        os.remove(reached)
        # Before the commit, every earlier file kept; after it (a removal), the new release in place.
        new = {n: d for n, d in contents(project.out).items() if "/" not in n and d.endswith(b" new\n")}
        if not kept(earlier, project.out) if not change.startswith("remove") else len(new) != 7:
            fail(row, f"an earlier file lost, or the new release not in place: {sorted(contents(project.out))}")
            continue
        if mine:
            with open(os.path.join(project.out, mine), "w") as f:
                f.write("mine\n")
            run = project.run()
            err = os.fsdecode(run.stderr)
            if run.returncode != 2 or ".tessalo-release." not in err or "remove" in err:
                fail(row, f"exit status {run.returncode}, not 2 naming the hidden folder", run)
            elif open(os.path.join(project.out, mine)).read() != "mine\n" or not kept(earlier, project.out):
                fail(row, "the user's file or an earlier one replaced", run)
            os.rename(os.path.join(project.out, mine), os.path.join(work, "mine"))
        run = project.run()
        lines = [line for line in os.fsdecode(run.stderr).splitlines() if "stopped run" in line]
        if says and (len(lines) != 1 or says not in lines[0]):
            fail(row, f"the next run did not say it {says} in one line", run)
        whole_new(project, row + ", run again", run)


def family_journal(work):
    """A hidden folder no journal of a run claims, or whose journal cannot be read or does not
    match the folder: exit 2, left as it is, nothing of the earlier release removed, and the
    message names where the earlier files are without telling the user to remove them. An empty
    one (a run stopped before it wrote its journal) is removed, and the run goes on."""
    project = Project(work)
    header = "tessalo release journal\n"
    rows = [  # what the hidden folder holds (name: text), the exit status
        ({}, 0),
        ({"journal": header + "earlier SHA256SUMS\nnew SHA256SUMS\nstate copying\n"}, 0),
        ({"journal": header[:10]}, 0),
        ({"notes.txt": "mine\n"}, 2),
        ({"journal": "not a journal\n", "earlier.SHA256SUMS": "sums\n"}, 2),
        ({"journal": header + "earlier SHA256SUMS\nstate replacing\n", "notes.txt": "mine\n"}, 2),
        ({"journal": header + "earlier tessalo-0.8.0.tar.gz\nstate replacing\n"}, 2),
        ({"journal": header + "earlier SHA256SUMS\nnew SHA256SUMS\n", "SHA256SUMS": "x\n"}, 2),
    ]
    for held, expected in rows:
        row = f"a hidden folder holding {sorted(held)}" + (f" (journal {held['journal'][24:60]!r})" if "journal" in held else "")
        earlier = project.earlier()
        hidden = os.path.join(project.out, ".tessalo-release.0123456789ab")
        os.mkdir(hidden, 0o700)
        for name, text in held.items():
            with open(os.path.join(hidden, name), "w") as f:
                f.write(text)
        before = contents(project.out)
        run = project.run()
        err = os.fsdecode(run.stderr)
        if expected == 0:
            whole_new(project, row, run)
        elif run.returncode != 2:
            fail(row, f"exit status {run.returncode}, not 2", run)
        elif contents(project.out) != before or not kept(earlier, project.out):
            fail(row, "the folder changed", run)
        elif ".tessalo-release.0123456789ab" not in err or re.search(r"\bremove", err):
            fail(row, "no message naming the hidden folder, or one telling to remove", run)
    if os.geteuid() != 0:
        return print("skipped: a bind mount at a hidden folder's name needs root")
    row = "a hidden folder that is a mount point, holding a journal"
    earlier = project.earlier()
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    with open(os.path.join(elsewhere, "journal"), "w") as f:
        f.write(header + "state committed\n")
    hidden = os.path.join(project.out, ".tessalo-release.0123456789ab")
    os.mkdir(hidden, 0o700)
    if subprocess.run(["mount", "--bind", elsewhere, hidden]).returncode:
        return print("skipped: no bind mount may be made here")
    try:
        run = project.run()
        if run.returncode != 2 or "mount point" not in os.fsdecode(run.stderr):
            fail(row, f"exit status {run.returncode}, not 2 saying it is a mount point", run)
        elif os.listdir(elsewhere) != ["journal"] or not kept(earlier, project.out):
            fail(row, "something removed", run)
    finally:
        subprocess.run(["umount", hidden])


def family_settings(work):
    """Settings refused before the build (exit 2, the folder not made): one Authenticode setting
    without the other; a SOURCE_DATE_EPOCH a zip cannot store (1980 to 2107). The bounds are
    taken. A folder whose name is not UTF-8 is named by its bytes."""
    project = Project(work)
    open(os.path.join(work, "cert.pem"), "w").close()
    cert, key = "TESSALO_AUTHENTICODE_CERT", "TESSALO_AUTHENTICODE_KEY"
    rows = [  # settings, exit status, a pattern of the message
        ({cert: os.path.join(work, "cert.pem")}, 2, f"{cert} is set and {key} is not"),
        ({key: os.path.join(work, "cert.pem")}, 2, f"{key} is set and {cert} is not"),
        ({"SOURCE_DATE_EPOCH": "-1"}, 2, "1980-01-01 to 2107-12-31"),
        ({"SOURCE_DATE_EPOCH": "0"}, 2, "1980-01-01 to 2107-12-31"),
        ({"SOURCE_DATE_EPOCH": "315532799"}, 2, "1980-01-01 to 2107-12-31"),
        ({"SOURCE_DATE_EPOCH": "4354819199"}, 2, "1980-01-01 to 2107-12-31"),
        ({"SOURCE_DATE_EPOCH": "315532800"}, 0, ""),
        ({"SOURCE_DATE_EPOCH": "4354819198"}, 0, ""),
    ]
    for settings, expected, pattern in rows:
        row = " ".join(f"{k}={'…' if '/' in v else v}" for k, v in settings.items())
        shutil.rmtree(os.path.join(work, "releases"), ignore_errors=True)
        run = project.run(**settings)
        if run.returncode != expected or not re.search(pattern, os.fsdecode(run.stderr)):
            fail(row, f"exit status {run.returncode}, not {expected} saying {pattern!r}", run)
        elif expected and os.path.exists(os.path.join(work, "releases")):
            fail(row, "a folder made before the refusal", run)
    row = "a folder named caf\\xe9 holding a file of the user's"
    folder = os.path.join(os.fsencode(work), b"caf\xe9")
    os.makedirs(folder)
    open(os.path.join(folder, b"notes.txt"), "w").close()
    run = project.run(os.fsdecode(folder))
    if run.returncode != 2 or b"refusing " + folder + b": it holds notes.txt" not in run.stderr:
        fail(row, f"exit status {run.returncode}, not 2 naming the folder by its bytes", run)


def family_trust(work):
    """A folder writable by a group is still this user's when the group is their private group
    (theirs alone, no other member); by any other group, refused."""
    if os.geteuid() != 0:
        skip("not run as root: folders of chosen groups need root to make")
    import grp
    import pwd
    private = [g.gr_gid for g in grp.getgrall() if not g.gr_mem and all(
        p.pw_uid == 0 for p in pwd.getpwall() if p.pw_gid == g.gr_gid) and g.gr_gid == pwd.getpwuid(0).pw_gid]
    shared = [g.gr_gid for g in grp.getgrall() if g.gr_mem or any(p.pw_uid != 0 for p in pwd.getpwall() if p.pw_gid == g.gr_gid)]
    if not private or not shared:
        skip("root has no private group here, or there is no shared group")
    project = Project(work)
    rows = [("root's private group", private[0], 0), ("a group with other members", shared[0], 2)]
    for what, gid, expected in rows:
        for where in ("the folder", "its parent"):
            row = f"{where} writable by {what}"
            project.earlier()
            place = project.out if where == "the folder" else os.path.dirname(project.out)
            os.chown(place, 0, gid)
            os.chmod(place, 0o775)
            run = project.run()
            if expected == 0:
                whole_new(project, row, run)
            elif run.returncode != 2 or "can be written by other users" not in os.fsdecode(run.stderr):
                fail(row, f"exit status {run.returncode}, not 2 saying why", run)


def family_scale(work):
    """80,000 files named as other versions' tarballs beside a release: all are earlier files of
    a release, replaced, and the run ends with the new release alone."""
    project = Project(work)
    project.earlier()
    for n in range(80000):
        open(os.path.join(project.out, f"tessalo-0.{n}.tar.gz"), "w").close()
    whole_new(project, "80,000 look-alike files", project.run())


if __name__ == "__main__":
    family = sys.argv[1] if len(sys.argv) > 1 else ""
    if family not in ("kills", "journal", "settings", "trust", "scale"):
        sys.exit("usage: release_journal_check.py kills|journal|settings|trust|scale")
    os.umask(0o022)
    work = os.path.realpath(tempfile.mkdtemp())
    try:
        globals()[f"family_{family}"](work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failed:
        sys.exit(f"{len(failed)} row(s) of {family} failed:\n" + "\n".join(f"  {f}" for f in failed))
    print(f"release journal, {family}: every row held")
