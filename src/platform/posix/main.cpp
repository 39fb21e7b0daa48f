/*
 * Runs RunPosix on the standard descriptors; its result becomes the exit status.
 */
#include <unistd.h>

#include "platform/posix/startup.h"

int main(int argc, char** argv) {
    return RunPosix(argc, argv, STDOUT_FILENO, STDERR_FILENO);
}
