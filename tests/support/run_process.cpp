#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "support/argv_pointers.h"

namespace {

// Feeds standard input and drains standard output and standard error together, so that no pipe
// fills up while another is being waited on.
void Exchange(int inFd, const std::string& input, int outFd, int errFd, RunResult& result) {
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string* targets[2] = {&result.out, &result.err};
    std::size_t sent = 0;
    if (input.empty()) {
        ::close(inFd);
        fds[2].fd = -1;
    }
    // Larger than any write the program makes, so that a packet is never cut.
    std::vector<char> buffer(1 << 20);
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        ::poll(fds, 3, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (n > 0) {
                    targets[i]->append(buffer.data(), static_cast<std::size_t>(n));
                    if (i == 0 && static_cast<std::size_t>(n) > result.largestRead) {
                        result.largestRead = static_cast<std::size_t>(n);
                    }
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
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
    const bool outPiped = mode == RunStdout::Packets
                              ? ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) == 0
                              : ::pipe(out) == 0;
    if (::pipe(in) != 0 || !outPiped || ::pipe(err) != 0) {
        return result;
    }
    if (options.nonBlockingOut) {
        ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across exec
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(mode == RunStdout::Null ? ::open("/dev/null", O_WRONLY) : err[1], STDERR_FILENO);
        if (mode == RunStdout::Pipe || mode == RunStdout::Packets) {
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
    if (options.readDelayMs > 0) {
        ::usleep(static_cast<useconds_t>(options.readDelayMs) * 1000);
    }
    Exchange(in[1], options.input, out[0], err[0], result);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}
