/*
 * A preloaded library for tests/release_replace_check.sh: it lets a case name the step of a run it
 * breaks by the file the step acts on, whatever tool or language the step is written in. With
 * RELEASE_HOOK="CALL NAME ACTION" in the environment, the first call that puts a file at a name
 * (CALL place: rename, renameat, renameat2, link, linkat, by the name it makes) or removes one
 * (CALL remove: unlink, unlinkat, rmdir) or makes a folder (CALL make: mkdir, mkdirat) whose last
 * path component matches the pattern NAME, in any process of the run:
 *   fail   fails with EIO, doing nothing;
 *   SIGNAL (a number) sends SIGNAL to the process group, then acts;
 *   stall  acts and, once the call has succeeded, writes "ready" to the fifo RELEASE_HOOK_DIR/ready
 *          and waits for a line from RELEASE_HOOK_DIR/go; a make stalls before it acts, so that
 *          the case can take the name the run is about to make.
 * It fires once: the first to fire makes RELEASE_HOOK_DIR/reached, which keeps it from firing again
 * (in an undo of the step, say), and tells the case that its step was reached: one that never is
 * fails instead of passing unbroken. A failed call tried again as it was (mv tries a rename twice)
 * fails again.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum verdict { PASS, FAIL, STALL };

/* The call that failed, its paths, so that the same call fails again. */
static char failed_call[8192];

/* Opens RELEASE_HOOK_DIR/FILE with FLAGS; -1 if it cannot. */
static int open_in(const char* dir, const char* file, int flags) {
    char path[4096];

    snprintf(path, sizeof path, "%s/%s", dir, file);
    return open(path, flags | O_CLOEXEC, 0644);
}

/* Takes the one firing of the hook: 0 if it has fired already. */
static int take(const char* dir) {
    int fd = open_in(dir, "reached", O_WRONLY | O_CREAT | O_EXCL);

    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

static void stall(void);

/* Before the call on PATH (FROM, for a rename): what to do with it. */
static enum verdict before(const char* call, const char* from, const char* path) {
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

/* After a stalled call: say so, and go on when told. */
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

#define HOOKED(call, from, path, real, ...)                                      \
    do {                                                                         \
        enum verdict verdict = before(call, from, path);                         \
        int result, saved;                                                       \
        if (verdict == FAIL) {                                                   \
            errno = EIO;                                                         \
            return -1;                                                           \
        }                                                                        \
        result = real(__VA_ARGS__);                                              \
        saved = errno;                                                           \
        if (verdict == STALL && result == 0 && take(getenv("RELEASE_HOOK_DIR"))) \
            stall();                                                             \
        errno = saved;                                                           \
        return result;                                                           \
    } while (0)

#define REAL(type, name) ((type)dlsym(RTLD_NEXT, name))

int rename(const char* from, const char* to) {
    HOOKED("place", from, to, REAL(int (*)(const char*, const char*), "rename"), from, to);
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
    HOOKED("place", from, to, REAL(int (*)(int, const char*, int, const char*), "renameat"),
           fromdir, from, todir, to);
}

int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
    HOOKED("place", from, to,
           REAL(int (*)(int, const char*, int, const char*, unsigned int), "renameat2"), fromdir,
           from, todir, to, flags);
}

int unlink(const char* path) {
    HOOKED("remove", "", path, REAL(int (*)(const char*), "unlink"), path);
}

int unlinkat(int dir, const char* path, int flags) {
    HOOKED("remove", "", path, REAL(int (*)(int, const char*, int), "unlinkat"), dir, path, flags);
}

int rmdir(const char* path) {
    HOOKED("remove", "", path, REAL(int (*)(const char*), "rmdir"), path);
}

int link(const char* from, const char* to) {
    HOOKED("place", from, to, REAL(int (*)(const char*, const char*), "link"), from, to);
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
    HOOKED("place", from, to, REAL(int (*)(int, const char*, int, const char*, int), "linkat"),
           fromdir, from, todir, to, flags);
}

int mkdir(const char* path, mode_t mode) {
    HOOKED("make", "", path, REAL(int (*)(const char*, mode_t), "mkdir"), path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
    HOOKED("make", "", path, REAL(int (*)(int, const char*, mode_t), "mkdirat"), dir, path, mode);
}
