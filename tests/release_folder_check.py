#!/usr/bin/env python3
"""The release writes only into a new or empty folder or over an earlier release of Tessalo's, that
no other user can change, and removes only that release's files: `tools/release.sh src`, a folder
of downloads with a SHA256SUMS of their own, a link that leads nowhere, a folder another user may
write, or settings that cannot be used are refused before anything is built, and left as they
were. tools/source_tarball.sh, run on its own, overwrites nothing.

    release_folder_check.py FAMILY

tools/release.sh runs on the bench of tests/release_bench.py, whose stand-in build marks that it
started. Each family is a table: one row, the folder as set up, the settings, the exit status and
message expected, and the folders afterwards. Every row that fails is listed; a family that
cannot run here exits 77 saying why.
  refusals  folders tools/release.sh refuses, however spelt and whatever the caller's shell
  rules     which folders hold an earlier release the run replaces, and which are refused
  settings  SOURCE_DATE_EPOCH, signing files, a working directory that is gone
  gpg       (gpg) a key gpg does not have, gpg's home relative
  owners    (root) folders another user can change: writable by a group or by all, another
            user's, another user's link in a sticky folder
  others    (root, nobody) what a user who cannot see, read or write a folder is told
  tarball   tools/source_tarball.sh writes its tarball only where nothing is
  device    (root) the same, over a device
"""
import dataclasses
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys

from release_bench import Build, Skip, chown_tree, listed, main, needs_root, snapshot

# The stand-in build of a run that went on: it marks that it started, and fails at once, so that
# nothing is replaced.
STOPPED = Build(fail_at=1)


@dataclasses.dataclass(frozen=True)
class Refusal:
    """A run into FOLDER (from the project, or from CWD), with SETTINGS (name, value) and a
    BASH_ENV file holding the line BASH_ENV, is refused: exit status 2, a message matching PATTERN,
    nothing built, nothing written. With RULE, the folder rule runs on its own
    (tools/release_folder.py --judge), which a caller can run too. With GONE, the run starts from
    a working directory that is removed before it begins; with REAL_GPG, the gpg on PATH signs, not
    the stand-in."""
    what: str
    folder: str
    pattern: str
    settings: tuple = ()
    bash_env: str = ""
    rule: bool = False
    user: str = ""
    gone: bool = False
    real_gpg: bool = False


def refused(bench, row):
    """What is wrong with ROW's run; None if it was refused as the row says (or not run: --only)."""
    if not bench.wanted(row.what):
        return None
    before = snapshot(bench.world, bench.project)
    settings = row.settings
    if row.bash_env:
        (bench.bench / "bash_env").write_text(row.bash_env + "\n")
        settings += (("BASH_ENV", str(bench.bench / "bash_env")),)
    if row.rule:
        command = ["python3", str(bench.project / "tools" / "release_folder.py"), "--judge",
                   row.folder]
    else:
        command = ["bash", str(bench.project / "tools" / "release.sh"), row.folder]
    if row.gone:
        # Started from a working directory that is removed before the run begins.
        (bench.world / "gone").mkdir()
        command = ["bash", "-c", 'cd "$1" && rmdir "$1" && exec "${@:2}"', "bash",
                   str(bench.world / "gone")] + command
    run = bench.run(command, settings=settings, build=STOPPED, user=row.user or None,
                    real_gpg=row.real_gpg)
    built = bench.built()
    what = row.what + (", the rule on its own" if row.rule else "")
    if run.status != 2:
        return f"{what}: exit status {run.status}, not 2: {run}"
    if not run.says(row.pattern):
        return f"{what}: no clear refusal (/{row.pattern}/): {run}"
    if built or snapshot(bench.world, bench.project) != before:
        return f"{what}: something written or built before refusing"
    return None


def accepted(bench, what, folder, user=None):
    """What is wrong with a run into FOLDER, which must go on to its build; None if it did."""
    run = bench.run(["bash", "tools/release.sh", str(folder)], build=STOPPED, user=user)
    return None if bench.built() else f"{what}: refused: {run}"


def earlier(folder, names=("tessalo-1.0.0.tar.gz",)):
    """FOLDER made anew, holding an earlier release of the files NAMES."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sums = ""
    for name in names:
        with open(os.path.join(folder, name), "w"):
            pass
        sums += f"{'0' * 64}  {name}\n"
    with open(os.path.join(folder, "SHA256SUMS"), "w") as file:
        file.write(sums)


# refusals ---------------------------------------------------------------------------------------

def family_refusals(bench):
    w = str(bench.world)
    downloads = bench.world / "downloads"
    downloads.mkdir()
    (downloads / "debian-12.iso").write_text("data\n")
    (downloads / "SHA256SUMS").write_text(f"{'0' * 64}  debian-12.iso\n")
    os.symlink(f"{w}/nowhere", f"{w}/dangling")
    (bench.world / "plainfile").write_text("mine\n")
    # A user's file whose name differs from a release's only in case, listed by their own sums.
    cased = bench.world / "cased"
    cased.mkdir()
    (cased / "Tessalo-1.0.0.tar.gz").write_text("mine\n")
    (cased / "SHA256SUMS").write_text(f"{'0' * 64}  Tessalo-1.0.0.tar.gz\n")
    # An earlier release, and a user's notes beside it.
    earlier(f"{w}/noted")
    (bench.world / "noted" / "notes.txt").touch()
    # A folder named tools elsewhere, where a CDPATH could lead; an empty one for build/ to lead to.
    (bench.world / "elsewhere" / "tools").mkdir(parents=True)
    (bench.world / "builds").mkdir()
    os.symlink("noted", f"{w}/linked")
    # A user's folder whose name is not UTF-8.
    os.mkdir(os.fsencode(w) + b"/caf\xe9")
    with open(os.fsencode(w) + b"/caf\xe9/notes.txt", "w") as file:
        file.write("mine\n")
    # A user's folder whose name ends in a newline, beside none of the name without it.
    (bench.world / "mine\n").mkdir()
    (bench.world / "mine\n" / "notes.txt").write_text("mine\n")
    long = w + "/" + ("0" * 200 + "/") * 21 + "release"

    iso = "^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    dangling = "^release: refusing .*: .*/dangling is a link to .*/nowhere, which does not exist"
    plain = "^release: refusing .*: .*/plainfile is not a folder"
    rows = [
        Refusal("the project's sources", "src", "^release: refusing .*src: it holds .* and is no release"),
        Refusal("a folder of downloads", f"{w}/downloads", iso),
        Refusal("a link that leads nowhere", f"{w}/dangling", dangling),
        Refusal("a folder below a link that leads nowhere", f"{w}/dangling/sub/release", dangling),
        # Spellings of the same paths.
        Refusal("a link that leads nowhere, with a trailing slash", f"{w}/dangling/", dangling),
        Refusal("a link that leads nowhere, with /.", f"{w}/dangling/.", dangling),
        Refusal("downloads, with a trailing slash", f"{w}/downloads/", iso),
        Refusal("downloads, with // and /./", f"{w}//downloads/./", iso),
        Refusal("downloads, through nowhere/..", f"{w}/nowhere/../downloads", iso),
        Refusal("a plain file, with a trailing slash", f"{w}/plainfile/", plain),
        Refusal("a plain file, with /.", f"{w}/plainfile/.", plain),
        Refusal("a folder beside a plain file, through it", f"{w}/plainfile/../release", plain),
        Refusal("a path too long", long,
                "^release: refusing .*: it is 4[0-9]* bytes long: the system takes paths of up to"),
        Refusal("an empty path", "", "^release: refusing .*: an empty path"),
        # Folders made on the way to a name the system does not take are removed again.
        Refusal("a name too long, below new folders", f"{w}/new/a/" + "n" * 300, "File name too long"),
        # A name ending in a newline is that name, not the one without it.
        Refusal("a folder whose name ends in a newline", f"{w}/mine\n",
                "^: it holds notes.txt and is no release \\(no SHA256SUMS\\)"),
    ]
    failures = [problem for row in rows if (problem := refused(bench, row))]
    # A name that is not UTF-8 is named by its bytes, as the system takes it.
    what = "a folder whose name is not UTF-8"
    if bench.wanted(what):
        cafe = os.fsdecode(os.fsencode(w) + b"/caf\xe9")
        run = bench.run(["bash", "tools/release.sh", cafe], build=STOPPED)
        if run.status != 2 or not run.says_bytes(b"/caf\xe9: it holds notes.txt"):
            failures.append(f"{what}: not refused naming it by its bytes: {run}")
    # The work folder, reached through a build/ that is a link.
    os.symlink(bench.world / "builds", bench.project / "build")
    for row in [
        Refusal("the work folder, through build/ a link", "build/release-work/release",
                "^release: refusing .*: it lies in the release's own work folder"),
        Refusal("the folder holding the work folder, build/ a link to it", f"{w}/builds",
                "^release: refusing .*: it holds the release's own work folder"),
    ]:
        if problem := refused(bench, row):
            failures.append(problem)
    os.unlink(bench.project / "build")

    # The caller's shell settings, which change nothing: the release refuses, and so does the
    # rule on its own.
    cased_out = "^release: refusing .*: it holds Tessalo-1.0.0.tar.gz, which is no file of a release"
    notes = "^release: refusing .*: it holds notes.txt, which is no file of a release"
    # Functions that would take any name for a release's, kept by settings that undo the undoing:
    # a read that times out, functions standing in for the builtins that remove functions.
    any_name = "paste() { cat >/dev/null; echo '.*'; }"
    shells = [
        Refusal("nocasematch in BASHOPTS", f"{w}/cased", cased_out, (("BASHOPTS", "nocasematch"),)),
        Refusal("nocasematch set in BASH_ENV", f"{w}/cased", cased_out, bash_env="shopt -s nocasematch"),
        Refusal("GLOBIGNORE naming the notes", f"{w}/noted", notes,
                bash_env=f"GLOBIGNORE={w}/noted/notes.txt"),
        Refusal("noglob in SHELLOPTS", f"{w}/noted", notes, (("SHELLOPTS", "noglob"),)),
        Refusal("set -f in BASH_ENV", f"{w}/noted", notes, bash_env="set -f"),
        Refusal("IFS=/ in BASH_ENV", f"{w}/noted", notes, bash_env="IFS=/"),
        Refusal("paste an exported function", f"{w}/noted", notes,
                (("BASH_FUNC_paste%%", "() { echo '.*'; }"),)),
        Refusal("CDPATH leading elsewhere", f"{w}/noted", notes, (("CDPATH", f"{w}/elsewhere"),)),
        Refusal("POSIXLY_CORRECT", f"{w}/noted", notes, (("POSIXLY_CORRECT", "1"),)),
        Refusal("a read that times out", f"{w}/noted", notes,
                bash_env=f"export TMOUT=0.000001; {any_name}; export -f paste"),
        Refusal("unset a function", f"{w}/noted", notes,
                bash_env=f"unset() {{ :; }}; {any_name}; export -f unset paste"),
        Refusal("dot a function", f"{w}/noted", notes,
                bash_env=f".() {{ :; }}; {any_name}; export -f . paste"),
        Refusal("FUNCNEST=1, through a link", f"{w}/linked",
                "^release: refusing .*/noted: it holds notes.txt, which is no file of a release",
                (("FUNCNEST", "1"),)),
    ]
    for row in shells:
        for alone in (False, True):
            if problem := refused(bench, dataclasses.replace(row, rule=alone)):
                failures.append(problem)
    return failures


# rules ------------------------------------------------------------------------------------------

V100 = ("tessalo-1.0.0.tar.gz", "tessalo_1.0.0_amd64.deb", "tessalo_1.0.0_arm64.deb",
        "tessalo-1.0.0-linux-x86_64.tar.gz", "tessalo-1.0.0-linux-arm64.tar.gz",
        "tessalo-1.0.0-windows-x86_64.zip", "tessalo-1.0.0-windows-x86.zip")
V0912 = tuple(name.replace("1.0.0", "0.9.12") for name in V100)


@dataclasses.dataclass(frozen=True)
class Held:
    """A folder holding FILES (empty files) and a SHA256SUMS listing LISTED (None: no SHA256SUMS);
    TAKEN: whether the release takes it as an earlier release and replaces it (the new release
    alone in it afterwards), or refuses it before the build, leaving it as it was."""
    what: str
    listed: tuple | None
    files: tuple
    taken: bool


def family_rules(bench):
    out = bench.world / "out"
    rows = [
        Held("a home folder", None, (".profile",), taken=False),
        Held("a release and its signature",
             ("tessalo_1.0.0_amd64.deb", "tessalo-1.0.0.tar.gz"),
             ("SHA256SUMS.asc", "tessalo_1.0.0_amd64.deb", "tessalo-1.0.0.tar.gz"), taken=True),
        Held("an earlier version's release", V0912, V0912, taken=True),
        # A replacement broken off half-way: the new SHA256SUMS, old and new files.
        Held("a replacement broken off half-way", V100,
             ("tessalo-0.9.12-linux-arm64.tar.gz", "tessalo_1.0.0_amd64.deb"), taken=True),
        Held("an empty SHA256SUMS beside a release's file", (),
             ("tessalo-1.0.0-linux-arm64.tar.gz",), taken=True),
        # Downloads.
        Held("a download", ("debian-12.iso",), ("debian-12.iso",), taken=False),
        Held("sums listing a download", ("debian-12.iso", "tessalo-1.0.0.tar.gz"),
             ("tessalo-1.0.0.tar.gz",), taken=False),
        Held("a file the sums do not list", ("tessalo-1.0.0.tar.gz",),
             ("notes.txt", "tessalo-1.0.0.tar.gz"), taken=False),
        Held("a signature no release makes", ("tessalo-1.0.0.tar.gz",),
             ("tessalo-1.0.0.tar.gz", "SHA256SUMS.sig"), taken=False),
        # Near a release's names.
        Held("a release's file without sums", None, ("tessalo-1.0.0.tar.gz",), taken=False),
        Held("a partial download", ("tessalo-1.0.0.tar.gz",), ("tessalo-1.0.0.tar.gz.part",),
             taken=False),
        Held("a system no release builds", ("tessalo-1.0.0-linux-riscv64.tar.gz",),
             ("tessalo-1.0.0-linux-riscv64.tar.gz",), taken=False),
        Held("an editor's backup", ("tessalo-1.0.0-windows-x86.zip~",),
             ("tessalo-1.0.0-windows-x86.zip~",), taken=False),
        Held("a version spelt with a v", ("tessalo-v1.0.tar.gz",), ("tessalo-v1.0.tar.gz",),
             taken=False),
        Held("a version with an empty part", ("tessalo-1..0.tar.gz",), ("tessalo-1..0.tar.gz",),
             taken=False),
        Held("no version", ("tessalo-.tar.gz",), ("tessalo-.tar.gz",), taken=False),
        Held("an architecture no release builds", ("tessalo_1.0.0_i386.deb",),
             ("tessalo_1.0.0_i386.deb",), taken=False),
    ]
    failures = []
    for row in rows:
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        if row.listed is not None:
            (out / "SHA256SUMS").write_text("".join(f"{'0' * 64}  {n}\n" for n in row.listed))
        for name in row.files:
            (out / name).touch()
        what = f"{row.what}: SHA256SUMS listing {row.listed} beside {row.files}"
        failures += taken_or_refused(bench, what, out, out, taken=row.taken)

    # What is not a plain file, where a file of the release was, and a SHA256SUMS that sha256sum
    # did not write: refused, saying which and why.
    def folder_at_tarball():
        os.unlink(out / "tessalo-1.0.0.tar.gz")
        os.mkdir(out / "tessalo-1.0.0.tar.gz")

    def link_at_tarball():
        os.unlink(out / "tessalo-1.0.0.tar.gz")
        os.symlink("/etc/passwd", out / "tessalo-1.0.0.tar.gz")

    def sums_replaced(make):
        def replace():
            os.unlink(out / "SHA256SUMS")
            make(out / "SHA256SUMS")
        return replace

    def sums_written(text):
        return lambda: (out / "SHA256SUMS").write_text(text)

    broken = [
        ("a folder where a file of the release was", folder_at_tarball,
         ": tessalo-1.0.0.tar.gz is a directory, not a plain file"),
        ("a link where a file of the release was", link_at_tarball,
         ": tessalo-1.0.0.tar.gz is a symbolic link, not a plain file"),
        ("a link for the signature", lambda: os.symlink("/etc/passwd", out / "SHA256SUMS.asc"),
         ": SHA256SUMS.asc is a symbolic link, not a plain file"),
        ("SHA256SUMS with a carriage return", sums_written(f"{'0' * 64}  tessalo-1.0.0.tar.gz\r\n"),
         ": its SHA256SUMS ends line 1 with a carriage return"),
        ("SHA256SUMS with an empty line", sums_written(f"{'0' * 64}  tessalo-1.0.0.tar.gz\n\n"),
         ": its SHA256SUMS lists '' on line 2, which is no file"),
        ("SHA256SUMS a folder", sums_replaced(os.mkdir), ": SHA256SUMS is a directory, not a plain file"),
        ("SHA256SUMS a fifo", sums_replaced(os.mkfifo), ": SHA256SUMS is a fifo, not a plain file"),
        ("a release's name with a carriage return",
         lambda: (out / "tessalo-1.0.0.tar.gz\r").touch(),
         ": it holds .'tessalo-1.0.0.tar.gz.r', which is no file"),
    ]
    for what, change, pattern in broken:
        earlier(out)
        change()
        if problem := refused(bench, Refusal(what, str(out), pattern)):
            failures.append(problem)

    # The folder itself: a new or empty one is taken, with nothing to replace; links on the way
    # are followed, and one that leads nowhere is refused, as is a path through a plain file.
    empty, sources = bench.world / "empty", bench.world / "sources"
    folders = [
        ("a new folder", None, out, out, True),
        ("an empty folder", "folder", out, out, True),
        ("a link to an empty folder", empty, out, empty, True),
        ("a link to a folder of sources", sources, out, out, False),
        ("a link that leads nowhere", bench.world / "nowhere", out, out, False),
        ("a plain file", "file", out, out, False),
        ("a folder below a plain file", "file", out / "release", out, False),
    ]
    for what, kind, folder, written, taken in folders:
        shutil.rmtree(out, ignore_errors=True)
        if os.path.lexists(out):
            os.unlink(out)
        shutil.rmtree(empty, ignore_errors=True)
        empty.mkdir()
        if not sources.exists():
            shutil.copytree(bench.project / "src", sources / "src")
        if kind == "folder":
            out.mkdir()
        elif kind == "file":
            out.touch()
        elif kind is not None:
            os.symlink(kind, out)
        failures += taken_or_refused(bench, what, folder, written, taken=taken)
    return failures


def taken_or_refused(bench, what, folder, written, *, taken):
    """A run into FOLDER: where TAKEN, it ends with the new release alone in WRITTEN (the folder
    it leads to); else it is refused before the build, and nothing changes."""
    if not bench.wanted(what):
        return []
    before = snapshot(bench.world)
    run = bench.run(["bash", "tools/release.sh", str(folder)])
    built = bench.built()
    if taken:
        names = sorted(bench.names("1.0.0") + ["SHA256SUMS"])
        if run.status != 0:
            return [f"{what}: not taken: {run}"]
        if sorted(os.listdir(written)) != names:
            return [f"{what}: not the new release alone: {sorted(os.listdir(written))}"]
        return []
    if run.status != 2 or built:
        return [f"{what}: not refused before the build: {run}"]
    if snapshot(bench.world) != before:
        return [f"{what}: refused, but something changed"]
    return []


# settings ---------------------------------------------------------------------------------------

def family_settings(bench):
    """Settings that cannot be used, found before the build: SOURCE_DATE_EPOCH not a whole
    number of seconds as `date +%s` prints it, signing files that are not there or not files. The
    folder is new: nothing is made of it."""
    w = str(bench.world)
    new = f"{w}/new/release"
    epoch = "SOURCE_DATE_EPOCH"
    for name in ("cert.pem", "key.pem", "pass"):
        (bench.world / name).touch()
    (bench.world / "folder.pem").mkdir()
    os.symlink("nowhere", f"{w}/dangling.pem")
    cert, key = "TESSALO_AUTHENTICODE_CERT", "TESSALO_AUTHENTICODE_KEY"
    passfile = "TESSALO_AUTHENTICODE_PASSFILE"
    rows = [
        Refusal("SOURCE_DATE_EPOCH=abc", new, epoch, ((epoch, "abc"),)),
        Refusal("SOURCE_DATE_EPOCH=1700000000.5", new, epoch, ((epoch, "1700000000.5"),)),
        Refusal("SOURCE_DATE_EPOCH=0x65535f00", new, epoch, ((epoch, "0x65535f00"),)),
        Refusal("SOURCE_DATE_EPOCH=+1700000000", new, epoch, ((epoch, "+1700000000"),)),
        Refusal("SOURCE_DATE_EPOCH with a blank before", new, epoch, ((epoch, " 1700000000"),)),
        Refusal("SOURCE_DATE_EPOCH with a newline after", new, epoch, ((epoch, "1700000000\n"),)),
        Refusal("SOURCE_DATE_EPOCH beyond 64 bits", new, epoch, ((epoch, "9" * 20),)),
        Refusal("the certificate not there", new, f"{w}/missing.pem",
                ((cert, f"{w}/missing.pem"), (key, f"{w}/key.pem"))),
        Refusal("the key not there", new, f"{w}/missing.pem",
                ((cert, f"{w}/cert.pem"), (key, f"{w}/missing.pem"))),
        Refusal("the passphrase's file not there", new, f"{w}/missing",
                ((cert, f"{w}/cert.pem"), (key, f"{w}/key.pem"), (passfile, f"{w}/missing"))),
        Refusal("the certificate a folder", new, f"{w}/folder.pem",
                ((cert, f"{w}/folder.pem"), (key, f"{w}/key.pem"))),
        Refusal("the key a link that leads nowhere", new, f"{w}/dangling.pem",
                ((cert, f"{w}/cert.pem"), (key, f"{w}/dangling.pem"))),
        # A release meant to be signed that would not be.
        Refusal("the certificate without the key", new, key, ((cert, f"{w}/cert.pem"),)),
        Refusal("the key without the certificate", new, cert, ((key, f"{w}/key.pem"),)),
        # A time the zips cannot store (1980 to 2107), refused saying the range.
        Refusal("SOURCE_DATE_EPOCH=-1", new, "1980.*2107", ((epoch, "-1"),)),
        Refusal("SOURCE_DATE_EPOCH=0", new, "1980.*2107", ((epoch, "0"),)),
        Refusal("SOURCE_DATE_EPOCH a second before 1980", new, "1980.*2107",
                ((epoch, "315532799"),)),
        Refusal("SOURCE_DATE_EPOCH in 2108", new, "1980.*2107", ((epoch, "4354819200"),)),
    ]
    failures = [problem for row in rows if (problem := refused(bench, row))]
    # The first and the last time the zips store are taken.
    for what, seconds in (("SOURCE_DATE_EPOCH at the start of 1980", "315532800"),
                          ("SOURCE_DATE_EPOCH at the end of 2107", "4354819198")):
        if bench.wanted(what):
            run = bench.run(["bash", "tools/release.sh", new], settings=((epoch, seconds),),
                            build=STOPPED)
            if not bench.built():
                failures.append(f"{what}: refused: {run}")
            shutil.rmtree(f"{w}/new", ignore_errors=True)
    # A relative folder, given from a working directory that was removed meanwhile: no folder is
    # made in its place.
    for what, folder in (("a relative folder", "release"), ("./release/", "./release/"),
                         ("a folder in a new folder", "new/release")):
        row = Refusal(f"{what}, from a removed working directory", folder, "working directory",
                      gone=True)
        if problem := refused(bench, row):
            failures.append(problem)
    return failures


def family_gpg(bench):
    """A gpg key gpg does not have, found before the build; gpg runs from /, where a relative
    HOME is a folder below /, whether it is there or not."""
    if not shutil.which("gpg"):
        raise Skip("gpg not found: these rows ask the real gpg for a key")
    new = f"{bench.world}/new/release"
    gnupg = bench.bench / "gnupg"
    gnupg.mkdir(mode=0o700)
    key = ("TESSALO_GPG_KEY", "no-such-key@example.org")
    rows = [
        Refusal("a gpg key gpg does not have", new, "no-such-key@example.org",
                (("GNUPGHOME", str(gnupg)), key), real_gpg=True),
        Refusal("a gpg key, HOME relative", new, "no-such-key@example.org",
                (("GNUPGHOME", ""), ("HOME", "home/user"), key), real_gpg=True),
        Refusal("a gpg key, HOME a relative name", new, "no-such-key@example.org",
                (("GNUPGHOME", ""), ("HOME", "g"), key), real_gpg=True),
    ]
    failures = [problem for row in rows if (problem := refused(bench, row))]
    subprocess.run(["gpgconf", "--homedir", str(gnupg), "--kill", "all"], capture_output=True,
                   check=False)
    return failures


# owners, others: another user -------------------------------------------------------------------

def family_owners(bench):
    """Folders another user can change, on the way to the folder or the folder itself, are
    refused with the folder and the reason; a sticky folder (as /tmp is) is not, unless what lies
    in it on the way is another user's."""
    needs_root("making another user's folders and links")
    w = str(bench.world)
    nobody = pwd.getpwnam("nobody").pw_uid

    def made(folder, mode=None, group=None, owner=None, parent_mode=None, parent_group=None):
        earlier(folder)
        parent = os.path.dirname(folder)
        if parent_group:
            shutil.chown(parent, group=parent_group)
        if parent_mode:
            os.chmod(parent, parent_mode)
        if group:
            shutil.chown(folder, group=group)
        if mode:
            os.chmod(folder, mode)
        if owner:
            chown_tree(folder, nobody)

    made(f"{w}/open/out", parent_mode=0o777)
    made(f"{w}/open2/a/out")
    os.chmod(f"{w}/open2", 0o777)
    made(f"{w}/grouped/out", parent_group="nogroup", parent_mode=0o775)
    made(f"{w}/mine/out", mode=0o777)
    made(f"{w}/mine/sticky", mode=0o1777)
    made(f"{w}/mine/group", group="nogroup", mode=0o775)
    made(f"{w}/theirs", owner="nobody")
    os.mkdir(f"{w}/sticky")
    os.chmod(f"{w}/sticky", 0o1777)
    earlier(f"{w}/rootrel")
    os.symlink(f"{w}/rootrel", f"{w}/sticky/out")
    os.lchown(f"{w}/sticky/out", nobody, -1)
    os.symlink(w, f"{w}/sticky/via")
    os.lchown(f"{w}/sticky/via", nobody, -1)
    made(f"{w}/sticky/theirs", owner="nobody")
    rows = [
        Refusal("a parent writable by every user", f"{w}/open/out", f"{w}/open\\b.*writ"),
        Refusal("a new folder in a parent writable by every user", f"{w}/open/new", f"{w}/open\\b.*writ"),
        Refusal("a folder two above writable by every user", f"{w}/open2/a/out", f"{w}/open2\\b.*writ"),
        Refusal("a parent writable by another group", f"{w}/grouped/out", f"{w}/grouped\\b.*writ"),
        Refusal("the folder writable by every user", f"{w}/mine/out", f"{w}/mine/out\\b.*writ"),
        Refusal("the folder sticky and writable by every user", f"{w}/mine/sticky",
                f"{w}/mine/sticky\\b.*writ"),
        Refusal("the folder writable by another group", f"{w}/mine/group", f"{w}/mine/group\\b.*writ"),
        Refusal("a folder owned by another user", f"{w}/theirs", f"{w}/theirs"),
        Refusal("another user's link at the folder's name, in a sticky folder", f"{w}/sticky/out",
                f"{w}/sticky/out"),
        Refusal("another user's link on the way, in a sticky folder", f"{w}/sticky/via/rootrel",
                f"{w}/sticky/via"),
        Refusal("another user's folder, in a sticky folder", f"{w}/sticky/theirs", f"{w}/sticky/theirs"),
    ]
    failures = [problem for row in rows if (problem := refused(bench, row))]
    earlier(f"{w}/sticky/mine")
    os.symlink(f"{w}/rootrel", f"{w}/sticky/link")
    for what, folder in (("root's own folder, in a sticky folder", f"{w}/sticky/mine"),
                         ("root's own link, in a sticky folder", f"{w}/sticky/link")):
        if problem := accepted(bench, what, folder):
            failures.append(problem)
    # A folder writable by a group is still root's where the group is root's own private group,
    # with no other member (as sshd's StrictModes takes it on Debian); else it is refused.
    private = root_group_is_private()
    made(f"{w}/owngroup/out", parent_group="root", parent_mode=0o775)
    made(f"{w}/mine/owngroup", group="root", mode=0o775)
    for what, folder in (("a parent writable by root's own group", f"{w}/owngroup/out"),
                         ("the folder writable by root's own group", f"{w}/mine/owngroup")):
        if private:
            problem = accepted(bench, f"{what}, which has no other member", folder)
        else:
            problem = refused(bench, Refusal(f"{what}, which has other members", folder,
                                             f"{folder.rsplit('/', 1)[0]}.*writ|{folder}.*writ"))
        if problem:
            failures.append(problem)
    return failures


def root_group_is_private():
    """Whether root's group has no member but root: none listed, none with it as their own."""
    listed = [member for member in grp.getgrgid(0).gr_mem if member != "root"]
    own = [user.pw_name for user in pwd.getpwall() if user.pw_gid == 0 and user.pw_uid != 0]
    return listed == [] and own == []


def family_others(bench):
    """What this user cannot see is not taken for empty, nor what it cannot read for unreadable;
    nor what it could not replace (another user's files in a sticky folder, as /tmp is); nor what
    it cannot write beside, or look into on the way. Each refused by the rule on its own and, for
    the first of each kind, by the release."""
    needs_root("becoming nobody")
    os.chmod(bench.top, 0o711)
    os.chmod(bench.world, 0o711)
    w = str(bench.world)
    nobody = pwd.getpwnam("nobody").pw_uid
    for name, mode in (("own", 0o755), ("root-owned", 0o755), ("hidden", 0o700)):
        os.mkdir(f"{w}/{name}")
        os.chmod(f"{w}/{name}", mode)
    os.chown(f"{w}/own", nobody, -1)
    reach = subprocess.run(["test", "-x", f"{w}/own", "-a", "-r",
                            f"{bench.project}/tools/release_folder.py"], user="nobody",
                           group="nogroup", extra_groups=[], check=False)
    if reach.returncode:
        raise Skip(f"nobody cannot reach {w}: a folder above it is closed to other users")
    out = f"{w}/own/out"

    def fill(signature=True):
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        os.chmod(out, 0o755)
        names = ["debian-12.iso", "SHA256SUMS", "tessalo-1.0.0.tar.gz"]
        names += ["SHA256SUMS.asc"] if signature else []
        for name in names:
            open(f"{out}/{name}", "w").close()

    def not_listable_nobodys():
        fill()
        chown_tree(out, nobody)
        os.chmod(out, 0o300)

    def not_listable_roots():
        fill(signature=False)
        os.chmod(out, 0o733)

    def unreadable_sums():
        earlier(out)
        chown_tree(out, nobody)
        os.chmod(f"{out}/SHA256SUMS", 0)

    def roots():
        earlier(out)

    def roots_sticky():
        earlier(out)
        os.chmod(out, 0o1777)

    unlisted = ": it cannot be listed by this user"
    rows = [
        (not_listable_nobodys, Refusal("a folder its user may write but not list", out, unlisted),
         True),
        (not_listable_roots, Refusal("root's folder open to writing, not to listing", out, unlisted),
         True),
        (unreadable_sums, Refusal("a SHA256SUMS its user cannot read", out,
                                  ": its SHA256SUMS cannot be read by this user"), False),
        (roots, Refusal("root's folder, to nobody", out, ": it is not writable by this user"), False),
        # Sticky or not: the folder is refused before its files, each its owner's alone, are judged.
        (roots_sticky, Refusal("root's files in a sticky folder", out,
                               ": it can be written by other users \\(mode 1777\\), sticky or not"),
         True),
    ]
    failures = []
    for set_up, row, to_the_release in rows:
        for rule in (True, False) if to_the_release else (True,):
            set_up()
            if problem := refused(bench, dataclasses.replace(row, rule=rule, user="nobody")):
                failures.append(problem)
    # Its own folder in root's is taken: the release's work is all done inside the folder.
    os.mkdir(f"{w}/root-owned/out")
    os.chown(f"{w}/root-owned/out", nobody, -1)
    run = bench.run(["python3", f"{bench.project}/tools/release_folder.py", "--judge",
                     f"{w}/root-owned/out"],
                    user="nobody")
    if run.status != 0:
        failures.append(f"a folder of its own in root's folder, the rule on its own: {run}")
    os.mkdir(f"{w}/hidden/out")
    for row in [Refusal("a new folder in root's folder", f"{w}/root-owned/new/out",
                        "/root-owned is not writable by this user", rule=True, user="nobody"),
                Refusal("a folder below one it cannot look into", f"{w}/hidden/out",
                        "/hidden cannot be looked into by this user", rule=True, user="nobody")]:
        if problem := refused(bench, row):
            failures.append(problem)

    # tools/source_tarball.sh, as nobody: a tarball there is refused as there already; a folder
    # it may not write into, with the reason.
    version = bench.project_version()
    dash = bench.world / "-"
    dash.mkdir()
    (dash / f"tessalo-{version}.tar.gz").touch()
    run = bench.run(["sh", f"{bench.project}/tools/source_tarball.sh", str(dash)], user="nobody")
    if run.status != 2 or not run.says("^source_tarball.sh: .*: it is there already"):
        failures.append(f"tools/source_tarball.sh over a tarball, as nobody: {run}")
    (dash / f"tessalo-{version}.tar.gz").unlink()
    run = bench.run(["sh", f"{bench.project}/tools/source_tarball.sh", str(dash)], user="nobody")
    if run.status != 2 or not run.says("^source_tarball.sh: cannot write .*: Permission denied$"):
        failures.append(f"tools/source_tarball.sh into a folder not its user's: {run}")
    return failures


# tarball, device: tools/source_tarball.sh -------------------------------------------------------

def entries(bench):
    empty = bench.world / "empty"
    return {
        "a tarball": lambda path: path.write_text("mine\n"),
        "a link to /dev/null": lambda path: os.symlink("/dev/null", path),
        "a link that leads nowhere": lambda path: os.symlink("nowhere", path),
        "a link to a folder": lambda path: os.symlink(empty, path),
        "a folder": lambda path: path.mkdir(),
        "a fifo": lambda path: os.mkfifo(path),
        "a character device": lambda path: os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3)),
    }


def over(bench, kinds):
    """tools/source_tarball.sh, with an entry of each KIND at its tarball's name, is refused (exit
    status 2) without opening it (a fifo would hang it), and the entry, and a .tar of the same
    name, are left as they were: tried as it is, with TMPDIR a folder that is not there, and with
    a limit on the size of a file, as a full disk would stop a run that went on (its cleanup must
    not remove what is not its own)."""
    version = bench.project_version()
    sources = bench.world / "sources"
    tarball = sources / f"tessalo-{version}.tar.gz"
    sources.mkdir(exist_ok=True)
    (bench.world / "empty").mkdir(exist_ok=True)
    (sources / f"tessalo-{version}.tar").write_text("mine\n")
    makers = entries(bench)
    ways = [("TMPDIR=/tmp", ["sh"], (("TMPDIR", "/tmp"),)),
            (f"TMPDIR={bench.world}/nowhere", ["sh"], (("TMPDIR", f"{bench.world}/nowhere"),)),
            ("ulimit -f 1", ["sh", "-c", 'ulimit -f 1 && exec sh "$@"', "sh"], ())]
    failures = []
    for kind in kinds:
        for way, shell, settings in ways:
            makers[kind](tarball)
            before = snapshot(bench.world)
            command = shell + [str(bench.project / "tools" / "source_tarball.sh"), str(sources)]
            run = bench.run(command, settings=settings)
            what = f"tools/source_tarball.sh over {kind}, {way}"
            if run.status != 2:
                failures.append(f"{what}: exit status {run.status}, not 2: {run}")
            elif not run.says("^source_tarball.sh: refusing to write .*: it is there already$"):
                failures.append(f"{what}: no clear refusal: {run}")
            elif snapshot(bench.world) != before:
                failures.append(f"{what}: something changed")
            if os.path.isdir(tarball) and not os.path.islink(tarball):
                os.rmdir(tarball)
            else:
                os.unlink(tarball)
    return failures


def family_tarball(bench):
    failures = over(bench, ["a tarball", "a link to /dev/null", "a link that leads nowhere",
                            "a link to a folder", "a folder", "a fifo"])
    # Where nothing is, the tarball, and only it, whatever TMPDIR, CDPATH or the folder's name.
    version = bench.project_version()
    sources = bench.world / "sources"
    name = f"tessalo-{version}.tar.gz"
    (bench.world / "elsewhere" / "sources").mkdir(parents=True)
    (bench.world / "-").mkdir()
    tool = str(bench.project / "tools" / "source_tarball.sh")
    for setting in (("TMPDIR", str(sources)), ("CDPATH", f"{bench.world}/elsewhere"),
                    ("CDPATH", ".")):
        run = bench.run(["sh", tool, "sources"], settings=(setting,), cwd=bench.world)
        what = f"tools/source_tarball.sh ({'='.join(setting)})"
        if run.out != f"{sources}/{name}\n":
            failures.append(f"{what} printed {run.out!r}: {run}")
        elif sorted(os.listdir(sources)) != [f"tessalo-{version}.tar", name]:
            failures.append(f"{what}: not just its tarball written: {os.listdir(sources)}")
        elif (sources / f"tessalo-{version}.tar").read_text() != "mine\n":
            failures.append(f"{what} changed the .tar")
        elif subprocess.run(["tar", "-tzf", sources / name, f"tessalo-{version}/CMakeLists.txt"],
                            capture_output=True).returncode:
            failures.append(f"{what}: no sources in its tarball")
        (sources / name).unlink(missing_ok=True)
    if os.listdir(bench.world / "elsewhere" / "sources"):
        failures.append("tools/source_tarball.sh wrote where CDPATH led")
    run = bench.run(["sh", tool, "-"], cwd=bench.world)
    if run.out != f"{bench.world}/-/{name}\n":
        failures.append(f"tools/source_tarball.sh into a folder named -: {run}")
    # A folder whose name ends in a newline is that folder, not the one without it.
    for entry in os.listdir(bench.world / "-"):
        os.unlink(bench.world / "-" / entry)
    (bench.world / "-\n").mkdir()
    run = bench.run(["sh", tool, "-\n"], cwd=bench.world)
    if run.out != f"{bench.world}/-\n/{name}\n" or os.listdir(bench.world / "-"):
        failures.append(f"tools/source_tarball.sh into a folder named - and a newline: {run}")
    return failures


def family_device(bench):
    needs_root("making a device node")
    try:
        os.mknod(bench.world / "probe", 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError as error:
        raise Skip(f"no device node may be made here: {error.strerror}")
    os.unlink(bench.world / "probe")
    return over(bench, ["a character device"])


FAMILIES = {
    "refusals": family_refusals,
    "rules": family_rules,
    "settings": family_settings,
    "gpg": family_gpg,
    "owners": family_owners,
    "others": family_others,
    "tarball": family_tarball,
    "device": family_device,
}

if __name__ == "__main__":
    sys.exit(main(FAMILIES, sys.argv, "release folders"))
