// Standard output on POSIX: units encoded as UTF-8 (lone U+DC80..U+DCFF as the bytes they were
// decoded from) into a buffer of our own, written with write(2) in large blocks. No locale, no
// locking and no line-end translation. The buffer is on the heap: a process may be given a stack
// of a few KiB. A descriptor left non-blocking is waited for. A packet socket that refuses a
// block as too large gets smaller ones, each of whole characters. After the first failed write
// nothing more is written and Finish reports that failure.
#pragma once

#include <cstddef>
#include <memory>

#include "echo/sink.h"
#include "platform/utf8.h"

class PosixStdout {
  public:
    // Takes its buffer from operator new: may throw std::bad_alloc.
    explicit PosixStdout(int fd)
        : fd_(fd), buffer_(std::make_unique_for_overwrite<char8_t[]>(kCapacity)) {}
    PosixStdout(const PosixStdout&) = delete;
    PosixStdout& operator=(const PosixStdout&) = delete;

    void PutUnit(char16_t unit) {
        if (unit < 0x80 && used_ < fastLimit_) {
            buffer_[used_++] = static_cast<char8_t>(unit);
            return;
        }
        PutEncoded(unit);
    }
    void PutRun(const char16_t* units, std::size_t count);
    // The narrow line writer: the bytes as they are, then one line feed.
    void PutLine(const char* line);

    // Writes what is still buffered; returns 0, or the errno of the first write that failed.
    int Finish();

  private:
    static constexpr std::size_t kCapacity = 64 * 1024;
    static constexpr std::size_t kMaxPerUnit = kMostBytesPerUnit;

    void PutEncoded(char16_t unit);
    void PutByte(char byte);
    void Drain();
    void WaitForRoom();

    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    std::size_t block_ = kCapacity;  // the most one write carries: less once a socket refused it
    // The ASCII fast path runs while used_ is below this: the capacity, or 0 while a high
    // surrogate waits for its other half, so that one comparison covers both.
    std::size_t fastLimit_ = kCapacity;
    Utf8Encoder encoder_;
    std::unique_ptr<char8_t[]> buffer_;  // not char: stores to it would alias every member
};
static_assert(EchoSink<PosixStdout>);
