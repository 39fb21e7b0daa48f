#include "text/wide_text.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "text/scan.h"

namespace {

// A request for n units plus the NUL. A count whose byte size does not fit size_t asks for the
// largest size instead, so that the allocation fails rather than return a short buffer.
char16_t* AllocateUnits(std::int32_t n) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t units = static_cast<std::size_t>(n) + 1;
    const std::size_t bytes = units > kMax / sizeof(char16_t) ? kMax : units * sizeof(char16_t);
    return static_cast<char16_t*>(::operator new(bytes));
}

// Copies `length` units and ends the copy with a NUL.
void CopyUnits(char16_t* target, const char16_t* source, std::int32_t length) {
    std::memcpy(target, source, static_cast<std::size_t>(length) * sizeof(char16_t));
    target[length] = u'\0';
}

}  // namespace

std::int32_t UnitLength(const char16_t* s) {
    return static_cast<std::int32_t>(CountToNul(s));
}

int CompareUnits(const char16_t* a, const char16_t* b, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
        if (a[i] == u'\0') {
            return 0;
        }
    }
    return 0;
}

WideText::WideText(const char16_t* source) {
    Assign(source);
}

void WideText::Assign(const char16_t* source) {
    Clear();
    const std::int32_t length = UnitLength(source);
    char16_t* fresh = AllocateUnits(length);
    CopyUnits(fresh, source, length);
    units_ = fresh;
}

void WideText::StripPrefix(const char16_t* prefix) {
    if (units_ == nullptr) {
        return;
    }
    const std::int32_t p = UnitLength(prefix);
    if (CompareUnits(units_, prefix, p) != 0) {
        return;
    }
    const std::int32_t m = Length();
    if (p == m) {
        Clear();
        return;
    }
    ReplaceWithTail(m - p, units_, p);
}

void WideText::ReplaceWithTail(std::int32_t newLength, const char16_t* source,
                               std::int32_t offset) {
    if (newLength <= 0) {
        Clear();
        return;
    }
    char16_t* fresh = AllocateUnits(newLength);
    CopyUnits(fresh, source + offset, newLength);
    Clear();
    units_ = fresh;
}

void WideText::Clear() {
    if (units_ != nullptr) {
        ::operator delete(units_);
        units_ = nullptr;
    }
}

std::int32_t WideText::Length() const {
    return units_ == nullptr ? 0 : UnitLength(units_);
}
