// The POSIX sink's calls to the system, kept in a file of their own so that a test can link
// stand-ins for them and watch how the sink cuts its output into writes and waits for a full
// descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>

// write(2): hands `count` bytes to `fd`; returns what it returns, with errno set as it sets it.
ssize_t WriteBlock(int fd, const void* bytes, std::size_t count);

// poll(2) on `fd` alone until it has room for output, without a time limit; returns what it
// returns, with errno set as it sets it.
int PollForRoom(int fd);
