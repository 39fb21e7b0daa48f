#include "platform/posix/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "echo/usage.h"
#include "fd_recorder.h"
#include "platform/posix/report.h"
#include "support/allocation_probe.h"

namespace {

// A temporary file standing in for standard output or standard error.
class Capture {
  public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() { std::fclose(file_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    int fd() const { return fileno(file_); }
    std::string Read() const {
        std::string bytes;
        char buffer[4096];
        ssize_t n = 0;
        ::lseek(fd(), 0, SEEK_SET);
        while ((n = ::read(fd(), buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

  private:
    std::FILE* file_;
};

int RunArgs(const std::vector<const char*>& argv, int outFd, int errFd) {
    return RunPosix(static_cast<int>(argv.size()), argv.data(), outFd, errFd);
}

TEST(RunPosix, EchoesTheRebuiltLine) {
    Capture out;
    Capture err;
    EXPECT_EQ(RunArgs({"tessalo", "+n", "a  b", "c\xff"}, out.fd(), err.fd()), 0);
    EXPECT_EQ(out.Read(),
              "\"a  b\" c\xff"
              "CR\n");
    EXPECT_EQ(err.Read(), "");
}

// The writes of a whole run, made for real: a message or the usage text that fits in the block in
// one write, a longer message in full blocks.
TEST(RunPosix, WritesEachBlockInOneWrite) {
    const std::string longArgument(150000, 'x');
    struct Case {
        const char* name;
        std::vector<const char*> argv;
        std::vector<std::size_t> writes;
    };
    for (const Case& c :
         {Case{"UsageText", {"tessalo"}, {std::strlen(UsageText) + 1}},
          Case{"ShortMessage", {"tessalo", "+n", "hello", "world"}, {14}},
          Case{
              "ThreeBlocks", {"tessalo", longArgument.c_str()}, {65536, 65536, 150000 - 131072}}}) {
        Capture out;
        Capture err;
        const FdRecording recording(FdMode::kWatched);
        EXPECT_EQ(RunArgs(c.argv, out.fd(), err.fd()), 0);
        EXPECT_EQ(FdRecorder::Shared().WriteSizes(), c.writes) << c.name;
        EXPECT_EQ(FdRecorder::Shared().Taken(), out.Read()) << c.name;
    }
}

TEST(RunPosix, ExhaustedMemoryWritesNothingAndFails) {
    const std::vector<const char*> argv = {"tessalo", "-q", "+n", "some message"};
    // Every allocation of a run in turn is made to fail, up to the first run that makes them all.
    // A run makes a handful; one that still fails after this many keeps allocating.
    constexpr long kMostAllocations = 1000;
    long failAfter = 0;
    for (; failAfter <= kMostAllocations; ++failAfter) {
        Capture out;
        Capture err;
        int status = 0;
        long allocations = 0;
        {
            ProbeScope probe(failAfter);
            status = RunArgs(argv, out.fd(), err.fd());
            allocations = Probe().allocations;
            EXPECT_EQ(Probe().allocations, Probe().releases);
        }
        if (status == 0) {
            EXPECT_EQ(allocations, failAfter) << "a run with no failure ends the loop";
            EXPECT_EQ(out.Read(), "some messageCR\n");
            break;
        }
        ASSERT_EQ(status, 1) << "allocation " << failAfter << " failed";
        EXPECT_EQ(out.Read(), "") << "allocation " << failAfter << " failed";
        EXPECT_EQ(err.Read(), "tessalo: memory exhausted\n")
            << "allocation " << failAfter << " failed";
    }
    EXPECT_LE(failAfter, kMostAllocations)
        << "every run failed: the run asks for memory more than " << kMostAllocations << " times";
}

TEST(RunPosix, FailedWritesAreReported) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    constexpr int kClosed = -1;
    struct Case {
        int fd;
        const char* reason;
    };
    for (const Case c :
         {Case{full, "No space left on device"}, Case{kClosed, "Bad file descriptor"}}) {
        for (const std::vector<const char*>& argv :
             {std::vector<const char*>{"tessalo", "hi"}, std::vector<const char*>{"tessalo"}}) {
            Capture err;
            // Closed for certain: the number just given out and taken back, after the last file
            // this test opens. A fixed number may be open in whatever started the tests, which
            // passes its descriptors on.
            int out = c.fd;
            if (out == kClosed) {
                out = ::dup(full);
                ASSERT_GE(out, 0);
                ::close(out);
            }
            EXPECT_EQ(RunArgs(argv, out, err.fd()), 1);
            EXPECT_EQ(err.Read(), std::string("tessalo: write error: ") + c.reason + "\n");
        }
    }
    ::close(full);
}

// The units an escape writes one at a time, then a character on each side of a bound of UTF-8 or
// an escaped byte (after an unknown escape, it is written one at a time too), at every offset in
// a run of ASCII: the output's short way for ASCII and its way for the others take turns.
TEST(RunPosix, EveryBoundaryAfterAnEscapeAtEveryOffset) {
    const std::string characters[] = {"\x7F",
                                      "\xC2\x80",
                                      "\xDF\xBF",
                                      "\xE0\xA0\x80",
                                      "\xEF\xBF\xBF",
                                      "\xF0\x90\x80\x80",
                                      "\xF4\x8F\xBF\xBF",
                                      "\x80",
                                      "\xFF",
                                      "\xC3",
                                      "\xED\xA0\x80"};
    struct Escape {
        const char* source;
        const char* written;
    };
    const Escape escapes[] = {{"\\t", "\t"}, {"\\\\", "\\"}, {"\\", "\\"}, {"", ""}};
    // Each message is far smaller than a pipe holds: written whole, then read back without
    // waiting, so that a run that wrote nothing fails instead of hanging.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
    const auto take = [&] {
        char buffer[256];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    };
    Capture err;
    for (const std::string& character : characters) {
        for (const Escape& escape : escapes) {
            for (std::size_t before = 0; before <= 40; ++before) {
                for (const std::size_t after : {0, 1, 20}) {
                    for (const bool newline : {false, true}) {
                        const std::string letters(before, 'a');
                        const std::string tail(after, 'z');
                        const std::string message = letters + escape.source + character + tail;
                        const char* const argv[] = {"tessalo", newline ? "+n" : "-n",
                                                    message.c_str()};
                        ASSERT_EQ(RunPosix(3, argv, pipeEnds[1], err.fd()), 0);
                        ASSERT_EQ(take(), letters + escape.written + character + tail +
                                              (newline ? "CR\n" : ""))
                            << message;
                    }
                }
            }
        }
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(err.Read(), "");
}

// A report is one line of at most 255 bytes, built in place: a reason too long for it is cut, and
// the line still ends with its line feed.
TEST(Report, OneLineWhateverTheLengthOfTheReason) {
    const std::string head = "tessalo: write error: ";
    const std::size_t room = 255 - head.size() - 1;
    for (const std::size_t length : {std::size_t{0}, room - 1, room, room + 1, std::size_t{400}}) {
        std::string reason;
        for (std::size_t i = 0; i < length; ++i) {
            reason += static_cast<char>('a' + i % 26);
        }
        Capture err;
        Report(err.fd(), "write error: ", reason.c_str());
        EXPECT_EQ(err.Read(), head + reason.substr(0, room) + "\n") << length << " bytes of reason";
    }
}

}  // namespace
