/*
 * A preloaded library for the release's checks (tests/release_replace_check.py): it lets a case
 * name the step of a run it breaks, whatever tool or language the step is written in, in one of
 * two ways.
 *
 * By name: with RELEASE_HOOK="CALL NAME ACTION" in the environment, the first call that puts a
 * file at a name (CALL place: rename, renameat, renameat2, link, linkat, by the name it makes) or
 * removes one (CALL remove: unlink, unlinkat, rmdir) or makes a folder (CALL make: mkdir, mkdirat)
 * or opens a file to make it (CALL create: open, openat, creat with O_CREAT) whose last path
 * component matches the pattern NAME, in any process of the run:
 *   fail   fails with EIO, doing nothing;
 *   SIGNAL (a number) sends SIGNAL to the process group, then acts;
 *   stall  acts and, once the call has succeeded, writes "ready" to the fifo RELEASE_HOOK_DIR/ready
 *          and waits for a line from RELEASE_HOOK_DIR/go; a make stalls before it acts, so that
 *          the case can take the name the run is about to make.
 * It fires once: the first to fire makes RELEASE_HOOK_DIR/reached, which keeps it from firing again
 * (in an undo of the step, say), and tells the case that its step was reached: one that never is
 * fails instead of passing unbroken. A failed call tried again as it was (mv tries a rename twice)
 * fails again.
 *
 * By count: with RELEASE_HOOK_FOLDER naming a folder (its path as the system reaches it), every
 * call that changes an entry in it or in a folder below it (the calls above, and open with
 * O_CREAT, symlink) is a change, numbered from 1 across all the run's processes. Each is written
 * to RELEASE_HOOK_DIR/changes as "N<TAB>CALL<TAB>PATH<TAB>FREED", PATH the entry it makes or
 * removes, FREED the name in the folder itself that it frees (a rename's source, a removal), or
 * "-". With RELEASE_HOOK_AT="N ACTION", at the Nth change:
 *   kill   sends SIGKILL to the process group before the call, as a crash would stop the run;
 *   save   once the call has freed its name, a user's file is saved there ("the user's file"),
 *          as a user could between two steps of the run, and the name written to
 *          RELEASE_HOOK_DIR/saved;
 *   stall  before the call, stalls as above: the case changes the world (the file system made
 *          read-only) and lets it go on.
 * The Nth change reached makes RELEASE_HOOK_DIR/reached, as above.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum verdict { PASS, FAIL, STALL };

/* The call that failed, its paths, so that the same call fails again. */
static char failed_call[8192];

/* Opens RELEASE_HOOK_DIR/FILE with FLAGS, by the system call: open itself is hooked. */
static int open_in(const char* dir, const char* file, int flags) {
    char path[PATH_MAX];

    snprintf(path, sizeof path, "%s/%s", dir, file);
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0644);
}

/* Takes the one firing of the hook: 0 if it has fired already. */
static int take(const char* dir) {
    int fd = open_in(dir, "reached", O_WRONLY | O_CREAT | O_EXCL);

    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

/* Says "ready" through the fifo, and goes on when told through the other. */
static void stall(void) {
    const char* dir = getenv("RELEASE_HOOK_DIR");
    char line[16];
    int fd;

    fd = open_in(dir, "ready", O_WRONLY);
    if (fd >= 0) {
        if (write(fd, "ready\n", 6) != 6)
            errno = 0;
        close(fd);
    }
    /* One line, read a byte at a time so that nothing after it is taken from the fifo. */
    fd = open_in(dir, "go", O_RDONLY);
    while (fd >= 0 && read(fd, line, 1) == 1 && line[0] != '\n')
        ;
    if (fd >= 0)
        close(fd);
}

/* Before the call on PATH (FROM, for a rename), by name: what to do with it. */
static enum verdict by_name(const char* call, const char* from, const char* path) {
    const char *hook = getenv("RELEASE_HOOK"), *dir = getenv("RELEASE_HOOK_DIR");
    const char* base = strrchr(path, '/');
    char want[64], name[256], action[32], key[sizeof failed_call];

    if (hook == NULL || dir == NULL || sscanf(hook, "%63s %255s %31s", want, name, action) != 3 ||
        strcmp(want, call) != 0)
        return PASS;
    base = base ? base + 1 : path;
    if (fnmatch(name, base, 0) != 0)
        return PASS;
    snprintf(key, sizeof key, "%s %s %s", call, from, path);
    if (failed_call[0] != '\0' && strcmp(key, failed_call) == 0)
        return FAIL;
    if (strcmp(action, "stall") == 0 && strcmp(call, "make") == 0) {
        if (take(dir))
            stall();
        return PASS;
    }
    if (strcmp(action, "stall") == 0)
        return STALL;
    if (!take(dir))
        return PASS;
    if (strcmp(action, "fail") == 0) {
        strcpy(failed_call, key);
        return FAIL;
    }
    kill(0, atoi(action));
    return PASS;
}

/*
 * The entry that PATH names, relative to folder DIRFD, as the system reaches its folder: its
 * folder's path, every link followed, then its last component. The folder stays as written where
 * it cannot be reached.
 */
static void entry_of(int dirfd, const char* path, char* folder, char* name) {
    char whole[2 * PATH_MAX], link[64], *slash;
    ssize_t length = 0;

    if (path[0] != '/') {
        if (dirfd == AT_FDCWD)
            snprintf(link, sizeof link, "/proc/self/cwd");
        else
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        length = readlink(link, whole, PATH_MAX - 1);
        if (length < 0)
            length = 0;
    }
    snprintf(whole + length, sizeof whole - (size_t)length, "/%s", path);
    while ((slash = strrchr(whole, '/')) != NULL && slash[1] == '\0' && slash != whole)
        *slash = '\0';
    slash = strrchr(whole, '/');
    snprintf(name, NAME_MAX + 1, "%s", slash + 1);
    *slash = '\0';
    if (realpath(whole[0] ? whole : "/", folder) == NULL)
        snprintf(folder, PATH_MAX, "%.*s", PATH_MAX - 1, whole[0] ? whole : "/");
}

/* Where an entry lies: outside the folder, in a folder below it, or in the folder itself. */
enum where { OUTSIDE, BELOW, TOP };

static enum where where_is(const char* folder) {
    const char* top = getenv("RELEASE_HOOK_FOLDER");
    size_t length = strlen(top);

    if (strcmp(folder, top) == 0)
        return TOP;
    if (strncmp(folder, top, length) == 0 && folder[length] == '/')
        return BELOW;
    return OUTSIDE;
}

/* A change counted: its number, and what the Nth change is to meet ("" for nothing). */
struct change {
    long number;
    char action[16];
    char freed[NAME_MAX + 1];
};

/*
 * Counts the call that makes or removes the entry PATH (from FROMDIR and FROM, for a rename) as a
 * change, where it lies in the folder; fills CHANGE, or leaves its number 0.
 */
static void count(const char* call, int fromdir, const char* from, int dirfd, const char* path,
                  struct change* change) {
    const char *dir = getenv("RELEASE_HOOK_DIR"), *at = getenv("RELEASE_HOOK_AT");
    char folder[PATH_MAX], name[NAME_MAX + 1], line[3 * PATH_MAX], text[32] = "";
    long wanted = 0;
    int fd, saved = errno;
    enum where where;

    change->number = 0;
    change->action[0] = '\0';
    change->freed[0] = '\0';
    if (dir == NULL || getenv("RELEASE_HOOK_FOLDER") == NULL)
        return;
    entry_of(dirfd, path, folder, name);
    where = where_is(folder);
    if (from != NULL) {
        char from_folder[PATH_MAX], from_name[NAME_MAX + 1];

        entry_of(fromdir, from, from_folder, from_name);
        if (where_is(from_folder) == TOP)
            snprintf(change->freed, sizeof change->freed, "%s", from_name);
        if (where == OUTSIDE)
            where = where_is(from_folder);
    } else if (strcmp(call, "remove") == 0 && where == TOP) {
        snprintf(change->freed, sizeof change->freed, "%s", name);
    }
    if (where == OUTSIDE) {
        errno = saved;
        return;
    }
    fd = open_in(dir, "count", O_RDWR | O_CREAT);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        errno = saved;
        return;
    }
    if (pread(fd, text, sizeof text - 1, 0) < 0)
        text[0] = '\0';
    change->number = atol(text) + 1;
    snprintf(text, sizeof text, "%ld\n", change->number);
    if (pwrite(fd, text, strlen(text), 0) < 0)
        errno = 0;
    snprintf(line, sizeof line, "%ld\t%s\t%s/%s\t%s\n", change->number, call, folder, name,
             change->freed[0] ? change->freed : "-");
    int log = open_in(dir, "changes", O_WRONLY | O_CREAT | O_APPEND);
    if (log >= 0) {
        if (write(log, line, strlen(line)) < 0)
            errno = 0;
        close(log);
    }
    close(fd);
    if (at != NULL && sscanf(at, "%ld %15s", &wanted, change->action) == 2 &&
        wanted == change->number && take(dir)) {
        if (strcmp(change->action, "kill") == 0)
            kill(0, SIGKILL);
        if (strcmp(change->action, "stall") == 0)
            stall();
    } else {
        change->action[0] = '\0';
    }
    errno = saved;
}

/* After the Nth change: a user's file saved at the name it freed, where the action says so. */
static void after(const struct change* change, int result) {
    const char* top = getenv("RELEASE_HOOK_FOLDER");
    char path[2 * PATH_MAX];
    int fd, saved = errno;

    if (result != 0 || strcmp(change->action, "save") != 0 || change->freed[0] == '\0')
        return;
    snprintf(path, sizeof path, "%s/%s", top, change->freed);
    fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, "the user's file\n", 16) != 16)
            errno = 0;
        close(fd);
        /* The name, which may be this run's own (a hidden folder's), for the case to look at. */
        fd = open_in(getenv("RELEASE_HOOK_DIR"), "saved", O_WRONLY | O_CREAT | O_TRUNC);
        if (fd >= 0) {
            if (write(fd, change->freed, strlen(change->freed)) < 0)
                errno = 0;
            close(fd);
        }
    }
    errno = saved;
}

/* KEY is the source a rename or a link names, which tells a retried call from another; FROM is
 * a rename's source only, as only a rename frees it. */
#define HOOKED(call, key, fromdir, from, dirfd, path, real, ...)                 \
    do {                                                                         \
        enum verdict verdict = by_name(call, key, path);                         \
        struct change change;                                                    \
        int result, saved;                                                       \
        if (verdict == FAIL) {                                                   \
            errno = EIO;                                                         \
            return -1;                                                           \
        }                                                                        \
        count(call, fromdir, from, dirfd, path, &change);                        \
        result = real(__VA_ARGS__);                                              \
        saved = errno;                                                           \
        after(&change, result < 0 ? -1 : 0);                                     \
        if (verdict == STALL && result == 0 && take(getenv("RELEASE_HOOK_DIR"))) \
            stall();                                                             \
        errno = saved;                                                           \
        return result;                                                           \
    } while (0)

#define REAL(type, name) ((type)dlsym(RTLD_NEXT, name))

int rename(const char* from, const char* to) {
    HOOKED("place", from, AT_FDCWD, from, AT_FDCWD, to,
           REAL(int (*)(const char*, const char*), "rename"), from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
    HOOKED("place", from, fromdir, from, todir, to,
           REAL(int (*)(int, const char*, int, const char*), "renameat"), fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
    HOOKED("place", from, fromdir, from, todir, to,
           REAL(int (*)(int, const char*, int, const char*, unsigned int), "renameat2"), fromdir,
           from, todir, to, flags);
}

int unlink(const char* path) {
    HOOKED("remove", "", AT_FDCWD, NULL, AT_FDCWD, path, REAL(int (*)(const char*), "unlink"),
           path);
}

int unlinkat(int dir, const char* path, int flags) {
    HOOKED("remove", "", AT_FDCWD, NULL, dir, path,
           REAL(int (*)(int, const char*, int), "unlinkat"), dir, path, flags);
}

int rmdir(const char* path) {
    HOOKED("remove", "", AT_FDCWD, NULL, AT_FDCWD, path, REAL(int (*)(const char*), "rmdir"), path);
}

/* A link frees nothing: its source is no freed name. */
int link(const char* from, const char* to) {
    HOOKED("place", from, AT_FDCWD, NULL, AT_FDCWD, to,
           REAL(int (*)(const char*, const char*), "link"), from, to);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
    HOOKED("place", from, fromdir, NULL, todir, to,
           REAL(int (*)(int, const char*, int, const char*, int), "linkat"), fromdir, from, todir,
           to, flags);
}

int symlink(const char* target, const char* path) {
    HOOKED("place", target, AT_FDCWD, NULL, AT_FDCWD, path,
           REAL(int (*)(const char*, const char*), "symlink"), target, path);
}

int symlinkat(const char* target, int dir, const char* path) {
    HOOKED("place", target, AT_FDCWD, NULL, dir, path,
           REAL(int (*)(const char*, int, const char*), "symlinkat"), target, dir, path);
}

int mkdir(const char* path, mode_t mode) {
    HOOKED("make", "", AT_FDCWD, NULL, AT_FDCWD, path, REAL(int (*)(const char*, mode_t), "mkdir"),
           path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
    HOOKED("make", "", AT_FDCWD, NULL, dir, path,
           REAL(int (*)(int, const char*, mode_t), "mkdirat"), dir, path, mode);
}

/* An open that may make a file is a change; any other open is not counted. */
#define OPENED(name, dir, path, flags)                                                             \
    do {                                                                                           \
        mode_t mode = 0;                                                                           \
        if ((flags) & (O_CREAT | O_TMPFILE)) {                                                     \
            va_list list;                                                                          \
            va_start(list, flags);                                                                 \
            mode = (mode_t)va_arg(list, int);                                                      \
            va_end(list);                                                                          \
        }                                                                                          \
        if (((flags)&O_CREAT) == 0)                                                                \
            return REAL(int (*)(int, const char*, int, mode_t), "openat")(dir, path, flags, mode); \
        HOOKED("create", "", AT_FDCWD, NULL, dir, path,                                            \
               REAL(int (*)(int, const char*, int, mode_t), name), dir, path, flags, mode);        \
    } while (0)

int openat(int dir, const char* path, int flags, ...) {
    OPENED("openat", dir, path, flags);
}

int openat64(int dir, const char* path, int flags, ...) {
    OPENED("openat64", dir, path, flags);
}

int open(const char* path, int flags, ...) {
    OPENED("openat", AT_FDCWD, path, flags);
}

int open64(const char* path, int flags, ...) {
    OPENED("openat64", AT_FDCWD, path, flags);
}

int creat(const char* path, mode_t mode) {
    HOOKED("create", "", AT_FDCWD, NULL, AT_FDCWD, path,
           REAL(int (*)(int, const char*, int, mode_t), "openat"), AT_FDCWD, path,
           O_WRONLY | O_CREAT | O_TRUNC, mode);
}
