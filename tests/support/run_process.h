// Runs a program with exact argument bytes and collects its output and exit status.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

// Null sends standard output and standard error to /dev/null: for a program that may leave
// daemons behind that hold on to whatever pipes they inherit (Wine does). Packets makes standard
// output a sequenced-packet socket and Datagrams a datagram socket, where each write arrives whole
// as one packet, so that the size of every write can be seen.
enum class RunStdout { Pipe, DevFull, Closed, Null, Packets, Datagrams };

// What the system hands the child besides its arguments.
struct RunOptions {
    RunStdout out = RunStdout::Pipe;
    rlim_t addressSpace = RLIM_INFINITY;  // RLIMIT_AS
    rlim_t data = RLIM_INFINITY;          // RLIMIT_DATA: the heap and private writable mappings
    rlim_t stack = RLIM_INFINITY;         // RLIMIT_STACK
    bool nonBlockingOut = false;          // the output pipe with O_NONBLOCK set, as shells leave it
    // The reader of standard output starts only once the pipe is full and it is known what the
    // program does about that (RunResult::whileFull).
    bool readOnceFull = false;
    int sendBuffer = 0;      // SO_SNDBUF of a socket as standard output, or 0
    std::string input = {};  // written to standard input
    // The child's whole environment, as NAME=value; without it the child gets this process's.
    std::optional<std::vector<std::string>> environment = {};
};

// What a program did with its output pipe full, before anything was read from it: watched in
// /proc, through its state and its count of write calls.
enum class WhileFull {
    NotWatched,   // readOnceFull not asked for
    Unknown,      // this system keeps no count of a process's write calls (/proc/PID/io)
    Waited,       // seen asleep, having asked at most kWritesOnceFull times
    KeptWriting,  // asked more often than that, and was never seen asleep in between
    Ended,        // ended before the pipe was full, or while it was
};

// A program that waits for room is refused once (EAGAIN) before it waits; the write that filled
// the pipe may be counted after the pipe is seen full.
constexpr long kWritesOnceFull = 2;

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 when the process did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    // The size of each read of standard output: on a socket, of each write.
    std::vector<std::size_t> reads;
    WhileFull whileFull = WhileFull::NotWatched;
    long writesOnceFull = 0;  // the write calls the program made once its output was full
};

// `argv` is passed as it is, argument 0 included.
RunResult RunProgram(const char* path, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

// Runs `program` with `argv` through `emulator`: qemu-user's command line, its options included,
// which hands the program `argv` unchanged (argument 0 by qemu's -0). Without an emulator, runs it
// as RunProgram does.
RunResult RunEmulated(const std::vector<std::string>& emulator, const std::string& program,
                      const std::vector<std::string>& argv, const RunOptions& options = {});
