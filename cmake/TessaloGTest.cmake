# GoogleTest for the tests: the installed package, or for a cross build, which has none for its
# target, GoogleTest compiled from the sources that Debian's libgtest-dev ships.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  if(CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      # 32-bit Wine runs through qemu-user where the kernel runs no 32-bit code, and qemu keeps
      # one GDT for all threads of a process: Wine's %fs entry there, a thread's TEB, is the
      # newest thread's. A thread that loads %fs again then runs on another's TEB and dies, and
      # Wine does so after an exception it caught. GoogleTest starts a thread at the first
      # skipped or failed case (the watcher of its per-thread values), then hands the case's
      # text to OutputDebugStringA, which raises an exception and catches it: every skip
      # crashed. The text is in the report already; no debugger watches these runs.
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
