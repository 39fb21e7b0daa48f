# Windows, 32-bit x86: the original target. Tests built for it run under 32-bit Wine.
set(TESSALO_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all /usr/lib/wine/wine)
