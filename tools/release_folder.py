#!/usr/bin/env python3
"""python3 tools/release_folder.py [--check | --judge] [FOLDER]: the one program at the release
folder's door, run by tools/release.sh. It walks the folder's path by descriptors and holds the
folder (for a new one, the folder it is made in) open to the end; locks it; finishes what a
stopped run left there (recover); judges what it holds (--judge: prints the files a release
replaces, and stops); checks the settings; has tools/release_build.sh build the release into a
stage of the run's own, summed and signed there; and puts it in place as one transaction
(replace). Exit status: 0; 1, a step failed and was undone; 2, refused, nothing touched; 127, a
tool missing; 128 + N, signal N before the transaction. Python, as bash cannot act relative
to an open folder."""
import errno
import fcntl
import grp
import hashlib
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys

TOOLS = os.path.dirname(os.path.realpath(__file__))
BUILD = os.path.join(os.path.dirname(TOOLS), "build")
SUMS, SIGNATURE, HIDDEN, JOURNAL = "SHA256SUMS", "SHA256SUMS.asc", ".tessalo-release.", "journal"
HEADER = "tessalo release journal\n"
EUID = os.geteuid()
DIRECTORY = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
WAY = os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
# Every signal that would end the run: all but those that cannot be caught, do nothing or stop it.
QUIET = {signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, signal.SIGCONT, signal.SIGTSTP,
         signal.SIGTTIN, signal.SIGTTOU, signal.SIGURG, signal.SIGWINCH, 32, 33}
FATAL = [n for n in signal.valid_signals() if n not in QUIET]


class Stop(BaseException):
    """A signal that ends the run, with its number."""


def say(text):
    """A line on stderr, every path in it by its bytes (os.fsdecode's surrogates written back)."""
    sys.stderr.flush()
    sys.stderr.buffer.write(os.fsencode(text) + b"\n")
    sys.stderr.buffer.flush()


def refuse(place, why):
    """The one refusal: nothing was changed, and WHY says what to do."""
    say(f"release: refusing {place}: {why}")
    sys.exit(2)


def shown(name):
    """A name as bash's printf %q writes it, so that a blank or a carriage return shows."""
    if re.fullmatch(r"[\w@%+=:,./-]+", name, re.ASCII):
        return name
    escapes = {9: "\\t", 10: "\\n", 13: "\\r", 39: "\\'", 92: "\\\\"}
    return "$'" + "".join(escapes.get(b, chr(b) if 32 <= b < 127 else f"\\x{b:02x}")
                          for b in os.fsencode(name)) + "'" if name else "''"


def private(gid):
    """A group that is this user's alone (a user private group, as Debian gives each user)."""
    try:
        group, me = grp.getgrgid(gid), pwd.getpwuid(EUID)
    except KeyError:
        return False
    return (set(group.gr_mem) <= {me.pw_name} and (me.pw_gid == gid or me.pw_name in group.gr_mem)
            and all(p.pw_uid == EUID for p in pwd.getpwall() if p.pw_gid == gid))


def untrusted(folder, entry=None, way=True):
    """The trust rule, as Debian's sshd StrictModes holds it: only this user and root can change
    what FOLDER (a stat) holds: it is theirs, and writable by no one else, its group only where
    that is this user's private group. On the WAY to the release folder, a sticky folder others
    can write (as /tmp) is taken where ENTRY, (name, stat) of the next step, is theirs too.
    Returns why not, or None."""
    if folder.st_uid not in (0, EUID):
        return f"is another user's (uid {folder.st_uid})"
    if not folder.st_mode & (0o002 if private(folder.st_gid) else 0o022):
        return None
    mode = f"mode {stat.S_IMODE(folder.st_mode):o}"
    if not way or not folder.st_mode & stat.S_ISVTX:
        return f"can be written by other users ({mode}){'' if way else ', sticky or not'}"
    if entry and entry[1].st_uid not in (0, EUID):
        return f"holds {entry[0]}, another user's, and others can write it"
    return None


def walk(given):
    """The one walk up the path: (descriptor, path) of the folder, or of the nearest above it,
    and the names of those to make there; every link followed, each folder on the way trusted.
    Refused: a link leading nowhere, a path through anything but a folder or too long."""
    links = 0

    def step(fd, path, rest, whole):
        nonlocal links
        if rest.startswith("/"):
            fd, path = os.open("/", WAY), ""
        new = []
        for name in (n for n in rest.split("/") if n not in ("", ".")):
            if new or name == "..":
                if new:
                    new = new[:-1] if name == ".." else new + [name]
                else:
                    fd = os.open("..", WAY, dir_fd=fd)
                    path = os.path.dirname(path or "/").rstrip("/")
                continue
            try:
                entry = os.lstat(name, dir_fd=fd)
            except FileNotFoundError:
                entry = None
            except PermissionError:
                refuse(given, f"{path or '/'} cannot be looked into by this user")
            why = untrusted(os.fstat(fd), entry and (name, entry))
            if why:
                refuse(given, f"{path or '/'} {why}: they could lead the path elsewhere")
            if entry is None and whole:
                return None
            if entry is None:
                new.append(name)
            elif stat.S_ISLNK(entry.st_mode):
                links += 1
                if links > 40:
                    refuse(given, "more than 40 links on the way, a loop")
                target = os.readlink(name, dir_fd=fd)
                fd, path, _ = step(fd, path, target, True) or refuse(
                    given, f"{path}/{name} is a link to {target}, which does not exist")
            elif stat.S_ISDIR(entry.st_mode):
                fd, path = os.open(name, WAY, dir_fd=fd), f"{path}/{name}"
            else:
                refuse(given, f"{path}/{name} is not a folder")
        return fd, path, new

    if not given:
        refuse("''", "an empty path for the folder")
    try:
        start, base = os.open(".", WAY), os.getcwd().rstrip("/")
    except FileNotFoundError:
        start = base = None
    if not given.startswith("/") and (base is None or os.fstat(start).st_nlink == 0):
        refuse(given, "the working directory it is relative to was removed")
    fd, path, new = step(start, base, given, False)
    whole = "/".join([path] + new) or "/"
    if len(os.fsencode(whole)) > os.pathconf("/", "PC_PATH_MAX") - 128:
        refuse(given, f"it is {len(os.fsencode(whole))} bytes long: the system takes paths of up "
               f"to {os.pathconf('/', 'PC_PATH_MAX')} bytes, and the release adds its names")
    for name in new:
        if len(os.fsencode(name)) > os.fpathconf(fd, "PC_NAME_MAX"):
            refuse(whole, f"{name}: {os.strerror(errno.ENAMETOOLONG)}")
    return fd, path or "/", new, whole


def inside(path, folder):
    """PATH, as the system reads it (links followed), is FOLDER or lies in it."""
    path = os.path.realpath(path)
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def door(given):
    """Opens the release folder, or the folder a new one is made in, that this user may use:
    (descriptor, its path, names to make, the release folder's path)."""
    fd, path, new, whole = walk(given)
    for own in (os.path.join(os.path.realpath(BUILD), n) for n in ("release-work", "release-tmp")):
        if inside(whole, own):
            refuse(whole, f"it lies in the release's own work folder, {own}")
        if inside(own, whole):
            refuse(whole, f"it holds the release's own work folder, {own}")
    if new and not os.access(".", os.W_OK | os.X_OK, dir_fd=fd, effective_ids=True):
        refuse(whole, f"{path} is not writable by this user, and the folder is made there")
    try:
        top = os.open(".", DIRECTORY, dir_fd=fd)
    except PermissionError:
        refuse(whole, f"{path} cannot be listed by this user, and the release locks it" if new else
               "it cannot be listed by this user, so what it holds is unknown")
    why = not new and untrusted(os.fstat(top), way=False)
    if why:
        refuse(whole, f"it {why}")
    return top, path, new, whole


def lock(fd, place, where):
    """One run at a time: a lock (flock) on a folder, which leaves nothing behind."""
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        refuse(place, f"another release is being made {where} (it holds the lock on {place}); "
               "run again when it is done")


def mount_id(fd):
    """The mount a descriptor lies on (a bind mount has its own, on the same device)."""
    try:
        with open(f"/proc/self/fdinfo/{fd}") as info:
            return next((line.split()[1] for line in info if line.startswith("mnt_id:")), None)
    except OSError:
        return None


def read_journal(hidden):
    """(earlier files, new files, state) from a hidden folder's journal; state None where it was
    never written whole; None where there is none. A line cut short was never acted on."""
    try:
        fd = os.open(JOURNAL, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=hidden)
    except FileNotFoundError:
        return None
    with open(fd, "rb") as journal:
        text = os.fsdecode(journal.read())
    if not HEADER.startswith(text) and not text.startswith(HEADER):
        raise ValueError("it does not start as a journal of a release does")
    lines = text.split("\n")[1:-1]
    earlier, new, states = ([n[len(k):] for n in lines if n.startswith(k)]
                            for k in ("earlier ", "new ", "state "))
    return earlier, new, (states[-1] if states else None)


def same(top, name, hidden, other):
    """NAME in the folder is OTHER in the hidden folder: the same file."""
    try:
        a, b = os.stat(name, dir_fd=top, follow_symlinks=False), os.stat(other, dir_fd=hidden)
    except FileNotFoundError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def roll_back(top, hidden, earlier, new):
    """Puts the earlier release back: each new file still the run's is unlinked; each earlier file
    moved aside is linked back, then unlinked aside, so that an entry that appeared at its name
    is never replaced (the earlier file stays aside). Goes on past what it cannot do, and
    returns it."""
    left = []
    for name in new:
        try:
            if same(top, name, hidden, name):
                os.unlink(name, dir_fd=top)
        except OSError as error:
            left.append(f"{name} ({error.strerror})")
    for name in earlier:
        try:
            if not same(top, name, hidden, f"earlier.{name}"):
                os.link(f"earlier.{name}", name, src_dir_fd=hidden, dst_dir_fd=top,
                        follow_symlinks=False)
            os.unlink(f"earlier.{name}", dir_fd=hidden)
        except FileNotFoundError:
            pass
        except OSError as error:
            taken = error.errno == errno.EEXIST
            left.append(f"{name} ({'another entry took its name' if taken else error.strerror})")
    try:
        os.fsync(top)
    except OSError as error:
        left.append(f"the folder's entries to disk ({error.strerror})")
    return left


def remove(top, name, hidden):
    """Removes the hidden folder NAME, the journal last (a stop leaves it journalled, or empty);
    returns why not, or ""."""
    try:
        for entry in sorted(os.listdir(hidden), key=lambda n: n == JOURNAL):
            os.unlink(entry, dir_fd=hidden)
        os.rmdir(name, dir_fd=top)
        return ""
    except OSError as error:
        return error.strerror


def recover(top, folder):
    """Finishes what a stopped run left: a hidden folder its journal says is a run's is rolled
    back to the earlier release, or forward where the new one was committed; an empty one (a
    stop before the journal) is removed. Any other is left as it is, and the folder refused."""
    for name in sorted(n for n in os.listdir(top) if n.startswith(HIDDEN)):
        entry, place = os.lstat(name, dir_fd=top), f"{folder.rstrip('/')}/{name}"
        if not stat.S_ISDIR(entry.st_mode):
            continue
        hidden = os.open(name, DIRECTORY, dir_fd=top)
        why = ("is on another file system" if entry.st_dev != os.fstat(top).st_dev else
               "is a mount point" if mount_id(hidden) != mount_id(top) else
               f"is another user's (uid {entry.st_uid})" if entry.st_uid != EUID else None)
        places = f"the earlier release's files are in {folder} and, named earlier.NAME, in {place}"
        try:
            journal, there = None if why else read_journal(hidden), set(os.listdir(hidden))
        except (OSError, ValueError) as error:
            refuse(folder, f"its journal {place}/{JOURNAL} cannot be read ({error}); {places}")
        why = why or (there and journal is None and "holds no journal of a run")
        if why:
            refuse(folder, f"it holds {name}, which {why}, so it is no run's own; it is left as "
                   "it is")
        if journal is None or journal[2] is None and there == {JOURNAL}:
            remove(top, name, hidden)
            continue
        earlier, new, state = journal
        odd = sorted(there - {JOURNAL, *new, *(f"earlier.{n}" for n in earlier)}) + [
            n for n in earlier if state != "committed" and f"earlier.{n}" not in there
            and n not in os.listdir(top)]
        if state is None or odd:
            refuse(folder, f"its journal {place}/{JOURNAL} does not match what the folder holds "
                   f"({', '.join(map(shown, odd)) or 'no state'}); {places}")
        left = [] if state == "committed" else roll_back(top, hidden, earlier, new)
        if left:
            refuse(folder, f"a run stopped part-way, and putting the earlier release back could "
                   f"not finish: {', '.join(left)}; {places}")
        error = remove(top, name, hidden)
        if error:
            refuse(folder, f"{place}, a stopped run's, is left over ({error})")
        say(f"release: {folder}: a stopped run's {name} " + ("rolled forward to the new release it "
            "had committed" if state == "committed" else "rolled back to the earlier release"))


def judge(top, folder):
    """The files a release replaces in the folder: it takes an empty one, or a release of any
    version: SHA256SUMS, perhaps SHA256SUMS.asc, only plain files named as a release's
    (tools/release_names.sh), which are all SHA256SUMS lists. Else refused."""
    def no(why):
        refuse(folder, f"{why}; give a new or empty folder, or one holding an earlier release")
    pattern = "|".join(re.escape(n).replace("VERSION", r"[0-9]+(\.[0-9]+)*")
                       for n in names("VERSION"))
    if not os.access(".", os.W_OK, dir_fd=top, effective_ids=True):
        no("it is not writable by this user")
    flags = bytearray(8)
    try:  # FS_IOC_GETFLAGS: append-only or immutable, where no name can go.
        fcntl.ioctl(top, 0x80086601, flags)
    except OSError:
        pass
    if flags[0] & 0x30:
        no("it is append-only or immutable, so nothing in it can be replaced")
    entries = sorted(os.listdir(top), key=os.fsencode)
    if entries and SUMS not in entries:
        no(f"it holds {shown(entries[0])} and is no release (no SHA256SUMS)")
    kinds = {stat.S_IFDIR: "directory", stat.S_IFLNK: "symbolic link", stat.S_IFIFO: "fifo",
             stat.S_IFSOCK: "socket", stat.S_IFCHR: "character special file",
             stat.S_IFBLK: "block special file"}
    for name in entries:
        if name not in (SUMS, SIGNATURE) and not re.fullmatch(pattern, name):
            no(f"it holds {shown(name)}, which is no file of a release")
        kind = stat.S_IFMT(os.lstat(name, dir_fd=top).st_mode)
        if kind != stat.S_IFREG:
            no(f"{shown(name)} is a {kinds[kind]}, not a plain file")
    try:
        with open(os.open(SUMS, os.O_RDONLY | os.O_CLOEXEC, dir_fd=top), "rb") as sums:
            lines = os.fsdecode(sums.read()).split("\n")
    except FileNotFoundError:
        return []
    except PermissionError:
        no("its SHA256SUMS cannot be read by this user")
    for number, line in enumerate(lines[:-1] if lines[-1] == "" else lines, 1):
        if line.endswith("\r"):
            no(f"its SHA256SUMS ends line {number} with a carriage return, which sha256sum does "
               "not write")
        listed = (re.fullmatch(r"[0-9a-f]{64}  (.*)", line, re.S) or [line, line])[1]
        if not re.fullmatch(pattern, listed):
            no(f"its SHA256SUMS lists {shown(listed)} on line {number}, which is no file of a "
               "release")
    return entries


def settings(folder):
    """The stage's environment, its settings checked before the build (exit 2; 127, gpg missing)."""
    env, full = dict(os.environ), lambda v: os.path.join(os.getcwd(), v)
    epoch = subprocess.run(["sh", os.path.join(TOOLS, "source_date_epoch.sh")],
                           stdout=subprocess.PIPE, text=True)
    if epoch.returncode:
        sys.exit(epoch.returncode)
    # A zip stores times from 1980 to 2107, in local time (UTC here); ar and tar, more.
    env["SOURCE_DATE_EPOCH"] = epoch.stdout.strip()
    if not 315532800 <= int(epoch.stdout) <= 4354819198:
        refuse(folder, f"SOURCE_DATE_EPOCH={epoch.stdout.strip()} lies outside what a zip can "
               "store, 1980-01-01 to 2107-12-31 23:59:58 (315532800 to 4354819198)")
    names = [f"TESSALO_AUTHENTICODE_{n}" for n in ("CERT", "KEY", "PASSFILE")]
    if bool(env.get(names[0])) != bool(env.get(names[1])):
        one, other = names[:2] if env.get(names[0]) else names[1::-1]
        refuse(folder, f"{one} is set and {other} is not: tessalo.exe would not be signed; set "
               "both, or neither")
    for name in (n for n in names if env.get(n)):
        env[name] = full(env[name])
        if not os.path.isfile(env[name]) or not os.access(env[name], os.R_OK):
            refuse(folder, f"{name} is {env[name]}, not a file this user can read")
    if not env.get("TESSALO_GPG_KEY"):
        return env
    if not shutil.which("gpg"):
        say("release: gpg not found: a release signed with TESSALO_GPG_KEY needs it "
            "(doc/release.md says which package)")
        sys.exit(127)
    # gpg writes into its home (a keyring, a lock, a seed), never to be the folder; it runs in /.
    if env.get("GNUPGHOME"):
        env["GNUPGHOME"] = full(env["GNUPGHOME"])
    home = env.get("GNUPGHOME") or os.path.join("/", env.get("HOME", "/"), ".gnupg")
    if inside(home, folder):
        refuse(folder, f"gpg's home, {home}, lies in it, and gpg writes there")
    if subprocess.run(["gpg", "--batch", "--list-secret-keys", "--", env["TESSALO_GPG_KEY"]],
                      cwd="/", env=env, capture_output=True).returncode:
        refuse(folder, f"gpg has no secret key {env['TESSALO_GPG_KEY']} (in {home})")
    return env


def names(version):
    """The names of a release's files, in the order SHA256SUMS lists them (release_names.sh)."""
    return subprocess.run(["sh", os.path.join(TOOLS, "release_names.sh"), version], check=True,
                          capture_output=True, text=True).stdout.split()


def run(command, env, cwd=None):
    """A command of the build; a signal that ends the run ends it too, and a failure the run."""
    child = subprocess.Popen(command, env=env, cwd=cwd)
    try:
        status = child.wait()
    except Stop as stop:
        if child.poll() is None:
            child.send_signal(stop.args[0])
        child.wait()
        raise
    if status:
        sys.exit(status if status > 0 else 128 - status)


def build(check, env):
    """tools/release_build.sh writes the release into a stage of the run's own, in the project's
    build/; the stage must hold exactly a release's files, summed and signed there: its
    descriptor, and the version."""
    stage = os.path.join(BUILD, "release-tmp", "stage")
    shutil.rmtree(os.path.dirname(stage), ignore_errors=True)
    os.makedirs(stage)
    run(["bash", os.path.join(TOOLS, "release_build.sh"), *check, stage], env)
    version = subprocess.run(["sh", os.path.join(TOOLS, "project_version.sh")],
                             stdout=subprocess.PIPE, text=True).stdout.strip()
    files, made = names(version), set(os.listdir(stage))
    if made != set(files):
        say(f"release: the build made other files than a release holds: missing "
            f"{sorted(set(files) - made)}, more {sorted(made - set(files))}")
        sys.exit(1)
    with open(os.path.join(stage, SUMS), "w") as sums:
        for name in files:
            with open(os.path.join(stage, name), "rb") as file:
                sums.write(f"{hashlib.sha256(file.read()).hexdigest()}  {name}\n")
    if env.get("TESSALO_GPG_KEY"):
        run(["gpg", "--batch", "--yes", "--local-user", env["TESSALO_GPG_KEY"], "--armor",
             "--detach-sign", "--output", os.path.join(stage, SIGNATURE), sums.name], env, "/")
        print(f"SHA256SUMS signed with OpenPGP key {env['TESSALO_GPG_KEY']}")
    else:
        print("SHA256SUMS not signed: TESSALO_GPG_KEY is not set")
    if not env.get("TESSALO_AUTHENTICODE_CERT"):
        print("tessalo.exe not signed: TESSALO_AUTHENTICODE_CERT and TESSALO_AUTHENTICODE_KEY "
              "are not set")
    sys.stdout.flush()
    return os.open(stage, DIRECTORY), version


def replace(top, folder, stage, earlier):
    """The new release (in STAGE) in the place of the EARLIER files, as one transaction through a
    journal in a hidden folder of the run's own. The order, and why a stop at any point (a kill,
    a power cut) loses nothing, the next run's recover() finishing it:
    1. the hidden folder is made: a stop leaves it empty, and an empty one is removed;
    2. the journal is written in one write and put on disk: the earlier files (those it moves
       aside), the new ones (those it links in), state copying; cut short, it is alone there;
    3. the new files are copied into the hidden folder, on the folder's file system, to disk (a
       full disk stops the run here): the earlier release untouched, a rollback removes copies;
    4. state replacing; the earlier files are renamed aside (earlier.NAME; the signature first,
       so that it never stands beside other sums), the new ones linked in (a link fails where an
       entry appeared): a rollback unlinks each new file still the run's and links each earlier
       one back, never over an entry;
    5. the folder to disk, then state committed: from here a stop is rolled forward;
    6. the hidden folder is removed, its journal last.
    A failure in 2 to 5 is rolled back at once; what that cannot do the next run finishes."""
    new = sorted(os.listdir(stage), key=lambda n: (n == SIGNATURE, n == SUMS, n))
    name = HIDDEN + os.urandom(6).hex()
    place = f"{folder.rstrip('/')}/{name}"
    os.mkdir(name, 0o700, dir_fd=top)
    hidden = os.open(name, DIRECTORY, dir_fd=top)

    def note(text, flags=os.O_WRONLY | os.O_APPEND):
        journal = os.open(JOURNAL, flags | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600, dir_fd=hidden)
        try:
            os.write(journal, os.fsencode(text))
            os.fsync(journal)
        finally:
            os.close(journal)
        os.fsync(hidden)

    try:
        note(HEADER + "".join(f"earlier {n}\n" for n in earlier)
             + "".join(f"new {n}\n" for n in new) + "state copying\n",
             os.O_WRONLY | os.O_CREAT | os.O_EXCL)
        os.fsync(top)
        for file in new:
            with open(os.open(file, os.O_RDONLY | os.O_CLOEXEC, dir_fd=stage), "rb") as source, \
                    open(os.open(file, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600,
                                 dir_fd=hidden), "wb") as copy:
                shutil.copyfileobj(source, copy, 1 << 20)
                copy.flush()
                status = os.fstat(source.fileno())
                os.fchmod(copy.fileno(), stat.S_IMODE(status.st_mode))
                os.utime(copy.fileno(), ns=(status.st_atime_ns, status.st_mtime_ns))
                os.fsync(copy.fileno())
        os.fsync(hidden)
        note("state replacing\n")
        for file in sorted(earlier, key=lambda n: (n != SIGNATURE, n != SUMS, n)):
            os.rename(file, f"earlier.{file}", src_dir_fd=top, dst_dir_fd=hidden)
        for file in new:
            os.link(file, file, src_dir_fd=hidden, dst_dir_fd=top, follow_symlinks=False)
        os.fsync(top)
        note("state committed\n")
    except Exception as error:  # Not only OSError: a MemoryError in the copy is rolled back too.
        failed = (f"release: the new release could not take the earlier one's place in {folder} "
                  f"({error})")
        left = roll_back(top, hidden, earlier, new)
        if left:
            say(f"{failed}, and putting the earlier one back could not finish: {', '.join(left)}; "
                f"the earlier files not in {folder} are in {place}, named earlier.NAME, and the "
                f"next run into {folder} puts them back")
            return 1
        left = remove(top, name, hidden)
        say(f"{failed}; the earlier release is as it was" +
            (left and f"; {place} is left over ({left}), which the next run removes"))
        return 1
    left = remove(top, name, hidden)
    if left:
        say(f"release: the new release is in place in {folder}; {place} is left over ({left}), "
            "which the next run removes")
    return 0


def report(top, folder, version):
    """Only a report: the release is in place, whether it can be written or not."""
    try:
        print(f"release {version} in {folder}:", flush=True)
        os.fchdir(top)
        subprocess.run(["ls", "-l"])
        with open(os.open(SUMS, os.O_RDONLY | os.O_CLOEXEC, dir_fd=top), "rb") as sums:
            sys.stdout.buffer.write(sums.read())
        sys.stdout.flush()
    except OSError:
        pass


def main(args):
    judging, check = args[:1] == ["--judge"], args[:1] if args[:1] == ["--check"] else []
    args = args[1:] if judging or check else args
    if len(args) > 1:
        refuse(" ".join(args), "more than one folder: tools/release.sh [--check] [folder]")
    top, path, new, folder = door(args[0] if args else os.path.join(BUILD, "release"))
    held = [top]
    if new:
        lock(top, path, "beside it")
    else:
        try:
            held.append(os.open("..", DIRECTORY, dir_fd=top))
        except PermissionError:
            refuse(folder, f"{os.path.dirname(folder)} cannot be listed by this user, and the "
                   "release locks it")
        lock(top, folder, "into it")
        lock(held[1], os.path.dirname(folder), "beside it")
        recover(top, folder)
    earlier = [] if new else judge(top, folder)
    if judging:
        sys.stdout.buffer.write(b"".join(os.fsencode(n) + b"\n" for n in earlier))
        return 0
    env = settings(folder)
    os.makedirs(BUILD, exist_ok=True)
    builds = os.open(BUILD, DIRECTORY)
    if not any(os.path.samestat(os.fstat(builds), os.fstat(fd)) for fd in held):
        lock(builds, BUILD, "from this project")
    try:
        stage, version = build(check, env)
        # From here no signal ends the run: a stop could only leave the transaction to the next
        # run, and once the release is in place a signal would call it a failure.
        hold()
        if not new and sorted(os.listdir(top), key=os.fsencode) != earlier:
            refuse(folder, f"its entries changed during the run: "
                   f"{sorted(set(os.listdir(top)) ^ set(earlier))}; nothing in it was touched")
        made = []
        for name in new:  # Made only now, so that a failure before leaves nothing made.
            try:
                os.mkdir(name, 0o755, dir_fd=top)
                made.append((top, name))
            except FileExistsError:
                # The project's build folder, which the run made for its own work, may lie on the
                # way (build/release, the default); any other entry there is someone else's.
                there = os.stat(name, dir_fd=top, follow_symlinks=False)
                if not os.path.samestat(there, os.fstat(builds)):
                    refuse(folder, f"{name} appeared in {path} during the run; it is left as it is")
            top, path = os.open(name, DIRECTORY, dir_fd=top), f"{path.rstrip('/')}/{name}"
        status = replace(top, folder, stage, earlier)
        for parent, name in reversed(made if status else []):
            try:
                os.rmdir(name, dir_fd=parent)
            except OSError:
                break
        return status or report(top, folder, version) or 0
    finally:
        shutil.rmtree(os.path.join(BUILD, "release-tmp"), ignore_errors=True)


def stopped(number, _):
    hold()
    raise Stop(number)


def hold():
    for number in FATAL:
        signal.signal(number, signal.SIG_IGN)


if __name__ == "__main__":
    for n in FATAL:
        signal.signal(n, stopped)
    try:
        sys.exit(main(sys.argv[1:]))
    except Stop as stop:
        sys.exit(128 + stop.args[0])
