// WideText: the owning holder of one NUL-terminated string of 16-bit units, or of nothing.
//
// Every change of content allocates a fresh buffer of exactly length + 1 units from the global
// operator new and releases the old one with operator delete; nothing is grown or shifted in place.
// No operation reports anything: allocation failures pass out to the caller untouched.
#pragma once

#include <cstdint>

class WideText {
  public:
    // Starts with no buffer, then copies `source` as Assign does.
    explicit WideText(const char16_t* source);
    ~WideText() { Clear(); }

    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // Releases the old buffer first, then copies `source`; an empty source leaves a zero-length
    // buffer. `source` must not point into this holder's own buffer.
    void Assign(const char16_t* source);

    // Removes `prefix` from the front when the content begins with it; otherwise changes nothing.
    // Leaves no buffer when the prefix is the whole content (or the content is empty).
    void StripPrefix(const char16_t* prefix);

    // Replaces the content by `source` from `offset` on, which must be exactly `newLength` units
    // long; a new length of 0 or less leaves no buffer. `source` may be this holder's own buffer,
    // since the old buffer is released only after the copy.
    void ReplaceWithTail(std::int32_t newLength, const char16_t* source, std::int32_t offset);

    // Releases the buffer, if any.
    void Clear();

    // Units before the NUL, counted afresh on each call; 0 with no buffer.
    std::int32_t Length() const;

    // The content, or null with no buffer. Valid until the next change of this holder.
    const char16_t* Data() const { return units_; }

  private:
    char16_t* units_ = nullptr;
};

// The number of units before the NUL of `s`.
std::int32_t UnitLength(const char16_t* s);

// wcsncmp over 16-bit units: compares at most `count` units, stopping at the first difference or
// at a NUL, so neither string is read past its end. Returns <0, 0 or >0.
int CompareUnits(const char16_t* a, const char16_t* b, std::int32_t count);
