// The POSIX build and each Windows build (under Wine, started with the line that the POSIX build
// rebuilds from the same vector) write the same bytes, but that the Windows build writes each line
// feed as CR LF; and the linux-arm64 build (under qemu-user) writes the very same bytes as this
// one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/rebuild_line.h"
#include "support/argv_pointers.h"
#include "support/linux_arm64_build.h"
#include "support/run_process.h"
#include "support/utf8_strings.h"
#include "support/windows_builds.h"

namespace {

// What the Windows build writes for the bytes that the POSIX build writes: its standard output is
// in text mode, where each line feed goes out as CR LF and every other byte as it is (a carriage
// return of the message's own included).
std::string UnderWindowsLineEnds(const std::string& posixBytes) {
    std::string windows;
    for (const char byte : posixBytes) {
        windows += byte == '\n' ? "\r\n" : std::string(1, byte);
    }
    return windows;
}

// The pieces that matter: options, blanks, tabs, quotes, backslashes, escape letters and non-ASCII
// text (valid UTF-8, no line feed: one command line per line for the Windows launcher).
const std::vector<std::string> kPieces = {"-n", "+n", "-q",   " ", "  ",       "\t",
                                          "\"", "\\", "\\\\", "a", "n",        "t",
                                          "r",  "s",  "x",    "-", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                          "*",  "?"};

// Names as a user's system may spell them: blanks, tabs, backslashes, double quotes, an empty
// one. Each is one that Wine's start-up reads back from the rebuilt line. It reads the program
// name by the rule of the other arguments, so a name quoted as an argument (one holding a double
// quote) comes back whole; but a backslash before a closing quote escapes it there, so no name
// has a backslash at its end where the rebuilt line encloses it in quotes: Wine reads the line
// "my tools\" hi as the one name (my tools" hi). Microsoft's runtime, whose program-name rule the
// rebuilt line follows, reads every name without a double quote back: that is proved against the
// splitter in the rebuilt-line tests, and the process tests run such names.
const std::vector<std::string> kNames = {"tessalo",
                                         "my tools\\x.exe",
                                         "a b\\\\c",
                                         "x\t\\y",
                                         "C:\\dir x\\tessalo.exe",
                                         "",
                                         "tools\\",
                                         "\\",
                                         "te\"st",
                                         "a \"b",
                                         "a \"b\\",
                                         "\""};

// What two POSIX builds can be given besides: bytes that are no UTF-8 (a lone lead byte, a lone
// continuation byte, an overlong form, an encoded surrogate, a value beyond U+10FFFF), a line
// feed, and names that Wine reads back differently.
const std::vector<std::string> kPosixPieces = {
    "\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\n"};
const std::vector<std::string> kPosixNames = {"my tools\\", "\xFF\xFE x"};

std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Argument vectors of up to five arguments, each of up to four pieces, after one of the names:
// each name in turn leads the first vectors, then names are drawn at random.
std::vector<std::vector<std::string>> GenerateVectors(int count,
                                                      const std::vector<std::string>& pieces,
                                                      const std::vector<std::string>& names) {
    std::mt19937 random(4242);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> arguments(0, 5);
    std::uniform_int_distribution<int> length(0, 4);
    std::uniform_int_distribution<std::size_t> name(0, names.size() - 1);
    std::vector<std::vector<std::string>> vectors;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> argv = {static_cast<std::size_t>(i) < names.size()
                                             ? names[static_cast<std::size_t>(i)]
                                             : names[name(random)]};
        for (int a = arguments(random); a > 0; --a) {
            std::string argument;
            for (int k = length(random); k > 0; --k) {
                argument += pieces[piece(random)];
            }
            argv.push_back(argument);
        }
        vectors.push_back(argv);
    }
    return vectors;
}

std::string Shown(const std::vector<std::string>& argv) {
    std::string shown;
    for (const std::string& argument : argv) {
        shown += "[" + argument + "] ";
    }
    return shown;
}

// Fewer vectors for x86: the two builds share every line of the echo, so what the 32-bit one adds
// is its start-up and runtime, and where the kernel runs no 32-bit code each of its starts goes
// through an emulator and costs seconds.
int VectorsFor(const WindowsBuild& build) {
    return build.name == "x86" ? 20 : 300;
}

class Differential : public testing::TestWithParam<WindowsBuild> {};

TEST_P(Differential, PosixAndWindowsBuildsWriteTheSameBytes) {
    const WindowsBuild& build = GetParam();
    REQUIRE_WINDOWS_BUILD(build);
    const std::string launcher = build.dir + "/launch_lines.exe";
    const std::vector<std::vector<std::string>> vectors =
        GenerateVectors(VectorsFor(build), kPieces, kNames);
    std::string lines;
    for (const std::vector<std::string>& argv : vectors) {
        std::vector<std::u16string> units;
        for (const std::string& argument : argv) {
            units.push_back(DecodeString(argument));
        }
        const std::vector<const char16_t*> pointers = PointersTo(units);
        lines += EncodeString(RebuildCommandLine(static_cast<std::int32_t>(pointers.size()),
                                                 pointers.data())) +
                 "\n";
    }
    // Wine reports through a file: the daemons it may start keep inherited pipes open.
    char results[] = "/tmp/tessalo-differential-XXXXXX";
    const int fd = ::mkstemp(results);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::vector<std::string> command = UnderWine(build);
    command.insert(command.end(), {launcher, std::string("Z:") + results});
    const RunResult run =
        RunProgram(command[0].c_str(), command, {.out = RunStdout::Null, .input = lines});
    ASSERT_EQ(run.status, 0);
    std::ifstream file(results, std::ios::binary);
    const std::string windowsOut((std::istreambuf_iterator<char>(file)), {});
    ::unlink(results);

    std::size_t at = 0;
    for (const std::vector<std::string>& argv : vectors) {
        const RunResult posix = RunProgram(TESSALO_PATH, argv);
        const std::size_t header = windowsOut.find('\n', at);
        ASSERT_NE(header, std::string::npos);
        std::istringstream fields(windowsOut.substr(at, header - at));
        unsigned long status = 0;
        std::size_t size = 0;
        std::size_t errSize = 0;
        fields >> status >> size >> errSize;
        const std::string written = windowsOut.substr(header + 1, size);
        const std::string errors = windowsOut.substr(header + 1 + size, errSize);
        at = header + 1 + size + errSize;
        EXPECT_EQ(status, static_cast<unsigned long>(posix.status)) << Shown(argv) << errors;
        EXPECT_EQ(written, UnderWindowsLineEnds(posix.out)) << Shown(argv);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Differential, testing::ValuesIn(WindowsBuilds()),
                         [](const auto& info) { return info.param.name; });

// The same bytes and status from both architectures: for the vectors that the Windows builds get,
// and for as many again with any bytes in them. A start under qemu-user takes some 10 ms.
TEST(Arm64Differential, WritesTheSameBytesAsThisBuild) {
    const LinuxArm64Build build = FindLinuxArm64Build();
    REQUIRE_LINUX_ARM64_BUILD(build);
    std::vector<std::vector<std::string>> vectors = GenerateVectors(300, kPieces, kNames);
    const std::vector<std::vector<std::string>> anyBytes =
        GenerateVectors(300, Joined(kPieces, kPosixPieces), Joined(kNames, kPosixNames));
    vectors.insert(vectors.end(), anyBytes.begin(), anyBytes.end());
    for (const std::vector<std::string>& argv : vectors) {
        const RunResult here = RunProgram(TESSALO_PATH, argv);
        const RunResult arm64 = RunEmulated(build.emulator, build.program, argv);
        EXPECT_EQ(arm64.status, here.status) << Shown(argv);
        EXPECT_EQ(arm64.out, here.out) << Shown(argv);
        EXPECT_EQ(arm64.err, here.err) << Shown(argv);
    }
}

}  // namespace
