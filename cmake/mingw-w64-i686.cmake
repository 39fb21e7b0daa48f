# Windows, 32-bit x86: the original target. Built, not run (see README).
set(TESSALO_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
