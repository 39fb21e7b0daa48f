# Windows, x86_64. Tests built for it run under Wine.
set(TESSALO_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Without LD_PRELOAD: a library preloaded into the caller's programs is no Wine program's.
# faketime's would fake the clock of Wine processes whose kept server runs on the real one, so
# that their waits end months late; and the 32-bit loader cannot load a 64-bit one, and says so.
set(CMAKE_CROSSCOMPILING_EMULATOR env -u LD_PRELOAD WINEDEBUG=-all /usr/lib/wine/wine64)
