/*
 * Starts a program as the child on a new pseudo-terminal, gathers what arrives at the master side
 * until the terminal closes or the deadline passes, then closes the master and collects the child,
 * by force if it still runs.
 */
#include "support/run_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "support/argv_pointers.h"

using Clock = std::chrono::steady_clock;

TerminalRun RunOnTerminal(const std::vector<std::string>& argv, unsigned short columns,
                          int seconds) {
    std::vector<const char*> pointers = PointersTo(argv);
    pointers.push_back(nullptr);
    // From all-zero flags, raw mode leaves output processing off, so a line feed is not turned
    // into CR LF.
    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = columns;
    int master = -1;
    TerminalRun run;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) {
        return run;
    }
    if (pid == 0) {
        ::execv(pointers[0], const_cast<char* const*>(pointers.data()));
        ::_exit(127);
    }
    // The terminal ends when its last holder closes it (read fails with EIO): the program, and
    // whatever draws the terminal for it, which may still write after the program has ended.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    char buffer[65536];
    for (;;) {
        // Taken anew on each pass, so that neither steady output nor an interrupted poll extends
        // the limit; less than a whole millisecond counts as 0 and ends the run.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            run.timedOut = true;
            break;
        }
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            run.shown.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(master);
    int status = 0;
    // Asked without waiting, and before the kill, which would make every child look ended.
    run.programEnded = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!run.programEnded) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // A child that SIGKILL ended has no exit code and gets -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
