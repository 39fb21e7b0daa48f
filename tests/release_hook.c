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

/* The calls a case names a step by, as RELEASE_HOOK and the changes file spell them. */
enum call { PLACE, REMOVE, MAKE, CREATE };
static const char* const call_names[] = {"place", "remove", "make", "create"};

/* What a fault does where it is reached. */
enum action { NOTHING, FAIL_IT, STALL_IT, SIGNAL_IT, KILL_IT, SAVE_IT };

/*
 * The settings, read from the environment once, as the library is loaded into a process, so that
 * no hooked call parses them. Set there and only read afterwards.
 */
static struct {
    const char* dir;    /* RELEASE_HOOK_DIR; NULL: the hook does nothing */
    const char* folder; /* RELEASE_HOOK_FOLDER; NULL: nothing is counted */
    int by_name;        /* RELEASE_HOOK was given, and read */
    enum call call;
    char name[256];
    enum action name_action; /* FAIL_IT, STALL_IT or SIGNAL_IT */
    int signal;              /* for SIGNAL_IT */
    long at;                 /* RELEASE_HOOK_AT's number; 0: none */
    enum action at_action;   /* KILL_IT, STALL_IT or SAVE_IT */
} hook;

static int call_named(const char* word, enum call* call) {
    for (size_t i = 0; i < sizeof call_names / sizeof call_names[0]; i++) {
        if (strcmp(word, call_names[i]) == 0) {
            *call = (enum call)i;
            return 1;
        }
    }
    return 0;
}

/* WORD as an action: fail, stall, kill, save, or a signal's number (SIGNAL_IT, in *NUMBER_OUT). */
static enum action action_named(const char* word, int* number_out) {
    char* end;
    long number;

    if (strcmp(word, "fail") == 0)
        return FAIL_IT;
    if (strcmp(word, "stall") == 0)
        return STALL_IT;
    if (strcmp(word, "kill") == 0)
        return KILL_IT;
    if (strcmp(word, "save") == 0)
        return SAVE_IT;
    number = strtol(word, &end, 10);
    if (end == word || *end != '\0' || number <= 0 || number >= NSIG)
        return NOTHING;
    *number_out = (int)number;
    return SIGNAL_IT;
}

/* A setting that cannot be read leaves its part of the hook off: its case then fails, never
 * reached, rather than passing unbroken. */
__attribute__((constructor)) static void read_settings(void) {
    const char *by_name = getenv("RELEASE_HOOK"), *at = getenv("RELEASE_HOOK_AT");
    char call[16], action[32];
    int number = 0;

    hook.dir = getenv("RELEASE_HOOK_DIR");
    hook.folder = getenv("RELEASE_HOOK_FOLDER");
    if (by_name != NULL && sscanf(by_name, "%15s %255s %31s", call, hook.name, action) == 3 &&
        call_named(call, &hook.call)) {
        hook.name_action = action_named(action, &number);
        hook.signal = number;
        hook.by_name = hook.name_action == FAIL_IT || hook.name_action == STALL_IT ||
                       hook.name_action == SIGNAL_IT;
    }
    if (at != NULL && sscanf(at, "%ld %31s", &hook.at, action) == 2) {
        hook.at_action = action_named(action, &number);
        if (hook.at_action != KILL_IT && hook.at_action != STALL_IT && hook.at_action != SAVE_IT)
            hook.at = 0;
    }
}

/*
 * The one piece of state: the call that failed, its paths, so that the same call tried again
 * fails again (mv tries a rename twice), where the hook has already fired and would let it by.
 */
static char failed_call[8192];

/* Opens RELEASE_HOOK_DIR/FILE with FLAGS, by the system call: open itself is hooked. */
static int open_in(const char* file, int flags) {
    char path[PATH_MAX];

    snprintf(path, sizeof path, "%s/%s", hook.dir, file);
    return (int)syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0644);
}

/* Takes the one firing of the hook: 0 if it has fired already. */
static int take(void) {
    int fd = open_in("reached", O_WRONLY | O_CREAT | O_EXCL);

    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

/* Says "ready" through the fifo, and goes on when told through the other. */
static void stall(void) {
    char line[16];
    int fd;

    fd = open_in("ready", O_WRONLY);
    if (fd >= 0) {
        if (write(fd, "ready\n", 6) != 6)
            errno = 0;
        close(fd);
    }
    /* One line, read a byte at a time so that nothing after it is taken from the fifo. */
    fd = open_in("go", O_RDONLY);
    while (fd >= 0 && read(fd, line, 1) == 1 && line[0] != '\n')
        ;
    if (fd >= 0)
        close(fd);
}

/* Before CALL on PATH (naming SOURCE, for a rename or a link), by name: what to do with it. */
static enum verdict by_name(enum call call, const char* source, const char* path) {
    const char* base = strrchr(path, '/');
    char key[sizeof failed_call];

    if (!hook.by_name || hook.dir == NULL || hook.call != call)
        return PASS;
    base = base ? base + 1 : path;
    if (fnmatch(hook.name, base, 0) != 0)
        return PASS;
    snprintf(key, sizeof key, "%s %s %s", call_names[call], source, path);
    if (failed_call[0] != '\0' && strcmp(key, failed_call) == 0)
        return FAIL;
    if (hook.name_action == STALL_IT && call == MAKE) {
        if (take())
            stall();
        return PASS;
    }
    if (hook.name_action == STALL_IT)
        return STALL;
    if (!take())
        return PASS;
    if (hook.name_action == FAIL_IT) {
        snprintf(failed_call, sizeof failed_call, "%s", key);
        return FAIL;
    }
    kill(0, hook.signal);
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
    size_t length = strlen(hook.folder);

    if (strcmp(folder, hook.folder) == 0)
        return TOP;
    if (strncmp(folder, hook.folder, length) == 0 && folder[length] == '/')
        return BELOW;
    return OUTSIDE;
}

/* A change counted: its number, and what the Nth change is to meet (NOTHING for the others). */
struct change {
    long number;
    enum action action;
    char freed[NAME_MAX + 1];
};

/*
 * The name a call takes its entry from: a rename's or a link's source (NAME, in folder DIR),
 * which tells a retried call from another; FREES where the call frees that name, as a rename
 * does and a link does not.
 */
struct source {
    int dir;
    const char* name;
    int frees;
};

#define NO_SOURCE ((struct source){AT_FDCWD, "", 0})
#define MOVED_FROM(dir, name) ((struct source){(dir), (name), 1})
#define LINKED_FROM(dir, name) ((struct source){(dir), (name), 0})

/*
 * Counts CALL, which makes or removes the entry PATH (from SOURCE, for a rename), as a change,
 * where it lies in the folder; fills CHANGE, or leaves its number 0.
 */
static void count(enum call call, struct source source, int dirfd, const char* path,
                  struct change* change) {
    char folder[PATH_MAX], name[NAME_MAX + 1], line[3 * PATH_MAX], text[32] = "";
    int fd, saved = errno;
    enum where where;

    change->number = 0;
    change->action = NOTHING;
    change->freed[0] = '\0';
    if (hook.dir == NULL || hook.folder == NULL)
        return;
    entry_of(dirfd, path, folder, name);
    where = where_is(folder);
    if (source.frees) {
        char from_folder[PATH_MAX], from_name[NAME_MAX + 1];

        entry_of(source.dir, source.name, from_folder, from_name);
        if (where_is(from_folder) == TOP)
            snprintf(change->freed, sizeof change->freed, "%s", from_name);
        if (where == OUTSIDE)
            where = where_is(from_folder);
    } else if (call == REMOVE && where == TOP) {
        snprintf(change->freed, sizeof change->freed, "%s", name);
    }
    if (where == OUTSIDE) {
        errno = saved;
        return;
    }
    fd = open_in("count", O_RDWR | O_CREAT);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        errno = saved;
        return;
    }
    if (pread(fd, text, sizeof text - 1, 0) < 0)
        text[0] = '\0';
    change->number = strtol(text, NULL, 10) + 1;
    snprintf(text, sizeof text, "%ld\n", change->number);
    if (pwrite(fd, text, strlen(text), 0) < 0)
        errno = 0;
    snprintf(line, sizeof line, "%ld\t%s\t%s/%s\t%s\n", change->number, call_names[call], folder,
             name, change->freed[0] ? change->freed : "-");
    int log = open_in("changes", O_WRONLY | O_CREAT | O_APPEND);
    if (log >= 0) {
        if (write(log, line, strlen(line)) < 0)
            errno = 0;
        close(log);
    }
    close(fd);
    if (hook.at == change->number && take()) {
        change->action = hook.at_action;
        if (change->action == KILL_IT)
            kill(0, SIGKILL);
        if (change->action == STALL_IT)
            stall();
    }
    errno = saved;
}

/* After the Nth change: a user's file saved at the name it freed, where the action says so. */
static void after(const struct change* change, int result) {
    char path[2 * PATH_MAX];
    int fd, saved = errno;

    if (result != 0 || change->action != SAVE_IT || change->freed[0] == '\0')
        return;
    snprintf(path, sizeof path, "%s/%s", hook.folder, change->freed);
    fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, "the user's file\n", 16) != 16)
            errno = 0;
        close(fd);
        /* The name, which may be this run's own (a hidden folder's), for the case to look at. */
        fd = open_in("saved", O_WRONLY | O_CREAT | O_TRUNC);
        if (fd >= 0) {
            if (write(fd, change->freed, strlen(change->freed)) < 0)
                errno = 0;
            close(fd);
        }
    }
    errno = saved;
}

/* CALL of PATH, in folder DIRFD, from FROM_WHERE (a struct source), by REAL with its arguments. */
#define HOOKED(call, from_where, dirfd, path, real, ...)          \
    do {                                                          \
        struct source source_ = (from_where);                     \
        enum verdict verdict = by_name(call, source_.name, path); \
        struct change change;                                     \
        int result, saved;                                        \
        if (verdict == FAIL) {                                    \
            errno = EIO;                                          \
            return -1;                                            \
        }                                                         \
        count(call, source_, dirfd, path, &change);               \
        result = real(__VA_ARGS__);                               \
        saved = errno;                                            \
        after(&change, result < 0 ? -1 : 0);                      \
        if (verdict == STALL && result == 0 && take())            \
            stall();                                              \
        errno = saved;                                            \
        return result;                                            \
    } while (0)

#define REAL(type, name) ((type)dlsym(RTLD_NEXT, name))

int rename(const char* from, const char* to) {
    HOOKED(PLACE, MOVED_FROM(AT_FDCWD, from), AT_FDCWD, to,
           REAL(int (*)(const char*, const char*), "rename"), from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
    HOOKED(PLACE, MOVED_FROM(fromdir, from), todir, to,
           REAL(int (*)(int, const char*, int, const char*), "renameat"), fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
    HOOKED(PLACE, MOVED_FROM(fromdir, from), todir, to,
           REAL(int (*)(int, const char*, int, const char*, unsigned int), "renameat2"), fromdir,
           from, todir, to, flags);
}

int unlink(const char* path) {
    HOOKED(REMOVE, NO_SOURCE, AT_FDCWD, path, REAL(int (*)(const char*), "unlink"), path);
}

int unlinkat(int dir, const char* path, int flags) {
    HOOKED(REMOVE, NO_SOURCE, dir, path, REAL(int (*)(int, const char*, int), "unlinkat"), dir,
           path, flags);
}

int rmdir(const char* path) {
    HOOKED(REMOVE, NO_SOURCE, AT_FDCWD, path, REAL(int (*)(const char*), "rmdir"), path);
}

/* A link frees nothing: its source is no freed name. */
int link(const char* from, const char* to) {
    HOOKED(PLACE, LINKED_FROM(AT_FDCWD, from), AT_FDCWD, to,
           REAL(int (*)(const char*, const char*), "link"), from, to);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
    HOOKED(PLACE, LINKED_FROM(fromdir, from), todir, to,
           REAL(int (*)(int, const char*, int, const char*, int), "linkat"), fromdir, from, todir,
           to, flags);
}

int symlink(const char* target, const char* path) {
    HOOKED(PLACE, LINKED_FROM(AT_FDCWD, target), AT_FDCWD, path,
           REAL(int (*)(const char*, const char*), "symlink"), target, path);
}

int symlinkat(const char* target, int dir, const char* path) {
    HOOKED(PLACE, LINKED_FROM(AT_FDCWD, target), dir, path,
           REAL(int (*)(const char*, int, const char*), "symlinkat"), target, dir, path);
}

int mkdir(const char* path, mode_t mode) {
    HOOKED(MAKE, NO_SOURCE, AT_FDCWD, path, REAL(int (*)(const char*, mode_t), "mkdir"), path,
           mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
    HOOKED(MAKE, NO_SOURCE, dir, path, REAL(int (*)(int, const char*, mode_t), "mkdirat"), dir,
           path, mode);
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
        HOOKED(CREATE, NO_SOURCE, dir, path, REAL(int (*)(int, const char*, int, mode_t), name),   \
               dir, path, flags, mode);                                                            \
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
    HOOKED(CREATE, NO_SOURCE, AT_FDCWD, path,
           REAL(int (*)(int, const char*, int, mode_t), "openat"), AT_FDCWD, path,
           O_WRONLY | O_CREAT | O_TRUNC, mode);
}
