# Linux on 64-bit Arm, cross-built with Debian's aarch64-linux-gnu toolchain
# (g++-aarch64-linux-gnu). Tests built for it run under qemu-user, started by CTest and by the
# process tests alike, so no binfmt registration is needed. They load the arm64 loader, C library
# and libstdc++ that Debian installs beside this machine's own (libc6:arm64, libstdc++6:arm64):
# not the cross toolchain's copies through qemu's -L, which would pair its loader with the
# system's arm64 C library of another release, found through the system's library cache, and
# such a pair can hang a forked child.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
