# GoogleTest for the tests: the installed package, or for a cross build, which has none for its
# target, GoogleTest compiled from the sources that Debian's libgtest-dev ships.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  if(CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      # 32-bit Wine may run through qemu-user, whose one GDT for all threads holds the newest
      # thread's TEB for Wine's %fs: a thread that loads %fs again, as Wine does after catching
      # an exception, runs on another's TEB and dies. GoogleTest starts a thread at the first
      # skipped or failed case, then hands its text to OutputDebugStringA, which raises and
      # catches one (doc/windows.md). The text is in the report; no debugger watches these runs.
      target_compile_options(gtest PRIVATE
        -include ${PROJECT_SOURCE_DIR}/tests/windows/gtest_no_debugger_text.h)
    endif()
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    message(FATAL_ERROR "GoogleTest not found: apt-get install libgtest-dev")
  endif()
endif()
include(GoogleTest)
