#!/usr/bin/env python3
"""python3 tools/release_replace.py NAME STAGE [EARLIER...]: puts the new release (in STAGE) in
place of the earlier one (files EARLIER) in the folder NAME, the working directory that
tools/release.sh holds, as one transaction, every step relative to descriptors of the folder and
of a hidden folder in it. Exit status 0: the new release is in place (a hidden folder it could not
remove is marked done, and the next run removes it); 1: a step failed and every
step before it was undone, the earlier release as it was; 2: the folder's entries changed during
the run, and nothing was touched. Python, as bash can neither rename relative to an open folder
nor make an entry only where none is."""
import os
import secrets
import stat
import sys

SUMS, SIGNATURE = "SHA256SUMS", "SHA256SUMS.asc"
# The hidden folder's name once the run no longer needs what it holds: any run may remove it.
DONE = ".tessalo-release.done."


def replace(stage, earlier, top, into, undo):
    # The order, and why (1., the folder still as judged, is checked by main):
    # 2. The new release is copied whole into the hidden folder, on the folder's own file system
    #    and on disk, before anything of the earlier one is touched: a full disk stops it here.
    new = sorted(os.listdir(stage), key=lambda n: (n == SIGNATURE, n == SUMS, n))
    for name in new:
        with open(os.path.join(stage, name), "rb") as source, open(os.open(
                name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600, dir_fd=into), "wb") as copy:
            while chunk := source.read(1 << 20):
                copy.write(chunk)
            copy.flush()
            status = os.fstat(source.fileno())
            os.fchmod(copy.fileno(), stat.S_IMODE(status.st_mode))
            os.utime(copy.fileno(), ns=(status.st_atime_ns, status.st_mtime_ns))
            os.fsync(copy.fileno())
    os.fsync(into)
    # 3. The earlier files are moved aside into the hidden folder (as earlier.NAME), by renames
    #    within the folder, the signature first so that it never stands beside other sums.
    for name in sorted(earlier, key=lambda n: (n != SIGNATURE, n != SUMS, n)):
        os.rename(name, f"earlier.{name}", src_dir_fd=top, dst_dir_fd=into)
        undo.append(("aside", name))
    # 4. The new ones are moved in, as links, which fail where an entry appeared at the name: the
    #    files, then the sums over them, then the signature over the sums.
    for name in new:
        os.link(name, name, src_dir_fd=into, dst_dir_fd=top, follow_symlinks=False)
        undo.append(("in", name))
    os.fsync(top)


def clear(top, work, shown):
    """Marks the hidden folder WORK done, as it holds nothing the folder needs, and removes it;
    else says what is left, and why."""
    done = DONE + work.rsplit(".", 1)[1]
    try:
        os.rename(work, done, src_dir_fd=top, dst_dir_fd=top)
    except OSError as error:
        return f"; {shown}/{work} is left over ({error}), and a later run refuses the folder until it goes"
    error = remove(top, done)
    return error and f"; {shown}/{done} is left over ({error}), which the next run removes"


def remove(top, done):
    """Removes the hidden folder DONE and what it holds; else says why not."""
    try:
        into = os.open(done, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=top)
        try:
            for name in os.listdir(into):
                os.unlink(name, dir_fd=into)
        finally:
            os.close(into)
        os.rmdir(done, dir_fd=top)
        return ""
    except OSError as error:
        return str(error)


def main(shown, stage, *earlier):
    top = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
    # 0. What an earlier run marked done, the hidden folder its removal left, goes first.
    for name in os.listdir(top):
        if name.startswith(DONE) and (error := remove(top, name)):
            print(f"release: {shown}/{name} is left over ({error})", file=sys.stderr)
    # 1. The folder holds what was judged before the build, each a plain file, and nothing else
    #    (what step 0 left aside).
    changed = {n for n in os.listdir(top) if not n.startswith(DONE)} ^ set(earlier)
    if changed or not all(stat.S_ISREG(os.stat(n, dir_fd=top, follow_symlinks=False).st_mode)
                          for n in earlier):
        print(f"release: refusing {shown}: its entries changed during the run: {sorted(changed)}; "
              "nothing in it was touched", file=sys.stderr)
        sys.exit(2)
    work = f".tessalo-release.{secrets.token_hex(6)}"
    os.mkdir(work, 0o700, dir_fd=top)
    into = os.open(work, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=top)
    undo, failure, left, keep = [], None, "", False
    try:
        replace(stage, earlier, top, into, undo)
    except Exception as error:  # Not only OSError: a MemoryError in the copy is undone too.
        failure = error
        try:  # Every step undone, the last first; a link only while it is still this run's.
            for step, name in reversed(undo):
                if step == "aside":
                    os.rename(f"earlier.{name}", name, src_dir_fd=into, dst_dir_fd=top)
                elif os.stat(name, dir_fd=top, follow_symlinks=False).st_ino == os.stat(
                        name, dir_fd=into, follow_symlinks=False).st_ino:
                    os.unlink(name, dir_fd=top)
            os.fsync(top)
        except Exception as stuck:
            keep = True
            sys.exit(f"release: {error}; undoing it: {stuck}: the earlier release's files missing "
                     f"from {shown} are in {shown}/{work}, named earlier.NAME")
    finally:
        # 5. Only now, the new release in place or the earlier one back, does the hidden folder
        #    go; kept only where the undoing stopped, as it holds the earlier files.
        if not keep:
            left = clear(top, work, shown)
    if failure:
        sys.exit(f"release: the new release could not take the earlier one's place in {shown} "
                 f"({failure}); the earlier release is as it was{left}")
    if left:
        print(f"release: the new release is in place in {shown}{left}", file=sys.stderr)


if __name__ == "__main__":
    main(*sys.argv[1:])
