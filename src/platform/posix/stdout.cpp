#include "platform/posix/stdout.h"

#include <cerrno>

#include "platform/posix/fd_write.h"

// A descriptor left non-blocking by whoever shares it (a shell, a runtime) takes a block only when
// its reader has made room: wait for that instead of losing the rest of the output.
void PosixStdout::WaitForRoom() {
    while (PollForRoom(fd_) < 0) {
        if (errno != EINTR) {
            error_ = errno;
            return;
        }
    }
}

void PosixStdout::PutEncoded(char16_t unit) {
    if (kCapacity - used_ < kMaxPerUnit) {
        Drain();
    }
    used_ += static_cast<std::size_t>(
        encoder_.Encode(unit, reinterpret_cast<char*>(buffer_.get() + used_)));
    fastLimit_ = encoder_.pendingHigh == 0 ? kCapacity : 0;
}

void PosixStdout::PutRun(const char16_t* units, std::size_t count) {
    while (count > 0) {
        if (kCapacity - used_ < kMaxPerUnit) {
            Drain();
        }
        std::size_t written = 0;
        const std::size_t taken =
            encoder_.EncodeRun(units, count, reinterpret_cast<char*>(buffer_.get() + used_),
                               kCapacity - used_, written);
        used_ += written;
        units += taken;
        count -= taken;
    }
    fastLimit_ = encoder_.pendingHigh == 0 ? kCapacity : 0;
}

void PosixStdout::PutByte(char byte) {
    if (used_ == kCapacity) {
        Drain();
    }
    buffer_[used_++] = static_cast<char8_t>(byte);
}

void PosixStdout::PutLine(const char* line) {
    for (; *line != '\0'; ++line) {
        PutByte(*line);
    }
    PutByte('\n');
}

void PosixStdout::Drain() {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.get());
    std::size_t left = used_;
    used_ = 0;
    while (left > 0 && error_ == 0) {
        const std::size_t block = WholeCharactersPrefix(p, p + left, block_);
        const ssize_t written = WriteBlock(fd_, p, block);
        if (written > 0) {
            p += written;
            left -= static_cast<std::size_t>(written);
        } else if (written == 0) {
            error_ = EIO;  // a device that takes nothing would otherwise spin here forever
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitForRoom();
        } else if (errno == EMSGSIZE && block > WholeCharactersPrefix(p, p + left, 1)) {
            // A packet socket takes no packet larger than its send buffer. Smaller ones still hold
            // whole characters, so that a reader may take each packet as text of its own.
            block_ = block / 2;
        } else if (errno != EINTR) {
            error_ = errno;
        }
    }
}

int PosixStdout::Finish() {
    if (kCapacity - used_ < kMaxPerUnit) {
        Drain();
    }
    used_ +=
        static_cast<std::size_t>(encoder_.Finish(reinterpret_cast<char*>(buffer_.get() + used_)));
    fastLimit_ = kCapacity;
    Drain();
    return error_;
}
