"""The bench the release's checks run tools/release.sh on (tests/release_folder_check.py and
tests/release_replace_check.py): a copy of the project whose build is a stand-in, in a folder of
the check's own, and the means to set a folder up, break a step of a run, and see what a run left.

The stand-in build writes small files of the release's names, each holding its name and the
build's label; everything after it (the sums, the signature, the replacement) is the release's
own. The tools only the real build calls (the cross compilers, dpkg-buildpackage, lintian, zip,
...) are stand-ins too, first on PATH, so that the checks run on a machine that has only what
building and testing the program needs; the stand-in gpg has one secret key, "check", and signs
with a checksum. A run's environment is made from nothing but PATH, so that the caller's does not
reach it.

A step of a run is reached by observing it, never by waiting on a clock: the stand-in build, a
stub standing in for a tool the release calls (gpg, ls), or tests/release_hook.c,
preloaded, which acts at a named call or at the Nth change in the folder, fails, signals, kills or
stops there; a stopped step says so through the fifo "ready" and goes on when told through "go".
"""
import dataclasses
import grp
import hashlib
import json
import os
import pwd
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77
# The time the release's files carry in every run: one that every format of the release can store.
EPOCH = "1700000000"
# The tools only the real build calls, each a stand-in that fails if it is ever run.
BUILD_TOOLS = ("x86_64-w64-mingw32-g++", "i686-w64-mingw32-g++", "aarch64-linux-gnu-g++",
               "aarch64-linux-gnu-gcc", "qemu-aarch64-static", "dpkg-buildpackage", "dh",
               "dpkg-parsechangelog", "hardening-check", "lintian", "zip", "osslsigncode",
               "x86_64-w64-mingw32-windres", "i686-w64-mingw32-windres")


class Skip(Exception):
    """The family cannot run here: the reason is said, and the family exits 77."""


@dataclasses.dataclass(frozen=True)
class Build:
    """What the stand-in build does. It writes the release's files one by one, numbered from 1."""
    label: str = "new"  # the label each file holds after its name
    fail_at: int = 0  # exits 1 before writing this file
    signal: int = 0  # sends this signal to the run's process group ...
    signal_at: int = 0  # ... before writing this file
    extra: tuple = ()  # names of files no release holds, written after the release's
    drop: str = ""  # a file someone else writes while the release is built (its full path; the
    # folders it lies in are made)
    temp_file: bool = False  # leaves a temporary file in TMPDIR, as lintian does
    stall: bool = False  # stops at its start, until the case lets it go
    pad: int = 0  # bytes of "x" after each file's label


# What a fault does where it is reached.

@dataclasses.dataclass(frozen=True)
class Fail:
    """The call fails (EIO), or the tool exits 1, doing nothing."""


@dataclasses.dataclass(frozen=True)
class Stall:
    """The step acts, then stops until the case lets it go (a make stops before it acts)."""


@dataclasses.dataclass(frozen=True)
class Send:
    """SIGNAL is sent to the run's process group, then the step acts."""
    signal: int


@dataclasses.dataclass(frozen=True)
class Kill:
    """The run's process group is sent SIGKILL before the change, as a crash would stop it."""


@dataclasses.dataclass(frozen=True)
class Save:
    """Once the change has freed its name, a user's file is saved there."""


def hook_word(action):
    """ACTION as tests/release_hook.c reads it: fail, stall, kill, save or a signal's number."""
    if isinstance(action, Send):
        return str(int(action.signal))
    return {Fail: "fail", Stall: "stall", Kill: "kill", Save: "save"}[type(action)]


@dataclasses.dataclass(frozen=True)
class Stub:
    """A tool of the release's, standing in for itself: when one of its arguments is a file named
    NAME (a pattern), it notes that it was reached and then does ACTION (Fail, Send, Stall)."""
    tool: str
    name: str
    action: Fail | Stall | Send


@dataclasses.dataclass(frozen=True)
class Hook:
    """The first CALL (place, remove, make, create) of a file named NAME (a pattern), in any
    program of the run, does ACTION (Fail, Send, Stall) (tests/release_hook.c)."""
    call: str
    name: str
    action: Fail | Stall | Send


@dataclasses.dataclass(frozen=True)
class Count:
    """Every change in FOLDER counted across the run and written down (tests/release_hook.c)."""
    folder: str


@dataclasses.dataclass(frozen=True)
class At:
    """The NUMBERth change in the folder FOLDER, counted across the run, does ACTION (Kill, Save,
    Stall) (tests/release_hook.c)."""
    number: int
    action: Kill | Save | Stall
    folder: str


@dataclasses.dataclass
class Run:
    """What a run left: its exit status (a signal that ended it: 128 + its number), what it wrote
    to standard output and error, and whether the step its fault names was reached."""
    status: int
    out: str
    err: str
    reached: bool
    err_bytes: bytes = b""

    def says(self, pattern):
        return re.search(pattern, self.err, re.MULTILINE) is not None

    def says_bytes(self, text):
        """Whether standard error holds TEXT, byte for byte (a path that is not UTF-8)."""
        return text in self.err_bytes

    def __str__(self):
        lines = (self.out + self.err).splitlines()[-30:]
        return f"exit status {self.status}\n" + "".join(f"  | {line}\n" for line in lines)


class Bench:
    """The check's own folder: bench/ (the stand-ins, fifos, logs, the hook), project/ (the copy of
    the project) and world/ (the folders the cases set up)."""

    def __init__(self, source, family, only=None):
        self.source = Path(source).resolve()
        self.family = family
        self.only = re.compile(only) if only else None
        self.top = Path(tempfile.mkdtemp(prefix="release-check.")).resolve()
        os.chmod(self.top, 0o755)
        self.bench = self.top / "bench"
        self.project = self.top / "project"
        self.world = self.top / "world"
        for folder in (self.bench, self.project, self.world, self.bench / "tools",
                       self.bench / "stubs", self.bench / "home"):
            folder.mkdir()
        for part in ("tools", "src"):
            shutil.copytree(self.source / part, self.project / part, symlinks=True)
        shutil.copy2(self.source / "CMakeLists.txt", self.project)
        self._stand_ins()
        os.mkfifo(self.bench / "ready")
        os.mkfifo(self.bench / "go")
        # Both ends of both fifos held here, so that no side blocks on opening one.
        self.ready = os.open(self.bench / "ready", os.O_RDWR | os.O_NONBLOCK)
        self.go_fd = os.open(self.bench / "go", os.O_RDWR)
        self.hook = None
        self.mounts = []
        self.running = []

    def close(self):
        # A run the check did not see to its end (it stopped with an error) goes first.
        for process in self.running:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        for mount in reversed(self.mounts):
            subprocess.run(["umount", "-l", mount], stderr=subprocess.DEVNULL, check=False)
        # Where chattr is not installed (e2fsprogs is no essential package), no row made a file
        # immutable or append-only.
        if shutil.which("chattr"):
            subprocess.run(["chattr", "-R", "-i", "-a", str(self.world)],
                           stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False)
        for path, folders, _ in os.walk(self.top):
            for folder in folders:
                if not os.path.islink(os.path.join(path, folder)):
                    os.chmod(os.path.join(path, folder), 0o755)
        shutil.rmtree(self.top, ignore_errors=True)

    # The stand-ins ------------------------------------------------------------------------------

    def _stand_ins(self):
        build = self.project / "tools" / "release_build.sh"
        build.write_text("#!/usr/bin/env bash\n"
                         f"exec python3 {shell_word(self.source / 'tests' / 'release_standin.py')}"
                         f" {shell_word(self.bench)} \"$(cd \"$(dirname \"$0\")/..\" && pwd -P)\" \"$@\"\n")
        self.plan(Build())
        for tool in BUILD_TOOLS:
            write_tool(self.bench / "tools" / tool,
                       f"#!/bin/sh\necho 'stand-in for {tool}: the build is a stand-in too' >&2\n"
                       "exit 1\n")
        write_tool(self.bench / "tools" / "gpg", GPG)

    def plan(self, build):
        (self.bench / "plan.json").write_text(json.dumps(dataclasses.asdict(build)))

    def version(self, version):
        """The project's version, in CMakeLists.txt's project()."""
        lists = self.project / "CMakeLists.txt"
        lists.write_text(re.sub(r"(?m)^project\(tessalo VERSION [0-9.]*",
                                f"project(tessalo VERSION {version}", lists.read_text()))

    def project_version(self):
        """The project's version, as tools/project_version.sh reads it."""
        return subprocess.run(["sh", self.project / "tools" / "project_version.sh"],
                              capture_output=True, text=True, check=True).stdout.strip()

    def names(self, version):
        """The names of a release's files, as tools/release_names.sh lists them."""
        return subprocess.run(["sh", self.project / "tools" / "release_names.sh", version],
                              capture_output=True, text=True, check=True).stdout.split()

    def wanted(self, what):
        """Whether the row named WHAT is run: every row, or those --only names."""
        return self.only is None or self.only.search(what) is not None

    def needs(self, *tools):
        """Skips the family where one of TOOLS is not on PATH, naming it."""
        for tool in tools:
            if not shutil.which(tool):
                raise Skip(f"{tool} not found, which these rows need")

    def path_without(self, tool):
        """A PATH like a run's, holding every command but TOOL: a folder of links to them."""
        folder = self.bench / f"without-{tool}"
        if not folder.exists():
            folder.mkdir()
            for place in [self.bench / "tools"] + os.environ.get("PATH", "").split(":"):
                if not place or not os.path.isdir(place):
                    continue
                for name in os.listdir(place):
                    if name != tool and not (folder / name).exists():
                        os.symlink(os.path.join(place, name), folder / name)
        return f"{self.bench / 'stubs'}:{folder}"

    def needs_hook(self):
        """Builds tests/release_hook.c with the C compiler there is; none skips the family."""
        if self.hook:
            return
        compilers = [os.environ["CC"]] if os.environ.get("CC") else []
        compilers += ["cc", "gcc"]
        for compiler in compilers:
            if shutil.which(compiler):
                self.hook = self.bench / "hook.so"
                subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", self.hook,
                                self.source / "tests" / "release_hook.c", "-ldl"], check=True)
                return
        raise Skip("no C compiler (cc, gcc) to build tests/release_hook.c, which breaks the steps")

    def stub(self, stub):
        real = self.bench / "tools" / "gpg" if stub.tool == "gpg" else shutil.which(stub.tool)
        if isinstance(stub.action, Fail):
            act = "exit 1"
        elif isinstance(stub.action, Stall):
            act = (f'status=0\n"{real}" "$@" || status=$?\necho ready >{shell_word(self.bench)}/ready\n'
                   f"read -r _ <{shell_word(self.bench)}/go\nexit $status")
        else:
            act = f"kill -{int(stub.action.signal)} 0"
        write_tool(self.bench / "stubs" / stub.tool,
                   "#!/bin/sh\nhit=\n"
                   f'for arg; do case "${{arg##*/}}" in {stub.name}) hit=yes ;; esac; done\n'
                   f'[ -n "$hit" ] || exec "{real}" "$@"\n'
                   f": >>{shell_word(self.bench)}/reached\n{act}\nexec \"{real}\" \"$@\"\n")

    # Runs ---------------------------------------------------------------------------------------

    def environment(self, settings=(), real_gpg=False, hook=None):
        """A run's environment: PATH (the stubs, the stand-ins, the stand-in gpg unless REAL_GPG,
        then the caller's), HOME, the release's time, and SETTINGS (pairs of name and value)."""
        tools = [str(self.bench / "stubs")]
        if not real_gpg:
            tools.append(str(self.bench / "tools"))
        else:
            tools.append(str(self.bench / "nogpg"))
            if not (self.bench / "nogpg").exists():
                (self.bench / "nogpg").mkdir()
                for tool in BUILD_TOOLS:
                    os.symlink(self.bench / "tools" / tool, self.bench / "nogpg" / tool)
        env = {"PATH": ":".join(tools + [os.environ.get("PATH", "/usr/bin:/bin")]),
               "HOME": str(self.bench / "home"), "SOURCE_DATE_EPOCH": EPOCH}
        if isinstance(hook, Hook):
            self.needs_hook()
            env.update(LD_PRELOAD=str(self.hook), RELEASE_HOOK_DIR=str(self.bench),
                       RELEASE_HOOK=f"{hook.call} {hook.name} {hook_word(hook.action)}")
        elif isinstance(hook, (Count, At)):
            self.needs_hook()
            env.update(LD_PRELOAD=str(self.hook), RELEASE_HOOK_DIR=str(self.bench),
                       RELEASE_HOOK_FOLDER=os.path.realpath(hook.folder))
            if isinstance(hook, At):
                env["RELEASE_HOOK_AT"] = f"{hook.number} {hook_word(hook.action)}"
        for name, value in settings:
            env[name] = value
        return env

    def start(self, command, *, settings=(), build=Build(), stub=None, hook=None, cwd=None,
              user=None, real_gpg=False):
        """Starts COMMAND (a program and its arguments) in a session of its own, so that what a
        stand-in signals reaches the run and not the check."""
        self.plan(build)
        for name in ("reached", "count", "changes", "saved"):
            (self.bench / name).unlink(missing_ok=True)
        for tool in os.listdir(self.bench / "stubs"):
            os.unlink(self.bench / "stubs" / tool)
        if stub:
            self.stub(stub)
        env = self.environment(settings, real_gpg, hook)
        who = {}
        if user:
            who = dict(user=user, group=group_of(user), extra_groups=[])
        out = open(self.bench / "out", "w+b")
        err = open(self.bench / "err", "w+b")
        process = subprocess.Popen(command, cwd=cwd or self.project, env=env,
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   start_new_session=True, **who)
        self.running.append(process)
        return Running(self, process, out, err)

    def run(self, command, **kwargs):
        return self.start(command, **kwargs).end()

    def release(self, folder, **kwargs):
        """tools/release.sh FOLDER, to its end."""
        return self.run(["bash", "tools/release.sh", str(folder)], **kwargs)

    def start_release(self, folder, **kwargs):
        return self.start(["bash", "tools/release.sh", str(folder)], **kwargs)

    def built(self):
        """Whether a run started its build since the last look."""
        mark = self.bench / "built"
        there = mark.exists()
        mark.unlink(missing_ok=True)
        return there

    def changes(self):
        """The changes the last run made in the hook's folder: (number, call, path, freed)."""
        path = self.bench / "changes"
        if not path.exists():
            return []
        rows = []
        for line in path.read_bytes().decode("utf-8", "surrogateescape").splitlines():
            number, call, entry, freed = line.split("\t")
            rows.append((int(number), call, entry, None if freed == "-" else freed))
        return sorted(rows)

    def mount_tmpfs(self, folder, size):
        """A tmpfs of SIZE mounted at FOLDER, unmounted when the check ends; raises Skip where no
        mount may be made."""
        self.needs("mount", "umount")
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=755", "tmpfs",
                               str(folder)], capture_output=True, text=True, check=False)
        if done.returncode != 0:
            raise Skip(f"no tmpfs may be mounted here: {done.stderr.strip()}")
        self.mounts.append(str(folder))

    def unmount(self, folder):
        subprocess.run(["umount", str(folder)], check=True)
        self.mounts.remove(str(folder))


class Running:
    """A run under way, whose fault may stop it: stalled() waits until it stops there or ends,
    go() lets it go on to its end."""

    def __init__(self, bench, process, out, err):
        self.bench, self.process, self.out, self.err = bench, process, out, err
        self.pidfd = os.pidfd_open(process.pid)

    def stalled(self):
        """True once the run stops at its stall; False if it ended without reaching it."""
        ready, _, _ = select.select([self.bench.ready, self.pidfd], [], [], 600)
        if self.bench.ready in ready:
            os.read(self.bench.ready, 64)
            return True
        if self.pidfd in ready:
            return False
        raise RuntimeError("a run neither stopped nor ended in ten minutes")

    def go(self):
        os.write(self.bench.go_fd, b"go\n")
        return self.end()

    def end(self):
        status = self.process.wait(timeout=600)
        os.close(self.pidfd)
        if status < 0:
            status = 128 - status
        self.out.seek(0)
        self.err.seek(0)
        err = self.err.read()
        run = Run(status, self.out.read().decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                  (self.bench.bench / "reached").exists(), err)
        self.out.close()
        self.err.close()
        return run


# What a folder holds ----------------------------------------------------------------------------

def snapshot(*folders):
    """Every entry under each FOLDER: its path, kind, mode, owner, inode, a link's target and a
    file's SHA-256, sorted by their bytes. A folder that is not there is None."""
    shot = []
    for folder in folders:
        folder = os.fsencode(folder)
        if not os.path.lexists(folder):
            shot.append((folder, None))
            continue
        entries = [folder]
        for path, folders_below, files in os.walk(folder):
            entries += [os.path.join(path, name) for name in folders_below + files]
        for entry in sorted(entries):
            status = os.lstat(entry)
            shot.append((entry, stat.S_IFMT(status.st_mode), stat.S_IMODE(status.st_mode),
                         status.st_uid, status.st_ino,
                         os.readlink(entry) if stat.S_ISLNK(status.st_mode) else None,
                         digest(entry) if stat.S_ISREG(status.st_mode) else None))
    return shot


def digest(path):
    try:
        with open(path, "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()
    except OSError as error:
        return f"unreadable: {error.strerror}"


def listed(folder):
    """The names in FOLDER, sorted by their bytes."""
    return sorted(os.listdir(os.fsencode(folder)))


def contents_under(folder):
    """The SHA-256 of every plain file under FOLDER, hidden folders included."""
    found = set()
    for path, _, files in os.walk(os.fsencode(folder)):
        for name in files:
            entry = os.path.join(path, name)
            if stat.S_ISREG(os.lstat(entry).st_mode):
                found.add(digest(entry))
    return found


# Small helpers ----------------------------------------------------------------------------------

def shell_word(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


def write_tool(path, text):
    Path(path).write_text(text)
    os.chmod(path, 0o755)


def needs_root(what):
    """Skips the family unless run as root, saying that WHAT needs it."""
    if os.geteuid() != 0:
        raise Skip(f"not run as root: {what} needs root")


def chown_tree(folder, uid):
    """FOLDER and everything under it made UID's, links themselves and not what they lead to."""
    for path, folders, files in os.walk(folder):
        for name in [path] + [os.path.join(path, n) for n in folders + files]:
            os.lchown(name, uid, -1)


def signature_of(folder):
    """What the stand-in gpg writes for FOLDER's SHA256SUMS (GPG below says how)."""
    return subprocess.run(["sh", "-c", SIGN + " <SHA256SUMS"], cwd=folder, capture_output=True,
                          text=True, check=True).stdout


def group_of(user):
    return grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name


def main(families, argv, description):
    """Runs the family named by ARGV[1] (with --only REGEX, only its rows whose names match), or
    with --list, lists FAMILIES. Each family is a function of the bench that returns the failures
    it found (a list of lines). Exit status 0: every row held; 1: some failed, each listed; 77:
    the family cannot run here, saying why."""
    if argv[1:] == ["--list"]:
        # The families, one a line: CMake reads them to make a test of each.
        print("\n".join(families))
        return 0
    only = None
    if len(argv) == 4 and argv[2] == "--only":
        only = argv[3]
        argv = argv[:2]
    if len(argv) != 2 or argv[1] not in families:
        print(f"usage: {Path(argv[0]).name} {'|'.join(families)} [--only REGEX] | --list",
              file=sys.stderr)
        return 2
    family = argv[1]
    os.umask(0o022)
    # Ended from outside (a limit of CTest's), the bench is still taken down: its mounts too.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    bench = Bench(Path(argv[0]).resolve().parent.parent, family, only)
    try:
        failures = families[family](bench)
    except Skip as reason:
        print(f"skipped: {family}: {reason}")
        return SKIPPED
    finally:
        bench.close()
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    if failures:
        print(f"{len(failures)} case(s) of {description}, {family}, failed", file=sys.stderr)
        return 1
    print(f"{description}, {family}: every case held")
    return 0


# The stand-in gpg's signature of what it reads on standard input.
SIGN = "echo 'signature of'; cksum"
GPG = r"""#!/bin/sh
# A stand-in for gpg: one secret key, "check"; a signature is the sums' checksum. Like gpg, it
# makes its home's keyring where GNUPGHOME names one.
[ -z "${GNUPGHOME:-}" ] || { mkdir -p "$GNUPGHOME" && : >>"$GNUPGHOME/pubring.kbx"; }
for arg; do
    case $arg in --list-secret-keys) for key; do :; done && [ "$key" = check ] && exit 0 || exit 2 ;; esac
done
for arg; do
    [ "${previous:-}" != --output ] || output=$arg
    previous=$arg
done
{ """ + SIGN + r""" <"$arg"; } >"$output"
"""
