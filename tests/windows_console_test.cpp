// tessalo.exe of each Windows build on a console: Wine gives a program whose standard output is a
// terminal a console, and draws that console on the terminal as UTF-8 with escape sequences of its
// own. Only the console path (WriteConsoleW) gets non-ASCII text there intact: bytes written to a
// console are read in its code page.
//
// Characters above U+FFFF are not tested here: Wine's console draws each as two U+FFFD even when it
// gets the whole pair in one call. The pipe tests cover pairs (and the console sink's unit tests
// show that no call splits one).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/row_name.h"
#include "support/run_terminal.h"
#include "support/usage_crlf.h"
#include "support/windows_builds.h"

namespace {

// Seconds after which a run on the terminal is taken as hung: many times what drawing the longest
// message takes with 32-bit code emulated on a slow machine.
constexpr int kHangLimit = 600;

// Wide enough that no line of the tests wraps: the console breaks lines at the terminal's width.
constexpr unsigned short kColumns = 32000;

// What the terminal shows, less the console's escape sequences (cursor hidden and shown, moves).
std::string WithoutEscapeSequences(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || i + 1 == bytes.size()) {
            text += bytes[i];
        } else if (bytes[i + 1] == '[') {  // CSI: parameters, then one final byte @ to ~
            i += 2;
            while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) {
                ++i;
            }
        } else if (bytes[i + 1] == ']') {  // OSC: up to BEL or ESC backslash
            i += 2;
            while (i < bytes.size() && bytes[i] != '\a' &&
                   !(bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '\\')) {
                ++i;
            }
            if (i < bytes.size() && bytes[i] == '\x1b') {
                ++i;
            }
        } else {
            ++i;  // ESC and one character
        }
    }
    return text;
}

std::string OnConsole(const WindowsBuild& build, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = UnderWine(build);
    argv.push_back(build.dir + "/tessalo.exe");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const TerminalRun run = RunOnTerminal(argv, kColumns, kHangLimit);
    EXPECT_FALSE(run.timedOut)
        << "the terminal was still open after " << kHangLimit
        << " s, a limit only for a hung run, with " << run.shown.size() << " bytes shown: "
        << (run.programEnded ? "the program had ended, and something it started (Wine's console, "
                               "or a Wine server this run started) still held the terminal"
                             : "the program had not ended");
    EXPECT_EQ(run.status, 0);
    return WithoutEscapeSequences(run.shown);
}

struct ConsoleCase {
    const char* name;
    std::vector<std::string> arguments;  // no blank or quote: Wine joins them into the raw line
    std::string shown;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleTable : public testing::TestWithParam<std::tuple<WindowsBuild, ConsoleCase>> {};

TEST_P(ConsoleTable, ShowsExactlyThis) {
    const auto& [build, c] = GetParam();
    REQUIRE_WINDOWS_BUILD(build);
    EXPECT_EQ(OnConsole(build, c.arguments), c.shown);
}

// A console draws control characters: a tab moves to the next multiple of 8, a carriage return to
// the start of the line, a backspace one back, and what follows overwrites what was there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTable,
    testing::Combine(
        testing::ValuesIn(WindowsBuilds()),
        testing::Values(
            ConsoleCase{"Latin",
                        {"Gr\xC3\xBC\xC3\x9F"
                         "e",
                         "\xC3\xA0\xC3\xA7\xC3\xB8\xC5\x93"},
                        "Gr\xC3\xBC\xC3\x9F"
                        "e \xC3\xA0\xC3\xA7\xC3\xB8\xC5\x93"},
            ConsoleCase{"Greek",
                        {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
                        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},
            ConsoleCase{"Cjk",
                        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC"},
                        "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC"},
            ConsoleCase{"TabAndLineEnd", {"+n", "say\\thi"}, "say     hiCR\r\n"},
            ConsoleCase{"LineFeedAsCarriageReturnAndLineFeed", {"a\\nb\\n"}, "a\r\nb\r\n"},
            ConsoleCase{"CarriageReturn", {"ab\\rc"}, "cb\b"},
            ConsoleCase{"Backspace", {"xy\\bz"}, "xz"},
            ConsoleCase{"BlankBackslashAndOthers", {"a\\sb\\\\c\\x"}, "a b\\c\\x"})),
    [](const auto& info) {
        return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
    });

class Console : public testing::TestWithParam<WindowsBuild> {};

TEST_P(Console, UsageTextInTextMode) {
    REQUIRE_WINDOWS_BUILD(GetParam());
    EXPECT_EQ(OnConsole(GetParam(), {}), UsageWithCrLf());
}

// Near the longest raw line (32,767 units, the name included): several console writes.
TEST_P(Console, LongMessageArrivesWhole) {
    REQUIRE_WINDOWS_BUILD(GetParam());
    std::string message;
    for (int i = 0; i < 30000; ++i) {
        message += i % 211 == 0   ? "\xE4\xB8\xAD"
                   : i % 97 == 0  ? "\xCE\xA9"
                   : i % 101 == 0 ? "\xC3\xA9"
                                  : std::string(1, static_cast<char>('a' + i % 26));
    }
    const std::string shown = OnConsole(GetParam(), {"+n", message});
    EXPECT_TRUE(shown == message + "CR\r\n") << shown.size() << " bytes shown";
}

INSTANTIATE_TEST_SUITE_P(Builds, Console, testing::ValuesIn(WindowsBuilds()),
                         RowName<WindowsBuild>);

}  // namespace
