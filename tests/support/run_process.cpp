#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <utility>

#include "support/argv_pointers.h"

namespace {

// Feeds standard input and drains standard output and standard error together, so that no pipe
// fills up while another is being waited on.
void Exchange(int inFd, const std::string& input, int outFd, int errFd, bool datagrams,
              RunResult& result) {
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string* targets[2] = {&result.out, &result.err};
    std::size_t sent = 0;
    if (input.empty()) {
        ::close(inFd);
        fds[2].fd = -1;
    }
    // Larger than any write the program makes, so that a packet is never cut.
    std::vector<char> buffer(1 << 20);
    const auto keep = [&](int i, ssize_t n) {
        targets[i]->append(buffer.data(), static_cast<std::size_t>(n));
        if (i == 0) {
            result.reads.push_back(static_cast<std::size_t>(n));
        }
    };
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        ::poll(fds, 3, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (n > 0) {
                    keep(i, n);
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
        }
        // A datagram socket never reads as ended. Once standard error has, the program has exited
        // and every datagram it sent is already queued here.
        if (datagrams && fds[1].fd < 0 && fds[0].fd >= 0) {
            ssize_t n = 0;
            while ((n = ::recv(fds[0].fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
                keep(0, n);
            }
            ::close(fds[0].fd);
            fds[0].fd = -1;
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(fds[2].fd, input.data() + sent, input.size() - sent);
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n < 0 || sent == input.size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0) {
        ::close(fds[2].fd);
    }
}

// Whether the process has ended; it is left for waitpid to collect.
bool Ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The write calls the process has made so far (syscw in /proc/PID/io), or -1 where the system
// does not count them.
long WriteCalls(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long count = 0;
    while (io >> key >> count) {
        if (key == "syscw:") {
            return count;
        }
    }
    return -1;
}

// Whether the process sleeps, waiting for something (state S in /proc/PID/stat, after the name in
// parentheses, which may itself hold blanks and parentheses). A process that asks a full
// non-blocking pipe again and again is refused at once every time, and never sleeps.
bool Asleep(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.compare(nameEnd, 3, ") S") == 0;
}

// Watches the program write until `outFd`'s pipe is full, then until the program is seen asleep,
// or has asked more than kWritesOnceFull times, or has ended. Nothing is read meanwhile, so the
// pipe stays full. Each look is at something the program does, never at a clock: the outcome
// is the same on a machine of any speed and load.
void WatchFullPipe(pid_t pid, int outFd, RunResult& result) {
    const int size = ::fcntl(outFd, F_GETPIPE_SZ);
    int queued = 0;
    while (::ioctl(outFd, FIONREAD, &queued) == 0 && queued < size) {
        if (Ended(pid)) {
            result.whileFull = WhileFull::Ended;
            return;
        }
        ::sched_yield();
    }
    const long atFull = WriteCalls(pid);
    if (atFull < 0) {
        result.whileFull = WhileFull::Unknown;
        return;
    }
    for (;;) {
        if (Ended(pid)) {
            result.whileFull = WhileFull::Ended;
            return;
        }
        // Asleep first: a count read after the program was seen asleep includes every write made
        // before that.
        const bool asleep = Asleep(pid);
        result.writesOnceFull = WriteCalls(pid) - atFull;
        if (result.writesOnceFull > kWritesOnceFull) {
            result.whileFull = WhileFull::KeptWriting;
            return;
        }
        if (asleep) {
            result.whileFull = WhileFull::Waited;
            return;
        }
        ::sched_yield();
    }
}

}  // namespace

RunResult RunProgram(const char* path, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
    const RunStdout mode = options.out;
    std::vector<const char*> argv = PointersTo(arguments);
    argv.push_back(nullptr);
    std::vector<const char*> environment;
    if (options.environment) {
        environment = PointersTo(*options.environment);
        environment.push_back(nullptr);
    }
    int in[2];
    int out[2];
    int err[2];
    RunResult result;
    // A child that exits before reading its input must not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    const bool socket = mode == RunStdout::Packets || mode == RunStdout::Datagrams;
    const bool outPiped =
        socket ? ::socketpair(AF_UNIX, mode == RunStdout::Packets ? SOCK_SEQPACKET : SOCK_DGRAM, 0,
                              out) == 0
               : ::pipe(out) == 0;
    if (::pipe(in) != 0 || !outPiped || ::pipe(err) != 0) {
        return result;
    }
    if (socket && options.sendBuffer > 0) {
        ::setsockopt(out[1], SOL_SOCKET, SO_SNDBUF, &options.sendBuffer, sizeof options.sendBuffer);
    }
    if (options.nonBlockingOut) {
        ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across exec
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(mode == RunStdout::Null ? ::open("/dev/null", O_WRONLY) : err[1], STDERR_FILENO);
        if (mode == RunStdout::Pipe || socket) {
            ::dup2(out[1], STDOUT_FILENO);
        } else if (mode == RunStdout::DevFull || mode == RunStdout::Null) {
            const char* sink = mode == RunStdout::DevFull ? "/dev/full" : "/dev/null";
            ::dup2(::open(sink, O_WRONLY), STDOUT_FILENO);
        } else {
            ::close(STDOUT_FILENO);
        }
        for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            if (fd > STDERR_FILENO) {
                ::close(fd);
            }
        }
        for (const auto& [resource, value] :
             {std::pair{RLIMIT_AS, options.addressSpace}, std::pair{RLIMIT_DATA, options.data},
              std::pair{RLIMIT_STACK, options.stack}}) {
            if (value != RLIM_INFINITY) {
                const rlimit limit{value, value};
                ::setrlimit(resource, &limit);
            }
        }
        if (options.environment) {
            ::execve(path, const_cast<char* const*>(argv.data()),
                     const_cast<char* const*>(environment.data()));
        } else {
            ::execv(path, const_cast<char* const*>(argv.data()));
        }
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (options.readOnceFull) {
        WatchFullPipe(pid, out[0], result);
    }
    Exchange(in[1], options.input, out[0], err[0], mode == RunStdout::Datagrams, result);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

RunResult RunEmulated(const std::vector<std::string>& emulator, const std::string& program,
                      const std::vector<std::string>& argv, const RunOptions& options) {
    if (emulator.empty()) {
        return RunProgram(program.c_str(), argv, options);
    }
    std::vector<std::string> command = emulator;
    // The limits go to the emulated program, as qemu's own options: the address space it may
    // use (-R) and the size of its stack (-s). Set on the qemu process they would bound qemu as
    // well: its translation buffer, placed differently from run to run, so that one address-space
    // limit starts the program on one run and not on the next. And qemu ignores the RLIMIT_AS and
    // RLIMIT_STACK that an emulated parent sets for its child.
    RunOptions hostOptions = options;
    if (options.addressSpace != RLIM_INFINITY) {
        command.insert(command.end(), {"-R", std::to_string(options.addressSpace)});
        hostOptions.addressSpace = RLIM_INFINITY;
    }
    if (options.stack != RLIM_INFINITY) {
        command.insert(command.end(), {"-s", std::to_string(options.stack)});
        hostOptions.stack = RLIM_INFINITY;
    }
    // Linux hands a program started with an empty vector one empty argument 0 (since 5.18), and
    // qemu cannot pass an empty vector on: it gets that one empty argument.
    command.insert(command.end(), {"-0", argv.empty() ? std::string() : argv[0], program});
    if (!argv.empty()) {
        command.insert(command.end(), argv.begin() + 1, argv.end());
    }
    return RunProgram(emulator[0].c_str(), command, hostOptions);
}
