// A write error of tessalo.exe told in the user's language: each Windows build under Wine in a
// German and in a Japanese locale, standard output on a full disk. Standard error, a file, must
// get exactly the line that names a full disk as Wine 8 words it in that language, in UTF-8: not
// the English text (asked in the wrong language first), nor the ANSI code page's bytes
// (Windows-1252 for German, Shift JIS for Japanese).
//
// The console gets the same line as units (tested against a recorder in the unit tests of the
// Windows build). It is not tested here: Wine draws a console on a terminal in the character set
// of the Unix locale, and where that locale is not installed, every character outside ASCII as a
// question mark; Wine takes the user's language from the locale's name alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_process.h"
#include "support/windows_builds.h"

namespace {

struct Locale {
    const char* name;
    const char* value;  // of LC_ALL, from which Wine takes the user's language
    const char* line;   // standard error's, in UTF-8
};

const Locale kGerman = {.name = "German",
                        .value = "de_DE.UTF-8",
                        .line = "tessalo: write error: Datentr\xC3\xA4ger voll\r\n"};
// ディスクがいっぱいです
const Locale kJapanese = {.name = "Japanese",
                          .value = "ja_JP.UTF-8",
                          .line =
                              "tessalo: write error: "
                              "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF"
                              "\xE3\x81\x8C\xE3\x81\x84\xE3\x81\xA3\xE3\x81\xB1"
                              "\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x99\r\n"};

void PrintTo(const Locale& locale, std::ostream* os) {
    *os << locale.name;
}

class WriteError : public testing::TestWithParam<std::tuple<WindowsBuild, Locale>> {};

TEST_P(WriteError, TheReasonIsUtf8InTheUsersLanguage) {
    const auto& [build, locale] = GetParam();
    REQUIRE_WINDOWS_BUILD(build);
    // To a file rather than a pipe: the daemons that Wine may start keep inherited pipes open.
    char errFile[] = "/tmp/tessalo-write-error-XXXXXX";
    const int fd = ::mkstemp(errFile);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The shell's $0 is the file for standard error, "$@" the command.
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >/dev/full 2>\"$0\"",
                                        errFile};
    for (const std::string& word : UnderWine(build, locale.value)) {
        command.push_back(word);
    }
    command.insert(command.end(), {build.dir + "/tessalo.exe", "hi"});
    const RunResult run = RunProgram("/bin/sh", command, {.out = RunStdout::Null});
    std::ifstream file(errFile, std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    ::unlink(errFile);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(line, locale.line);
}

INSTANTIATE_TEST_SUITE_P(Locales, WriteError,
                         testing::Combine(testing::ValuesIn(WindowsBuilds()),
                                          testing::Values(kGerman, kJapanese)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
