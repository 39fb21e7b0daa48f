// Arbitrary bytes as an argument vector (arguments separated by NUL bytes), through the whole
// POSIX run: decoding, the rebuilt line, the entry and the encoding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/startup.h"
#include "support/argv_pointers.h"
#include "support/utf8_strings.h"

namespace {

std::string Run(const std::vector<std::string>& arguments) {
    const std::vector<const char*> argv = PointersTo(arguments);
    const int fd = memfd_create("tessalo-out", 0);
    const int status = RunPosix(static_cast<int>(argv.size()), argv.data(), fd, fd);
    if (status != 0) {
        std::abort();  // memory is plentiful and a memfd takes every write
    }
    std::string out(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    if (pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) {
        std::abort();
    }
    close(fd);
    return out;
}

// No backslash, double quote, blank or tab, not empty, and not an option.
bool IsPlain(const std::string& a) {
    if (a.empty() || a.find_first_of("\\\" \t") != std::string::npos) {
        return false;
    }
    const std::string head = a.substr(0, 2);
    return head != "-n" && head != "+n" && head != "-q";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    if (EncodeString(DecodeString(bytes)) != bytes) {
        std::abort();
    }

    std::vector<std::string> argv = {"tessalo"};
    std::size_t start = 0;
    while (start <= size && size > 0) {
        const std::size_t end = std::min(bytes.find('\0', start), size);
        argv.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    const std::string out = Run(argv);
    if (Run(argv) != out) {
        std::abort();
    }
    bool plain = argv.size() > 1;
    std::string joined;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        plain = plain && IsPlain(argv[i]);
        joined += (i > 1 ? " " : "") + argv[i];
    }
    if (plain && out != joined) {
        std::abort();
    }
    return 0;
}
