// Paired whole-process timing: each round runs every command once, in turn, so that the machine's
// drift falls on all of them alike; prints the median wall time of each command and its ratio to
// the first. Commands are given as files holding their argument vectors, NUL-separated, which
// lets a command line of megabytes through (hyperfine takes a command as one argument, and the
// kernel limits one argument to 128 KiB).
//
//   paired [--pipe] ROUNDS NAME=FILE [NAME=FILE ...]
//
// Output goes to /dev/null, or with --pipe through a pipe that this program reads to its end, as
// a shell pipeline would: then every write costs what it costs a writer whose reader keeps up.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/argv_pointers.h"

extern char** environ;

namespace {

struct Command {
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> times;
};

Command Load(const std::string& argument) {
    const std::size_t eq = argument.find('=');
    std::ifstream file(argument.substr(eq + 1), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    Command command{argument.substr(0, eq), {}, {}};
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        command.argv.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return command;
}

double RunOnce(const Command& command, bool pipeOut) {
    std::vector<const char*> argv = PointersTo(command.argv);
    argv.push_back(nullptr);
    int ends[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeOut && ::pipe(ends) == 0) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr,
                                    const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (ends[1] >= 0) {
        ::close(ends[1]);
        static char sink[1 << 16];
        while (::read(ends[0], sink, sizeof sink) > 0) {
        }
        ::close(ends[0]);
    }
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const bool pipeOut = argc > 1 && std::string(argv[1]) == "--pipe";
    const int first = pipeOut ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: paired [--pipe] ROUNDS NAME=FILE [NAME=FILE ...]\n");
        return 2;
    }
    const int rounds = std::stoi(argv[first]);
    std::vector<Command> commands;
    for (int i = first + 1; i < argc; ++i) {
        commands.push_back(Load(argv[i]));
    }
    for (int round = -rounds / 10; round < rounds; ++round) {  // the first tenth warms up
        for (Command& command : commands) {
            const double ms = RunOnce(command, pipeOut);
            if (round >= 0) {
                command.times.push_back(ms);
            }
        }
    }
    const double base = Median(commands[0].times);
    std::printf("| command | median (ms) | ratio |\n|---|---:|---:|\n");
    for (const Command& command : commands) {
        const double median = Median(command.times);
        std::printf("| %s | %.3f | %.2f |\n", command.name.c_str(), median, median / base);
    }
    return 0;
}
