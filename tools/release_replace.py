#!/usr/bin/env python3
"""Puts a new release in place of the earlier one: a transaction inside the release's folder.

    python3 tools/release_replace.py NAME STAGE [EARLIER...]

The folder is the working directory, which tools/release.sh opened once and holds (NAME is only
how messages call it). STAGE is the build's folder holding the new release, SHA256SUMS and maybe
SHA256SUMS.asc; EARLIER, the files the folder held when tools/release_folder.sh judged it.
Everything is done through descriptors of the folder and of a hidden folder made in it, never
through a path, so whatever happens to the folder's path meanwhile, only the folder held is
written. Python, not the shell, for that: bash has no rename relative to an open folder, and no
way to make an entry only where none is.

Exit status 0: the new release is in place. 1: a step failed and every step before it was undone,
so the folder holds the earlier release as it was, signature and all. 2: the folder holds entries
other than those judged (something appeared or went during the build): nothing was touched.
"""
import os
import secrets
import stat
import sys

SUMS, SIGNATURE = "SHA256SUMS", "SHA256SUMS.asc"
DIRECTORY = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW


class Refused(Exception):
    pass


def copy_in(stage, name, into):
    """Copies STAGE/NAME to a new entry NAME of folder INTO, on disk before it returns."""
    with open(os.path.join(stage, name), "rb") as source:
        status = os.fstat(source.fileno())
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
        with open(os.open(name, flags, 0o600, dir_fd=into), "wb") as copy:
            while chunk := source.read(1 << 20):
                copy.write(chunk)
            copy.flush()
            os.fchmod(copy.fileno(), stat.S_IMODE(status.st_mode))
            os.utime(copy.fileno(), ns=(status.st_atime_ns, status.st_mtime_ns))
            os.fsync(copy.fileno())


def remove(folder, name):
    """Removes NAME, a folder of this run's own in FOLDER, and what it holds, through descriptors."""
    held = os.open(name, DIRECTORY, dir_fd=folder)
    try:
        for entry in os.listdir(held):
            if stat.S_ISDIR(os.stat(entry, dir_fd=held, follow_symlinks=False).st_mode):
                remove(held, entry)
            else:
                os.unlink(entry, dir_fd=held)
    finally:
        os.close(held)
    os.rmdir(name, dir_fd=folder)


def main():
    shown, stage, earlier = sys.argv[1], sys.argv[2], sys.argv[3:]
    new = sorted(os.listdir(stage))
    top = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
    work = f".tessalo-release.{secrets.token_hex(6)}"
    os.mkdir(work, 0o700, dir_fd=top)
    into = os.open(work, DIRECTORY, dir_fd=top)
    os.mkdir("earlier", 0o700, dir_fd=into)
    aside = os.open("earlier", DIRECTORY, dir_fd=into)
    undo = []
    try:
        # The order, and why:
        # 1. The new release is copied whole into the hidden folder, on the folder's own file
        #    system and on disk, before anything of the earlier one is touched: a full disk, or a
        #    file that cannot be written, stops the run here.
        for name in new:
            copy_in(stage, name, into)
        os.fsync(into)
        # 2. The folder still holds exactly what was judged, each a plain file.
        now = set(os.listdir(top)) - {work}
        if now != set(earlier):
            raise Refused(f"its entries changed during the run: {sorted(now ^ set(earlier))}")
        for name in earlier:
            if not stat.S_ISREG(os.stat(name, dir_fd=top, follow_symlinks=False).st_mode):
                raise Refused(f"{name} is no longer a plain file")
        # 3. The earlier files are moved aside into the hidden folder, each a rename within the
        #    file system, the signature first, so that it never stands beside other sums.
        for name in sorted(earlier, key=lambda n: (n != SIGNATURE, n != SUMS, n)):
            os.rename(name, name, src_dir_fd=top, dst_dir_fd=aside)
            undo.append((aside, name, top))
        # 4. The new ones are moved in, as links that are refused where an entry appeared at the
        #    name: the files, then SHA256SUMS over them, then the signature over SHA256SUMS.
        for name in sorted(new, key=lambda n: (n == SIGNATURE, n == SUMS, n)):
            os.link(name, name, src_dir_fd=into, dst_dir_fd=top, follow_symlinks=False)
            undo.append((top, name, None))
        os.fsync(top)
    except (OSError, Refused) as error:
        # Every step undone, the last first: the folder holds the earlier release as it was.
        try:
            for folder, name, back in reversed(undo):
                if back is not None:
                    os.rename(name, name, src_dir_fd=folder, dst_dir_fd=back)
                elif os.stat(name, dir_fd=folder, follow_symlinks=False).st_ino == os.stat(
                        name, dir_fd=into, follow_symlinks=False).st_ino:
                    os.unlink(name, dir_fd=folder)
            os.fsync(top)
            remove(top, work)
        except OSError as stuck:
            print(f"release: {error}, and undoing it: {stuck}; the earlier release's files that are "
                  f"not in {shown} are in {shown}/{work}/earlier: move them back", file=sys.stderr)
            return 1
        if isinstance(error, Refused):
            print(f"release: refusing {shown}: {error}; nothing in it was touched", file=sys.stderr)
            return 2
        print(f"release: the new release could not take the earlier one's place in {shown} "
              f"({error}); the earlier release is as it was", file=sys.stderr)
        return 1
    # 5. Only now, with the new release in place, do the earlier files go.
    remove(top, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
