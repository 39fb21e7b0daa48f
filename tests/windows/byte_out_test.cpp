// The byte sink's calls, seen through a recorder linked in place of the one WriteFile call: no call
// may carry more than the sink's buffer holds, whatever the characters at its end.
#include "platform/windows/byte_out.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/byte_write.h"
#include "windows/call_recorder.h"

using ByteRecorder = CallRecorder<char>;

DWORD WriteByteChunk(HANDLE /*handle*/, const char* bytes, DWORD count, DWORD& written) {
    return ByteRecorder::Shared().Record(bytes, count, written, ERROR_BROKEN_PIPE);
}

namespace {

constexpr std::size_t kCapacity = WindowsByteOut::kCapacity;

TEST(ByteOut, NoCallCarriesMoreThanTheBuffer) {
    // Each character of two, three and four bytes, and a line end of two, at every offset around
    // the end of the buffer.
    const std::vector<std::pair<std::u16string, std::string>> characters = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u4E2D", "\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\n", "\r\n"}};
    for (const auto& [units, utf8] : characters) {
        for (std::size_t lead = kCapacity - 9; lead <= kCapacity; ++lead) {
            ByteRecorder::Shared() = ByteRecorder{};
            WindowsByteOut out(nullptr);
            std::string expected(lead, 'x');
            for (std::size_t i = 0; i < lead; ++i) {
                out.PutUnit(u'x');
            }
            for (int i = 0; i < 4; ++i) {
                out.PutUnits(units.c_str());
                expected += utf8;
            }
            EXPECT_EQ(out.Finish(), 0u);
            std::string joined;
            for (const std::string& call : ByteRecorder::Shared().calls) {
                EXPECT_LE(call.size(), kCapacity) << utf8.size() << " bytes after " << lead;
                joined += call;
            }
            EXPECT_TRUE(joined == expected) << utf8.size() << " bytes after " << lead;
        }
    }
}

TEST(ByteOut, NothingIsWrittenAfterAFailedCall) {
    ByteRecorder::Shared() = ByteRecorder{};
    ByteRecorder::Shared().failOnCall = 1;
    WindowsByteOut out(nullptr);
    const std::u16string message(3 * kCapacity, u'z');
    out.PutUnits(message.c_str());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(ByteRecorder::Shared().calls.size(), 2u);
}

}  // namespace
