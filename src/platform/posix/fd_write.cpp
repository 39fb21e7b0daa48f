/*
 * Forwards straight to the system; short writes, EINTR and retries are left to the caller.
 */
#include "platform/posix/fd_write.h"

#include <poll.h>
#include <unistd.h>

ssize_t WriteBlock(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

int PollForRoom(int fd) {
    pollfd room{fd, POLLOUT, 0};
    return ::poll(&room, 1, -1);
}
