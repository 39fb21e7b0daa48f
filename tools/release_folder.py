#!/usr/bin/env python3
"""The release's one program at the folder's door, run by tools/release.sh:

    python3 tools/release_folder.py [--check] [FOLDER]    make a release into FOLDER
    python3 tools/release_folder.py --judge FOLDER        print the files a release would replace

It walks the folder's path by descriptors, holds the folder (or, for a new one, the folder it is
made in) open from its first look to its last step, locks it, finishes what a stopped run left
(its journal), judges what the folder holds, checks the settings, has tools/release_stage.sh build
the release into a stage of the run's own, and puts it in the earlier release's place as one
transaction. Exit status: 0, done; 1, a step failed and was undone; 2, refused, nothing touched;
127, a tool missing; 128 + N, ended by signal N before the transaction. Python, as bash can neither
act relative to an open folder nor make an entry only where none is."""
import errno
import fcntl
import grp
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
SUMS, SIGNATURE = "SHA256SUMS", "SHA256SUMS.asc"
HIDDEN, JOURNAL, HEADER = ".tessalo-release.", "journal", "tessalo release journal"
EUID = os.geteuid()
DIRECTORY = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
# Every signal that would end the run: all but those that cannot be caught, do nothing or stop it.
QUIET = {signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, signal.SIGCONT, signal.SIGTSTP,
         signal.SIGTTIN, signal.SIGTTOU, signal.SIGURG, signal.SIGWINCH}
FATAL = [n for n in signal.valid_signals() if n not in QUIET and n not in (32, 33)]


class Stop(BaseException):
    """A signal that ends the run, with its number."""


def say(text):
    """Writes a line to stderr, every path in it by its bytes (os.fsdecode's surrogates back)."""
    sys.stderr.flush()
    sys.stderr.buffer.write(os.fsencode(text) + b"\n")
    sys.stderr.buffer.flush()


def refuse(place, why, status=2):
    """The one refusal: nothing was changed, and WHY says what to do."""
    say(f"release: refusing {place}: {why}")
    sys.exit(status)


def shown(name):
    """A name as bash's printf %q would write it, so that a blank or a carriage return shows."""
    if re.fullmatch(r"[\w@%+=:,./-]+", name, re.ASCII):
        return name
    escapes = {10: "\\n", 13: "\\r", 9: "\\t", 39: "\\'", 92: "\\\\"}
    return "$'" + "".join(escapes.get(b, chr(b) if 32 <= b < 127 else f"\\x{b:02x}")
                          for b in os.fsencode(name)) + "'" if name else "''"


def private(gid):
    """A group that is this user's own and no one else's (a user private group, as Debian gives
    each user): writing by it is writing by this user, as Debian's sshd StrictModes holds."""
    try:
        group, me = grp.getgrgid(gid), pwd.getpwuid(EUID)
    except KeyError:
        return False
    return (set(group.gr_mem) <= {me.pw_name} and (me.pw_gid == gid or me.pw_name in group.gr_mem)
            and all(p.pw_uid == EUID for p in pwd.getpwall() if p.pw_gid == gid))


def untrusted(folder, entry=None, way=True):
    """The trust rule: only this user and root can change what FOLDER (a stat) holds. It is
    theirs, and writable by no one else (its group only where the group is this user's private
    one); on the WAY to the release folder, a sticky folder others can write (as /tmp) is taken
    when ENTRY, the next step, is theirs too. Returns why not, or None."""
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
    """The one walk up the path: (folder descriptor, its path, names of folders to make there),
    every link on the way followed, each folder on the way trusted. Refused: a link leading
    nowhere, a path through anything but a folder, a folder this user cannot look into."""
    links = 0

    def step(fd, path, rest, whole):
        nonlocal links
        if rest.startswith("/"):
            fd, path = os.open("/", os.O_PATH | os.O_DIRECTORY), ""
        new = []
        for name in rest.split("/"):
            if name in ("", "."):
                continue
            if new:
                new = new[:-1] if name == ".." else new + [name]
                continue
            if name == "..":
                fd, path = os.open("..", os.O_PATH | os.O_DIRECTORY, dir_fd=fd), os.path.dirname(path or "/").rstrip("/")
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
            if entry is None:
                if whole:
                    return None
                new.append(name)
            elif stat.S_ISLNK(entry.st_mode):
                links += 1
                if links > 40:
                    refuse(given, "more than 40 links on the way, a loop")
                target = os.readlink(name, dir_fd=fd)
                reached = step(fd, path, target, True)
                if reached is None:
                    refuse(given, f"{path}/{name} is a link to {target}, which does not exist")
                fd, path, _ = reached
            elif stat.S_ISDIR(entry.st_mode):
                fd, path = os.open(name, os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd), f"{path}/{name}"
            else:
                refuse(given, f"{path}/{name} is not a folder")
        return fd, path, new

    if not given:
        refuse("''", "an empty path for the folder")
    try:
        start, base = os.open(".", os.O_PATH | os.O_DIRECTORY), os.getcwd()
    except OSError:
        start, base = None, None
    if not given.startswith("/") and (base is None or os.fstat(start).st_nlink == 0):
        refuse(given, "the working directory it is relative to was removed")
    fd, path, new = step(start, "" if given.startswith("/") else base.rstrip("/"), given, False)
    whole = "/".join([path] + new) or "/"
    limit = os.pathconf("/", "PC_PATH_MAX")
    if len(os.fsencode(whole)) > limit - 128:
        refuse(given, f"it is {len(os.fsencode(whole))} bytes long: the system takes paths of up to "
               f"{limit} bytes, and the release adds its names")
    for name in new:
        if len(os.fsencode(name)) > os.fpathconf(fd, "PC_NAME_MAX"):
            refuse(whole, f"{name}: {os.strerror(errno.ENAMETOOLONG)}")
    return fd, path or "/", new, whole


def door(given):
    """Opens the release folder, or, for a new one, the folder it will be made in, and checks that
    this user may use it: (descriptor, path, names to make, the folder's path)."""
    fd, path, new, whole = walk(given)
    for own in ("release-work", "release-tmp"):
        own = os.path.join(os.path.realpath(BUILD), own)
        if inside(whole, own):
            refuse(whole, f"it lies in the release's own work folder, {own}")
        if inside(own, whole):
            refuse(whole, f"it holds the release's own work folder, {own}")
    if new:
        if not os.access(".", os.W_OK | os.X_OK, dir_fd=fd, effective_ids=True):
            refuse(whole, f"{path} is not writable by this user, and the folder is made there")
        try:
            return os.open(".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd), path, new, whole
        except PermissionError:
            refuse(whole, f"{path} cannot be listed by this user, and the release locks it")
    try:
        top = os.open(".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    except PermissionError:
        refuse(whole, "it cannot be listed by this user, so what it holds is unknown")
    why = untrusted(os.fstat(top), way=False)
    if why:
        refuse(whole, f"it {why}")
    return top, path, [], whole


def lock(fd, place, where):
    """One run at a time: a lock (flock) on the folder itself, which leaves nothing behind."""
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        refuse(place, f"another release is being made {where} (it holds the lock on {place}); run again when it is done")


def mount_id(fd):
    """The mount a descriptor lies on (a bind mount has its own, on the same device), or None."""
    try:
        with open(f"/proc/self/fdinfo/{fd}") as info:
            return next((line.split()[1] for line in info if line.startswith("mnt_id:")), None)
    except OSError:
        return None


def read_journal(hidden):
    """The journal in a hidden folder: (earlier files, new files, state); state None where it
    was never whole (a stop while it was written); None where there is no journal."""
    try:
        fd = os.open(JOURNAL, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=hidden)
    except FileNotFoundError:
        return None
    with open(fd, "rb") as journal:
        lines = os.fsdecode(journal.read()).split("\n")[:-1]  # A line cut short was never acted on.
    if lines[:1] != [HEADER] and lines:
        raise ValueError("it does not start as a journal of a release does")
    earlier = [line[8:] for line in lines if line.startswith("earlier ")]
    new = [line[4:] for line in lines if line.startswith("new ")]
    states = [line[6:] for line in lines if line.startswith("state ")]
    return earlier, new, (states[-1] if states else None)


def same(top, name, hidden, other):
    """NAME in the folder is OTHER in the hidden folder: the same file."""
    try:
        a, b = (os.stat(n, dir_fd=d, follow_symlinks=False) for n, d in ((name, top), (other, hidden)))
    except FileNotFoundError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def roll_back(top, hidden, earlier, new):
    """Puts the earlier release back: each new file still the run's is unlinked, each earlier file
    moved aside is linked back then unlinked, so that an entry that appeared at its name (someone
    else's) is never replaced: the earlier file stays aside. Goes on past a step it cannot do, and
    returns what it left."""
    left = []
    for name in new:
        try:
            if same(top, name, hidden, name):
                os.unlink(name, dir_fd=top)
        except OSError as error:
            left.append(f"{name} ({error.strerror})")
    for name in earlier:
        aside = f"earlier.{name}"
        try:
            if not same(top, name, hidden, aside):
                os.lstat(aside, dir_fd=hidden)
                os.link(aside, name, src_dir_fd=hidden, dst_dir_fd=top, follow_symlinks=False)
            os.unlink(aside, dir_fd=hidden)
        except FileNotFoundError:
            pass
        except FileExistsError:
            left.append(f"{name} (another entry has taken its name)")
        except OSError as error:
            left.append(f"{name} ({error.strerror})")
    try:
        os.fsync(top)
    except OSError as error:
        left.append(f"the folder's entries to disk ({error.strerror})")
    return left


def remove(top, name, hidden):
    """Removes the hidden folder NAME, the journal last, so that a stop leaves it empty or still
    journalled; returns what failed, or ""."""
    try:
        for entry in sorted(os.listdir(hidden), key=lambda n: n == JOURNAL):
            os.unlink(entry, dir_fd=hidden)
        os.rmdir(name, dir_fd=top)
        return ""
    except OSError as error:
        return f"{error.strerror}"


def recover(top, folder):
    """Finishes what a stopped run left: each hidden folder whose journal says it is a run's is
    rolled back to the earlier release, or forward where the new one was committed. Any other
    hidden folder is left as it is, and the folder refused."""
    here = os.fstat(top)
    for name in sorted(n for n in os.listdir(top) if n.startswith(HIDDEN)):
        entry = os.lstat(name, dir_fd=top)
        if not stat.S_ISDIR(entry.st_mode):
            continue
        place = f"{folder.rstrip('/')}/{name}"
        hidden = os.open(name, DIRECTORY, dir_fd=top)
        why = ("is on another file system" if entry.st_dev != here.st_dev else
               "is a mount point" if mount_id(hidden) != mount_id(top) else
               f"is another user's (uid {entry.st_uid})" if entry.st_uid != EUID else None)
        try:
            journal = None if why else read_journal(hidden)
            inside = set(os.listdir(hidden))
        except (OSError, ValueError) as error:
            refuse(folder, f"its journal {place}/{JOURNAL} cannot be read ({error}); the earlier "
                   f"release's files are in {folder} and, named earlier.NAME, in {place}")
        if not why and journal is None and inside:
            why = "holds no journal of a run"
        if why:
            refuse(folder, f"it holds {name}, which {why}, so it is no run's own; it is left as it is")
        if journal is None or journal[2] is None and inside == {JOURNAL}:
            remove(top, name, hidden)  # A run stopped before its first copy: nothing else there.
            continue
        earlier, new, state = journal
        known = {JOURNAL} | set(new) | {f"earlier.{n}" for n in earlier}
        lost = [] if state == "committed" else [
            n for n in earlier if f"earlier.{n}" not in inside and n not in os.listdir(top)]
        if state is None or not inside <= known or lost:
            refuse(folder, f"its journal {place}/{JOURNAL} does not match what the folder holds "
                   f"({', '.join(shown(n) for n in sorted(inside - known) + lost) or 'no state'}); the "
                   f"earlier release's files are in {folder} and, named earlier.NAME, in {place}")
        left = [] if state == "committed" else roll_back(top, hidden, earlier, new)
        if left:
            refuse(folder, f"a run stopped part-way, and putting the earlier release back could not "
                   f"finish: {', '.join(left)}; the earlier files not in {folder} are in {place}, named earlier.NAME")
        error = remove(top, name, hidden)
        if error:
            refuse(folder, f"{place}, a stopped run's, is left over ({error})")
        say(f"release: {folder}: a stopped run's {name} "
            f"{'rolled forward to the new release it had committed' if state == 'committed' else 'rolled back to the earlier release'}")


def judge(top, folder):
    """The files a release replaces in the folder, or refused: it takes an empty folder or a
    release of any version: SHA256SUMS, perhaps SHA256SUMS.asc, only plain files named as a
    release's (tools/release_names.sh), which are all SHA256SUMS lists."""
    def no(why):
        refuse(folder, f"{why}; give a new or empty folder, or one holding an earlier release")
    names = subprocess.run(["sh", os.path.join(TOOLS, "release_names.sh"), "VERSION"], check=True,
                           capture_output=True, text=True).stdout.split()
    pattern = "|".join(re.escape(n).replace("VERSION", r"[0-9]+(\.[0-9]+)*") for n in names)
    if not os.access(".", os.W_OK, dir_fd=top, effective_ids=True):
        no("it is not writable by this user")
    flags = bytearray(8)
    try:
        fcntl.ioctl(top, 0x80086601, flags)  # FS_IOC_GETFLAGS: append-only (0x20), immutable (0x10)
    except OSError:
        pass
    if flags[0] & 0x30:
        no("it is append-only or immutable, so nothing in it can be replaced")
    entries = sorted(os.listdir(top), key=os.fsencode)
    if entries and SUMS not in entries:
        no(f"it holds {shown(entries[0])} and is no release (no SHA256SUMS)")
    for name in entries:
        if name not in (SUMS, SIGNATURE) and not re.fullmatch(pattern, name):
            no(f"it holds {shown(name)}, which is no file of a release")
        entry = os.lstat(name, dir_fd=top)
        if not stat.S_ISREG(entry.st_mode):
            kind = {stat.S_IFDIR: "directory", stat.S_IFLNK: "symbolic link", stat.S_IFIFO: "fifo",
                    stat.S_IFSOCK: "socket", stat.S_IFCHR: "character special file",
                    stat.S_IFBLK: "block special file"}[stat.S_IFMT(entry.st_mode)]
            no(f"{shown(name)} is a {kind}, not a plain file")
    if not entries:
        return []
    try:
        with open(os.open(SUMS, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=top), "rb") as sums:
            lines = os.fsdecode(sums.read()).split("\n")
    except PermissionError:
        no("its SHA256SUMS cannot be read by this user")
    for number, line in enumerate(lines[:-1] if lines[-1] == "" else lines, 1):
        if line.endswith("\r"):
            no(f"its SHA256SUMS ends line {number} with a carriage return, which sha256sum does not write")
        listed = re.fullmatch(r"[0-9a-f]{64}  (.*)", line, re.S)
        listed = listed[1] if listed else line
        if not re.fullmatch(pattern, listed):
            no(f"its SHA256SUMS lists {shown(listed)} on line {number}, which is no file of a release")
    return entries


def full(value):
    return value if value.startswith("/") else os.path.join(os.getcwd(), value)


def inside(path, folder):
    """PATH, as the system reads it (links followed), is FOLDER or lies in it."""
    path = os.path.realpath(path)
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def settings(folder):
    """The settings, refused before the build (exit 2; a tool missing, 127): the environment the
    stage is built with."""
    env = dict(os.environ)
    epoch = subprocess.run(["sh", os.path.join(TOOLS, "source_date_epoch.sh")], stdout=subprocess.PIPE, text=True)
    if epoch.returncode:
        sys.exit(epoch.returncode)
    # A zip stores its times from 1980 to 2107 (in local time, which the release makes UTC); ar and
    # tar store more.
    if not 315532800 <= int(epoch.stdout) <= 4354819199:
        refuse(folder, f"SOURCE_DATE_EPOCH={epoch.stdout.strip()} lies outside what a zip can store, "
               "1980-01-01 to 2107-12-31 (315532800 to 4354819199)")
    env["SOURCE_DATE_EPOCH"] = epoch.stdout.strip()
    cert, key = (env.get(f"TESSALO_AUTHENTICODE_{n}", "") for n in ("CERT", "KEY"))
    if bool(cert) != bool(key):
        one, other = ("CERT", "KEY") if cert else ("KEY", "CERT")
        refuse(folder, f"TESSALO_AUTHENTICODE_{one} is set and TESSALO_AUTHENTICODE_{other} is not: "
               "tessalo.exe would not be signed; set both, or neither")
    for name in ("TESSALO_AUTHENTICODE_CERT", "TESSALO_AUTHENTICODE_KEY", "TESSALO_AUTHENTICODE_PASSFILE"):
        if env.get(name):
            env[name] = full(env[name])
            if not os.path.isfile(env[name]) or not os.access(env[name], os.R_OK):
                refuse(folder, f"{name} is {env[name]}, not a file this user can read")
    if not env.get("TESSALO_GPG_KEY"):
        return env
    if not shutil.which("gpg"):
        say("release: gpg not found: a release signed with TESSALO_GPG_KEY needs it (doc/release.md says which package)")
        sys.exit(127)
    # gpg writes into its home (a keyring, a lock, a seed), never to be the folder; it runs from /.
    home = full(env["GNUPGHOME"]) if env.get("GNUPGHOME") else os.path.join("/", env.get("HOME", "/"), ".gnupg")
    if env.get("GNUPGHOME"):
        env["GNUPGHOME"] = home
    if inside(home, folder):
        refuse(folder, f"gpg's home, {home}, lies in it, and gpg writes there")
    if subprocess.run(["gpg", "--batch", "--list-secret-keys", "--", env["TESSALO_GPG_KEY"]], cwd="/",
                      env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        refuse(folder, f"gpg has no secret key {env['TESSALO_GPG_KEY']} (in {home})")
    return env


def build(check, env):
    """tools/release_stage.sh builds the release into a stage of the run's own, beside the build's
    temporary files (a TMPDIR of the caller's could be the folder itself); returns its descriptor."""
    tmp = os.path.join(BUILD, "release-tmp")
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(os.path.join(tmp, "stage"))
    stage = subprocess.Popen(["bash", os.path.join(TOOLS, "release_stage.sh"), *check, os.path.join(tmp, "stage")], env=env)
    try:
        status = stage.wait()
    except Stop as stop:
        if stage.poll() is None:
            stage.send_signal(stop.args[0])
        stage.wait()
        raise
    if status:
        sys.exit(status if status > 0 else 128 - status)
    return os.open(os.path.join(tmp, "stage"), DIRECTORY)


def replace(top, folder, stage, earlier):
    """The new release (in STAGE) in place of the EARLIER files in the folder, as one transaction
    through a journal in a hidden folder of the run's own. The order, and why a stop at each
    point (a kill, a power cut) loses nothing, the next run's recover() finishing it:
    1. the hidden folder is made: a stop leaves it empty, and an empty one is removed;
    2. the journal is written in one write and put on disk: the earlier files, the new ones, state
       copying; a stop while it is written leaves it cut short, alone, and removed;
    3. the new files are copied into the hidden folder, on the folder's file system, to disk (a
       full disk stops the run here): the earlier release is untouched, and rolling back removes
       the copies;
    4. state replacing; the earlier files are renamed aside into the hidden folder (earlier.NAME,
       the signature first, so that it never stands beside other sums), then the new ones linked
       in (each link fails where an entry appeared): rolling back unlinks each new file still the
       run's and links each earlier one back, never over an entry;
    5. the folder to disk, then state committed: from here rolling forward, the new release whole;
    6. the hidden folder removed, the journal last: a stop leaves it committed, or empty.
    A failure at 3 to 5 rolls back at once, going on past what it cannot do, which the next run
    finishes. Returns the exit status."""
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
        note("".join([HEADER + "\n"] + [f"earlier {n}\n" for n in earlier] + [f"new {n}\n" for n in new])
             + "state copying\n", os.O_WRONLY | os.O_CREAT | os.O_EXCL)
        os.fsync(top)
        for file in new:
            with open(os.open(file, os.O_RDONLY | os.O_CLOEXEC, dir_fd=stage), "rb") as source, \
                    open(os.open(file, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600, dir_fd=hidden), "wb") as copy:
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
        left = roll_back(top, hidden, earlier, new)
        if left:
            say(f"release: the new release could not take the earlier one's place in {folder} ({error}), "
                f"and putting the earlier one back could not finish: {', '.join(left)}; the earlier files "
                f"not in {folder} are in {place}, named earlier.NAME, and the next run into {folder} puts them back")
            return 1
        left = remove(top, name, hidden)
        say(f"release: the new release could not take the earlier one's place in {folder} ({error}); "
            f"the earlier release is as it was" + (f"; {place} is left over ({left}), which the next run removes" if left else ""))
        return 1
    left = remove(top, name, hidden)
    if left:
        say(f"release: the new release is in place in {folder}; {place} is left over ({left}), which the next run removes")
    return 0


def main(args):
    judge_only = args[:1] == ["--judge"]
    check = args[:1] if args[:1] == ["--check"] else []
    args = args[1:] if judge_only or check else args
    if len(args) > 1:
        refuse(" ".join(args), "more than one folder: tools/release.sh [--check] [folder]")
    top, path, new, folder = door(args[0] if args else os.path.join(BUILD, "release"))
    if new:
        lock(top, path, "beside it")
    else:
        try:
            parent = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=top)
        except PermissionError:
            refuse(folder, f"{os.path.dirname(folder)} cannot be listed by this user, and the release locks it")
        lock(top, folder, "into it")
        lock(parent, os.path.dirname(folder), "beside it")
        recover(top, folder)
    earlier = [] if new else judge(top, folder)
    if judge_only:
        sys.stdout.buffer.write(b"".join(os.fsencode(n) + b"\n" for n in earlier))
        return 0
    env = settings(folder)
    os.makedirs(BUILD, exist_ok=True)
    builds = os.open(BUILD, os.O_RDONLY | os.O_DIRECTORY)
    if not any(os.path.samestat(os.fstat(builds), os.fstat(fd)) for fd in [top] + ([] if new else [parent])):
        lock(builds, BUILD, "from this project")
    try:
        stage = build(check, env)
        # From here on no signal ends the run: a stop could only leave the transaction to the next
        # run, and once the release is in place a signal would call it a failure.
        hold()
        if not new and sorted(os.listdir(top), key=os.fsencode) != earlier:
            changed = sorted(set(os.listdir(top)) ^ set(earlier))
            refuse(folder, f"its entries changed during the run: {changed}; nothing in it was touched")
        made = []
        for name in new:
            try:
                os.mkdir(name, 0o755, dir_fd=top)
            except FileExistsError:
                refuse(folder, f"{name} appeared in {path} during the run; it is left as it is")
            made.append((top, name))
            top, path = os.open(name, DIRECTORY, dir_fd=top), f"{path.rstrip('/')}/{name}"
        status = replace(top, folder, stage, earlier)
        for parent, name in reversed(made if status else []):
            try:
                os.rmdir(name, dir_fd=parent)
            except OSError:
                break
        if status == 0:
            report(top, folder)
        return status
    finally:
        shutil.rmtree(os.path.join(BUILD, "release-tmp"), ignore_errors=True)


def report(top, folder):
    """Only a report: the release is in place, whether it can be written or not."""
    version = subprocess.run(["sh", os.path.join(TOOLS, "project_version.sh")], stdout=subprocess.PIPE, text=True)
    try:
        print(f"release {version.stdout.strip()} in {folder}:", flush=True)
        os.fchdir(top)
        subprocess.run(["ls", "-l"])
        with open(os.open(SUMS, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=top), "rb") as sums:
            sys.stdout.buffer.write(sums.read())
        sys.stdout.flush()
    except OSError:
        pass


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
