// Every scan reads and writes only inside what it is given, the end of a string being its NUL:
// each buffer is placed against a page that cannot be touched, behind it and before it, at every
// offset near the page's edges. A read past the end would fault, wherever the sanitizers see none
// (they do not watch pages mapped by hand).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "text/scan_paths.h"

namespace {

// One page that may be used between two that may not.
class GuardedPage {
  public:
    GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* all = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (all != MAP_FAILED) {
            base_ = static_cast<unsigned char*>(all);
            mprotect(base_ + size_, size_, PROT_READ | PROT_WRITE);
        }
    }
    ~GuardedPage() {
        if (base_ != nullptr) {
            munmap(base_, 3 * size_);
        }
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool Mapped() const { return base_ != nullptr; }
    unsigned char* Begin() const { return base_ + size_; }
    unsigned char* End() const { return base_ + 2 * size_; }

  private:
    std::size_t size_;
    unsigned char* base_ = nullptr;
};

constexpr std::size_t kNear = 80;  // units from either edge of the page

char16_t* UnitsAt(unsigned char* p) {
    return reinterpret_cast<char16_t*>(p);
}

template <typename CountToNul, typename FindEither, typename WidenAscii, typename NarrowAscii>
void CheckInsideThePage(CountToNul countToNul, FindEither findEither, WidenAscii widenAscii,
                        NarrowAscii narrowAscii) {
    GuardedPage page;
    ASSERT_TRUE(page.Mapped());
    std::vector<char16_t> wide(2 * kNear);
    std::vector<char> narrow(2 * kNear);
    for (std::size_t n = 0; n < kNear; ++n) {
        SCOPED_TRACE(testing::Message() << n << " units or bytes");
        // n units, or n bytes, that end where the page ends; then the same from where it begins.
        char16_t* const lastUnits = UnitsAt(page.End()) - n;
        unsigned char* const lastBytes = page.End() - n;
        for (char16_t* const units : {lastUnits, UnitsAt(page.Begin())}) {
            SCOPED_TRACE(units == lastUnits ? "read, ending at the page's end"
                                            : "read, starting at the page's start");
            std::fill(units, units + n, u'x');
            EXPECT_EQ(findEither(units, units + n, u'\\', u'"'), units + n);
            EXPECT_EQ(narrowAscii(units, n, u'\n', narrow.data()), n);
            if (n > 0) {
                units[n - 1] = u'\0';
                EXPECT_EQ(countToNul(units), n - 1);
            }
        }
        for (unsigned char* const bytes : {lastBytes, page.Begin()}) {
            SCOPED_TRACE(bytes == lastBytes ? "widened, ending at the page's end"
                                            : "widened, starting at the page's start");
            std::fill(bytes, bytes + n, 'x');
            EXPECT_EQ(widenAscii(bytes, n, wide.data()), n);
        }
        // What they write, at the very end of the page and at its start.
        const std::vector<unsigned char> ascii(n, 'y');
        const std::vector<char16_t> asciiUnits(n, u'y');
        EXPECT_EQ(widenAscii(ascii.data(), n, lastUnits), n);
        EXPECT_EQ(widenAscii(ascii.data(), n, UnitsAt(page.Begin())), n);
        EXPECT_EQ(narrowAscii(asciiUnits.data(), n, u'\0', reinterpret_cast<char*>(lastBytes)), n);
        EXPECT_EQ(narrowAscii(asciiUnits.data(), n, u'\0', reinterpret_cast<char*>(page.Begin())),
                  n);
    }
}

TEST(ScanBounds, PlainScanStaysInside) {
    CheckInsideThePage(plain_scan::CountToNul, plain_scan::FindEither, plain_scan::WidenAscii,
                       plain_scan::NarrowAscii);
}

TEST(ScanBounds, WordScanStaysInside) {
    CheckInsideThePage(word_scan::CountToNul, word_scan::FindEither, word_scan::WidenAscii,
                       word_scan::NarrowAscii);
}

#ifdef __SSE2__
TEST(ScanBounds, Sse2ScanStaysInside) {
    CheckInsideThePage(sse2_scan::CountToNul, sse2_scan::FindEither, sse2_scan::WidenAscii,
                       sse2_scan::NarrowAscii);
}
#endif

}  // namespace
