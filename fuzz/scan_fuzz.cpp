// Arbitrary bytes through every way of scanning: the word path and, where it is built, the SSE2
// path must give what the one-unit-at-a-time rule gives. The first two bytes choose an alignment
// and the units that a scan stops at; the rest are the text, as bytes and as 16-bit units, in
// buffers of exactly their size, so that a read past either end is reported.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/scan_paths.h"

namespace {

struct Text {
    std::vector<unsigned char> bytes;  // the bytes, after `align` bytes of padding
    std::vector<char16_t> units;       // the same bytes paired into units, then a NUL
    std::size_t align;
};

template <typename CountToNul, typename FindEither, typename WidenAscii, typename NarrowAscii>
void Agree(const Text& text, char16_t first, char16_t second, char16_t stop, CountToNul countToNul,
           FindEither findEither, WidenAscii widenAscii, NarrowAscii narrowAscii) {
    const char16_t* units = text.units.data() + text.align / 2;
    const std::size_t count = text.units.size() - 1 - text.align / 2;
    if (countToNul(units) != plain_scan::CountToNul(units)) {
        std::abort();
    }
    if (findEither(units, units + count, first, second) !=
        plain_scan::FindEither(units, units + count, first, second)) {
        std::abort();
    }
    const unsigned char* bytes = text.bytes.data() + text.align;
    const std::size_t size = text.bytes.size() - text.align;
    std::vector<char16_t> wide(size + 1, u'?');
    std::vector<char16_t> wideRule(size + 1, u'?');
    if (widenAscii(bytes, size, wide.data()) !=
            plain_scan::WidenAscii(bytes, size, wideRule.data()) ||
        wide != wideRule) {
        std::abort();
    }
    std::vector<char> narrow(count + 1, '?');
    std::vector<char> narrowRule(count + 1, '?');
    if (narrowAscii(units, count, stop, narrow.data()) !=
            plain_scan::NarrowAscii(units, count, stop, narrowRule.data()) ||
        narrow != narrowRule) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    constexpr char16_t kPairs[][2] = {{u'\\', u'"'}, {u'\\', u'\\'}, {u' ', u'\t'}, {u'\n', u'\n'}};
    const std::size_t align = data[0] % 16;
    const char16_t* pair = kPairs[data[1] % 4];
    const char16_t stop = (data[1] & 4) != 0 ? u'\n' : u'\0';
    Text text{std::vector<unsigned char>(align), {}, align};
    text.bytes.insert(text.bytes.end(), data + 2, data + size);
    text.units.assign(align / 2, u'x');
    for (std::size_t i = 2; i + 1 < size; i += 2) {
        text.units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    text.units.push_back(u'\0');
    Agree(text, pair[0], pair[1], stop, word_scan::CountToNul, word_scan::FindEither,
          word_scan::WidenAscii, word_scan::NarrowAscii);
#ifdef __SSE2__
    Agree(text, pair[0], pair[1], stop, sse2_scan::CountToNul, sse2_scan::FindEither,
          sse2_scan::WidenAscii, sse2_scan::NarrowAscii);
#endif
    return 0;
}
