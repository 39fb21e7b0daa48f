#include "platform/windows/byte_out.h"

#include "platform/windows/byte_write.h"

WindowsByteOut::WindowsByteOut(HANDLE handle)
    : handle_(handle),
      owned_(std::make_unique_for_overwrite<char[]>(kCapacity)),
      bytes_(owned_.get(), kCapacity) {}

WindowsByteOut::WindowsByteOut(HANDLE handle, std::span<char> buffer)
    : handle_(handle), bytes_(buffer) {}

void WindowsByteOut::PutEncoded(char16_t unit) {
    if (bytes_.size() - used_ < kMaxPerUnit) {
        Drain();
    }
    char* const bytes = bytes_.data();
    if (unit == u'\n') {
        used_ += static_cast<std::size_t>(encoder_.Finish(bytes + used_));
        bytes[used_++] = '\r';
    }
    used_ += static_cast<std::size_t>(encoder_.Encode(unit, bytes + used_));
}

void WindowsByteOut::Drain() {
    const char* p = bytes_.data();
    std::size_t left = used_;
    used_ = 0;
    while (left > 0 && error_ == 0) {
        DWORD written = 0;
        if (const DWORD error = WriteByteChunk(handle_, p, static_cast<DWORD>(left), written);
            error != 0) {
            error_ = error;
        } else if (written == 0) {
            error_ = ERROR_WRITE_FAULT;
        }
        p += written;
        left -= written;
    }
}

DWORD WindowsByteOut::Finish() {
    if (bytes_.size() - used_ < kMaxPerUnit) {
        Drain();
    }
    used_ += static_cast<std::size_t>(encoder_.Finish(bytes_.data() + used_));
    Drain();
    return error_;
}
