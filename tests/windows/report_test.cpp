// The line on standard error, seen through the recorders linked in place of the two write calls:
// a console gets the units and anything else UTF-8, whatever the language of the reason, and the
// whole line goes out in one call. The reasons are what a German or a Japanese Windows says.
#include "platform/windows/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "windows/call_recorder.h"
#include "windows/known_reasons.h"

namespace {

using ConsoleRecording = CallRecording<char16_t>;
using ByteRecording = CallRecording<char>;

const wchar_t* Wide(const std::u16string& units) {
    return reinterpret_cast<const wchar_t*>(units.c_str());
}

struct ReportCase {
    const char* name;
    const char* what;
    std::u16string reason;
    std::u16string console;  // the units a console gets
    std::string bytes;       // the bytes a file or a pipe gets
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, ReachesAConsoleAsUnits) {
    const ConsoleRecording recording;
    ReportOnConsole(nullptr, GetParam().what, Wide(GetParam().reason));
    ASSERT_EQ(recording->calls.size(), 1u);
    EXPECT_TRUE(recording->calls[0] == GetParam().console);
}

TEST_P(ReportLine, ReachesAFileOrAPipeAsUtf8) {
    const ByteRecording recording;
    ReportAsBytes(nullptr, GetParam().what, Wide(GetParam().reason));
    ASSERT_EQ(recording->calls.size(), 1u);
    EXPECT_EQ(recording->calls[0], GetParam().bytes);
}

// The longest reason there can be, of characters that take the most bytes.
const std::u16string kLongest(kReasonUnits - 1, u'\u4E2D');
std::string LongestAsUtf8() {
    std::string bytes;
    for (DWORD i = 0; i + 1 < kReasonUnits; ++i) {
        bytes += "\xE4\xB8\xAD";
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLine,
    testing::Values(
        ReportCase{.name = "MemoryExhausted",
                   .what = "memory exhausted",
                   .reason = u"",
                   .console = u"tessalo: memory exhausted\r\n",
                   .bytes = "tessalo: memory exhausted\r\n"},
        // ERROR_DISK_FULL
        ReportCase{
            .name = "German",
            .what = "write error: ",
            .reason = u"Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend Speicherplatz vorhanden",
            .console = u"tessalo: write error: Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend "
                       u"Speicherplatz vorhanden\r\n",
            .bytes = "tessalo: write error: Auf dem Datentr\xC3\xA4ger ist nicht gen\xC3\xBCgend "
                     "Speicherplatz vorhanden\r\n"},
        // ERROR_BROKEN_PIPE: パイプは終了しました
        ReportCase{.name = "Japanese",
                   .what = "write error: ",
                   .reason = u"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F",
                   .console = u"tessalo: write error: "
                              u"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F\r\n",
                   .bytes = "tessalo: write error: "
                            "\xE3\x83\x91\xE3\x82\xA4\xE3\x83\x97\xE3\x81\xAF\xE7\xB5\x82"
                            "\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\r\n"},
        ReportCase{
            .name = "PairAndLoneSurrogates",
            .what = "write error: ",
            .reason = u"a\xD800 \U0001F600 \xDC00z",
            .console = u"tessalo: write error: a\xD800 \U0001F600 \xDC00z\r\n",
            .bytes = "tessalo: write error: a\xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBDz\r\n"},
        ReportCase{.name = "LongestReason",
                   .what = "write error: ",
                   .reason = kLongest,
                   .console = u"tessalo: write error: " + kLongest + u"\r\n",
                   .bytes = "tessalo: write error: " + LongestAsUtf8() + "\r\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

std::wstring Described(DWORD error) {
    wchar_t reason[kReasonUnits];
    DescribeError(error, reason);
    return reason;
}

// How the system's messages end, as FormatMessageW gives them without the width mask: a full stop
// and a line end; U+3002 is the full stop of Chinese and Japanese. Each of Wine 8's messages ends
// in one of these in each language tried (English, German, French, Italian, Japanese).
const std::wstring kClosings[] = {L".\r\n", L"\x3002\r\n"};

// The system's text for `error` in `language` itself, asked for by name, or nothing where it has
// none that fits a reason's room. DescribeError asks for language 0 instead, and lets the system
// choose.
std::wstring SystemText(DWORD error, LANGID language) {
    wchar_t text[kReasonUnits];
    const DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, error, language, text, kReasonUnits, nullptr);
    return std::wstring(text, units);
}

// The text on one line, as the width mask makes it: each line break (CR LF, or a CR or an LF
// alone) becomes one blank.
std::wstring OnOneLine(const std::wstring& text) {
    std::wstring line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            ++i;
        }
        line += text[i] == L'\r' || text[i] == L'\n' ? L' ' : text[i];
    }
    return line;
}

// The text in ASCII, each other unit as \x and its number in hex, for a message.
std::string Shown(const std::wstring& text) {
    std::string shown;
    for (const wchar_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            shown += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%04X", static_cast<unsigned>(unit));
            shown += escaped;
        }
    }
    return shown;
}

// Every system error: the system's text in the user's language (in English where it has none in
// that one), on one line, without what closes it; the number where there is no text at all.
TEST(DescribeError, EveryErrorIsTheSystemsTextWithoutItsClosing) {
    const LANGID usersLanguage = GetUserDefaultUILanguage();
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    int described = 0;
    for (DWORD error = 1; error < 16000; ++error) {
        const std::wstring reason = Described(error);
        std::wstring text = SystemText(error, usersLanguage);
        if (text.empty()) {
            text = SystemText(error, english);
        }
        if (text.empty()) {
            EXPECT_EQ(reason, L"error " + std::to_wstring(error));
            continue;
        }
        const auto closing =
            std::find_if(std::begin(kClosings), std::end(kClosings), [&](const std::wstring& c) {
                return text.size() >= c.size() &&
                       text.compare(text.size() - c.size(), c.size(), c) == 0;
            });
        ASSERT_NE(closing, std::end(kClosings))
            << "error " << error << " ends in no closing listed here: " << Shown(text);
        EXPECT_EQ(reason, OnOneLine(text.substr(0, text.size() - closing->size())))
            << "error " << error << ": " << Shown(reason);
        ++described;
    }
    EXPECT_GT(described, 0) << "the system has a text for no error";
}

// The reasons of the write errors in the language this system speaks, as written down in
// known_reasons.h. A system that speaks none of those languages skips the case, saying so.
class WriteErrorReason : public testing::TestWithParam<KnownReason> {};

TEST_P(WriteErrorReason, IsOneOfItsWordings) {
    const std::vector<std::wstring> wordings = ReasonsInTheSpokenLanguage(GetParam().error);
    if (wordings.empty()) {
        GTEST_SKIP() << "no wording written down for this system's language, 0x" << std::hex
                     << GetThreadUILanguage();
    }
    const std::wstring reason = Described(GetParam().error);
    EXPECT_TRUE(std::find(wordings.begin(), wordings.end(), reason) != wordings.end())
        << "described as \"" << Shown(reason) << "\"";
}

INSTANTIATE_TEST_SUITE_P(Errors, WriteErrorReason, testing::ValuesIn(KnownReasons()),
                         [](const testing::TestParamInfo<KnownReason>& info) {
                             return info.param.name;
                         });

TEST(DescribeError, AnErrorWithoutTextIsNumbered) {
    // Bit 29 marks an error an application defined: the system has no text for it.
    EXPECT_EQ(Described(0x20000001), L"error 536870913");
    EXPECT_EQ(Described(0xFFFFFFFF), L"error 4294967295");
}

}  // namespace
